/*
 * Checks the platform layer piece by piece: the scancode and mouse-button tables, the translation
 * of raw key, button and wheel input into engine events, the per-user instance lock, the event
 * pump's dispatch to listeners, an offscreen SDL window with a GL core context, and the clock's
 * fine sleep. The translation functions append to a vector the caller owns, and the Kinds helper
 * reduces that vector to kind and code pairs so that expected sequences can be written as
 * literals. The window checks run in a child process that leaves through _exit. The lock test sets
 * XDG_RUNTIME_DIR and unsets it again, so the tests that follow see the default /tmp path.
 */
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/platform/clock.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/instance_lock.h"
#include "engine/platform/keys.h"
#include "engine/platform/sdl_window.h"
#include "support/temp_dir.h"

namespace {

// SDL scancodes are USB usage numbers, fixed by the HID tables.
enum : int {
  kA = 4,
  kZ = 29,
  k1 = 30,
  k9 = 38,
  k0 = 39,
  kReturn = 40,
  kEscape = 41,
  kBackspace = 42,
  kTab = 43,
  kF1 = 58,
  kF4 = 61,
  kF5 = 62,
  kF12 = 69,
  kRight = 79,
  kUp = 82,
  kKpDivide = 84,
  kKpMultiply = 85,
  kKpMinus = 86,
  kKpPlus = 87,
  kKpEnter = 88,
  kKp1 = 89,
  kKp0 = 98,
  kLCtrl = 224,
  kLAlt = 226,
  kRAlt = 230,
  kRShift = 229,
  kMute = 127
};

// Keeps one code per event: the button for MouseDown and MouseUp, and the Key field for every
// other kind. So wheel and double-click events are expected with a key of 0.
std::vector<std::pair<TGEventKind, int>> Kinds(const std::vector<TGPlatformEvent>& events) {
  std::vector<std::pair<TGEventKind, int>> out;
  for (const auto& e : events)
    out.emplace_back(e.Kind, e.Kind == TGEventKind::MouseDown || e.Kind == TGEventKind::MouseUp
                                 ? e.Button
                                 : e.Key);
  return out;
}

}  // namespace

// Left and right Alt both map to the same code. Mute has no mapping and gives 0, and the next test
// shows that such a key yields no events at all.
TEST(Keys, ScancodeTable) {
  struct Case {
    int scancode;
    int vk;
  } cases[] = {{kA, 'A'},        {kZ, 'Z'},          {k1, '1'},      {k9, '9'},
               {k0, '0'},        {kReturn, 13},      {kKpEnter, 13}, {kEscape, 27},
               {kBackspace, 8},  {kTab, 9},          {kF1, 112},     {kF5, 116},
               {kF12, 123},      {kRight, 39},       {kUp, 38},      {kKp0, 96},
               {kKp1, 97},       {kKpMultiply, 106}, {kKpPlus, 107}, {kKpMinus, 109},
               {kKpDivide, 111}, {kLCtrl, 17},       {kLAlt, 18},    {kRAlt, 18},
               {kRShift, 16},    {kMute, 0}};
  for (const auto& c : cases) EXPECT_EQ(ScancodeToVirtualKey(c.scancode), c.vk) << c.scancode;
  // SDL buttons 4 and 5 continue the engine numbering as 3 and 4, and button 9 is out of range, so
  // it maps to -1.
  struct Button {
    int sdl, engine;
  } buttons[] = {{1, mbLeft}, {2, mbMiddle}, {3, mbRight}, {4, 3}, {5, 4}, {9, -1}};
  for (const auto& b : buttons) EXPECT_EQ(SdlButtonToMouseButton(b.sdl), b.engine) << b.sdl;
}

// Raw keys are written as scancode, pressed, then the Alt and Ctrl flags, which default to off.
// Return and Backspace also type, so pressing one gives KeyDown followed by KeyPress, while a
// letter gives only KeyDown. With Alt held, a press passes only for Alt itself and for Enter and
// F4, and Ctrl+Alt lets a letter through again.
TEST(Keys, AltFiltersSystemKeysAndEditKeysType) {
  using K = TGEventKind;
  struct Case {
    TGRawKey key;
    std::vector<std::pair<TGEventKind, int>> out;
  } cases[] = {
      {{kA, true}, {{K::KeyDown, 'A'}}},
      {{kA, false}, {{K::KeyUp, 'A'}}},
      {{kReturn, true}, {{K::KeyDown, 13}, {K::KeyPress, 13}}},
      {{kBackspace, true}, {{K::KeyDown, 8}, {K::KeyPress, 8}}},
      {{kLAlt, true, true}, {{K::KeyDown, 18}}},
      {{kReturn, true, true}, {{K::KeyDown, 13}}},  // Alt+Enter: no character
      {{kF4, true, true}, {{K::KeyDown, 115}}},
      {{kA, true, true}, {}},                         // Alt+A is the system's
      {{kA, false, true}, {{K::KeyUp, 'A'}}},         // releases always pass
      {{kA, true, true, true}, {{K::KeyDown, 'A'}}},  // AltGr (Ctrl+Alt) types
      {{kMute, true}, {}},
  };
  for (const auto& c : cases) {
    std::vector<TGPlatformEvent> out;
    TranslateKey(c.key, out);
    EXPECT_EQ(Kinds(out), c.out) << c.key.Scancode << (c.key.Alt ? " with Alt" : "");
  }
}

