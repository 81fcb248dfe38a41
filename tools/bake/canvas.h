// A small anti-aliased painter for the pictures the baker draws in code: shapes given as
// signed distance functions (negative inside, in pixels), painted with a colour per pixel,
// composited over what is there. Edges are smoothed over one pixel, so curves and corners
// come out clean at any size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TRGBA {
  float r = 0, g = 0, b = 0, a = 0;  // straight alpha, 0..1
};

// 0xAARRGGBB.
TRGBA Rgba(uint32_t argb);
TRGBA Mix(const TRGBA& a, const TRGBA& b, float t);
// The colour with its alpha multiplied by `alpha`.
TRGBA Faded(TRGBA c, float alpha);

// Signed distances.
float RoundRectDistance(float x, float y, float left, float top, float right, float bottom,
                        float radius);
float CircleDistance(float x, float y, float cx, float cy, float radius);
// Distance to the segment (ax, ay)-(bx, by) minus half the width: a stroke.
float StrokeDistance(float x, float y, float ax, float ay, float bx, float by, float width);

struct TPoint2 {
  float x = 0, y = 0;
};
// Distance to a closed polygon's outline, negative inside (even-odd rule).
float PolygonDistance(float x, float y, const std::vector<TPoint2>& points);

// A pixel rectangle [Left, Right) x [Top, Bottom) that bounds a shape, so painting it does
// not visit the whole canvas. Unset (all zero) means the whole canvas.
struct TBox {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The box around `points`, grown by `margin` pixels.
TBox BoxAround(const std::vector<TPoint2>& points, float margin = 2);

class TCanvas {
 public:
  using TShape = std::function<float(float x, float y)>;
  using TPaint = std::function<TRGBA(float x, float y)>;

  TCanvas(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Paints where the shape covers the pixel centre, smoothed over a pixel at the edge.
  void Fill(const TShape& shape, const TPaint& paint, TBox box = {});
  void Fill(const TShape& shape, TRGBA color, TBox box = {}) {
    Fill(
        shape, [color](float, float) { return color; }, box);
  }
  // A band `width` pixels wide just inside the shape's edge.
  void Border(const TShape& shape, float width, const TPaint& paint);
  void Border(const TShape& shape, float width, TRGBA color) {
    Border(shape, width, [color](float, float) { return color; });
  }
  // A soft shadow of the shape: full `color` inside fading out over `blur` pixels outside.
  void Shadow(const TShape& shape, float blur, TRGBA color, TBox box = {});
  // Rewrites every pixel in the box: `filter` gets the straight-alpha colour and returns the
  // new one (lighting, haze and grading passes over a painted scene).
  void Filter(const std::function<TRGBA(float x, float y, TRGBA c)>& filter, TBox box = {});

  TRGBA Pixel(int x, int y) const;
  // The picture as PNG bytes.
  std::string Png() const;
  // The picture as JPEG bytes (opaque: alpha is dropped).
  std::string Jpeg(int quality) const;

 private:
  void Blend(int x, int y, TRGBA c, float coverage);
  TBox Clip(TBox box) const;
  std::string Encode(const char* extension, int quality) const;
  int width_, height_;
  std::vector<TRGBA> pixels_;  // premultiplied
};

// A vertical gradient between two colours over [y0, y1].
TCanvas::TPaint Vertical(TRGBA top, TRGBA bottom, float y0, float y1);

// A bake job that draws one picture to `path`.
struct TBakeJob;
void AddPictureJob(std::vector<TBakeJob>& jobs, std::string path,
                   std::function<std::string()> draw);
