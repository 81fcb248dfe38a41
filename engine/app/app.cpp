/*
 * Runs the engine's single application object. Start builds the audio device, the graphics device,
 * the particle pool and the resource library from Params, and FreeAll tears them down, called from
 * both Stop and the destructor. Windows is a stack: input goes to its top window, and each Draw
 * computes the time step, reloads changed resources, draws the windows from the topmost
 * full-screen window upward, updates them and presents. RunModal pushes a window and pumps
 * messages until that window hides or is freed. Every entry point from the platform runs inside
 * Guarded.
 */
#include "engine/app/app.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animation.h"
#include "engine/anim/particles.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"
#include "engine/core/error.h"
#include "engine/core/file_config.h"
#include "engine/core/files.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/clock.h"
#include "engine/platform/control.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/keys.h"
#include "engine/resource/config.h"
#include "engine/resource/resource_library.h"
#include "engine/resource/resource_root.h"
#include "engine/ui/widget_registry.h"

bool QuitRequested = false;

namespace {

// Set by the constructor and cleared by the destructor; App() returns it.
TGApp* g_app = nullptr;

// Seventeen factors for speed indices -6 through 10; index 0 sits at position 6, giving 1.0.
constexpr float kSpeedFactors[] = {0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f, 1.1f, 1.25f,
                                   1.5f,  2.0f, 2.5f,  3.0f, 4.0f,  5.0f, 7.5f, 10.0f};
constexpr int32_t kMinSpeed = -6, kMaxSpeed = 10;

}  // namespace

TGApp* App() {
  return g_app;
}

float SpeedFactor(int32_t speedIndex) {
  // Out-of-range indices are clamped: -9 gives 0.05, 3 maps to position 9 and gives 1.5, and 12
  // gives 10.0.
  return kSpeedFactors[std::clamp(speedIndex, kMinSpeed, kMaxSpeed) - kMinSpeed];
}

TGApp::TGApp(const TGAppParams& params) : Params(params), AppInfo(std::make_unique<TGAppInfo>()) {
  // Only one application may exist at a time.
  Assert(g_app == nullptr);
  g_app = this;
  SetWidgetHost(this);
  Cursor = new TGSymbol(this);
  // The constructor shows the system cursor while Params.Control may still be unset; Start
  // reapplies the setting once the control is known.
  Connect(&Handle<&TGApp::CursorChanging>, this, &ntChanging, Cursor);
  SetShowSystemCursor(true);
}

TGApp::~TGApp() {
  FreeAll();
  // The widget host is cleared only if it still points at this object.
  if (WidgetHost() == this) SetWidgetHost(nullptr);
  g_app = nullptr;
}

template <typename F>
void TGApp::Guarded(F&& body) {
  try {
    body();
  } catch (...) {
    // Any failure while leaving full screen is swallowed, so the exception rethrown is always the
    // original one.
    try {
      if (graphicsDevice_ && graphicsDevice_->FullScreen()) graphicsDevice_->SetFullScreen(false);
    } catch (...) {
    }
    throw;
  }
}

// ---- start and stop