// Click counts come from SDL. A count of 2 on the left button gives DblClick in place of
// MouseDown, a count of 3 is a plain MouseDown again, and the right button with a count of 2 stays
// a MouseDown of engine button 1.
TEST(Keys, DoubleClicksAndWheelNotches) {
  using K = TGEventKind;
  std::vector<TGPlatformEvent> out;
  TranslateButton(1, true, 1, out);
  TranslateButton(1, false, 1, out);
  TranslateButton(1, true, 2, out);
  TranslateButton(1, true, 3, out);
  TranslateButton(3, true, 2, out);  // only the left button double-clicks
  EXPECT_EQ(Kinds(out), (std::vector<std::pair<TGEventKind, int>>{{K::MouseDown, 0},
                                                                  {K::MouseUp, 0},
                                                                  {K::DblClick, 0},
                                                                  {K::MouseDown, 0},
                                                                  {K::MouseDown, 0},
                                                                  {K::MouseDown, 1}}));
  out.clear();
  // Each notch adds one event, with the direction taken from the sign, and a count of zero adds
  // nothing. The expected list is therefore two WheelUp events followed by one WheelDown.
  TranslateWheel(2, out);
  TranslateWheel(-1, out);
  TranslateWheel(0, out);
  EXPECT_EQ(Kinds(out), (std::vector<std::pair<TGEventKind, int>>{
                            {K::WheelUp, 0}, {K::WheelUp, 0}, {K::WheelDown, 0}}));
  out.clear();
  // A huge notch count is capped, and gives 16 events rather than 100000.
  TranslateWheel(100000, out);
  EXPECT_EQ(out.size(), 16u);
}

// Points the runtime folder at a fresh temporary directory so the lock file is created as
// <dir>/TEST.lock.
TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
  TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  {
    TGInstanceLock first("TEST");
    EXPECT_EQ(first.State(), TGInstanceLock::TState::Acquired);
    EXPECT_EQ(first.Path(), dir / "TEST.lock");
    // While the first holder is alive, a second lock on the same name reports AlreadyRunning;
    // after Release, a third lock on that name is acquired.
    TGInstanceLock second("TEST");
    EXPECT_EQ(second.State(), TGInstanceLock::TState::AlreadyRunning);
    first.Release();
    TGInstanceLock third("TEST");
    EXPECT_EQ(third.State(), TGInstanceLock::TState::Acquired);
  }
  ::setenv("XDG_RUNTIME_DIR", (dir / "missing").c_str(), 1);
  // A runtime folder that does not exist gives the Failed state together with a non-empty error
  // text, rather than throwing.
  TGInstanceLock failed("TEST");
  EXPECT_EQ(failed.State(), TGInstanceLock::TState::Failed);
  EXPECT_FALSE(failed.ErrorText().empty());
  ::unsetenv("XDG_RUNTIME_DIR");
  // With the variable unset, the lock path falls back to /tmp.
  EXPECT_EQ(TGInstanceLock::LockPath("X"), "/tmp/X.lock");
}

namespace {

// Logs only key-downs, Close and the three application callbacks; the other control callbacks are
// empty. Idle can throw on demand, which lets the test exercise the pump's error path.
struct Recorder : TGControlListener, TGApplicationListener {
  std::vector<std::string> log;
  void ControlKeyDown(uint8_t k) override { log.push_back("KeyDown " + std::to_string(k)); }
  void ControlKeyPress(uint8_t) override {}
  void ControlKeyUp(uint8_t) override {}
  void ControlMouseWheelUp() override {}
  void ControlMouseWheelDown() override {}
  void ControlMouseMove(float, float) override {}
  void ControlMouseDown(int32_t) override {}
  void ControlMouseUp(int32_t) override {}
  void ControlDblClick() override {}
  void ControlClose() override { log.push_back("Close"); }
  void ApplicationActivate() override { log.push_back("Activate"); }
  void ApplicationDeactivate() override { log.push_back("Deactivate"); }
  void ApplicationIdle() override {
    log.push_back("Idle");
    if (throwOnIdle) throw std::runtime_error("idle failed");
  }
  bool throwOnIdle = false;
};

}  // namespace

