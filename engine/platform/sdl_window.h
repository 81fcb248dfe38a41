// The program's one window on SDL2, with an OpenGL 3.3 core context. Without a display it
// runs on SDL's offscreen driver (EGL on Mesa), which needs no X server.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/control.h"

struct SDL_Window;
union SDL_Event;

// SDL's video and event subsystems for the life of the object.
class TGSDLVideo {
 public:
  // Fails with a message that says how to run without a display.
  TGSDLVideo();
  ~TGSDLVideo();
  TGSDLVideo(const TGSDLVideo&) = delete;
  TGSDLVideo& operator=(const TGSDLVideo&) = delete;

  // True on SDL's offscreen and dummy drivers.
  static bool Headless();
  // Chooses the offscreen driver when there is no display and no driver was asked for;
  // answers whether it did. Call before constructing.
  static bool PreferHeadlessWithoutDisplay();
};

class TGSDLWindow final : public TGControl {
 public:
  // A hidden window with a client area of w x h and a current GL 3.3 core context. When no
  // such context can be made the window still opens (messages and input work) without one,
  // and the graphics device reports that it found no display device.
  TGSDLWindow(const std::string& title, int32_t w, int32_t h);
  ~TGSDLWindow() override;

  void Show();
  void SetTitle(const std::string& title);
  // The GL version string of the context; empty without one.
  std::string GLVersion() const;
  bool HasGLContext() const { return context_ != nullptr; }
  // Makes the window's GL context current again after another one was (a second context,
  // an SDL renderer's).
  void MakeCurrent();
  // A further GL 3.3 core context on this window, current on return, for code that must not
  // share GL state with the window's own; null when none can be made. Free it with
  // FreeExtraContext.
  void* CreateExtraContext();
  void MakeCurrent(void* extraContext);
  static void FreeExtraContext(void* extraContext);
  // The size of the GL drawing surface in pixels (the window's, scaled on high-density
  // displays).
  void DrawableSize(int32_t& w, int32_t& h) const;
  // The next translated event, false when SDL has none pending. The pump's source.
  bool Poll(TGPlatformEvent& event);

  int32_t ClientWidth() const override { return width_; }
  int32_t ClientHeight() const override { return height_; }
  void SetClientSize(int32_t w, int32_t h) override;
  void CenterOnScreen() override;
  bool IsMinimized() const override;
  void Minimize() override;
  void Hide() override;
  bool HasFocus() const override;
  void SetSystemCursorVisible(bool visible) override;
  void WarpMouse(TGPoint p) override;
  TGPoint CursorPos() const override;
  bool FullScreen() const override;
  bool SetFullScreen(bool on) override;
  void ClearFrame(TGColor color) override;
  void SwapFrame() override;

 private:
  struct TGL;
  void Translate(const SDL_Event& e, std::vector<TGPlatformEvent>& out);
  // Window pixels to client pixels of the frame (they differ in full screen, where the
  // frame is scaled to fit and centred).
  void ToClient(float wx, float wy, float& x, float& y) const;

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  std::unique_ptr<TGL> gl_;
  int32_t width_ = 0, height_ = 0;
  uint32_t id_ = 0;
  std::deque<TGPlatformEvent> pending_;
};
