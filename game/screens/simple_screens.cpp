// The simple speech bubble, pause menu and location jump (screen_hosts.h).
#include <algorithm>

#include "engine/app/app.h"
#include "engine/core/files.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/text.h"
#include "engine/resource/resource_library.h"
#include "engine/ui/label.h"
#include "game/player/player.h"
#include "game/player/speech.h"
#include "game/screens/game_screen.h"
#include "game/screens/screen_hosts.h"

namespace {

constexpr const char* kFont = "Speech18.fnt";
constexpr TGColor kPanel = 0xE0202830;
constexpr TGColor kFrame = 0xFFC8B070;

// A label on a dark framed panel.
class TPanelLabel : public TGLabel {
 public:
  explicit TPanelLabel(TGObject* owner = nullptr) : TGLabel(owner) {
    if (App() && App()->Library && App()->Library->IndexOf(kFont) >= 0)
      Text()->SetFont(App()->GetFont(kFont));
    Text()->SetAlign(taCenter);
    Text()->SetVAlign(tvaMiddle);
  }
  void Paint() override {
    TGGraphicsDevice& d = *GraphicsDevice();
    d.FillRect(kPanel, -8, -6, Width() + 8, Height() + 6);
    d.DrawRect(kFrame, -8, -6, Width() + 8, Height() + 6);
    TGLabel::Paint();
  }
};

class TSimpleBubble : public TSpeechBubbleHost {
 public:
  explicit TSimpleBubble(TGameScreen* screen) : screen_(screen) {
    label_ = new TPanelLabel(screen);
    label_->Name = "SpeechBubble";
    label_->Visible = false;
    label_->SetWidth(420);
    label_->SetHeight(70);
    screen->AddWidget(label_);
  }
  bool Visible() const override { return label_->Visible; }
  void Show(const TSpeechCue& cue) override {
    label_->SetText(cue.Text);
    // Near the speaker's place when one is registered, else over the middle of the scene.
    float x = 190, y = 300;
    if (TSpeechPositionRegistry* r = screen_->Player()->SpeechPositionRegistry())
      if (const TSpeechPositionDesc* at = r->Find(cue.Position)) {
        x = float(at->X) - label_->Width() / 2;
        y = float(at->Y) - label_->Height() - 10;
      }
    label_->SetLeft(std::clamp(x, 10.0f, 800 - label_->Width() - 10));
    label_->SetTop(std::clamp(y, 10.0f, 420 - label_->Height()));
    label_->Visible = true;
  }
  void Hide() override { label_->Visible = false; }
  TGWidget* Widget() const override { return label_; }

 private:
  TGameScreen* screen_;
  TPanelLabel* label_;
};

// A small modal window with one line; a click or Escape closes it.
class TMessageWindow : public TGWindow {
 public:
  explicit TMessageWindow(const std::string& text) {
    Name = "Pause";
    SetWidth(440);
    SetHeight(90);
    SetLeft((800 - Width()) / 2);
    SetTop(200);
    label_ = new TPanelLabel(this);
    label_->SetWidth(Width());
    label_->SetHeight(Height());
    label_->SetText(text);
    AddWidget(label_);
  }
  void MouseDown(int32_t) override { Close(true); }
  void KeyDown(uint8_t key) override {
    if (key == VK_ESCAPE) Close(false);
    if (key == VK_RETURN) Close(true);
  }
  bool Confirmed = false;

 private:
  void Close(bool confirmed) {
    Confirmed = confirmed;
    Visible = false;
  }
  TPanelLabel* label_;
};

class TSimpleMenu : public TGameMenuHost {
 public:
  explicit TSimpleMenu(TGameScreen* screen) : screen_(screen) {}
  void OpenModal() override { Run("Paused. Click or press Escape to play on."); }
  void AskQuit() override {
    QuitRequested = false;
    if (Run("Leave the game? Click to quit, Escape to play on.")) screen_->ExitGame();
  }
  void ShowBrief(const std::string& avatar, const std::string& text) override {
    Run(avatar.empty() ? text : avatar + ": " + text);
  }
  void ShowMovie(const std::string& url) override {
    LogFmt("The menu's movie \"%s\" is not shown yet", url);
  }
  bool OnTop() const override { return window_ && App() && App()->TopWindow() == window_; }
  void Close() override {
    if (window_) window_->Visible = false;
  }

 private:
  // True when the player confirmed (a click) rather than left it (Escape).
  bool Run(const std::string& text) {
    if (window_ || !App()) return false;
    auto* w = new TMessageWindow(text);
    window_ = w;
    // The game stands still under the menu: the screen plays only in the game state.
    TPlayer* player = screen_->Player();
    player->PushState(gsInGameMenu);
    bool confirmed = false;
    try {
      w->ShowModal();
      confirmed = w->Confirmed;
    } catch (...) {
      window_ = nullptr;
      delete w;
      player->PopState(gsInGameMenu);
      throw;
    }
    window_ = nullptr;
    delete w;
    player->PopState(gsInGameMenu);
    return confirmed;
  }
  TGameScreen* screen_;
  TMessageWindow* window_ = nullptr;
};

class TSimpleLocationJump : public TLocationJumpHost {
 public:
  void OpenModal() override { Log("The location jump dialog is not there yet"); }
  bool Visible() const override { return false; }
};

}  // namespace

std::unique_ptr<TScreenHosts> MakeSimpleScreenHosts(TGameScreen* screen) {
  auto hosts = std::make_unique<TScreenHosts>();
  hosts->Bubble = std::make_unique<TSimpleBubble>(screen);
  hosts->Menu = std::make_unique<TSimpleMenu>(screen);
  hosts->LocationJump = std::make_unique<TSimpleLocationJump>();
  return hosts;
}
