#include "engine/platform/sdl_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <dlfcn.h>
#include <link.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/platform/keys.h"

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

#if defined(__SANITIZE_ADDRESS__)
#define QUILL_PIN_VIDEO_LIBRARIES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILL_PIN_VIDEO_LIBRARIES 1
#endif
#endif

// Under the leak checker: keeps every library loaded so far (the GL driver and what it
// pulled in) loaded until the process ends. The driver keeps memory in its own globals for
// the life of the process; unloaded at exit, that memory would look leaked and hide the
// leaks of our own code, so the programs and tests could not run with the check on.
void PinLoadedLibraries() {
#ifdef QUILL_PIN_VIDEO_LIBRARIES
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && *info->dlpi_name)
          if (void* h = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
        return 0;
      },
      nullptr);
#endif
}

}  // namespace

// ---- TGSDLVideo

TGSDLVideo::TGSDLVideo() {
  // The close box must reach the close query; SDL would otherwise turn it into a quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Leaving full screen on deactivation is the application's decision.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw EngineErrorFmt(
        "Cannot start the video system (%s). Start from a desktop session, or set "
        "SDL_VIDEODRIVER=offscreen to run without a display",
        SDL_GetError());
}

TGSDLVideo::~TGSDLVideo() {
  SDL_Quit();
}

bool TGSDLVideo::Headless() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool TGSDLVideo::PreferHeadlessWithoutDisplay() {
  if (EnvSet("SDL_VIDEODRIVER") || EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY")) return false;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  return true;
}

// ---- TGSDLWindow

// The few GL entry points the window itself uses, loaded from the context so the program
// needs no link-time GL library.
struct TGSDLWindow::TGL {
  void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
  void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
  void(APIENTRY* Clear)(GLbitfield) = nullptr;
  const GLubyte*(APIENTRY* GetString)(GLenum) = nullptr;
};

namespace {

template <typename F>
void Load(F& fn, const char* name) {
  fn = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  if (!fn)
    throw EngineErrorFmt("OpenGL function %s is missing; install Mesa (libgl1-mesa-dri)", name);
}

}  // namespace

TGSDLWindow::TGSDLWindow(const std::string& title, int32_t w, int32_t h)
    : gl_(std::make_unique<TGL>()), width_(w), height_(h) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window_) {
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      LogFmt("No OpenGL 3.3 core context: %s", SDL_GetError());
      SDL_DestroyWindow(window_);
      window_ = nullptr;
    }
  } else {
    LogFmt("No OpenGL window: %s", SDL_GetError());
  }
  if (!window_) {
    // A window without GL still shows the start-up error and takes input.
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_HIDDEN);
    if (!window_) throw EngineErrorFmt("Cannot create the game window (%s)", SDL_GetError());
    id_ = SDL_GetWindowID(window_);
    return;
  }
  id_ = SDL_GetWindowID(window_);
  try {
    Load(gl_->Viewport, "glViewport");
    Load(gl_->ClearColor, "glClearColor");
    Load(gl_->Clear, "glClear");
    Load(gl_->GetString, "glGetString");
  } catch (...) {
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    throw;
  }
  // Pacing is the frame timer's job; presenting never waits for the retrace in a window.
  SDL_GL_SetSwapInterval(0);
  PinLoadedLibraries();
}

TGSDLWindow::~TGSDLWindow() {
  if (context_) SDL_GL_DeleteContext(context_);
  SDL_DestroyWindow(window_);
}

void TGSDLWindow::MakeCurrent() {
  if (context_) SDL_GL_MakeCurrent(window_, context_);
}

void* TGSDLWindow::CreateExtraContext() {
  return context_ ? SDL_GL_CreateContext(window_) : nullptr;
}

void TGSDLWindow::MakeCurrent(void* extraContext) {
  SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(extraContext));
}

void TGSDLWindow::FreeExtraContext(void* extraContext) {
  if (extraContext) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(extraContext));
}

void TGSDLWindow::Show() {
  SDL_ShowWindow(window_);
}

void TGSDLWindow::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(window_, title.c_str());
}

std::string TGSDLWindow::GLVersion() const {
  if (!context_) return {};
  const GLubyte* v = gl_->GetString(GL_VERSION);
  return v ? reinterpret_cast<const char*>(v) : "";
}

void TGSDLWindow::SetClientSize(int32_t w, int32_t h) {
  width_ = w;
  height_ = h;
  SDL_SetWindowSize(window_, w, h);
}

