// The game screen's life cycle, its properties and what the player asks of it.
#include "game/screens/game_screen.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animation.h"
#include "engine/app/app.h"
#include "engine/audio/audio_device.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/particle_system.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "game/flow/time_manager.h"
#include "game/player/player.h"
#include "game/player/screen_stand_in.h"
#include "game/player/speech.h"
#include "game/screens/game_screen_parts.h"
#include "game/screens/screen_hosts.h"
#include "game/script/script_processor.h"
#include "game/world/backpack.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

// The only live game screen: the constructor refuses a second one, and GameScreen() returns it.
TGameScreen* gScreen = nullptr;

// The row is 1 for gaCorwel and 0 for every other avatar. The column is avatarType_, which
// SetAvatarType clamps to 0..2.
constexpr const char* kAvatarGraphics[2][3] = {
    {"UI\\GameWindow\\AvatarAnimations\\Blink.ani", "UI\\GameWindow\\AvatarHappy.png",
     "UI\\GameWindow\\AvatarAngry.png"},
    {"UI\\GameWindow\\Corwel\\Blink.ani", "UI\\GameWindow\\AvatarCorwelHappy.png",
     "UI\\GameWindow\\AvatarCorwelAngry.png"},
};

std::string TwoDigitName(const char* prefix, int n) {
  return Format("%s%s", prefix, TwoDigits(n));
}

}  // namespace

TGameScreen* GameScreen() {
  return gScreen;
}

TGameScreen::TGameScreen(TGObject* owner, TPlayer* player) : TGWindow(owner), player_(player) {
  if (gScreen) throw EngineError("There is a game screen already; free it before making another");
  timeManager_ = new TTimeManager(this);
  // Stays paused until a broken-scanner message starts; OnPeriod ends the message after the 5000
  // period.
  TTimeline* broken = timeManager_->Register("BrokenScanner");
  broken->Period = 5000;
  broken->Paused = true;
  broken->OnPeriod = [this](TTimeline* t, bool& restart) { BrokenMessageEnded(t, restart); };
  particles_ = new TGParticleSystem(this);
  scannerSymbol_ = new TGSymbol(this);
  // Set before the try block, because the catch clears it again if construction fails.
  gScreen = this;
  // Any failure below unloads the game through LeaveGame, unregisters the screen and rethrows, so
  // no half-built screen stays current.
  try {
    App()->GetWindow(kLayout)->AssignTo(this);
    hosts_ = MakeSimpleScreenHosts(this);
    tips_ = new TStandInTips(this);
    if (TScriptProcessor* scripts = ScriptProcessor()) PublishGameScreen(*scripts, this, tips_);
    // Fills the widget pointers that the rest of this block uses: the avatars, the hint button and
    // the pages.
    Wire();
    parts_ = std::make_unique<TScreenParts>(this, player_);
    ScannerEnabled = true;
    // The player gets the screen before Load, since loading may already ask the screen.
    player_->SetScreen(this);
    // The game opens on black: the first fade has nothing to fade out.
    fadeLevel_ = -21;
    fadeAlpha_ = 0;
    player_->Load();
    // Loading resets the scripts: publish again into the fresh engine.
    if (TScriptProcessor* scripts = ScriptProcessor()) PublishGameScreen(*scripts, this, tips_);
    player_->PushState(gsGame);
    // Tells LeaveGame that gsGame was pushed and must be popped.
    stateDone_ = true;
    // Loaded only when the library holds it; its absence is not an error.
    if (App()->Library->IndexOf("PDAScreen.win") >= 0) App()->GetWindow("PDAScreen.win");
    // Applies the stored count again: it is clamped to 0..99, and the hint button's state and
    // label are updated (unless a puzzle is involved).
    SetHintsCount(HintsCount());
    for (TGPicture* avatar : {avatarQuenna_, avatarCorwel_, avatarGreave_}) {
      avatar->AllowMouse = true;
      avatar->OnClick = [this](TGWidget* w) { AvatarClick(w); };
    }
    // Speech positions come from the avatar's rounded screen rectangle: one at the top-right
    // corner, two at the top centre. For example, Left 10 and Right 75 give a centre of 42.5,
    // which rounds to 43.
    if (TSpeechPositionRegistry* r = player_->SpeechPositionRegistry()) {
      TGRectF a = avatarQuenna_->GetScreenRect();
      int32_t cx = int32_t(std::lround((a.Left + a.Right) / 2));
      r->Register(this, "Quenna", 7, int32_t(std::lround(a.Right)), int32_t(std::lround(a.Top)));
      r->Register(this, "Dorvik", 6, cx, int32_t(std::lround(a.Top)));
      r->Register(this, "Talvo", 6, cx, int32_t(std::lround(a.Top)));
    }
    GotoPage(0, false);
    RestoreScannerState();
  } catch (...) {
    LeaveGame();
    gScreen = nullptr;
    throw;
  }
}

