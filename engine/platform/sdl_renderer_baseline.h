// What a developer might pick instead of our device: SDL's own 2D renderer drawing the same
// sprites into an offscreen target. Benchmarks measure the graphics device against it; the
// game never uses it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class TGSDLRendererQuads {
 public:
  // A hidden window of its own with an accelerated renderer (OpenGL on Mesa when headless),
  // an offscreen target of w x h and the tw x th picture (0xAARRGGBB values) as a texture.
  TGSDLRendererQuads(int32_t w, int32_t h, const uint32_t* pixels, int32_t tw, int32_t th);
  ~TGSDLRendererQuads();
  TGSDLRendererQuads(const TGSDLRendererQuads&) = delete;
  TGSDLRendererQuads& operator=(const TGSDLRendererQuads&) = delete;

  // Clears the target and draws the picture at each (x, y), alpha-blended.
  void DrawFrame(const std::vector<std::pair<float, float>>& positions);
  // Waits until the renderer has finished (reads one pixel back).
  void Finish();
  // The renderer SDL chose ("opengl", "software", ...).
  const char* RendererName() const;

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* target_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  int32_t tw_, th_;
};
