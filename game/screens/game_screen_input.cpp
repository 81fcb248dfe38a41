// The game screen's input: presses become picks, misses or interface clicks; misses in a row
// and rapid clicking break the scanner for a while; keys open the menu or reach the level.
#include <algorithm>
#include <cctype>
#include <numeric>

#include "engine/app/app.h"
#include "engine/core/file_config.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/label.h"
#include "game/flow/flow_states.h"
#include "game/flow/time_manager.h"
#include "game/player/player.h"
#include "game/player/speech.h"
#include "game/screens/game_screen.h"
#include "game/screens/game_screen_parts.h"
#include "game/screens/screen_hosts.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

// The head of the location's "Main" channel, made when the channel is empty.
TFlowState* FrontState(TLocation* l) {
  // Fills the flow when the Main channel is empty. It gives nullptr when the location, its flow or
  // the channel is missing, or when the channel stays empty after filling.
  if (!l || !l->FC || !l->FC->MainChannel()) return nullptr;
  if (l->FC->MainChannel()->IsEmpty()) l->FillFlow();
  return l->FC->MainChannel()->IsEmpty() ? nullptr : l->FC->MainChannel()->Peek();
}

TGVec2 MouseAt() {
  // Without a widget host the mouse counts as being at (0,0).
  TGPoint m = WidgetHost() ? WidgetHost()->MousePosition() : TGPoint{};
  return {float(m.x), float(m.y)};
}

void SetAnimation(TGPicture* picture, const char* url) {
  // Until the content has the animation the picture the layout gave stays.
  if (App()->Library->IndexOf(url) >= 0) {
    // Called only for URLs in the library. Any other URL leaves the picture unchanged.
    picture->SetGraphic(nullptr);
    picture->SetGraphic(App()->GetGraphic(url));
  }
}

}  // namespace

// ---- the mouse -----------------------------------------------------------------------------

void TGameScreen::MouseDown(int32_t button) {
  // A click skips the title being typed; nothing else happens while the screen fades.
  if (chapterState_ == 1) {
    // While the title is being typed (chapterState_ 1), a click jumps to the whole title, and the
    // fade then starts on the next step.
    ShowWholeTitle();
    return;
  }
  if (fadeState_ != 0 || !player_->Loaded()) return;
  // Every call below can run script or flow code that frees the screen or unloads the player, so
  // each one is followed by the alive and loaded check.
  TGWidgetGuard self(this);
  // What lies under the mouse is worked out each frame; a press that comes with a move (a
  // jump of the pointer, replayed input) must not act on what lay under the old position.
  DetectMouseOver(false);
  if (!self.alive() || !player_->Loaded()) return;
  bool museum = InMuseum();
  // A right click, or a click away from the interface, ends hint selecting. It also drops the
  // scanner object when something is under the mouse.
  if (!museum && (button != mbLeft || !overInterface_)) {
    if (hintSelecting_) EndHintSelecting();
    if (mouseCapture_) ShowScannerObject(nullptr);
  }
  // The bubble's visibility is read before CloseSpeech hides it. Miss uses it to stay silent when
  // the click only closed a bubble.
  bool bubbleWasVisible = hosts_->Bubble->Visible();
  if (!museum) CloseSpeech();
  if (!self.alive() || !player_->Loaded()) return;
  // A left click while holding an object from the backpack, over no object and no list label, puts
  // the held object back.
  if (button == mbLeft && captureInBackPack_ && !mouseCapture_ && !overItemLabel_) {
    player_->ResetCursor(true);
    return;
  }
  if (!museum) TGWindow::MouseDown(button);
  if (!self.alive() || !player_->Loaded()) return;
  TLocation* l = ShownLocation();
  if (TFlowState* front = FrontState(l)) front->MouseDown(button);
  if (!self.alive() || !player_->Loaded() || PuzzleOpen()) return;
  // The press may have started a fade or a switch: nothing of the old place may answer it.
  if (fadeState_ != 0 || l != ShownLocation()) return;

  if (!captureInBackPack_ && button != mbRight && l && l->FC) {
    std::vector<std::string> targets;
    // A held object may name its targets in a comma-separated attribute. Blank names are skipped,
    // and the rest are passed to the hit test.
    if (TGameObject* held = player_->HeldObject())
      for (const std::string& id : SplitString(held->GetStrAttr("BackPackTargetObject"), ','))
        if (!Trim(id).empty()) targets.emplace_back(Trim(id));
    TGameObject* hit = l->HitObject(MouseAt(), targets);
    // A press on nothing, or on an object that refuses the mouse, counts as a miss. It does not
    // count in the museum, over the interface or over the visible avatar.
    if ((!hit || !hit->AllowMouse) && !museum) {
      TGPicture* avatar = gameAvatar_ == gaCorwel ? avatarCorwel_ : avatarQuenna_;
      TGRectF a = avatar->GetScreenRect();
      TGVec2 m = MouseAt();
      // ContainsPoint takes the point in the avatar's own coordinates, so the avatar's screen
      // position is subtracted first.
      bool overAvatar = avatar->Visible && avatar->ContainsPoint({m.x - a.Left, m.y - a.Top});
      if (overInterface_ || overAvatar) return;
      Miss(bubbleWasVisible);
      if (!self.alive() || !player_->Loaded()) return;
    }
  }
  if (mouseCapture_) {
    // A real pick clears the miss counters and the rapid-click window, removes sparks, and pops
    // the level-1 "Here it is!" goal that GiveHint pushed.
    player_->Scanner.MissCount = 0;
    clickCount_ = 0;
    sinceLastMiss_ = 0;
    KillSparks();
    if (l) l->GoalStack->FullPop(1);
    GameObjectMouseDown(mouseCapture_, button);
  }
}