TGameScreen::~TGameScreen() {
  // The same cleanup runs here as in a failed constructor; it then frees the sparks, the bolt
  // graphics and itemsClear_.
  LeaveGame();
  for (TGAnimation* s : sparks_) delete s;
  sparks_.clear();
  for (TScaledGraphic& b : bolts_) delete b.Graphic;
  bolts_.clear();
  delete itemsClear_;
  itemsClear_ = nullptr;
  // Clears the global only if it still names this screen.
  if (gScreen == this) gScreen = nullptr;
}

void TGameScreen::LeaveGame() {
  // The game goes first: saving it may still ask the screen (flights land, speech closes).
  if (stateDone_ && player_->Loaded()) player_->PopState(gsGame);
  stateDone_ = false;
  // Runs the pop and unload only while a game is loaded and only once; a later call just detaches
  // the screen and drops the parts.
  if (player_->Loaded()) {
    try {
      player_->Unload();
    } catch (const EGException& e) {
      LogFmt("Saving the game as the game screen closes: %s", e.Message());
    }
  }
  player_->SetScreen(nullptr);
  parts_.reset();
}

void TGameScreen::Wire() {
  auto picture = [this](const std::string& path) {
    // Looks the path up before taking it by type, for every widget below.
    GetWidget(path);
    return GetPicture(path);
  };
  auto button = [this](const std::string& path) {
    GetWidget(path);
    return GetButton(path);
  };
  auto label = [this](const std::string& path) {
    GetWidget(path);
    return GetLabel(path);
  };
  gameArea_ = picture("GameArea");
  gameInterface_ = picture("GameInterface");
  pageControl_ = picture("GameInterface\\PageControl");
  itemsPage_ = picture("GameInterface\\PageControl\\BackPackItems");
  toolsPage_ = picture("GameInterface\\PageControl\\BackPackTools");
  // Twelve item labels named with TwoDigits of 1 to 12; the secret item shares the same mouse-down
  // handler.
  for (int i = 0; i < 12; ++i) {
    TGLabel* l = label(TwoDigitName("GameInterface\\PageControl\\BackPackItems\\Item", i + 1));
    l->OnMouseDownEx = [this](TGWidget* w, int32_t b) { ItemLabelMouseDown(w, b); };
    itemLabels_[i] = l;
  }
  secretItem_ = label("GameInterface\\PageControl\\BackPackItems\\SecretItem");
  secretItem_->OnMouseDownEx = [this](TGWidget* w, int32_t b) { ItemLabelMouseDown(w, b); };
  // Ten tool slots, each of which must have a Label child.
  for (int i = 0; i < 10; ++i) {
    std::string path = TwoDigitName("GameInterface\\PageControl\\BackPackTools\\Item", i + 1);
    TGPicture* slot = picture(path);
    label(path + "\\Label");
    slot->FitProportional = true;
    slot->OnMouseDownEx = [this](TGWidget* w, int32_t b) { ToolSlotMouseDown(w, b); };
    slot->OnMouseEnter = [this](TGWidget* w) {
      // A widget not among the slots gives index 10. Any index at or beyond the backpack's tool
      // count shows no hint, which the tool slot's top centre would otherwise anchor.
      int index = int(
          std::distance(toolSlots_.begin(), std::find(toolSlots_.begin(), toolSlots_.end(), w)));
      TBackPack* bp = player_->BackPack();
      if (!bp || index >= bp->ToolCount()) return;
      TGameObject* tool = bp->FirstTool(index);
      if (!tool) return;
      TGRectF r = w->GetScreenRect();
      ShowToolHint(tool->HintListCaption, {(r.Left + r.Right) / 2, r.Top});
    };
    slot->OnMouseLeave = [this](TGWidget*) { HideToolHint(); };
    toolSlots_[i] = slot;
  }
  hint_ = button("GameInterface\\Hint");
  hintPuzzle_ = button("GameInterface\\HintPuzzle");
  label("GameInterface\\Hint\\Label");
  itemsButton_ = button("GameInterface\\ItemsButton");
  toolsButton_ = button("GameInterface\\ToolsButton");
  menu_ = button("GameInterface\\Menu");
  scanner_ = picture("GameInterface\\Scanner");
  scannerActive_ = picture("GameInterface\\Scanner\\Active");
  scannerBroken_ = picture("GameInterface\\ScannerBroken");
  goal_ = picture("GameInterface\\Goal");
  avatarQuenna_ = picture("GameInterface\\AvatarQuenna");
  avatarCorwel_ = picture("GameInterface\\AvatarCorwel");
  avatarGreave_ = picture("GameInterface\\AvatarGreave");
  toolHint_ = picture("ToolHint");
  chapterText_ = label("ChapterText");
  puzzleArea_ = picture("PuzzleArea");

  hint_->OnClick = [this](TGWidget*) { HintClick(); };
  hintPuzzle_->OnClick = [this](TGWidget*) { HintClick(); };
  itemsButton_->OnClick = [this](TGWidget*) { GotoPage(0, false); };
  toolsButton_->OnClick = [this](TGWidget*) { GotoPage(1, false); };
  menu_->OnClick = [this](TGWidget*) {
    // The menu ignores clicks while an object is held; otherwise the cursor is reset before the
    // modal menu opens.
    if (player_->HeldObject()) return;
    player_->ResetCursor(false);
    hosts_->Menu->OpenModal();
  };
  toolHint_->Visible = false;
  chapterText_->Visible = false;
}

