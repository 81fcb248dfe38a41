// A headless application environment: a fake window, a simulated clock, a pump without a
// platform behind it, a program folder with "VersionInfo.xml" and resources, and a data
// home, all in a temporary folder.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/app.h"
#include "engine/app/app_framework.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/platform/clock.h"
#include "engine/platform/control.h"
#include "engine/platform/event_pump.h"
#include "support/temp_dir.h"

// Time passes only when the code under test sleeps or spins: 1 us per spin hint. A sleep
// wakes `wakeLatency` microseconds late, as a busy system's does.
class FakeClock : public TGClock {
 public:
  int64_t now = 1000000;  // microseconds
  bool counterWorks = true;
  int64_t wakeLatency = 0;
  int64_t spins = 0;
  std::vector<uint32_t> sleeps;  // whole-millisecond sleeps

  bool ReadCounter(int64_t& value) override {
    value = now;
    return counterWorks;
  }
  int64_t CounterFrequency() override { return 1000000; }
  uint32_t TickCount() override { return static_cast<uint32_t>(now / 1000); }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    now += int64_t(ms) * 1000 + wakeLatency;
  }
  void SleepMicroseconds(uint32_t us) override { now += us + wakeLatency; }
  void SpinPause() override {
    now += 1;
    ++spins;
  }
};

class FakeControl : public TGControl {
 public:
  int32_t width = 640, height = 480;
  bool minimized = false, focus = true, fullScreen = false, refuseFullScreen = false;
  bool cursorVisible = true, centered = false;
  TGPoint warped{-1, -1}, cursor{};
  int clears = 0, swaps = 0;
  TGColor lastClear = 0;

  int32_t ClientWidth() const override { return width; }
  int32_t ClientHeight() const override { return height; }
  void SetClientSize(int32_t w, int32_t h) override { width = w, height = h; }
  void CenterOnScreen() override { centered = true; }
  bool IsMinimized() const override { return minimized; }
  void Minimize() override { minimized = true; }
  void Hide() override {}
  bool HasFocus() const override { return focus; }
  void SetSystemCursorVisible(bool v) override { cursorVisible = v; }
  void WarpMouse(TGPoint p) override { warped = p; }
  TGPoint CursorPos() const override { return cursor; }
  bool FullScreen() const override { return fullScreen; }
  bool SetFullScreen(bool on) override {
    if (refuseFullScreen) return false;
    fullScreen = on;
    return true;
  }
  void ClearFrame(TGColor c) override {
    ++clears;
    lastClear = c;
  }
  void SwapFrame() override { ++swaps; }
};

// The null device, presenting and switching full screen on the fake control as the GL
// device does on the real window.
class ControlNullDevice : public TGNullPlatformDevice {
 public:
  explicit ControlNullDevice(TGControl& control) : control_(control) {}
  TGPlatformResult Reset(const TGPresentParams& params) override {
    if (control_.FullScreen() == params.Windowed) control_.SetFullScreen(!params.Windowed);
    return TGNullPlatformDevice::Reset(params);
  }
  void Clear(TGColor color, float depth) override {
    control_.ClearFrame(color);
    TGNullPlatformDevice::Clear(color, depth);
  }
  TGPlatformResult Present() override {
    control_.SwapFrame();
    return TGNullPlatformDevice::Present();
  }

 private:
  TGControl& control_;
};

class AppEnv {
 public:
  TempDir dir;
  FakeClock clock;
  FakeControl control;
  TGEventPump pump;
  TGAbstractStartupLog startupLog;
  std::vector<std::string> logLines;
  std::unique_ptr<TGAppFramework> framework;

  AppEnv() {
    WriteVersionInfo(R"(CompanyName="Maker" ProductName="Game" ProductVersion="1.2.3.4")");
    ForceFolders(dir / "Resources");
    SetProgramFolder(dir.Path());
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    SetClock(&clock);
    oldSink_ = SetLogSink([this](std::string_view line) { logLines.emplace_back(line); });
    pump.MainForm = &control;
  }
  ~AppEnv() {
    framework.reset();
    SetLogSink(oldSink_);
    SetClock(nullptr);
    SetProgramFolder({});
    ::unsetenv("XDG_DATA_HOME");
  }

  void WriteVersionInfo(const std::string& attributes) {
    SaveStringToFile(dir / "VersionInfo.xml", "<VersionInfo " + attributes + "/>");
  }

  TGAppParams Params() {
    TGAppParams p;
    p.Control = &control;
    p.Width = 800;
    p.Height = 600;
    p.ResourcesLocation = "Resources.sfs";
    p.StartupLog = &startupLog;
    p.CreatePlatformDevice = NullDevices;
    return p;
  }

  static std::unique_ptr<TGPlatformDevice> NullDevices(TGControl* control) {
    return std::make_unique<ControlNullDevice>(*control);
  }

  TGApp* Start(const std::vector<std::string>& args = {}) { return Start(Params(), args); }
  TGApp* Start(const TGAppParams& params, const std::vector<std::string>& args = {}) {
    framework = std::make_unique<TGAppFramework>();
    framework->Start(params, args);
    return App();
  }

  // Lines of the debug log that mention plugins starting or stopping.
  std::vector<std::string> PluginLines() const {
    std::vector<std::string> out;
    for (const auto& l : logLines)
      if (l.rfind("Plugin ", 0) == 0) out.push_back(l.substr(7));
    return out;
  }

 private:
  TGLogSink oldSink_;
};

// A window that writes what happens to it into a shared log.
class LogWindow : public TGWindow {
 public:
  LogWindow(std::string name, std::vector<std::string>& log, bool covers = false)
      : name_(std::move(name)), log_(log) {
    SetWidth(covers ? 800 : 100);
    SetHeight(covers ? 600 : 100);
    // Tests push these straight onto the stack, before any frame could update them.
    WasUpdated = true;
  }
  // Ends the window's modal run as a hide with its effects finished would.
  void Close() { Visible = false; }
  void DrawTree() override {
    log_.push_back(name_ + ".Draw");
    if (onDraw) onDraw();
  }
  void UpdateTree(float dt) override {
    TGWindow::UpdateTree(dt);
    lastStep = dt;
    totalStep += dt;
    log_.push_back(name_ + ".Update");
    if (onUpdate) onUpdate();
  }
  void KeyDown(uint8_t k) override { log_.push_back(name_ + ".KeyDown " + std::to_string(k)); }
  void KeyUp(uint8_t k) override { log_.push_back(name_ + ".KeyUp " + std::to_string(k)); }
  void KeyPress(uint8_t c) override { log_.push_back(name_ + ".KeyPress " + std::to_string(c)); }
  void MouseMove() override { log_.push_back(name_ + ".MouseMove"); }
  void MouseDown(int32_t b) override { log_.push_back(name_ + ".MouseDown " + std::to_string(b)); }
  void MouseUp(int32_t b) override { log_.push_back(name_ + ".MouseUp " + std::to_string(b)); }
  void MouseWheelUp() override { log_.push_back(name_ + ".WheelUp"); }
  void MouseWheelDown() override { log_.push_back(name_ + ".WheelDown"); }
  void DblClick() override { log_.push_back(name_ + ".DblClick"); }
  void Activate() override { log_.push_back(name_ + ".Activate"); }
  void Deactivate() override { log_.push_back(name_ + ".Deactivate"); }
  void AppActivated() override { log_.push_back(name_ + ".AppActivated"); }
  void AppDeactivated() override { log_.push_back(name_ + ".AppDeactivated"); }

  std::function<void()> onDraw, onUpdate;
  float lastStep = 0;
  double totalStep = 0;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};