void TGameScreen::Miss(bool silent) {
  // The miss sound always plays. Misses are counted only while the scanner is enabled, not broken
  // and not tripped by rapid clicking. The seventh counted miss breaks it for 700 ms and restarts
  // the count.
  SndMissObjectEx(silent);
  TPlayer::TScannerState& s = player_->Scanner;
  if (!ScannerEnabled || RapidClickDetector() || s.Broken) return;
  if (++s.MissCount >= 7) {
    s.MissCount = 0;
    BreakScanner(700);
  }
}

void TGameScreen::MouseUp(int32_t button) {
  if (fadeState_ != 0 || !player_->Loaded()) return;
  TGWidgetGuard self(this);
  if (!InMuseum()) TGWindow::MouseUp(button);
  if (!self.alive() || !player_->Loaded() || PuzzleOpen()) return;
  if (pressedObject_) GameObjectMouseUp(pressedObject_, button);
  if (!self.alive() || !player_->Loaded()) return;
  if (TFlowState* front = FrontState(ShownLocation())) front->MouseUp(button);
}

void TGameScreen::GameObjectMouseDown(TGameObject* object, int32_t button) {
  if (!object || PuzzleOpen() || !player_->Loaded()) return;
  // The watch is what later lets the code see that the handler freed the object.
  Watch(pressedObject_, object);
  TLocation* l = player_->CurrentLocation();
  player_->SetActiveLocation(l);
  if (TFlowState* front = FrontState(l)) front->GameObjectMouseDown(object, button);
  // The handler may have freed the object (the watch forgot it then).
  if (pressedObject_ == object && object->OnMouseDown) object->OnMouseDown(object, button);
}

void TGameScreen::GameObjectMouseUp(TGameObject* object, int32_t button) {
  if (!pressedObject_ || PuzzleOpen() || !player_->Loaded()) return;
  // The pressed object is read before the handlers, which may change pressedObject_. Its own
  // OnMouseUp runs only if it is still the pressed one. The press is always cleared at the end.
  TGameObject* pressed = pressedObject_;
  if (TFlowState* front = FrontState(ShownLocation())) front->GameObjectMouseUp(pressed, button);
  if (object && object->OnMouseUp && pressedObject_ == pressed) pressed->OnMouseUp(pressed, button);
  pressedObject_ = nullptr;
}

// ---- the rapid-click detector and the scanner ----------------------------------------------