void TGApp::Start() {
  // Without a control in Params, the event pump's main form is used.
  if (!Params.Control && EventPump()) Params.Control = EventPump()->MainForm;
  if (!Params.Control) throw EngineErrorFmt("AppParams.Control not defined");
  TGControl* control = Params.Control;
  // A zero width or height takes the control's current client size; the control is then resized
  // and centred either way.
  if (Params.Width == 0 || Params.Height == 0) {
    Params.Width = control->ClientWidth();
    Params.Height = control->ClientHeight();
  }
  control->SetClientSize(Params.Width, Params.Height);
  control->CenterOnScreen();

  // Without a sound card (or with -nosound) the game runs silent rather than not at all.
  audioDevice_ =
      std::make_unique<TGAudioDevice>(Params.NoSound ? TGAudioMode::NoSound : TGAudioMode::Output);
  // FindAudio goes through GetAudio, which reads Library, created further down in Start.
  audioDevice_->FindAudio = [this](std::string_view url) { return GetAudio(std::string(url)); };
  std::unique_ptr<TGPlatformDevice> platform = Params.CreatePlatformDevice
                                                   ? Params.CreatePlatformDevice(control)
                                                   : CreateGLPlatformDevice(control);
  graphicsDevice_ = std::make_unique<TGGraphicsDevice>(std::move(platform));
  // A negative pool size from Params is clamped to 0.
  particlePool_ = std::make_unique<TGAnimatedParticlesPool>(std::max(Params.ParticlePoolSize, 0));
  if (!CountParticles) CountParticles = [] { return TGParticle::LiveCount(); };
  SetShowSystemCursor(ShowSystemCursor);
  graphicsDevice_->Initialize(Params.Width, Params.Height, Params.Antialiasing, Params.VSync);

  // Usage statistics switch preloading and caching off, whatever Params asked for.
  if (Params.UsageStatistics && (!Params.NoPreloading || !Params.NoCaching)) {
    Log("Resource preloading and caching is ignored when resources usage statistics is enabled");
    Params.NoPreloading = true;
    Params.NoCaching = true;
  }
  RegisterAppResourceClasses();
  Library = std::make_unique<TGResourceLibrary>(nullptr);
  Library->NoCaching = Params.NoCaching;
  Library->NoPreloading = Params.NoPreloading;
  Library->CacheFolder = AppInfo->CacheFolder();

  if (!Params.ResourcesLocation.empty()) {
    const std::string& loc = Params.ResourcesLocation;
    // A path counts as absolute when it starts with a slash or backslash, or has a drive letter
    // and colon: "C:/res" is used as is, while "data" is joined to the executable's folder.
    bool absolute = loc[0] == '\\' || loc[0] == '/' || (loc.size() >= 3 && loc[1] == ':');
    std::string location = absolute ? ToNativePath(loc) : JoinPath(AppInfo->ExePath, loc);
    if (!MountResourceRoot(*Library, location, Params.UsageStatistics, Params.StartupLog,
                           Params.RequiredCacheSpace))
      throw EngineErrorFmt("Invalid ResourcesLocation: %s", loc);
    if (Params.WatchResources || TFileConfigManager().Exists("WatchResources")) {
      // The log line reports whether watching took effect, since an archive cannot be watched.
      Library->SetWatching(true);
      Log(Library->Watching() ? "Watching the resource folder for changes"
                              : "Only a resource folder can be watched, not an archive");
    }
  }
  Log("Plugin TGApp started");
  TGAppPlugin::Start();
}

void TGApp::Stop() {
  TGAppPlugin::Stop();
  // Usage statistics ("ResourcesUsage.txt") come with the file systems.
  if (Library && Library->FileSystem() && Library->FileSystem()->Statistics()) {
    try {
      // A failure to write the report is only logged, so Stop still goes on to free everything.
      Library->FileSystem()->WriteUnusedReport(JoinPath(AppInfo->ExePath, "ResourcesUsage.txt"));
    } catch (const EGException& e) {
      LogFmt("ResourcesUsage.txt could not be written: %s", e.Message());
    }
  }
  FreeAll();
  Log("Plugin TGApp stopped");
}

// Release order: the cursor's graphic, then the windows from the top of the stack down, then the
// library, then the graphics device, audio and the particle pool. On a second call the stack is
// empty and the pointers are already null.
void TGApp::FreeAll() {
  // The cursor's copy of its picture holds a texture of the device.
  if (Cursor) Cursor->SetGraphic(nullptr);
  while (!Windows.empty()) {
    TGWindow* w = Windows.back();
    Windows.pop_back();
    delete w;
  }
  Library.reset();
  if (graphicsDevice_) {
    // Back to a window on the way out; a display that refuses must not keep the device.
    try {
      graphicsDevice_->SetFullScreen(false);
    } catch (const EGException& e) {
      LogFmt("Leaving full screen failed: %s", e.Message());
    }
    graphicsDevice_.reset();
  }
  audioDevice_.reset();
  particlePool_.reset();
}

// ---- frames

void TGApp::ComputeTimeStep(int64_t time) {
  // No counted time (the application is inactive, and its frames are not counted): nothing
  // may advance, not even by the 1 ms the clamp below would give.
  if (time <= LastTime) {
    // LastTime stays put, so the next counted frame measures from the last one that counted.
    TimeStep = 0;
    return;
  }
  // With the step capped at 50 ms, SmoothedFps settles where S = 0.94·S + 60/d, that is at 1000/d:
  // steady 16 ms frames give 62.5 fps and a smoothed step of 0.016 s.
  int64_t d = std::min<int64_t>(time - LastTime, 50);
  SmoothedFps = SmoothedFps * 0.94f + 60.0f / static_cast<float>(d);
  TimeStep = Params.SmoothTimeStep ? 1.0f / SmoothedFps : static_cast<float>(d) * 0.001f;
  // Ctrl with +, - and * change SpeedIndex, which scales every step; index -6 slows time to 5 %.
  if (SpeedIndex != 0) TimeStep *= SpeedFactor(SpeedIndex);
  LastTime = time;
}

