// The fades between locations with the chapter title typed over black, the tool tooltip, the
// goal line and the pages of the backpack.
#include <algorithm>
#include <cmath>
#include <cwctype>

#include "engine/anim/animation.h"
#include "engine/anim/live_picture.h"
#include "engine/anim/live_text.h"
#include "engine/app/app.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/label.h"
#include "game/player/player.h"
#include "game/screens/game_screen.h"
#include "game/screens/game_screen_parts.h"
#include "game/screens/screen_hosts.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

// FillLabel uses these colours: yellow for the entry chosen for a hint, grey for an entry fully
// taken, light blue when the entry's first object is hidden, and white otherwise.
constexpr TGColor kYellow = 0xFFFFFF00, kGrey = 0xFF808080, kLightBlue = 0xFF70AFD3,
                  kWhite = 0xFFFFFFFF;

// The animation a picture widget plays, or none.
TGAnimation* PictureAnimation(TGPicture* picture) {
  // The animation instance behind the picture's symbol, or nullptr when there is no symbol or it
  // is not an animation.
  return picture->Symbol() ? dynamic_cast<TGAnimation*>(picture->Symbol()->Instance()) : nullptr;
}

template <class C>
C* ChannelOf(TGAnimation* a, int index) {
  // Channel `index` cast to C, or nullptr for a null animation, too few channels or another
  // channel type.
  return a && index < a->ChannelCount() ? dynamic_cast<C*>(a->Channel(index)) : nullptr;
}

// The first `count` characters of a title, in capitals.
std::string TitlePrefix(const std::u16string& title, int32_t count) {
  // The count is clamped to 0 through the title length, and each UTF-16 unit is upper-cased. For
  // example, "Chapter" with 3 gives "CHA".
  std::u16string shown = title.substr(0, size_t(std::clamp(count, 0, int32_t(title.size()))));
  for (char16_t& c : shown) c = char16_t(std::towupper(wint_t(c)));
  return Utf16ToUtf8(shown);
}

}  // namespace

// ---- fades ---------------------------------------------------------------------------------

void TGameScreen::FadeToLocation(const std::string& url, bool arg1, bool arg2) {
  // Any running title is dropped. An unknown URL throws. State 2 fades out from the current level,
  // and AdvanceFade switches places once the screen is dark.
  if (chapterState_ != 0) {
    chapterState_ = 0;
    chapterText_->SetText("");
  }
  TLocation* l = player_->FindLocation(url);
  if (!l) throw EngineErrorFmt("Location URL %s not found", url);
  // A full fade happens when the location asks for one, or when it has a chapter title and has
  // never been visited.
  fullFade_ = l->IsFullFade() || (!l->ChapterText.empty() && l->VisitCount() == 0);
  fadeTarget_ = url;
  fadeArg1_ = arg1;
  fadeArg2_ = arg2;
  fadeState_ = 2;
  // The press that started the fade may not go on to the place being left.
  pressedObject_ = nullptr;
}

void TGameScreen::FadeToMuseum() {
  chapterState_ = 0;
  chapterText_->SetText("");
  // A missing museum is logged and nothing changes. Otherwise the switch happens at once, and the
  // fade starts at black in state 1.
  if (!player_->FindLocation(kMuseum)) {
    LogFmt("There is no \"%s\"; the museum does not open", kMuseum);
    return;
  }
  fullFade_ = true;
  fadeState_ = 1;
  fadeLevel_ = 0;
  fadeAlpha_ = 0;
  LocationLeft();
  player_->SwitchToLocation(kMuseum, false, false);
}