void TGSDLWindow::CenterOnScreen() {
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

bool TGSDLWindow::IsMinimized() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

void TGSDLWindow::Minimize() {
  SDL_MinimizeWindow(window_);
}

void TGSDLWindow::Hide() {
  SDL_HideWindow(window_);
}

bool TGSDLWindow::HasFocus() const {
  return TGSDLVideo::Headless() || (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void TGSDLWindow::SetSystemCursorVisible(bool visible) {
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void TGSDLWindow::WarpMouse(TGPoint p) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  float scale = std::min(ww / float(width_), wh / float(height_));
  float ox = (ww - width_ * scale) / 2, oy = (wh - height_ * scale) / 2;
  SDL_WarpMouseInWindow(window_, static_cast<int>(std::lround(ox + p.x * scale)),
                        static_cast<int>(std::lround(oy + p.y * scale)));
}

TGPoint TGSDLWindow::CursorPos() const {
  // Without a display there is no system pointer that could leave the frame: the engine's
  // cursor shows wherever the replayed mouse is.
  if (TGSDLVideo::Headless()) return {0, 0};
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(window_, &wx, &wy);
  float x = 0, y = 0;
  ToClient(float(gx - wx), float(gy - wy), x, y);
  return {static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y))};
}

bool TGSDLWindow::FullScreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool TGSDLWindow::SetFullScreen(bool on) {
  // Desktop full screen keeps the display mode: switching is instant and cannot leave the
  // desktop at 800 x 600 after a crash.
  return SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

void TGSDLWindow::DrawableSize(int32_t& w, int32_t& h) const {
  int dw = 0, dh = 0;
  if (context_) SDL_GL_GetDrawableSize(window_, &dw, &dh);
  w = dw;
  h = dh;
}

void TGSDLWindow::ClearFrame(TGColor color) {
  if (!context_) return;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  gl_->Viewport(0, 0, w, h);
  gl_->ClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                  (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
  gl_->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void TGSDLWindow::SwapFrame() {
  if (context_) SDL_GL_SwapWindow(window_);
}

void TGSDLWindow::ToClient(float wx, float wy, float& x, float& y) const {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  if (ww <= 0 || wh <= 0 || (ww == width_ && wh == height_)) {
    x = wx;
    y = wy;
    return;
  }
  float scale = std::min(ww / float(width_), wh / float(height_));
  x = (wx - (ww - width_ * scale) / 2) / scale;
  y = (wy - (wh - height_ * scale) / 2) / scale;
}

bool TGSDLWindow::Poll(TGPlatformEvent& event) {
  std::vector<TGPlatformEvent> out;
  SDL_Event e;
  while (pending_.empty() && SDL_PollEvent(&e)) {
    out.clear();
    Translate(e, out);
    pending_.insert(pending_.end(), out.begin(), out.end());
  }
  if (pending_.empty()) return false;
  event = pending_.front();
  pending_.pop_front();
  return true;
}

void TGSDLWindow::Translate(const SDL_Event& e, std::vector<TGPlatformEvent>& out) {
  switch (e.type) {
    case SDL_QUIT:
      out.push_back({TGEventKind::Quit});
      return;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != id_) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          out.push_back({TGEventKind::Activate});
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          out.push_back({TGEventKind::Deactivate});
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          out.push_back({TGEventKind::Minimize});
          break;
        case SDL_WINDOWEVENT_RESTORED:
          out.push_back({TGEventKind::Restore});
          break;
        case SDL_WINDOWEVENT_CLOSE:
          out.push_back({TGEventKind::CloseQuery});
          break;
        default:
          break;
      }
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      TGRawKey key;
      key.Scancode = e.key.keysym.scancode;
      key.Down = e.type == SDL_KEYDOWN;
      key.Alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      key.Ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
      TranslateKey(key, out);
      return;
    }
    case SDL_TEXTINPUT: {
      // Characters travel as Windows-1252 bytes; one the code page lacks is dropped.
      std::string bytes;
      if (Utf8ToCp1252(e.text.text, bytes))
        for (char c : bytes) out.push_back({TGEventKind::KeyPress, static_cast<uint8_t>(c)});
      return;
    }
    case SDL_MOUSEMOTION: {
      TGPlatformEvent m{TGEventKind::MouseMove};
      ToClient(float(e.motion.x), float(e.motion.y), m.X, m.Y);
      out.push_back(m);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      TranslateButton(e.button.button, e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks, out);
      return;
    case SDL_MOUSEWHEEL: {
      int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      TranslateWheel(notches, out);
      return;
    }
    default:
      return;
  }
}