// The source lambda hands out its queued events one per call and returns false once it is empty.
TEST(EventPump, OneEventPerCallElseIdleAndErrorsGoOn) {
  std::vector<TGPlatformEvent> source = {{TGEventKind::KeyDown, 65}, {TGEventKind::Minimize}};
  TGEventPump pump([&](TGPlatformEvent& e) {
    if (source.empty()) return false;
    e = source.front();
    source.erase(source.begin());
    return true;
  });
  // Constructing the pump makes it the instance that EventPump() returns.
  EXPECT_EQ(EventPump(), &pump);
  Recorder r;
  pump.Listener = &r;
  // Trace: the posted Restore is handled first and logs Activate. KeyDown 65 is dropped because
  // there is no main form. Minimize logs Deactivate. The fourth call finds nothing, runs Idle and
  // returns false.
  pump.Post({TGEventKind::Restore});  // posted events come first
  EXPECT_TRUE(pump.HandleMessage());
  EXPECT_TRUE(pump.HandleMessage());  // no main form: key events are dropped
  EXPECT_TRUE(pump.HandleMessage());
  EXPECT_FALSE(pump.HandleMessage());
  EXPECT_EQ(r.log, (std::vector<std::string>{"Activate", "Deactivate", "Idle"}));

  r.throwOnIdle = true;
  // Without an OnException handler, the exception thrown by Idle leaves HandleMessage.
  EXPECT_THROW(pump.HandleMessage(), std::runtime_error);
  std::string seen;
  // With a handler set, the exception goes to it, and HandleMessage returns false as on any other
  // idle call.
  pump.OnException = [&](const std::exception& e) { seen = e.what(); };
  EXPECT_FALSE(pump.HandleMessage());
  EXPECT_EQ(seen, "idle failed");

  pump.Post({TGEventKind::Quit});
  // Run keeps handling messages until the posted Quit terminates the pump.
  pump.Run();
  EXPECT_TRUE(pump.Terminated());
}

// In a child process: Mesa's driver keeps allocations the leak checker would report at exit,
// and the child leaves through _exit.
void OffscreenWindowChecks() {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  bool ok = true;
  // Prints each failure but keeps going, so a single run reports every broken expectation before
  // the exit code is chosen.
  auto check = [&](bool c, const char* what) {
    if (!c) std::fprintf(stderr, "failed: %s\n", what);
    ok = ok && c;
  };
  {
    TGSDLVideo video;
    check(TGSDLVideo::Headless(), "headless driver");
    TGSDLWindow window("Quillmere", 800, 600);
    check(window.ClientWidth() == 800 && window.ClientHeight() == 600, "client size");
    check(window.HasFocus(), "headless windows count as focused");
    int major = 0, minor = 0;
    // Reads the leading major.minor of the version string. major*10+minor compares both as one
    // number, so 3.3 gives 33 and 4.6 gives 46.
    std::sscanf(window.GLVersion().c_str(), "%d.%d", &major, &minor);
    check(major * 10 + minor >= 33, "GL 3.3 or later");
    window.Show();
    window.ClearFrame(0xFF000000);
    window.SwapFrame();
    TGPlatformEvent e;
    // Drains the pending window events so that the poll path runs before the window is destroyed.
    while (window.Poll(e)) {
    }
  }
  std::fflush(stderr);
  ::_exit(ok ? 0 : 1);
}

TEST(SDLWindow, OffscreenWindowWithGLCoreContext) {
  // The threadsafe style starts the child by re-running the test binary rather than forking the
  // current process, which matters once other tests have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OffscreenWindowChecks(), testing::ExitedWithCode(0), "");
}

// The frame pacer's margin assumes the fine sleep wakes within tens of microseconds, which the
// kernel's default timer slack (50 us added to every sleep) would not allow: a thread that
// sleeps finely runs with a microsecond of slack from its first such sleep on.
TEST(SystemClock, AFineSleepLowersTheThreadsTimerSlack) {
  long slack = 0;
  // Timer slack is kept per thread, so the sleep and the read happen on a new thread whose slack
  // starts at the default. PR_GET_TIMERSLACK reports nanoseconds, so 1000 means one microsecond.
  std::thread([&] {
    Clock().SleepMicroseconds(10);
    slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  }).join();
  EXPECT_EQ(slack, 1000);
}
