// What a developer would write by hand to draw textured quads with OpenGL 3.3: one shader,
// one streamed buffer, one draw call per frame into an offscreen frame. Benchmarks measure
// the graphics device against it; the game never uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TGSDLWindow;

class TGGLPlainQuads {
 public:
  // On a GL context of its own on the window, current from here until the destructor makes
  // the window's own current again, drawing into a frame of w x h; `pixels` is a tw x th
  // picture of 0xAARRGGBB values.
  TGGLPlainQuads(TGSDLWindow& window, int32_t w, int32_t h, const uint32_t* pixels, int32_t tw,
                 int32_t th);
  ~TGGLPlainQuads();
  TGGLPlainQuads(const TGGLPlainQuads&) = delete;
  TGGLPlainQuads& operator=(const TGGLPlainQuads&) = delete;

  // Clears the frame and draws the whole picture at each (x, y), alpha-blended.
  void DrawFrame(const std::vector<std::pair<float, float>>& positions);
  // Waits until GL has finished drawing.
  void Finish();

  struct TGState;

 private:
  void Build(int32_t w, int32_t h, const uint32_t* pixels, int32_t tw, int32_t th);
  std::unique_ptr<TGState> s_;
};