// ---- properties ----------------------------------------------------------------------------

bool TGameScreen::HaveItemOnScanner() const {
  // Logs on every call.
  Log(Format("HaveItemOnScanner: %s", scannerObject_ ? "yes" : "no"));
  return scannerObject_ != nullptr;
}

int32_t TGameScreen::HintsCount() const {
  return player_->HintsCount();
}

void TGameScreen::SetHintsCount(int32_t value) {
  // Ignored while a puzzle is open or a puzzle location is shown, so the stored count stays
  // unchanged.
  if (PuzzleOpen() || InPuzzleLocation()) return;
  // For example, 120 becomes 99 and -1 becomes 0; the button is enabled only above 0.
  value = std::clamp(value, 0, 99);
  player_->SetHintsCount(value);
  hint_->SetEnabled(value > 0);
  if (auto* l = dynamic_cast<TGLabel*>(hint_->FindWidget("Label")))
    l->SetText(std::to_string(value));
}

void TGameScreen::CorrectHints() {
  // Only raises the count to 3 and never lowers it.
  if (HintsCount() < 3) SetHintsCount(3);
}

void TGameScreen::SetAvatarType(int32_t type) {
  avatarType_ = std::clamp(type, 0, 2);
  // Restarts the avatar's timer at each type change.
  avatarTime_ = 0;
  RefreshAvatar();
}

