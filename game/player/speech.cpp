/*
 * Implements the speech queue and the registry of bubble positions. The queue keeps its lines in a
 * vector, oldest first: Say appends, Peek copies the front and Pop moves the front into LastCue.
 * Loading replays each saved line through Say, so repeated lines in the saved data collapse into
 * one.
 */
#include "game/player/speech.h"

#include <algorithm>

void TSpeechQueue::Say(const std::string& position, const std::string& text, const std::string& script) {
  // Only speaker and text are compared, so a line with the same words but another script is
  // dropped as a repeat.
  for (const TSpeechCue& c : cues_)
    if (c.Position == position && c.Text == text) return;
  cues_.push_back({position, text, script});
}

bool TSpeechQueue::Peek(TSpeechCue& cue) const {
  if (cues_.empty()) return false;
  cue = cues_.front();
  return true;
}

void TSpeechQueue::Pop() {
  if (cues_.empty()) return;
  LastCue = cues_.front();
  cues_.erase(cues_.begin());
}

void TSpeechQueue::Clear() {
  cues_.clear();
  LastCue = {};
}

void TSpeechQueue::SaveToXML(TGXMLNode& node) const {
  for (const TSpeechCue& c : cues_) {
    auto* s = new TGXMLNode("Speech");
    node.AddChild(s);
    s->SetText("PositionID", c.Position);
    s->SetText("Text", c.Text);
    s->SetText("Script", c.Script);
  }
}

void TSpeechQueue::LoadFromXML(const TGXMLNode& node) {
  for (TGXMLNode* s : node.Children("Speech"))
    Say(s->GetText("PositionID", "Quenna"), s->GetText("Text", ""), s->GetText("Script", ""));
}

void TSpeechPositionRegistry::Register(const void* owner, const std::string& id, uint8_t orientation,
                                       int32_t x, int32_t y) {
  // Only the low three bits are kept, so an orientation of 9 is stored as 1.
  items_.push_back({owner, id, x, y, static_cast<uint8_t>(orientation & 7)});
}

int32_t TSpeechPositionRegistry::IndexOf(const std::string& id) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].ID == id) return static_cast<int32_t>(i);
  return -1;
}

const TSpeechPositionDesc* TSpeechPositionRegistry::Find(const std::string& id) const {
  int32_t i = IndexOf(id);
  return i < 0 ? nullptr : &items_[i];
}

void TSpeechPositionRegistry::RemoveOwner(const void* owner) {
  std::erase_if(items_, [owner](const TSpeechPositionDesc& d) { return d.Owner == owner; });
}
