// Input travels from the window through the input plugin to the application, which keeps
// the key and button states and gives each event to the top window only.
#include <gtest/gtest.h>

#include "app_env.h"
#include "engine/anim/animation.h"
#include "engine/anim/live_picture.h"
#include "engine/anim/live_text.h"
#include "engine/app/app_input.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/keys.h"

namespace {

// Starts an application and installs two logging windows. top is last in Windows, so it is the one
// that receives events.
struct RoutingEnv : AppEnv {
  std::vector<std::string> log;
  TGApp* app;
  LogWindow* root;
  LogWindow* top;
  RoutingEnv() {
    app = Start();
    root = new LogWindow("root", log, true);
    top = new LogWindow("top", log);
    app->Windows = {root, top};
  }
  // The value goes into both integer fields of the platform event, so whichever field an event
  // kind reads, key code or mouse button, receives it.
  void Send(TGEventKind kind, int32_t value = 0, float x = 0, float y = 0) {
    TGPlatformEvent e{kind, value, value, x, y};
    pump.Dispatch(e);
  }
};

}  // namespace

TEST(InputRouting, EveryEventReachesOnlyTheTopWindow) {
  RoutingEnv env;
  env.Send(TGEventKind::KeyDown, 'A');
  env.Send(TGEventKind::KeyPress, 'a');
  env.Send(TGEventKind::KeyUp, 'A');
  env.Send(TGEventKind::MouseMove, 0, 10.5f, 20.4f);
  env.Send(TGEventKind::MouseDown, mbRight);
  env.Send(TGEventKind::MouseUp, mbRight);
  env.Send(TGEventKind::DblClick);
  env.Send(TGEventKind::WheelUp);
  env.Send(TGEventKind::WheelDown);
  // root never appears: nothing reaches the window beneath the top one.
  EXPECT_EQ(env.log, (std::vector<std::string>{"top.KeyDown 65", "top.KeyPress 97", "top.KeyUp 65",
                                               "top.MouseMove", "top.MouseDown 1", "top.MouseUp 1",
                                               "top.DblClick", "top.WheelUp", "top.WheelDown"}));
  // Coordinates are rounded half to even.
  EXPECT_EQ(env.app->MousePos, (TGPoint{10, 20}));
}

// MouseButtons is a bit mask: left and middle held give 0b101, and releasing left leaves 0b100.
TEST(InputRouting, KeyAndButtonStates) {
  RoutingEnv env;
  env.Send(TGEventKind::KeyDown, VK_SHIFT);
  env.Send(TGEventKind::MouseDown, mbLeft);
  env.Send(TGEventKind::MouseDown, mbMiddle);
  EXPECT_TRUE(env.app->KeyStates[VK_SHIFT]);
  EXPECT_EQ(env.app->MouseButtons, 0b101);
  env.Send(TGEventKind::MouseUp, mbLeft);
  env.Send(TGEventKind::KeyUp, VK_SHIFT);
  EXPECT_FALSE(env.app->KeyStates[VK_SHIFT]);
  EXPECT_EQ(env.app->MouseButtons, 0b100);
}

namespace {
// Counts the activation notifications the application sends.
struct ActivationCounter : TGObject {
  int activated = 0, deactivated = 0;
  void Activated(TGObject*) { ++activated; }
  void Deactivated(TGObject*) { ++deactivated; }
};
}  // namespace

TEST(InputRouting, DeactivationForgetsHeldKeysAndButtons) {
  RoutingEnv env;
  ActivationCounter counter;
  // Connects the counter to the application's activate and deactivate notifications.
  TGObject::Connect(&TGObject::Handle<&ActivationCounter::Activated>, &counter, &ntAppActivate,
                    env.app);
  TGObject::Connect(&TGObject::Handle<&ActivationCounter::Deactivated>, &counter, &ntAppDeactivate,
                    env.app);
  bool before = false;
  // Checked below to confirm the hook runs when the window is deactivated.
  env.app->OnBeforeDeactivate = [&] { before = true; };
  // Alt+Tab: Alt goes down here, its release goes to the other program.
  env.Send(TGEventKind::KeyDown, VK_MENU);
  env.Send(TGEventKind::MouseDown, mbLeft);
  env.Send(TGEventKind::Deactivate);
  EXPECT_TRUE(before);
  EXPECT_FALSE(env.app->Active);
  // Deactivation clears every held key and button, as the releases will never arrive.
  EXPECT_FALSE(env.app->KeyStates[VK_MENU]);
  EXPECT_EQ(env.app->MouseButtons, 0);
  env.Send(TGEventKind::Activate);
  // Back: Enter alone must reach the window, not toggle full screen.
  env.Send(TGEventKind::KeyDown, VK_RETURN);
  EXPECT_FALSE(env.control.fullScreen);
  // Alt was cleared on deactivation, so this Enter is not taken as Alt+Enter.
  EXPECT_EQ(env.log.back(), "top.KeyDown 13");
  // Both windows heard of both changes, bottom first.
  std::vector<std::string> notes;
  // Keeps only the application-notification lines from the shared log.
  for (const auto& l : env.log)
    if (l.find(".App") != std::string::npos) notes.push_back(l);
  EXPECT_EQ(notes, (std::vector<std::string>{"root.AppDeactivated", "top.AppDeactivated",
                                             "root.AppActivated", "top.AppActivated"}));
  EXPECT_EQ(counter.deactivated, 1);
  EXPECT_EQ(counter.activated, 1);
}