void TGameScreen::RefreshAvatar() {
  TGPicture* w = gameAvatar_ == gaCorwel ? avatarCorwel_ : avatarQuenna_;
  const char* url = kAvatarGraphics[gameAvatar_ == gaCorwel ? 1 : 0][avatarType_];
  // A picture the content lacks leaves the avatar as it was rather than ending the game.
  if (App()->Library->IndexOf(url) < 0) {
    LogFmt("The avatar picture \"%s\" is missing", url);
    return;
  }
  // Replaced only when different, so a blinking animation is not restarted.
  if (w->Graphic() != App()->GetGraphic(url)) w->SetGraphic(App()->GetGraphic(url));
}

void TGameScreen::SetGameAvatar(TGameAvatar avatar) {
  gameAvatar_ = avatar;
  // gaTamsire shows the first picture and gaCorwel the second; any other value shows neither,
  // while the refresh uses row 0.
  avatarQuenna_->Visible = avatar == gaTamsire;
  avatarCorwel_->Visible = avatar == gaCorwel;
  RefreshAvatar();
}

void TGameScreen::SetGameAvatar(const std::string& avatar) {
  // Any name that does not match "Corwel" selects gaTamsire.
  SetGameAvatar(SameText(avatar, "Corwel") ? gaCorwel : gaTamsire);
}

void TGameScreen::RestoreAvatar() {
  TLocation* l = ShownLocation();
  // A location whose meta properties include LeaveAvatar keeps the avatars as it set them.
  if (l && l->MetaProperties->IndexOf("LeaveAvatar") >= 0) return;
  (gameAvatar_ == gaCorwel ? avatarCorwel_ : avatarQuenna_)->Visible = true;
  avatarGreave_->Visible = false;
}

void TGameScreen::AvatarClick(TGWidget*) {
  TSpeechQueue* q = player_->SpeechQueue();
  // Repeats the last cue only when no bubble is showing and that cue has text.
  if (!q || hosts_->Bubble->Visible() || q->LastCue.Text.empty()) return;
  player_->Say(q->LastCue.Position, q->LastCue.Text, q->LastCue.Script);
}

float TGameScreen::CursorX() const {
  // 0 when there is no widget host.
  return WidgetHost() ? float(WidgetHost()->MousePosition().x) : 0;
}

float TGameScreen::CursorY() const {
  return WidgetHost() ? float(WidgetHost()->MousePosition().y) : 0;
}

float TGameScreen::HintCooldown() const {
  return player_->Scanner.HintCooldown;
}

bool TGameScreen::ScannerBroken() const {
  return player_->Scanner.Broken;
}

TGPoint TGameScreen::ScreenToClient(TGVec2 p) const {
  // Rounds with the current rounding mode; by default ties go to even, so 10.5 gives 10.
  return {int32_t(std::nearbyint(p.x - Left())), int32_t(std::nearbyint(p.y - Top()))};
}

bool TGameScreen::PtInScreen(TGVec2 p) const {
  // Every edge is inclusive: a point on the right or bottom edge counts as inside.
  return Left() <= p.x && p.x <= Left() + Width() && Top() <= p.y && p.y <= Top() + Height();
}

void TGameScreen::ODS(const std::string& text) {
  Log(text);
}

void TGameScreen::PlaySound(const std::string& url) {
  // A sound the content lacks is silence, not the end of the game.
  if (url.empty() || !App() || App()->Library->IndexOf(url) < 0) {
    if (!url.empty()) LogFmt("The sound \"%s\" is not in the resources", url);
    return;
  }
  player_->PlaySfx(url);
}

void TGameScreen::HintSound() {
  PlaySound("UI\\GameScreen\\UseHint.ogg");
}

void TGameScreen::SndMissObjectEx(bool silent) {
  if (!silent) PlaySound("UI\\GameScreen\\Fault.ogg");
}

// ---- the world's state ---------------------------------------------------------------------

TLocation* TGameScreen::ShownLocation() const {
  // None while no game is loaded.
  return player_->Loaded() ? player_->FindLocation(player_->CurrentLocationURL) : nullptr;
}

bool TGameScreen::PuzzleOpen() const {
  return player_->Puzzles().OpenCount() > 0;
}