size_t TGApp::BaseWindow() const {
  // Searches from the top down to index 1 for a window covering the whole screen; the windows
  // below it are neither drawn nor updated.
  for (size_t i = Windows.size(); i-- > 1;)
    if (Windows[i]->CoversEntireScreen()) return i;
  return 0;
}

// Each entry carries the window's serial, so a loop can skip windows that left the stack, or
// changed, while earlier windows ran.
std::vector<std::pair<TGWindow*, int32_t>> TGApp::Snapshot(size_t from) const {
  std::vector<std::pair<TGWindow*, int32_t>> list;
  for (size_t i = from; i < Windows.size(); ++i)
    list.emplace_back(Windows[i], Windows[i]->Serial());
  return list;
}

bool TGApp::Stacked(TGWindow* w, int32_t serial) const {
  return std::find(Windows.begin(), Windows.end(), w) != Windows.end() && w->Serial() == serial;
}

void TGApp::Draw(bool& drawn, int64_t time) {
  Guarded([&] {
    drawn = false;
    // A lone hidden window ends the event loop; the frame counts as drawn so that nothing else is
    // drawn for it.
    if (Windows.size() == 1 && !Windows[0]->Visible) {
      if (EventPump()) EventPump()->Terminate();
      drawn = true;
      return;
    }
    ComputeTimeStep(time);
    // Changed resources are reloaded before the frame that shows them.
    if (Library) Library->ReloadIfDue(time);
    if (Windows.empty()) return;

    TGGraphicsDevice* device = graphicsDevice_.get();
    // When BeginFrame fails, drawing is skipped, but the windows are still updated below.
    if (device && device->BeginFrame()) {
      FrameDrawn = false;
      Drawing = true;
      // The frame is closed and Drawing reset before the exception goes on, so the next frame can
      // begin.
      try {
        device->Clear();
        for (auto [w, serial] : Snapshot(BaseWindow())) {
          // A window is drawn only after it has been updated at least once.
          if (!Stacked(w, serial) || !w->WasUpdated || !w->Visible) continue;
          w->DrawTree();
          FrameDrawn = true;
        }
        if (FrameDrawn) {
          DrawCursor();
          DrawDebugInfo(*device);
        }
      } catch (...) {
        Drawing = false;
        device->EndFrame();
        throw;
      }
      Drawing = false;
      device->EndFrame();
      drawn = true;
    }

    // Updates follow drawing, so a frame shows the state from before this step.
    for (auto [w, serial] : Snapshot(BaseWindow()))
      if (Stacked(w, serial)) w->UpdateTree(TimeStep);

    if (FrameDrawn && device) {
      device->Present();
      // A screenshot request stays pending until a frame has actually been drawn and presented.
      if (ScreenshotRequested) {
        device->Screenshot();
        ScreenshotRequested = false;
      }
      FrameDrawn = false;
    }
  });
}

void TGApp::Idle(int64_t time) {
  // Keeps LastTime following the clock while nothing is drawn.
  ComputeTimeStep(time);
}

// ---- activation

void TGApp::AppActivate() {
  Guarded([&] {
    if (Active) return;
    Active = true;
    if (audioDevice_) {
      audioDevice_->SetPaused(false);
      audioDevice_->SetMasterVolume(100);
    }
    for (auto [w, serial] : Snapshot(0))
      if (Stacked(w, serial)) ForEachWidget(w, [](TGWidget* widget) { widget->AppActivated(); });
    Notify(&ntAppActivate);
  });
}