void TGameScreen::AdvanceFade(float deltaTime, int32_t ms) {
  if (fadeState_ == 2) {
    // The fade-out drops the level at 800 a second. From 255 it takes about (255+20)/800 ≈ 0.34 s
    // to pass -20. The alpha is clamped to 0–255.
    fadeLevel_ -= 800 * deltaTime;
    fadeAlpha_ = std::clamp(int32_t(std::nearbyint(fadeLevel_)), 0, 255);
    if (fadeLevel_ >= -20) return;
    TLocation* target = player_->FindLocation(fadeTarget_);
    // Whether a title follows is decided before LocationLeft and the switch, from the target's
    // text and visit count.
    bool title = target && !target->ChapterText.empty() && target->VisitCount() == 0;
    std::string text = title ? target->ChapterText : std::string();
    LocationLeft();
    player_->SwitchToLocation(fadeTarget_, fadeArg1_, fadeArg2_);
    fadeState_ = 1;
    fadeLevel_ = 0;
    fadeAlpha_ = 0;
    chapterState_ = title ? 1 : 0;
    if (title) {
      chapterTextValue_ = text;
      chapterLength_ = int32_t(Utf8ToUtf16(text).size());
      chapterTyped_ = 0;
      chapterTime_ = 0;
      chapterAlpha_ = 255;
      chapterText_->SetText("");
      chapterText_->Color = kWhite;
    }
    return;
  }
  if (fadeState_ != 1) return;
  DrawingDisabled = false;
  if (chapterState_ == 1) {
    chapterTime_ += ms;
    std::u16string title = Utf8ToUtf16(chapterTextValue_);
    // One character is typed per 100 ms, and the remainder is carried over. For example, 250 ms
    // types two characters and keeps 50. Line breaks are typed without a beep.
    while (chapterTime_ > 99 && chapterTyped_ < chapterLength_) {
      chapterTime_ -= 100;
      char16_t c = title[size_t(chapterTyped_)];
      ++chapterTyped_;
      chapterText_->SetText(TitlePrefix(title, chapterTyped_));
      chapterText_->Color = kWhite;
      if (c != u'\n' && c != u'\r') PlaySound("UI\\GameScreen\\Beep.ogg");
    }
    if (chapterTyped_ >= chapterLength_) {
      chapterState_ = 2;
      chapterTime_ = 0;
    }
    // During typing and the 1.5 s hold, the return keeps the screen black. Only state 3 lets the
    // fade-in below run.
    return;
  }
  if (chapterState_ == 2) {
    chapterTime_ += ms;
    if (chapterTime_ > 1499) {
      chapterState_ = 3;
      chapterAlpha_ = 255;
    }
    return;
  }
  if (chapterState_ == 3) {
    // The title fades at 800 a second alongside the screen. It snaps to 0 at 14 or below, and its
    // alpha goes into the top byte over white.
    chapterAlpha_ -= 800 * deltaTime;
    if (chapterAlpha_ <= 14) chapterAlpha_ = 0;
    chapterText_->Color = (uint32_t(std::lround(std::max(chapterAlpha_, 0.0f))) << 24) | 0xFFFFFF;
  }
  fadeLevel_ += 800 * deltaTime;
  fadeAlpha_ = std::clamp(int32_t(std::nearbyint(fadeLevel_)), 0, 255);
  // The fade-in ends after the level passes 255, at 800 a second, so about 0.32 s from 0.
  if (fadeLevel_ > 255) EndFade();
}

void TGameScreen::EndFade() {
  fadeState_ = 0;
  fadeLevel_ = 255;
  fadeAlpha_ = 255;
  TLocation* l = ShownLocation();
  // A title that has finished fading (state 3) moves to state 4, and the location's brief is shown
  // if it has one.
  if (chapterState_ == 3) {
    chapterState_ = 4;
    chapterTime_ = 0;
    if (l && !l->BriefText.empty()) hosts_->Menu->ShowBrief(l->BriefAvatar, l->BriefText);
  }
  if (l && player_->Loaded()) {
    player_->SetActiveLocation(player_->CurrentLocation());
    l->ActivateEx();
  }
}

void TGameScreen::ShowWholeTitle() {
  // Jumps straight to state 3, so the title fades out together with the screen from the next step.
  chapterTyped_ = chapterLength_;
  chapterText_->SetText(TitlePrefix(Utf8ToUtf16(chapterTextValue_), chapterLength_));
  chapterText_->Color = kWhite;
  chapterAlpha_ = 255;
  chapterState_ = 3;
}

// ---- the tooltip ---------------------------------------------------------------------------

void TGameScreen::ShowToolHint(const std::string& text, TGVec2 at) {
  // Tooltip states: 0 hidden, 4 waiting 500 ms, 1 fading in, 2 shown, 3 fading out to hide, 5
  // fading out before new text. A tooltip already in any state other than 0 fades out first, and
  // the new text and point are applied once it is invisible.
  if (toolHintState_ != 0) {
    toolHintState_ = 5;
    toolHintText_ = text;
    toolHintPoint_ = at;
    return;
  }
  toolHintState_ = 4;
  toolHintTime_ = 0;
  toolHintAlpha_ = 0;
  toolHintText_ = text;
  toolHintPoint_ = at;
  ApplyToolHint();
}

void TGameScreen::ApplyToolHint() {
  TGAnimation* a = PictureAnimation(toolHint_);
  // Without its animation the tooltip hangs centred above the point.
  float fx = 0.5f, fy = 1;
  if (auto* text = ChannelOf<TGLiveText>(a, 1)) {
    // After the text changes, the animation is set again at its current time.
    text->Data->SetWideString(0, toolHintText_);
    a->SetTime(a->Time());
  }
  // The picture channel's start X and Y act as an anchor, in fractions of the tooltip's size. For
  // example, fx 0.5 with width 200 puts the left edge 100 left of the point.
  if (auto* picture = ChannelOf<TGLivePicture>(a, 0)) {
    fx = picture->X->GetReal(0);
    fy = picture->Y->GetReal(0);
  }
  toolHint_->SetLeft(toolHintPoint_.x - Left() - fx * toolHint_->Width());
  toolHint_->SetTop(toolHintPoint_.y - Top() - fy * toolHint_->Height());
  toolHint_->Visible = true;
  toolHint_->SetEnabled(true);
}