bool TGameScreen::InPuzzleLocation() const {
  TLocation* l = ShownLocation();
  return l && l->IsPuzzleLocation();
}

bool TGameScreen::InMuseum() const {
  TLocation* l = ShownLocation();
  // Identifies the museum by its class name string.
  return l && l->ClassName() == "TMuseum_01";
}

void TGameScreen::Watch(TGameObject*& slot, TGameObject* object) {
  slot = object;
  // The connection lets ObjectFreed clear the slot once the object goes.
  if (object) Connect(&Handle<&TGameScreen::ObjectFreed>, this, &ntDestroying, object);
}

void TGameScreen::ObjectFreed(TGObject* sender) {
  // The sender is half freed: compare addresses only.
  auto drop = [sender](TGameObject*& slot) {
    if (static_cast<TGObject*>(slot) == sender) slot = nullptr;
  };
  drop(mouseCapture_);
  drop(pressedObject_);
  drop(hintSelected_);
  // Goes through ClearScanner so that the scanner's picture goes too, not only the pointer.
  if (static_cast<TGObject*>(scannerObject_) == sender) ClearScanner();
}

// A location switch or an unloaded game: nothing the screen remembers of the old place
// may answer a click in the new one.
void TGameScreen::LocationLeft() {
  // Only clears pointers here; hint selection is ended properly so that its own state is undone.
  mouseCapture_ = nullptr;
  pressedObject_ = nullptr;
  hintSelected_ = nullptr;
  if (hintSelecting_) EndHintSelecting();
  if (scannerObject_) ClearScanner();
  overItemLabel_ = false;
}

void TGameScreen::ClearScanner() {
  scannerObject_ = nullptr;
  scannerSymbol_->SetGraphic(nullptr);
  // The active indicator shows whenever the scanner holds nothing.
  scannerActive_->Visible = true;
}

void TGameScreen::ShowScannerObject(TGameObject* object) {
  // A broken scanner shows its message instead, even when the object is null.
  if (player_->Scanner.Broken) {
    ShowBrokenScannerMessage();
    return;
  }
  if (!ScannerEnabled) return;
  Watch(scannerObject_, object);
  TGGraphic* g = object ? object->ResolveGraphic() : nullptr;
  scannerSymbol_->SetGraphic(g);
  // The indicator shows only when no object is given.
  scannerActive_->Visible = object == nullptr;
}

// ---- what the player asks ------------------------------------------------------------------

void TGameScreen::Say(const std::string& speaker, const std::string& text,
                      const std::string& script) {
  if (TSpeechQueue* q = player_->SpeechQueue()) q->Say(speaker, text, script);
}

void TGameScreen::CloseSpeech() {
  // Does nothing unless a bubble is showing.
  if (!hosts_->Bubble->Visible()) return;
  hosts_->Bubble->Hide();
  TSpeechQueue* q = player_->SpeechQueue();
  if (!q || q->IsEmpty()) return;
  q->Pop();
  // Runs, under the name "Speech", whatever script LastCue holds after the pop.
  std::string script = q->LastCue.Script;
  if (!script.empty() && ScriptProcessor()) ScriptProcessor()->Execute(script, "Speech");
}

void TGameScreen::ShowBrief(const std::string& avatar, const std::string& text, bool) {
  hosts_->Menu->ShowBrief(avatar, text);
}

void TGameScreen::ShowPDAMovie(const std::string& url) {
  hosts_->Menu->ShowMovie(url);
}

void TGameScreen::ShowGameInterface() {
  gameInterface_->Visible = true;
}

bool TGameScreen::PlayComix(const std::string& url, const std::string& url2, int32_t kind, bool) {
  LogFmt("The comic \"%s\"%s (fade %d) counts as watched; comics are not shown yet", url,
         url2.empty() ? std::string() : " \"" + url2 + "\"", kind);
  return true;
}

