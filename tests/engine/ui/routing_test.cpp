// Input routing inside a window: hover, clicks and capture, keys and focus, dragging, and
// handlers that free what the window is holding.
#include <gtest/gtest.h>

#include "engine/gfx/bitmap.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/button.h"
#include "engine/ui/widget_sound.h"
#include "ui_env.h"

namespace {

// A dialog: a panel at (100, 100) with two buttons and a check box; a focusable field
// outside it.
const std::string kDialog =
    W("TGWindow", "Dialog", 0, 0, 800, 600, "",
      W("TGWidget", "Panel", 100, 100, 400, 300, "",
        W("TGButton", "Ok", 10, 10, 100, 40, "AllowFocus=\"1\"") +
            W("TGButton", "Cancel", 120, 10, 100, 40) +
            W("TGCheckBox", "Music", 10, 60, 30, 30, "AllowFocus=\"1\"")) +
          W("TGWidget", "Name", 600, 0, 100, 30, "AllowFocus=\"1\" AllowMouse=\"1\""));

// Screen points inside each widget.
constexpr int kOkX = 160, kOkY = 130, kCancelX = 270, kCancelY = 130;
constexpr int kMusicX = 125, kMusicY = 175, kNameX = 650, kNameY = 15;

class Routing : public UITest {
 protected:
  Routing() : window(Layout(kDialog)) {
    host.stack.push_back(window.get());
    Frame(*window);  // past the first update
    Trace(*window);
  }
  TGButton& Ok() { return *window->GetButton("Panel\\Ok"); }
  TGCheckBox& Music() { return *window->GetCheckBox("Panel\\Music"); }
  std::unique_ptr<TGWindow> window;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(Routing, HoverEntersAndLeavesOncePerFrame) {
  MoveTo(*window, kOkX, kOkY);
  EXPECT_EQ(TakeEvents(), Lines{"MouseEnter Panel\\Ok"});
  EXPECT_EQ(Ok().ButtonState, bsOver);
  EXPECT_EQ(window->Hovered(), &Ok());

  // Moves without a frame in between are worked out once, from where the mouse ends.
  host.mouse = {kCancelX, kCancelY};
  window->MouseMove();
  host.mouse = {kMusicX, kMusicY};
  window->MouseMove();
  EXPECT_TRUE(TakeEvents().empty());
  Frame(*window);
  EXPECT_EQ(TakeEvents(), (Lines{"MouseLeave Panel\\Ok", "MouseEnter Panel\\Music"}));
  EXPECT_EQ(Ok().ButtonState, bsUp);

  MoveTo(*window, 5, 5);  // nothing there takes the mouse
  EXPECT_EQ(TakeEvents(), Lines{"MouseLeave Panel\\Music"});
  EXPECT_EQ(window->Hovered(), nullptr);
}

TEST_F(Routing, ClickNeedsPressAndReleaseOnTheSameWidget) {
  ClickAt(*window, kOkX, kOkY);
  EXPECT_EQ(TakeEvents(), (Lines{"MouseEnter Panel\\Ok", "MouseDown Panel\\Ok 0", "Click Panel\\Ok",
                                 "MouseUp Panel\\Ok 0"}));
  EXPECT_EQ(Ok().ButtonState, bsOver);

  // Pressed on Ok, released over Cancel: no click, but Ok still hears the release, and
  // while the button is held nothing else is hovered.
  Press(*window);
  MoveTo(*window, kCancelX, kCancelY);
  EXPECT_EQ(Ok().ButtonState, bsDown);
  Release(*window);
  EXPECT_EQ(TakeEvents(), (Lines{"MouseDown Panel\\Ok 0", "MouseUp Panel\\Ok 0"}));
  EXPECT_EQ(window->Captured(), nullptr);
  MoveTo(*window, kCancelX, kCancelY + 1);
  EXPECT_EQ(TakeEvents(), (Lines{"MouseLeave Panel\\Ok", "MouseEnter Panel\\Cancel"}));
}

TEST_F(Routing, RightButtonShowsDownOnlyOnCheckBoxes) {
  MoveTo(*window, kOkX, kOkY);
  Press(*window, mbRight);
  EXPECT_EQ(Ok().ButtonState, bsOver);
  Release(*window, mbRight);
  MoveTo(*window, kMusicX, kMusicY);
  Press(*window, mbRight);
  EXPECT_EQ(Music().ButtonState, bsDown);
  Release(*window, mbRight);
  EXPECT_EQ(Music().ButtonState, bsOver);
  EXPECT_FALSE(Music().Checked);  // only a left click checks
  Press(*window);
  Release(*window);
  EXPECT_TRUE(Music().Checked);
  // The middle button's release goes nowhere.
  TakeEvents();
  Press(*window, mbMiddle);
  Release(*window, mbMiddle);
  EXPECT_EQ(TakeEvents(), Lines{"MouseDown Panel\\Music 2"});
}

TEST_F(Routing, CheckBoxHandlerSeesTheNewValue) {
  bool seen = false;
  Music().OnClick = [&](TGWidget* sender) { seen = static_cast<TGCheckBox*>(sender)->Checked; };
  ClickAt(*window, kMusicX, kMusicY);
  EXPECT_TRUE(seen);
}

TEST_F(Routing, TabWalksFocusInPreOrderAndWraps) {
  TGWidget* name = window->FindWidget("Name");
  window->FocusNext();
  ASSERT_EQ(window->Focused(), &Ok());
  window->KeyDown(VK_TAB);
  EXPECT_EQ(window->Focused(), &Music());
  window->KeyDown(VK_TAB);
  EXPECT_EQ(window->Focused(), name);
  window->KeyDown(VK_TAB);
  EXPECT_EQ(window->Focused(), &Ok());
  // Tab itself never reaches the focused widget; other keys do.
  window->KeyDown(VK_RETURN);
  window->KeyPress('a');
  window->KeyUp(VK_RETURN);
  EXPECT_EQ(TakeEvents(),
            (Lines{"KeyDown Panel\\Ok 13", "KeyPress Panel\\Ok 97", "KeyUp Panel\\Ok 13"}));

  // A hidden or disabled subtree is skipped.
  window->FindWidget("Panel")->SetEnabled(false);
  window->KeyDown(VK_TAB);
  EXPECT_EQ(window->Focused(), name);
  window->KeyDown(VK_TAB);
  EXPECT_EQ(window->Focused(), name);
  name->Visible = false;
  window->FocusNext();
  EXPECT_EQ(window->Focused(), nullptr);
  // Without focus, keys go to the window's own events.
  window->KeyDown(VK_ESCAPE);
  EXPECT_EQ(TakeEvents(), Lines{"KeyDown Dialog 27"});
}

TEST_F(Routing, PressFocusesFocusableWidgetsOnly) {
  ClickAt(*window, kNameX, kNameY);
  EXPECT_EQ(window->Focused(), window->FindWidget("Name"));
  ClickAt(*window, kCancelX, kCancelY);  // Cancel takes no focus
  EXPECT_EQ(window->Focused(), window->FindWidget("Name"));
  window->MouseWheelUp();
  EXPECT_EQ(TakeEvents().back(), "MouseWheelUp Name");
}

TEST_F(Routing, NothingInsideAShowingOrDisabledWidgetReacts) {
  TGWidget* panel = window->FindWidget("Panel");
  panel->Hide();
  ASSERT_EQ(panel->ShowState(), wsHiding);
  ClickAt(*window, kOkX, kOkY);
  EXPECT_TRUE(TakeEvents().empty());
  Frame(*window);  // the hide completes without effects in one update
  EXPECT_FALSE(panel->Visible);
  EXPECT_EQ(panel->ShowState(), wsIdle);

  panel->Show();
  panel->Hide();  // ignored while showing
  EXPECT_EQ(panel->ShowState(), wsShowing);
  Frame(*window);
  EXPECT_TRUE(panel->Visible);
  EXPECT_EQ(panel->ShowState(), wsIdle);

  Ok().SetEnabled(false);
  EXPECT_EQ(Ok().ButtonState, bsDisabled);
  ClickAt(*window, kOkX, kOkY);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(Routing, HidingDropsHoverFocusAndCapture) {
  window->FindWidget("Panel")->AllowFocus = false;
  MoveTo(*window, kOkX, kOkY);
  Press(*window);
  ASSERT_EQ(window->Focused(), &Ok());
  window->FindWidget("Panel")->Hide();
  EXPECT_EQ(window->Hovered(), nullptr);
  EXPECT_EQ(window->Captured(), nullptr);
  // The focus moves on to the next focusable widget outside the panel.
  EXPECT_EQ(window->Focused(), window->FindWidget("Name"));
}

TEST_F(Routing, DraggingMovesTheCapturedWidget) {
  TGWidget* name = window->FindWidget("Name");
  name->AllowDrag = true;
  MoveTo(*window, kNameX, kNameY);
  Press(*window);
  MoveTo(*window, kNameX - 30, kNameY + 20);
  MoveTo(*window, kNameX - 50, kNameY + 25);
  EXPECT_FLOAT_EQ(name->Left(), 550);
  EXPECT_FLOAT_EQ(name->Top(), 25);
  Release(*window);
  MoveTo(*window, kNameX - 60, kNameY + 25);  // released: no more dragging
  EXPECT_FLOAT_EQ(name->Left(), 550);
  Lines e = TakeEvents();
  EXPECT_EQ(std::count(e.begin(), e.end(), "Drag Name"), 2);
}

// Handlers may free the widgets the window holds: the hovered, focused and captured
// references are weak and read again after every handler.
TEST_F(Routing, HandlersThatFreeWhatTheWindowHolds) {
  // A click handler that frees its own button: MouseUp must not reach it.
  Ok().OnClick = [](TGWidget* sender) { delete sender; };
  ClickAt(*window, kOkX, kOkY);
  EXPECT_EQ(window->FindWidget("Panel\\Ok"), nullptr);
  EXPECT_EQ(window->Captured(), nullptr);
  EXPECT_EQ(window->Hovered(), nullptr);
  MoveTo(*window, kCancelX, kCancelY);

  // The focused widget frees itself on a key; the next key goes to the window.
  TGWidget* name = window->FindWidget("Name");
  window->SetFocused(name);
  name->OnKeyDown = [](TGWidget* sender, uint8_t) { delete sender; };
  window->KeyDown('A');
  EXPECT_EQ(window->Focused(), nullptr);
  TakeEvents();
  window->KeyDown('B');
  EXPECT_EQ(TakeEvents(), Lines{"KeyDown Dialog 66"});

  // Entering a widget frees it; leaving for another must not touch it.
  TGWidget* cancel = window->FindWidget("Panel\\Cancel");
  cancel->OnMouseEnter = nullptr;
  MoveTo(*window, 5, 5);
  cancel->OnMouseEnter = [](TGWidget* sender) { delete sender; };
  MoveTo(*window, kCancelX, kCancelY);
  EXPECT_EQ(window->Hovered(), nullptr);
  MoveTo(*window, kMusicX, kMusicY);
  EXPECT_EQ(window->Hovered(), &Music());

  // A press whose handler frees the whole window.
  TGCheckBox& music = Music();
  auto* doomed = window.release();
  music.OnMouseDown = [doomed](TGWidget*, int32_t) { delete doomed; };
  Press(*doomed);
  EXPECT_TRUE(host.stack.empty());
}

TEST_F(Routing, NestedPixelHitTestsUseScreenPositions) {
  // A 20 x 20 picture whose left half is transparent.
  TGBitmap half;
  half.SetSize(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) half.SetPixel(x, y, x < 10 ? 0x00000000 : 0xFF00FF00);
  TGSprite sprite;
  sprite.SetBitmap(half);

  auto* picture = new TGPicture(window->FindWidget("Panel"));
  picture->Name = "Pixels";
  picture->SetLeft(300);
  picture->SetTop(200);
  picture->SetWidth(20);
  picture->SetHeight(20);
  picture->AllowMouse = picture->PixelHitTest = true;
  picture->SetGraphic(&sprite);
  window->FindWidget("Panel")->AddWidget(picture);

  auto* masked = new TGButton(window->FindWidget("Panel"));
  masked->SetLeft(300);
  masked->SetTop(250);
  masked->SetWidth(40);  // the mask is stretched over twice its size
  masked->SetHeight(40);
  masked->SetHitMask(&sprite);
  window->FindWidget("Panel")->AddWidget(masked);

  struct Case {
    int x, y;
    TGWidget* hit;
  } cases[] = {
      {415, 305, picture}, {405, 305, nullptr},  // opaque and transparent halves at (400, 300)
      {425, 305, nullptr},                       // outside the picture
      {430, 370, masked},  {410, 370, nullptr},  // the mask's halves at (400, 350)
  };
  for (const Case& c : cases)
    EXPECT_EQ(window->WidgetAt({float(c.x), float(c.y)}), c.hit) << c.x << "," << c.y;
}

TEST_F(Routing, CoversEntireScreenBySizeOnly) {
  struct Case {
    float w, h;
    bool covers;
  } cases[] = {{800, 600, true}, {800.0005f, 600, true}, {799.9f, 600, false}, {800, 601, false}};
  for (const Case& c : cases) {
    window->SetWidth(c.w);
    window->SetHeight(c.h);
    window->SetLeft(123);
    EXPECT_EQ(window->CoversEntireScreen(), c.covers) << c.w << "x" << c.h;
  }
}

TEST_F(Routing, HoverAndClickSoundsPlayBeforeTheirHandlers) {
  TGSound over, click;
  std::vector<std::string> played;
  SetWidgetSoundPlayer([&](TGAudio* sound) {
    played.push_back(sound == &over ? "over" : "click");
    events.push_back("sound");
  });
  Ok().SetOverSound(&over);
  Ok().SetClickSound(&click);
  ClickAt(*window, kOkX, kOkY);
  SetWidgetSoundPlayer(nullptr);
  EXPECT_EQ(played, (Lines{"over", "click"}));
  EXPECT_EQ(TakeEvents(), (Lines{"sound", "MouseEnter Panel\\Ok", "MouseDown Panel\\Ok 0", "sound",
                                 "Click Panel\\Ok", "MouseUp Panel\\Ok 0"}));
  // A disabled button is silent.
  Ok().SetEnabled(false);
  MoveTo(*window, 5, 5);
  ClickAt(*window, kOkX, kOkY);
  EXPECT_EQ(played.size(), 2u);
}
