#include "engine/platform/progress_window.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "engine/core/files.h"

namespace {

// Creating, drawing and freeing a window of its own may leave another GL context current on
// the thread (or none); the game's device keeps drawing through the one it made, so that one
// is current again afterwards.
class TKeepGLContext {
 public:
  TKeepGLContext() : window_(SDL_GL_GetCurrentWindow()), context_(SDL_GL_GetCurrentContext()) {}
  ~TKeepGLContext() {
    if (context_ && SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
  }
  TKeepGLContext(const TKeepGLContext&) = delete;
  TKeepGLContext& operator=(const TKeepGLContext&) = delete;

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

}  // namespace

TGProgressWindow::TGProgressWindow(int32_t w, int32_t h, int32_t barX, int32_t barY,
                                   int32_t barWidth, int32_t barHeight)
    : w_(w), h_(h), barX_(barX), barY_(barY), barW_(barWidth), barH_(barHeight) {
  TKeepGLContext keep;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    LogFmt("No start-up progress window: %s", SDL_GetError());
    return;
  }
  videoStarted_ = true;
  glWindow_ = SDL_GL_GetCurrentWindow();
  glContext_ = SDL_GL_GetCurrentContext();
  window_ = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    LogFmt("No start-up progress window: %s", SDL_GetError());
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    return;
  }
  Draw();
  SDL_ShowWindow(window_);
  RestoreGLContext();
}

TGProgressWindow::~TGProgressWindow() {
  TKeepGLContext keep;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  RestoreGLContext();
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void TGProgressWindow::RestoreGLContext() const {
  if (glWindow_ && glContext_) SDL_GL_MakeCurrent(glWindow_, static_cast<SDL_GLContext>(glContext_));
}

void TGProgressWindow::SetBarWidth(int32_t width) {
  barFill_ = std::clamp(width, 0, barW_);
  TKeepGLContext keep;
  if (renderer_) Draw();
  RestoreGLContext();
}

void TGProgressWindow::Draw() {
  // A dark panel with a light frame, the bar's track and its gold fill.
  SDL_SetRenderDrawColor(renderer_, 0x22, 0x26, 0x33, 0xFF);
  SDL_RenderClear(renderer_);
  SDL_SetRenderDrawColor(renderer_, 0x8A, 0x7A, 0x55, 0xFF);
  SDL_Rect frame{0, 0, w_, h_};
  SDL_RenderDrawRect(renderer_, &frame);
  SDL_SetRenderDrawColor(renderer_, 0x10, 0x12, 0x18, 0xFF);
  SDL_Rect track{barX_ - 1, barY_ - 1, barW_ + 2, barH_ + 2};
  SDL_RenderFillRect(renderer_, &track);
  if (barFill_ > 0) {
    SDL_SetRenderDrawColor(renderer_, 0xE0, 0xB0, 0x40, 0xFF);
    SDL_Rect fill{barX_, barY_, barFill_, barH_};
    SDL_RenderFillRect(renderer_, &fill);
  }
  SDL_RenderPresent(renderer_);
}

uint32_t TGProgressWindow::PixelAt(int32_t x, int32_t y) const {
  if (!renderer_) return 0;
  uint32_t pixel = 0;
  SDL_Rect r{x, y, 1, 1};
  // The software renderer keeps what it drew after presenting.
  if (SDL_RenderReadPixels(renderer_, &r, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) return 0;
  return pixel;
}