void TGameScreen::PlayBriefing(const std::string& text, const std::string& avatar) {
  hosts_->Menu->ShowBrief(avatar, text);
}

void TGameScreen::PlayMapScreen() {
  Log("The map screen is not there yet");
}

bool TGameScreen::ShowStageCompletion(const std::string& showWidget, bool) {
  LogFmt("The stage completion screen (%s) is not there yet", showWidget);
  return false;
}

void TGameScreen::ShowCredits() {
  Log("The credits are not there yet");
}

void TGameScreen::ExitGame() {
  // Only hides the screen; the game itself is left loaded.
  Visible = false;
}

void TGameScreen::Alert(const std::string& text) {
  Log("Alert: " + text);
  Say("Quenna", text, "");
}

void TGameScreen::GotoPage(int32_t index, bool force) {
  HideToolHint();
  // Unless forced, a page change waits while a flight heads into the backpack; the tool hint is
  // hidden either way.
  if (!force && parts_ && parts_->FlyingToBackPack()) return;
  auto set = [](TGButton* b, const char* url) {
    // A button graphic missing from the library leaves the button as it was.
    if (App()->Library->IndexOf(url) >= 0) b->SetStateGraphic(bsUp, App()->GetGraphic(url));
  };
  set(itemsButton_,
      index == 0 ? "UI\\GameWindow\\BtnItems02.png" : "UI\\GameWindow\\BtnItems01.png");
  set(toolsButton_,
      index == 1 ? "UI\\GameWindow\\BtnTools02.png" : "UI\\GameWindow\\BtnTools01.png");
  // An index other than 0 or 1 hides both pages.
  itemsPage_->Visible = index == 0;
  toolsPage_->Visible = index == 1;
  activePage_ = index;
}

// ---- flights and the cursor ----------------------------------------------------------------

bool TGameScreen::FlyFromPlace(TGameObject* object, TFlightClass kind,
                               const std::function<void()>& beforeTakeOff) {
  return parts_->FlyFromPlace(object, kind, beforeTakeOff);
}

void TGameScreen::FlyToWidget(TGameObject* object, const std::string& widget,
                              std::function<void(TGameObject*)> onArrive) {
  parts_->FlyToWidget(object, widget, std::move(onArrive));
}

void TGameScreen::DropFromCursor(TGameObject* object) {
  parts_->DropFromCursor(object);
}

void TGameScreen::FinishAllFlights() {
  // Does nothing once the parts are gone, as during LeaveGame.
  if (parts_) parts_->FinishAll();
}

void TGameScreen::CancelUnfixedFlights() {
  parts_->CancelUnfixed();
}

bool TGameScreen::IsFlying(const TGameObject* object) const {
  return parts_ && parts_->IsFlying(object);
}

TFlyingControl* TGameScreen::FlyingControl() const {
  return parts_ ? parts_->Flights() : nullptr;
}

// ---- the scanner kept in the profile -------------------------------------------------------

void TGameScreen::RestoreScannerState() {
  TPlayer::TScannerState& s = player_->Scanner;
  // Exactly one of the two scanner widgets is visible.
  scanner_->Visible = !s.Broken;
  scannerBroken_->Visible = s.Broken;
  if (s.Broken) {
    const char* url = s.RadarOn ? "UI\\GameWindow\\RadarOn.ani" : "UI\\GameWindow\\RadarOff.ani";
    if (App()->Library->IndexOf(url) >= 0) scannerBroken_->SetGraphic(App()->GetGraphic(url));
  }
  // The message still showing when the game was saved shows for the rest of its time (a
  // location keeps only its base goal in the profile).
  TTimeline* t = timeManager_->Find("BrokenScanner");
  if (s.MessageLeft > 0) {
    // Places the timeline so that exactly the saved time is left. For example, a period of 5000
    // with 1200 left gives position 3800.
    t->Position = t->Period - s.MessageLeft;
    t->Paused = false;
    if (TLocation* l = ShownLocation())
      l->GoalStack->Push("Scanner broken. Under repair.", 110, false);
  }
}
