// The application: owns the devices, the resource library and the window stack; turns each
// frame into drawing and updating the visible windows, and routes input to the top window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/app_info.h"
#include "engine/app/app_params.h"
#include "engine/app/app_plugin.h"
#include "engine/app/debug_overlay.h"
#include "engine/ui/widget_host.h"
#include "engine/ui/window.h"

class TGResourceLibrary;
class TGSymbol;
class TGConfig;
class TGFont;
class TGGraphic;
class TGGraphicsDevice;
class TGAudio;
class TGAudioDevice;
class TGAnimatedParticlesPool;

inline constexpr TGNotificationTag ntAppActivate{"OnActivate"};
inline constexpr TGNotificationTag ntAppDeactivate{"OnDeactivate"};

// Raised when the user tries to close the main window; the game's menus ask to confirm.
extern bool QuitRequested;

// The time-step multipliers for SpeedIndex -6..10 (index 0 is normal speed).
float SpeedFactor(int32_t speedIndex);

// The application is the widget layer's host: widgets ask it for the mouse and run their
// modal loops on its stack.
class TGApp : public TGAppPlugin, public TGWidgetHost {
 public:
  // Only one may exist at a time (a second is an assertion error).
  explicit TGApp(const TGAppParams& params);
  ~TGApp() override;

  // Sizes and centres the window, creates the devices and the library, mounts the resources.
  void Start() override;
  // Frees the window stack from the top down, then the library and the devices.
  void Stop() override;
  void AppActivate() override;
  void AppDeactivate() override;
  void KeyDown(uint8_t key) override;
  void KeyPress(uint8_t ch) override;
  void KeyUp(uint8_t key) override;
  void MouseWheelUp() override;
  void MouseWheelDown() override;
  void MouseMove(TGPoint p) override;
  void MouseDown(int32_t button) override;
  void MouseUp(int32_t button) override;
  void DblClick() override;
  void Draw(bool& drawn, int64_t time) override;
  void Idle(int64_t time) override;

  // Pushes the window; unless it is the first, pumps events until it hides (or is freed),
  // then pops it. Fails with "Showing modal windows is not allowed in \"Draw\"" while
  // drawing.
  void RunModal(TGWindow* window) override;
  // Makes every window above `window` invisible, ending their modal runs.
  void CloseWindowsAbove(TGWindow* window);
  TGWindow* TopWindow() const { return Windows.empty() ? nullptr : Windows.back(); }
  // Takes a window off the stack without freeing it (a freed window calls it).
  void RemoveWindow(TGWindow* window);
  void SetMousePos(TGPoint p);
  void SetShowSystemCursor(bool show);

  // The widget host.
  TGPoint MousePosition() const override { return MousePos; }
  bool MouseButtonDown(int32_t button) const override {
    return button >= 0 && button <= 7 && (MouseButtons >> button) & 1;
  }
  int32_t ScreenWidth() const override { return Params.Width; }
  int32_t ScreenHeight() const override { return Params.Height; }
  void ProcessMessage() override;
  bool Terminating() const override;
  bool WindowIsUpdated(const TGWindow* window) const override;
  void WindowFreed(TGWindow* window) override { RemoveWindow(window); }

  // Typed look-ups: "Resource \"%s\" not found" when missing, an invalid cast when the
  // resource is of another class.
  TGAudio* GetAudio(const std::string& url);
  TGConfig* GetConfig(const std::string& url);
  TGFont* GetFont(const std::string& url);
  TGGraphic* GetGraphic(const std::string& url);
  TGWindow* GetWindow(const std::string& url);

  TGAppParams Params;
  std::unique_ptr<TGAppInfo> AppInfo;
  bool AllowFullScreenToggle = true;
  bool ShowDebugInfo = true;
  bool ShowSystemCursor = true;
  // Draws the mouse cursor (owned): each frame it shows the cursor graphic the topmost
  // window under the mouse offers, unless code set a graphic of its own since the last
  // frame (CursorChanged).
  TGSymbol* Cursor = nullptr;
  bool CursorChanged = false;
  // Made by Start, freed by Stop; none outside them.
  std::unique_ptr<TGResourceLibrary> Library;
  // The last element is the top window.
  std::vector<TGWindow*> Windows;
  bool ScreenshotRequested = false;
  // -6..10; 0 is normal speed.
  int32_t SpeedIndex = 0;
  bool Active = false;
  // True while windows draw.
  bool Drawing = false;
  bool FrameDrawn = false;
  float SmoothedFps = 90.0f;
  // Seconds.
  float TimeStep = 0;
  int64_t LastTime = 0;
  TGPoint MousePos;
  TGPoint InactiveMousePos;
  // Bit b set while mouse button b (0..7) is down.
  uint8_t MouseButtons = 0;
  std::array<bool, 256> KeyStates{};
  bool Closing = false;
  // Called before the application deactivates (the main window minimises a full screen).
  std::function<void()> OnBeforeDeactivate;
  // The number of live particles, for the debug overlay; Start points it at the particle
  // count when nothing else was given.
  std::function<int32_t()> CountParticles;

 private:
  // Frees what Start made, in the reverse order: the windows from the top down, the
  // library, then the devices. Runs again harmlessly.
  void FreeAll();
  void ComputeTimeStep(int64_t time);
  // Picks, advances and draws the cursor sprite (app_cursor.cpp).
  void DrawCursor();
  void CursorChanging(TGObject*) { CursorChanged = true; }
  // Index of the lowest window drawn and updated: the highest one, from the top down to the
  // second, that covers the screen; else the bottom one.
  size_t BaseWindow() const;
  // Windows from the base up, as (window, serial): a handler may change the stack, so each
  // is called only while still stacked.
  std::vector<std::pair<TGWindow*, int32_t>> Snapshot(size_t from) const;
  bool Stacked(TGWindow* w, int32_t serial) const;
  // Runs an event handler; an error first takes a full screen back to a window, so the
  // message can be seen.
  template <typename F>
  void Guarded(F&& body);
  // With ShowDebugInfo and a debug font, the overlay over the frame.
  void DrawDebugInfo(TGGraphicsDevice& device);
  TGCpuMeter cpu_;

  // The devices, made by Start in this order and freed in the reverse one. The rest of the
  // engine reaches each through its global accessor (GraphicsDevice(), ...), which is set
  // while the device exists.
  std::unique_ptr<TGAudioDevice> audioDevice_;
  std::unique_ptr<TGGraphicsDevice> graphicsDevice_;
  std::unique_ptr<TGAnimatedParticlesPool> particlePool_;
};

// Registers the resource classes the application layer knows (configuration, windows,
// pictures, sounds, fonts, animations).
void RegisterAppResourceClasses();

// The application of this process, or none.
TGApp* App();
