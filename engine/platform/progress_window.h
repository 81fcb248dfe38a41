// A small borderless window centred on the screen that shows start-up progress as a bar.
// It has its own SDL window and a software renderer, so it works before the game's
// graphics device exists. It cannot be closed by the user; it goes when it is freed.
#pragma once

#include <cstdint>
#include <memory>

struct SDL_Window;
struct SDL_Renderer;

class TGProgressWindow {
 public:
  // A window of w x h pixels with a bar track at (barX, barY) of barWidth x barHeight.
  // Without a usable display the window is simply not shown (Valid() is false).
  TGProgressWindow(int32_t w, int32_t h, int32_t barX, int32_t barY, int32_t barWidth,
                   int32_t barHeight);
  ~TGProgressWindow();
  TGProgressWindow(const TGProgressWindow&) = delete;
  TGProgressWindow& operator=(const TGProgressWindow&) = delete;

  bool Valid() const { return renderer_ != nullptr; }
  // Draws the panel with the bar filled to `width` pixels and shows it.
  void SetBarWidth(int32_t width);
  int32_t BarWidth() const { return barFill_; }
  // The colour of a drawn pixel as 0xAARRGGBB (tests); 0 when the window is not valid.
  uint32_t PixelAt(int32_t x, int32_t y) const;

 private:
  void Draw();
  // Creating, drawing and destroying the window's renderer may change the GL context that is
  // current (EGL drivers); the game's own is made current again after each.
  void RestoreGLContext() const;
  SDL_Window* glWindow_ = nullptr;
  void* glContext_ = nullptr;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool videoStarted_ = false;
  int32_t w_, h_, barX_, barY_, barW_, barH_;
  int32_t barFill_ = 0;
};