bool TGameScreen::RapidClickDetector() {
  TPlayer::TScannerState& s = player_->Scanner;
  // Keeps the last five gaps between misses. When five are stored and they add up to 3000 ms or
  // less, the scanner breaks for 30 s. For example, 500+600+700+400+800 = 3000 trips it. If the
  // scanner is already broken, repair restarts from zero with 30 s, and the method goes on to
  // record the gap.
  if (clickCount_ == 5 &&
      std::accumulate(clickIntervals_.begin(), clickIntervals_.end(), int64_t(0)) <= 3000) {
    if (!s.Broken) {
      BreakScanner(30000);
      clickCount_ = 0;
      sinceLastMiss_ = 0;
      return true;
    }
    s.RepairClock = 0;
    s.RepairTime = 30000;
    s.RadarOn = false;
  }
  if (clickCount_ == 5) {
    // When the window is full, the oldest gap is dropped so the newest can go in the last slot.
    std::rotate(clickIntervals_.begin(), clickIntervals_.begin() + 1, clickIntervals_.end());
    --clickCount_;
  }
  clickIntervals_[clickCount_++] = sinceLastMiss_;
  sinceLastMiss_ = 0;
  return false;
}

void TGameScreen::BreakScanner(int32_t repairMs) {
  TPlayer::TScannerState& s = player_->Scanner;
  // Breaking an already broken scanner changes nothing, so a later, shorter break cannot cut a
  // running repair short.
  if (s.Broken) return;
  s.RepairTime = repairMs;
  const char* animation;
  // With the scanner shown, the player gets a spoken warning. Otherwise the scanner object is
  // cleared and the timed "broken" message is shown. Each case has its own animation.
  if (player_->ScannerVisible) {
    Say("Quenna", "DANGER! Rapid clicking will break the scanner.", "");
    animation = "UI\\GameWindow\\RadarDefect.ani";
  } else {
    ShowScannerObject(nullptr);
    ShowBrokenScannerMessage();
    animation = "UI\\GameWindow\\RadarOff.ani";
  }
  scanner_->Visible = false;
  scannerBroken_->Visible = true;
  SetAnimation(scannerBroken_, animation);
  clickCount_ = 0;
  sinceLastMiss_ = 0;
  s.MissCount = 0;
  s.RepairClock = 0;
  s.RadarOn = false;
  s.Broken = true;
  SetAvatarType(2);
}

void TGameScreen::RepairStep(int32_t) {
  TPlayer::TScannerState& s = player_->Scanner;
  bool repaired = false;
  if (player_->ScannerVisible) {
    // A shown scanner is repaired after a fixed 600 on the repair clock, whatever RepairTime says,
    // and is hidden again.
    if (s.RepairClock >= 600) {
      repaired = true;
      player_->ScannerVisible = false;
      s.RepairTime = 0;
    }
  } else if (s.RepairClock >= s.RepairTime + 500) {
    // Reached, not hit exactly: frames step by several milliseconds, and a clock that jumped
    // past the end must not leave the scanner broken for good.
    repaired = true;
    s.RepairTime = 0;
  } else if (s.RepairClock >= s.RepairTime && !s.RadarOn) {
    s.RadarOn = true;
    SetAnimation(scannerBroken_, "UI\\GameWindow\\RadarOn.ani");
  }
  if (!repaired) return;
  s.Broken = false;
  s.RepairClock = 0;
  s.RadarOn = false;
  scanner_->Visible = true;
  scannerBroken_->Visible = false;
}

void TGameScreen::ShowBrokenScannerMessage() {
  TTimeline* t = timeManager_->Find("BrokenScanner");
  // A running message is not restarted: no second sound and no second goal. The timeline is
  // expected to exist.
  if (!t->Paused) return;
  PlaySound("UI\\GameScreen\\ScannerOut.ogg");
  if (TLocation* l = ShownLocation())
    l->GoalStack->Push("Scanner broken. Under repair.", 110, false);
  t->Position = 0;
  t->Paused = false;
}

void TGameScreen::BrokenMessageEnded(TTimeline* t, bool& restart) {
  // The timeline is stopped and rewound so the next break can start it again from 0.
  restart = false;
  t->Paused = true;
  t->Position = 0;
  // From every place: the player may have walked on while it showed.
  for (int32_t i = 0; i < player_->LocationCount(); ++i)
    player_->Locations(i)->GoalStack->FullPop(110);
}

void TGameScreen::EndHintSelecting() {
  hintSelecting_ = false;
  hintSelected_ = nullptr;
  if (TLocation* l = ShownLocation()) l->GoalStack->FullPop(2);
  RestoreAvatar();
}