// With Alt held, the first Enter down toggles full screen and the three repeats reach the window.
// Releasing Enter re-arms the toggle, and the next press toggles back without reaching the window,
// so 3 Enter lines are logged in all.
TEST(InputRouting, AltEnterTogglesFullScreenOncePerPress) {
  RoutingEnv env;
  env.Send(TGEventKind::KeyDown, VK_MENU);
  for (int i = 0; i < 4; ++i) env.Send(TGEventKind::KeyDown, VK_RETURN);  // auto-repeat
  EXPECT_TRUE(env.control.fullScreen);
  env.Send(TGEventKind::KeyUp, VK_RETURN);
  env.Send(TGEventKind::KeyDown, VK_RETURN);
  EXPECT_FALSE(env.control.fullScreen);
  // The toggling press is not given to the window; the repeats are.
  int enters = 0;
  for (const auto& l : env.log) enters += l == "top.KeyDown 13";
  EXPECT_EQ(enters, 3);

  // With toggling disallowed, the same Alt+Enter press leaves the window mode alone.
  env.app->AllowFullScreenToggle = false;
  env.Send(TGEventKind::KeyUp, VK_RETURN);
  env.Send(TGEventKind::KeyDown, VK_RETURN);
  EXPECT_FALSE(env.control.fullScreen);
}

// Ctrl+F5 only sets a request. The file appears when the next frame is drawn, and the request is
// then cleared.
TEST(InputRouting, CtrlF5TakesAScreenshotWithTheNextFrame) {
  RoutingEnv env;
  TempDir cwd;
  // Switches the working folder to a temporary one for this test, since the screenshot is written
  // there.
  ScopedCwd inCwd(cwd.Path());
  env.Send(TGEventKind::KeyDown, VK_CONTROL);
  env.Send(TGEventKind::KeyDown, VK_F5);
  EXPECT_TRUE(env.app->ScreenshotRequested);
  EXPECT_FALSE(FileExists(cwd / "screenshot0000.jpg"));
  bool drawn = false;
  env.app->Draw(drawn, 10);
  // The frame as drawn, in the working folder.
  TGBitmap shot;
  shot.LoadFromFile(cwd / "screenshot0000.jpg");
  EXPECT_EQ(shot.Width(), 800);
  EXPECT_EQ(shot.Height(), 600);
  EXPECT_FALSE(env.app->ScreenshotRequested);
}

// While inactive, mouse moves update InactiveMousePos and still reach the window, but MousePos
// keeps its last active value (5, 5). A button press is dropped: it is neither logged nor added to
// MouseButtons.
TEST(InputRouting, HoldMouseWhenInactive) {
  AppEnv base;
  TGAppParams p = base.Params();
  p.HoldMouseWhenInactive = true;
  TGApp* app = base.Start(p);
  std::vector<std::string> log;
  app->Windows = {new LogWindow("root", log, true)};
  base.pump.Dispatch({TGEventKind::MouseMove, 0, 0, 5, 5});
  base.pump.Dispatch({TGEventKind::Deactivate});
  base.pump.Dispatch({TGEventKind::MouseMove, 0, 0, 50, 60});
  base.pump.Dispatch({TGEventKind::MouseDown, 0, mbLeft});
  EXPECT_EQ(app->MousePos, (TGPoint{5, 5}));
  EXPECT_EQ(app->InactiveMousePos, (TGPoint{50, 60}));
  EXPECT_EQ(app->MouseButtons, 0);
  EXPECT_EQ(log,
            (std::vector<std::string>{"root.MouseMove", "root.AppDeactivated", "root.MouseMove"}));
}

// With the input plugin disabled, events never reach the window.
TEST(InputRouting, DisabledInputAndClosing) {
  RoutingEnv env;
  auto* input = env.framework->FindPlugin<TGAppInput>();
  input->Enabled = false;
  env.Send(TGEventKind::KeyDown, 'A');
  EXPECT_TRUE(env.log.empty());
  // Without a close query the window closes: the application knows and the loop ends.
  env.Send(TGEventKind::CloseQuery);
  EXPECT_TRUE(env.app->Closing);
  EXPECT_TRUE(env.pump.Terminated());
}

TEST(InputRouting, MouseAndCursorHelpers) {
  RoutingEnv env;
  // Moves the system pointer through the control and updates MousePos to match.
  env.app->SetMousePos({30, 40});
  EXPECT_EQ(env.control.warped, (TGPoint{30, 40}));
  EXPECT_EQ(env.app->MousePos, (TGPoint{30, 40}));
  env.app->SetShowSystemCursor(false);
  EXPECT_FALSE(env.control.cursorVisible);
  EXPECT_FALSE(env.app->ShowSystemCursor);
}

