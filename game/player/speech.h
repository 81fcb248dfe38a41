// The speech the player owns: the queue of lines the companions are to say, and where a bubble
// is placed for each speaker. The game screen takes the oldest line whenever its bubble is
// hidden; the profile keeps the lines not yet said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/xml_node.h"

struct TSpeechCue {
  std::string Position;  // the speaker, for example "Quenna"
  std::string Text;
  std::string Script;  // run when the player closes the bubble; may be empty
};

class TSpeechQueue : public TGObject {
 public:
  using TGObject::TGObject;
  // Queues a line, unless the same speaker already has the same text queued.
  void Say(const std::string& position, const std::string& text, const std::string& script);
  // The oldest line; false when the queue is empty.
  bool Peek(TSpeechCue& cue) const;
  // Takes the oldest line out into LastCue.
  void Pop();
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(cues_.size()); }
  bool IsEmpty() const { return cues_.empty(); }
  // Oldest first.
  const TSpeechCue& Items(int32_t index) const { return cues_.at(index); }
  TSpeechCue LastCue;

  // One "Speech" element per line ("PositionID", "Text", "Script"), oldest first, into
  // `node`; loading queues every "Speech" child ("PositionID" defaults to "Quenna").
  void SaveToXML(TGXMLNode& node) const;
  void LoadFromXML(const TGXMLNode& node);

 private:
  std::vector<TSpeechCue> cues_;  // oldest first
};

struct TSpeechPositionDesc {
  const void* Owner = nullptr;  // the location that registered it, or the game screen
  std::string ID;
  int32_t X = 0, Y = 0;
  uint8_t Orientation = 0;  // 0..7, clockwise from "above"
};

class TSpeechPositionRegistry : public TGObject {
 public:
  using TGObject::TGObject;
  void Register(const void* owner, const std::string& id, uint8_t orientation, int32_t x, int32_t y);
  // The first entry with exactly that ID, or -1.
  int32_t IndexOf(const std::string& id) const;
  // The entry of a speaker, or none: a speaker nobody registered has no place.
  const TSpeechPositionDesc* Find(const std::string& id) const;
  const TSpeechPositionDesc& Items(int32_t index) const { return items_.at(index); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void RemoveOwner(const void* owner);

 private:
  std::vector<TSpeechPositionDesc> items_;
};