// ---- the list and the tools ----------------------------------------------------------------

void TGameScreen::ItemLabelMouseDown(TGWidget*, int32_t) {
  // A press on the list drops a waiting speech line, but only if no bubble is showing it.
  if (TSpeechQueue* q = player_->SpeechQueue(); q && !q->IsEmpty() && !hosts_->Bubble->Visible())
    q->Pop();
  if (hintSelecting_) {
    // What is under the mouse is worked out again first, because the hint goes to hintSelected_ as
    // it stands afterwards.
    DetectMouseOver(false);
    if (hintSelected_) GiveHint(hintSelected_);
    return;
  }
  ShowScannerObject(nullptr);
  PlaySound(player_->Scanner.Broken ? "UI\\GameScreen\\ScannerOut.ogg"
                                    : "UI\\GameScreen\\BPItemClick.ogg");
  DetectMouseOver(true);
}

void TGameScreen::ToolSlotMouseDown(TGWidget* slot, int32_t button) {
  if (TSpeechQueue* q = player_->SpeechQueue(); q && !q->IsEmpty() && !hosts_->Bubble->Visible())
    q->Pop();
  if (hintSelecting_) EndHintSelecting();
  ShowScannerObject(nullptr);
  DetectMouseOver(true);
  const std::string& name = slot->Name;
  int32_t n = 0;
  // Slot names end in a two-digit, one-based number. For example, a name ending "03" gives n 3 and
  // tool FirstTool(2). A name shorter than two characters, or with no number at its end, is
  // ignored.
  if (name.size() < 2 || !TryParseInt32(name.substr(name.size() - 2), n)) return;
  TBackPack* bp = player_->BackPack();
  if (!bp || n < 1 || n > bp->ToolCount()) return;
  TGameObject* tool = bp->FirstTool(n - 1);
  if (!tool) return;
  TLocation* l = ShownLocation();
  // The location learns of the taken tool before the flow state gets the press.
  if (l) l->DoOnObjectTaken(tool->ID());
  if (TFlowState* front = FrontState(l)) front->BackPackObjectMouseDown(tool, button);
}

// ---- keys and activation -------------------------------------------------------------------

void TGameScreen::KeyDown(uint8_t key) {
  if (fadeState_ != 0 || !player_->Loaded()) return;
  TGWidgetGuard self(this);
  TGWindow::KeyDown(key);
  if (!self.alive() || !player_->Loaded()) return;
  TLocation* l = ShownLocation();
  if (!l || !l->FC) return;
  if (key == VK_ESCAPE) {
    // Escape opens the menu when nothing is held. Otherwise it only puts the held object back.
    if (!player_->HeldObject()) {
      hosts_->Menu->OpenModal();
    } else {
      player_->ResetCursor(true);
    }
    if (!self.alive() || !player_->Loaded()) return;
  }
  // Cheat keys: 'X' drops the held object, and F5 opens the location jump dialog instead of
  // passing the key on.
  if (player_->CheatMode()) {
    if (key == 'X') player_->ResetCursor(true);
    if (key == VK_F5) {
      hosts_->LocationJump->OpenModal();
      return;
    }
  }
  if (PuzzleOpen()) return;
  l = ShownLocation();
  // Letters reach the level as the characters they type.
  if (TFlowState* front = FrontState(l)) front->KeyDown(char(std::tolower(key)));
}

void TGameScreen::Activate() {
  // A menu left on top is closed before the screen takes focus again.
  if (hosts_->Menu->OnTop()) hosts_->Menu->Close();
  TGWindow::Activate();
}

void TGameScreen::AppDeactivated() {
  // Losing focus opens the menu as a pause, after putting the held object back. This does not
  // happen before loading, while the jump dialog or menu is up, when another window is on top, or
  // when the config has NoPauseOnDeactivate.
  if (!player_->Loaded() || hosts_->LocationJump->Visible() || hosts_->Menu->OnTop()) return;
  if (!App() || App()->TopWindow() != this) return;
  if (TFileConfigManager().Exists("NoPauseOnDeactivate")) return;
  player_->ResetCursor(true);
  hosts_->Menu->OpenModal();
}