void TGApp::AppDeactivate() {
  Guarded([&] {
    if (!Active) return;
    // OnBeforeDeactivate runs while Active is still true.
    if (OnBeforeDeactivate) OnBeforeDeactivate();
    Active = false;
    // The releases of keys and buttons held now go to another program; without this, Alt
    // of an Alt+Tab would stay down for good.
    KeyStates.fill(false);
    MouseButtons = 0;
    if (audioDevice_) {
      audioDevice_->SetPaused(true);
      audioDevice_->SetMasterVolume(0);
    }
    for (auto [w, serial] : Snapshot(0))
      if (Stacked(w, serial)) ForEachWidget(w, [](TGWidget* widget) { widget->AppDeactivated(); });
    Notify(&ntAppDeactivate);
  });
}

// ---- input

void TGApp::KeyDown(uint8_t key) {
  Guarded([&] {
    // The earlier state of Return is read before the key is recorded, so Alt+Enter toggles full
    // screen only on the first press, not on auto-repeat.
    bool returnWasDown = KeyStates[VK_RETURN];
    bool wasDown = KeyStates[key];
    bool ctrl = KeyStates[VK_CONTROL];
    if (key == VK_F5 && ctrl) ScreenshotRequested = true;
    // Ctrl shortcuts fire only on a key's first press; Ctrl+F5 above also fires on repeats.
    if (ctrl && !wasDown) {
      switch (key) {
        case VK_MULTIPLY:
          SpeedIndex = 0;
          break;
        case VK_ADD:
          if (SpeedIndex < kMaxSpeed) ++SpeedIndex;
          break;
        case VK_SUBTRACT:
          if (SpeedIndex > kMinSpeed) --SpeedIndex;
          break;
        case VK_DIVIDE:
          ShowDebugInfo = !ShowDebugInfo;
          break;
        default:
          break;
      }
    }
    KeyStates[key] = true;
    // Alt+Enter is consumed here and never reaches the top window.
    if (AllowFullScreenToggle && KeyStates[VK_MENU] && key == VK_RETURN && !returnWasDown) {
      if (graphicsDevice_) graphicsDevice_->ToggleFullScreen();
    } else if (TGWindow* w = TopWindow()) {
      w->KeyDown(key);
    }
  });
}

void TGApp::KeyUp(uint8_t key) {
  Guarded([&] {
    KeyStates[key] = false;
    if (TGWindow* w = TopWindow()) w->KeyUp(key);
  });
}

void TGApp::KeyPress(uint8_t ch) {
  Guarded([&] {
    if (TGWindow* w = TopWindow()) w->KeyPress(ch);
  });
}

void TGApp::MouseWheelUp() {
  Guarded([&] {
    if (TGWindow* w = TopWindow()) w->MouseWheelUp();
  });
}

void TGApp::MouseWheelDown() {
  Guarded([&] {
    if (TGWindow* w = TopWindow()) w->MouseWheelDown();
  });
}

void TGApp::DblClick() {
  Guarded([&] {
    if (TGWindow* w = TopWindow()) w->DblClick();
  });
}

void TGApp::MouseMove(TGPoint p) {
  Guarded([&] {
    // While inactive with HoldMouseWhenInactive set, the position goes to InactiveMousePos, so
    // MousePos keeps its old value; the window is still told of the move.
    if (Params.HoldMouseWhenInactive && !Active)
      InactiveMousePos = p;
    else
      MousePos = p;
    if (TGWindow* w = TopWindow()) w->MouseMove();
  });
}

void TGApp::MouseDown(int32_t button) {
  Guarded([&] {
    if (Params.HoldMouseWhenInactive && !Active) return;
    // Buttons 0 to 7 are tracked as bits of MouseButtons; any other number is passed on untracked.
    if (button >= 0 && button <= 7) MouseButtons |= static_cast<uint8_t>(1u << button);
    if (TGWindow* w = TopWindow()) w->MouseDown(button);
  });
}

void TGApp::MouseUp(int32_t button) {
  Guarded([&] {
    if (Params.HoldMouseWhenInactive && !Active) return;
    if (button >= 0 && button <= 7) MouseButtons &= static_cast<uint8_t>(~(1u << button));
    if (TGWindow* w = TopWindow()) w->MouseUp(button);
  });
}

// ---- windows

