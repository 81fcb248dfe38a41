// The simple speech bubble, pause menu and location jump (screen_hosts.h).
#include <algorithm>
#include <cmath>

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
// The panel's frame reaches this far beyond the label's text box.
constexpr float kFrameX = 8, kFrameY = 6;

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
    d.FillRect(kPanel, -kFrameX, -kFrameY, Width() + kFrameX, Height() + kFrameY);
    d.DrawRect(kFrame, -kFrameX, -kFrameY, Width() + kFrameX, Height() + kFrameY);
    TGLabel::Paint();
  }
};

// The bubble's label, which counts how long its line has been shown. It is updated only while
// visible, and the game screen passes no time while the game stands still (menu, comics).
class TBubbleLabel : public TPanelLabel {
 public:
  using TPanelLabel::TPanelLabel;
  void Update(float deltaTime) override {
    TPanelLabel::Update(deltaTime);
    ShownTime += deltaTime;
  }
  float ShownTime = 0;  // seconds
};

class TSimpleBubble : public TSpeechBubbleHost {
 public:
  explicit TSimpleBubble(TGameScreen* screen) : screen_(screen) {
    label_ = new TBubbleLabel(screen);
    label_->Name = "SpeechBubble";
    label_->Visible = false;
    label_->SetWidth(kWrap);
    label_->SetHeight(40);
    screen->AddWidget(label_);
  }
  bool Visible() const override { return label_->Visible; }
  void Show(const TSpeechCue& cue) override {
    label_->SetText(cue.Text);
    // As big as the line wrapped the way a bubble wraps it, with a margin.
    float w = kWrap, h = 24;
    TGText& text = *label_->Text();
    if (text.Font()) text.Measure(kWrap, w, h);
    label_->ShownTime = 0;
    displayTime_ = DisplayTime(text, h);
    label_->SetWidth(std::ceil(std::min(w, kWrap)) + 16);
    label_->SetHeight(std::ceil(h) + 8);
    TGRectF box = Placed(cue.Position, label_->Width() + 2 * kFrameX,
                         label_->Height() + 2 * kFrameY);
    label_->SetLeft(box.Left + kFrameX);
    label_->SetTop(box.Top + kFrameY);
    label_->Visible = true;
  }
  void Hide() override { label_->Visible = false; }
  bool TimeUp() const override { return label_->Visible && label_->ShownTime >= displayTime_; }
  TGWidget* Widget() const override { return label_; }

 private:
  static constexpr float kWrap = 250;

  // Five seconds a line as the bubble wraps it, twelve at most. Without the speech font the
  // lines are counted from the length: about 40 characters fill a line 250 pixels wide.
  static float DisplayTime(TGText& text, float height) {
    float lines = 0;
    if (text.Font() && text.Font()->Height > 0)
      lines = std::round(height / (float(text.Font()->Height) * text.LineSpacing()));
    else
      lines = std::ceil(float(text.Text().size()) / 40);
    return std::min(5 * std::max(lines, 1.0f), 12.0f);
  }

  // The framed box of size w x h beside its speaker's anchor, on the side the speaker's
  // orientation names (over the middle of the scene for a speaker nobody registered), then
  // kept inside the scene and above the goal line so both read.
  TGRectF Placed(const std::string& speaker, float w, float h) const {
    float x = (800 - w) / 2, y = (600 - h) / 2;
    if (TSpeechPositionRegistry* r = screen_->Player()->SpeechPositionRegistry())
      if (const TSpeechPositionDesc* at = r->Find(speaker)) {
        float ax = float(at->X), ay = float(at->Y);
        switch (at->Orientation) {
          case 1: case 2: case 3: x = ax + 36; break;
          case 6: x = ax - w - 36; break;
          case 5: case 7: x = ax - w + 32; break;
          default: x = ax - w / 2; break;
        }
        switch (at->Orientation) {
          case 3: case 4: case 5: y = ay + 28; break;
          case 2: case 6: y = ay - h / 2; break;
          default: y = ay - h; break;
        }
      }
    float bottom = 600;
    for (const char* path : {"GameInterface", "GameInterface\\Goal"})
      if (TGWidget* wd = screen_->FindWidget(path); wd && wd->Visible)
        bottom = std::min(bottom, wd->GetScreenRect().Top);
    x = std::clamp(x, 10.0f, std::max(10.0f, 790 - w));
    y = std::clamp(y, 10.0f, std::max(10.0f, bottom - 4 - h));
    return {x, y, x + w, y + h};
  }

  TGameScreen* screen_;
  TBubbleLabel* label_;
  float displayTime_ = 5;  // seconds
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