void TGameScreen::HideToolHint() {
  if (toolHintState_ == 0) return;
  toolHintState_ = 3;
  toolHintTime_ = 0;
  // The fade-out starts from the alpha the tooltip has now, so hiding halfway through a fade-in
  // does not jump.
  toolHintAlpha_ = float(ColorAlpha(toolHint_->Color));
}

void TGameScreen::AdvanceToolHint(int32_t ms) {
  switch (toolHintState_) {
    case 4:
      toolHintTime_ += ms;
      if (toolHintTime_ > 500) toolHintState_ = 1;
      break;
    case 1:
      // Alpha changes by 0.9 per millisecond, so a full fade takes about 283 ms.
      toolHintAlpha_ += 0.9f * float(ms);
      if (toolHintAlpha_ > 255) {
        toolHintAlpha_ = 255;
        toolHintState_ = 2;
      }
      break;
    case 3:
    case 5:
      toolHintAlpha_ -= 0.9f * float(ms);
      if (toolHintAlpha_ < 0) {
        toolHintAlpha_ = 0;
        toolHintTime_ = 0;
        if (toolHintState_ == 3) {
          toolHintState_ = 0;
          toolHint_->Visible = false;
        } else {
          toolHintState_ = 4;
          ApplyToolHint();
        }
      }
      break;
    default:
      break;
  }
  // The colour is written on every call, in every state, with the alpha in the top byte over
  // white.
  toolHint_->Color = (uint32_t(std::lround(toolHintAlpha_)) << 24) | 0xFFFFFF;
}

// ---- the goal line and the pages -----------------------------------------------------------

void TGameScreen::RefreshGoal() {
  TLocation* l = ShownLocation();
  if (!l) return;
  std::string goal = l->Goal();
  // The animation restarts only when the goal text really differs from the one last shown.
  if (goal == shownGoal_) return;
  shownGoal_ = goal;
  TGAnimation* a = PictureAnimation(goal_);
  if (auto* text = ChannelOf<TGLiveText>(a, 0)) {
    text->Data->SetWideString(0, goal);
    a->SetTime(0);
  }
}

void TGameScreen::RefreshBackPackPage() {
  TBackPack* bp = player_->BackPack();
  TLocation* l = ShownLocation();
  if (!bp || !l) return;
  // Only what changed is laid out again: the page is refreshed every frame.
  std::array<bool, 13> filled{};
  if (l->MasterItemSearch() && bp->ItemCount() > 0) {
    FillLabel(secretItem_, 0);
    secretItem_->SetEnabled(true);
    filled[12] = true;
  } else {
    for (int i = 0; i < std::min(bp->ItemCount(), 12); ++i) {
      FillLabel(itemLabels_[i], i);
      filled[i] = true;
    }
  }
  for (int i = 0; i < 13; ++i) {
    if (filled[i]) continue;
    TGLabel* label = i < 12 ? itemLabels_[i] : secretItem_;
    label->Visible = false;
    if (!labelTexts_[i].empty()) {
      label->SetText("");
      labelTexts_[i].clear();
    }
    if (i == 12) secretItem_->SetEnabled(false);
  }
  // Up to ten tool slots are shown. A count is shown only above 1, and the label text is set only
  // when it changes.
  for (int i = 0; i < 10; ++i) {
    TGPicture* slot = toolSlots_[i];
    if (i >= bp->ToolCount() || !bp->FirstTool(i)) {
      slot->Visible = false;
      continue;
    }
    TGameObject* tool = bp->FirstTool(i);
    TGGraphic* g = tool->ResolveGraphic();
    if (slot->Graphic() != g) slot->SetGraphic(g);
    slot->Visible = true;
    slot->AllowMouse = true;
    int count = bp->ToolList->Slot(i)->Count();
    std::string text = count > 1 ? std::to_string(count) : std::string();
    if (text != toolTexts_[i]) {
      if (auto* label = dynamic_cast<TGLabel*>(slot->FindWidget("Label"))) label->SetText(text);
      toolTexts_[i] = text;
    }
  }
}

void TGameScreen::FillLabel(TGLabel* label, int entry) {
  TBackPack* bp = player_->BackPack();
  TBackPackItemArray* slot = bp->ItemList->Slot(entry);
  TGameObject* first = slot->Item(0);
  TGColor color = kWhite;
  // The hint-selection colour takes precedence over taken, and taken over hidden.
  if (hintSelecting_ && first && first == hintSelected_) {
    color = kYellow;
  } else if (slot->AllTaken()) {
    color = kGrey;
    // An entry that is fully taken clears the scanner when the scanner shows one of its objects.
    if (scannerObject_ && slot->Contains(scannerObject_)) ClearScanner();
  } else if (first && first->Hidden) {
    color = kLightBlue;
  }
  // The text cache is indexed by the label slot, so the secret label uses 12 even though it shows
  // entry 0.
  int index = label == secretItem_ ? 12 : entry;
  std::string caption = slot->Caption();
  if (caption != labelTexts_[size_t(index)]) {
    label->SetText(caption);
    labelTexts_[size_t(index)] = caption;
  }
  label->Color = color;
  label->Visible = true;
  label->AllowMouse = true;
}