void TGApp::RunModal(TGWindow* window) {
  // Modal windows pump messages, so they may not start from within a Draw.
  if (Drawing) throw EngineErrorFmt("Showing modal windows is not allowed in \"Draw\"");
  if (TGWindow* below = TopWindow()) below->Deactivate();
  // The window's own handlers may free it while it runs; it leaves the stack then, and
  // nothing here may touch it again.
  TGWidgetRef self(window);
  if (!self) return;
  Windows.push_back(window);
  // The first window becomes the base of the stack and runs under the main loop, with no loop of
  // its own here.
  if (Windows.size() == 1) return;
  try {
    // The window is updated once, and any drawn frame is presented, before the loop starts.
    window->UpdateTree(TimeStep);
    if (FrameDrawn && graphicsDevice_) {
      graphicsDevice_->Present();
      FrameDrawn = false;
    }
    TGEventPump* pump = EventPump();
    while (pump && self && self->Visible && !pump->Terminated()) pump->HandleMessage();
  } catch (...) {
    if (self) RemoveWindow(window);
    throw;
  }
  if (self) RemoveWindow(window);
  if (TGWindow* top = TopWindow()) top->Activate();
}

void TGApp::CloseWindowsAbove(TGWindow* window) {
  // Hides every window above the given one, whose RunModal loops then end; a window not on the
  // stack hides them all.
  for (size_t i = Windows.size(); i-- > 0 && Windows[i] != window;) Windows[i]->Visible = false;
}

void TGApp::ProcessMessage() {
  if (EventPump()) EventPump()->HandleMessage();
}

bool TGApp::Terminating() const {
  // With no event pump, the application counts as terminating.
  return !EventPump() || EventPump()->Terminated();
}

bool TGApp::WindowIsUpdated(const TGWindow* window) const {
  auto it = std::find(Windows.begin(), Windows.end(), window);
  // True only for a window on the stack at or above the base window, which are the windows Draw
  // updates.
  return it != Windows.end() && static_cast<size_t>(it - Windows.begin()) >= BaseWindow();
}

void TGApp::RemoveWindow(TGWindow* window) {
  auto it = std::find(Windows.begin(), Windows.end(), window);
  if (it != Windows.end()) Windows.erase(it);
}

void TGApp::SetMousePos(TGPoint p) {
  if (Params.Control) Params.Control->WarpMouse(p);
  MousePos = p;
}

void TGApp::SetShowSystemCursor(bool show) {
  ShowSystemCursor = show;
  if (Params.Control) Params.Control->SetSystemCursorVisible(show);
}

TGAudio* TGApp::GetAudio(const std::string& url) {
  // These lookups go through the library that Start creates and FreeAll releases.
  return Library->Get<TGAudio>(url);
}

TGConfig* TGApp::GetConfig(const std::string& url) {
  return Library->Get<TGConfig>(url);
}

TGFont* TGApp::GetFont(const std::string& url) {
  return Library->Get<TGFont>(url);
}

TGGraphic* TGApp::GetGraphic(const std::string& url) {
  return Library->Get<TGGraphic>(url);
}

void TGApp::DrawDebugInfo(TGGraphicsDevice& device) {
  // The overlay needs ShowDebugInfo, which Ctrl with / toggles, and a debug font in the library.
  if (!ShowDebugInfo || !Library) return;
  TGFont* font = FindDebugFont(*Library);
  if (!font) return;
  cpu_.Sample(int64_t(Clock().TickCount()), ProcessCpuTime(), ProcessProcessors());
  TGDebugFigures f;
  f.Fps = device.FramesPerSecond();
  f.CpuPercent = cpu_.Percent();
  f.VideoBytes = device.VideoMemoryUsed;
  f.HeapBytes = HeapBytesInUse();
  f.MouseX = MousePos.x;
  f.MouseY = MousePos.y;
  f.Polygons = device.PolygonsDrawn();
  f.DrawCalls = device.DrawCalls();
  f.Particles = CountParticles ? CountParticles() : 0;
  f.SpeedIndex = SpeedIndex;
  DrawDebugOverlay(*font, DebugOverlayLines(f));
}

TGWindow* TGApp::GetWindow(const std::string& url) {
  return Library->Get<TGWindow>(url);
}

// Start calls this before it creates the library.
void RegisterAppResourceClasses() {
  RegisterCoreResourceClasses();
  RegisterSpriteResourceClasses();
  // Cursors and widget effects are animations.
  RegisterAnimationClasses();
  RegisterWidgetClasses();
  RegisterAudioResourceClasses();
  RegisterFontResourceClasses();
  // Cursors, avatars, effects and widget effects are animations.
  RegisterAnimationClasses();
}