// Without a Credits.cfg in the resources, the typed look-up reports the library's not-found
// message.
TEST(InputRouting, TypedLookUpsFailWithTheLibraryMessage) {
  RoutingEnv env;
  try {
    env.app->GetConfig("Credits.cfg");
    ADD_FAILURE();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Resource \"Credits.cfg\" not found");
  }
}

// The cursor takes the graphic of the widget under MousePos: hand over the button, the root's
// arrow elsewhere. The case with the system pointer at x = -3 keeps the arrow but draws nothing,
// since the pointer is outside the frame.
TEST(InputRouting, CursorIsTheGraphicOfTheWidgetUnderTheMouse) {
  AppEnv env;
  TGApp* app = env.Start();
  auto picture = [](int w, int h) {
    TGBitmap b;
    b.SetSize(w, h);
    auto s = std::make_unique<TGSprite>();
    s->SetBitmap(b);
    return s;
  };
  auto arrow = picture(12, 20), hand = picture(16, 16), own = picture(8, 8);
  auto* root = new TGWindow();
  root->SetWidth(800);
  root->SetHeight(600);
  root->SetCursor(arrow.get());
  auto* button = new TGWidget(root);
  button->SetLeft(100);
  button->SetTop(100);
  button->SetCursor(hand.get());
  root->AddWidget(button);
  root->ShowModal();
  auto* null = static_cast<TGNullPlatformDevice*>(&GraphicsDevice()->Platform());
  bool drawn = false;
  int64_t time = 10;
  // Without this first update no window would draw, and no cursor graphic would be resolved.
  app->Draw(drawn, time);  // windows draw from their first update on

  struct Case {
    TGPoint mouse, system;
    TGGraphic* cursor;
    bool drawn;
  } cases[] = {
      {{150, 150}, {150, 150}, hand.get(), true},
      {{50, 50}, {50, 50}, arrow.get(), true},
      {{50, 50}, {-3, 50}, arrow.get(), false},  // the pointer is outside the frame
  };
  for (const Case& c : cases) {
    app->MousePos = c.mouse;
    // The system pointer position is set apart from MousePos, so the outside-the-frame case can
    // differ from the widget hit test.
    env.control.cursor = c.system;
    null->SpriteVertices.clear();
    app->Draw(drawn, time += 10);
    EXPECT_EQ(app->Cursor->Graphic(), c.cursor) << c.mouse.x;
    ASSERT_EQ(!null->SpriteVertices.empty(), c.drawn) << c.mouse.x;
    if (c.drawn) {
      // The cursor sprite's vertex 2 is at the mouse x less the device's half pixel.
      EXPECT_FLOAT_EQ(null->SpriteVertices[2].x, float(c.mouse.x) - 0.5f);
    }
  }
  // A graphic set by code stays for the frame it was set in.
  app->Cursor->SetGraphic(own.get());
  app->Draw(drawn, time += 10);
  EXPECT_EQ(app->Cursor->Graphic(), own.get());
  app->Draw(drawn, time += 10);
  EXPECT_EQ(app->Cursor->Graphic(), arrow.get());
}

// The cursor animation has a text channel before its picture channel, an Origin of (-7, -9) and a
// picture at (-3, -4). The lowest vertex still lands on the mouse position (50, 60), less half a
// pixel.
TEST(InputRouting, AnAnimatedCursorIsPlacedByItsFirstPicture) {
  AppEnv env;
  TGApp* app = env.Start();
  TGBitmap b;
  b.SetSize(12, 20);
  TGSprite arrow;
  arrow.SetBitmap(b);
  // A text channel first: the hot spot is the first picture's, at (-3, -4).
  TGAnimation cursor;
  cursor.Origin = {-7, -9, 0};
  cursor.AddChannel(new TGLiveText());
  auto* picture = new TGLivePicture();
  picture->GfxURL->SetResource(0, &arrow);
  picture->X->SetReal(0, -3);
  picture->Y->SetReal(0, -4);
  cursor.AddChannel(picture);
  auto* root = new TGWindow();
  root->SetWidth(800);
  root->SetHeight(600);
  root->SetCursor(&cursor);
  root->ShowModal();
  auto* null = static_cast<TGNullPlatformDevice*>(&GraphicsDevice()->Platform());
  bool drawn = false;
  app->MousePos = env.control.cursor = {50, 60};
  // The first Draw is the windows' first update; only the second frame's vertices are measured.
  app->Draw(drawn, 10);
  null->SpriteVertices.clear();
  app->Draw(drawn, 20);
  ASSERT_FALSE(null->SpriteVertices.empty());
  float left = 1e9f, top = 1e9f;
  // Taking the minimum over all vertices gives the drawn top-left corner whatever order the
  // vertices come in.
  for (const auto& v : null->SpriteVertices) left = std::min(left, v.x), top = std::min(top, v.y);
  // The picture's corner on the mouse (less the half pixel of the device's addressing).
  EXPECT_FLOAT_EQ(left, 49.5f);
  EXPECT_FLOAT_EQ(top, 59.5f);
  // Leaves the cursor without a graphic before the local animation and sprite are destroyed at the
  // end of the test.
  app->Cursor->SetGraphic(nullptr);
}
