/*
 * Draws pictures from signed-distance shapes, which return the distance to the edge, negative
 * inside. Fill turns each pixel centre's distance into coverage and blends in the paint's colour
 * there; Shadow does the same with a wide, smooth falloff. Pixels are held as floats with
 * premultiplied alpha: Pixel divides it out again, and Encode hands the result to the engine
 * bitmap for PNG or JPEG output. AddPictureJob wraps a drawing function as a bake job.
 */
#include "tools/bake/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/stream.h"
#include "engine/gfx/bitmap.h"
#include "tools/bake/bake.h"

// Alpha is the top byte, then red, green, blue: 0x80000000 gives black at alpha 128/255, about
// 0.5.
TRGBA Rgba(uint32_t argb) {
  return {float((argb >> 16) & 0xFF) / 255, float((argb >> 8) & 0xFF) / 255,
          float(argb & 0xFF) / 255, float(argb >> 24) / 255};
}

// t is clamped, so callers may pass unscaled ratios; Glow's r * 1.3 simply reaches b and stays
// there.
TRGBA Mix(const TRGBA& a, const TRGBA& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

TRGBA Faded(TRGBA c, float alpha) {
  c.a *= alpha;
  return c;
}

// Shrinks the box by the radius and rounds its corners. For 6..74 with radius 12: centre 40, hx =
// 22, so the point (40, 2) gives qy = 38 - 22 = 16 and a distance of 4.
float RoundRectDistance(float x, float y, float left, float top, float right, float bottom,
                        float radius) {
  float cx = (left + right) / 2, cy = (top + bottom) / 2;
  float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
  float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float CircleDistance(float x, float y, float cx, float cy, float radius) {
  return std::hypot(x - cx, y - cy) - radius;
}

float StrokeDistance(float x, float y, float ax, float ay, float bx, float by, float width) {
  float dx = bx - ax, dy = by - ay;
  float len2 = dx * dx + dy * dy;
  // A zero-length segment measures from its start, drawing a dot of the given width.
  float t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0f, 1.0f) : 0;
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) - width / 2;
}

float PolygonDistance(float x, float y, const std::vector<TPoint2>& v) {
  if (v.empty()) return 1e9f;
  float d2 = 1e30f;
  bool inside = false;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
    float wx = x - v[i].x, wy = y - v[i].y;
    float len2 = ex * ex + ey * ey;
    float t = len2 > 0 ? std::clamp((wx * ex + wy * ey) / len2, 0.0f, 1.0f) : 0;
    float bx = wx - ex * t, by = wy - ey * t;
    d2 = std::min(d2, bx * bx + by * by);
    // Even-odd crossing test. A horizontal edge never passes the first comparison, so the division
    // by ey never meets zero.
    if ((v[i].y > y) != (v[j].y > y) && x < v[i].x + (y - v[i].y) * ex / ey) inside = !inside;
  }
  float d = std::sqrt(d2);
  return inside ? -d : d;
}

// Given no points, the box's left lies past its right, so after Clip it fills nothing.
TBox BoxAround(const std::vector<TPoint2>& points, float margin) {
  float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
  for (const TPoint2& p : points) {
    l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
  }
  return {int(std::floor(l - margin)), int(std::floor(t - margin)), int(std::ceil(r + margin)),
          int(std::ceil(b + margin))};
}

namespace {

// A pixel centre 0.5 or more inside is fully covered, 0.5 or more outside is empty; a distance of
// 0.2 gives 0.3.
float Coverage(float distance) {
  return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

float SmoothStep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

}  // namespace

TCanvas::TCanvas(int width, int height)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height)) {}

void TCanvas::Blend(int x, int y, TRGBA c, float coverage) {
  // Premultiplied "over": the new colour weighted by a, the old kept by 1 - a.
  float a = c.a * coverage;
  if (a <= 0) return;
  TRGBA& d = pixels_[size_t(y) * width_ + x];
  d.r = c.r * a + d.r * (1 - a);
  d.g = c.g * a + d.g * (1 - a);
  d.b = c.b * a + d.b * (1 - a);
  d.a = a + d.a * (1 - a);
}

TBox TCanvas::Clip(TBox box) const {
  // An all-zero box means the whole canvas; any other box is cut to the canvas bounds.
  if (box.Left == 0 && box.Top == 0 && box.Right == 0 && box.Bottom == 0)
    return {0, 0, width_, height_};
  return {std::max(box.Left, 0), std::max(box.Top, 0), std::min(box.Right, width_),
          std::min(box.Bottom, height_)};
}

void TCanvas::Fill(const TShape& shape, const TPaint& paint, TBox box) {
  box = Clip(box);
  for (int y = box.Top; y < box.Bottom; ++y)
    for (int x = box.Left; x < box.Right; ++x) {
      float px = float(x) + 0.5f, py = float(y) + 0.5f;
      float cover = Coverage(shape(px, py));
      if (cover > 0) Blend(x, y, paint(px, py), cover);
    }
}

void TCanvas::Border(const TShape& shape, float width, const TPaint& paint) {
  Fill(
      [&](float x, float y) {
        float d = shape(x, y);
        // Keeps a band of `width` just inside the shape's edge.
        return std::max(d, -(d + width));  // inside the edge, outside the shape shrunk by width
      },
      paint);
}

void TCanvas::Shadow(const TShape& shape, float blur, TRGBA color, TBox box) {
  box = Clip(box);
  for (int y = box.Top; y < box.Bottom; ++y)
    for (int x = box.Left; x < box.Right; ++x) {
      float d = shape(float(x) + 0.5f, float(y) + 0.5f);
      // Fully opaque at blur/2 inside, fading to nothing at blur outside. For blur 3 the midpoint
      // of -1.5..3 is 0.75, where coverage is 0.5.
      float cover = 1 - SmoothStep(-blur * 0.5f, blur, d);
      if (cover > 0) Blend(x, y, color, cover);
    }
}

void TCanvas::Filter(const std::function<TRGBA(float x, float y, TRGBA c)>& filter, TBox box) {
  box = Clip(box);
  for (int y = box.Top; y < box.Bottom; ++y)
    for (int x = box.Left; x < box.Right; ++x) {
      // The filter sees the un-premultiplied colour; its result replaces the pixel outright, with
      // alpha clamped and then premultiplied.
      TRGBA c = filter(float(x) + 0.5f, float(y) + 0.5f, Pixel(x, y));
      c.a = std::clamp(c.a, 0.0f, 1.0f);
      pixels_[size_t(y) * width_ + x] = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    }
}

TRGBA TCanvas::Pixel(int x, int y) const {
  TRGBA p = pixels_[size_t(y) * width_ + x];
  if (p.a > 0) {
    p.r /= p.a;
    p.g /= p.a;
    p.b /= p.a;
  }
  return p;
}

std::string TCanvas::Png() const {
  return Encode(".png", kJpegDefaultQuality);
}

std::string TCanvas::Jpeg(int quality) const {
  return Encode(".jpg", quality);
}

std::string TCanvas::Encode(const char* extension, int quality) const {
  TGBitmap bitmap;
  bitmap.SetSize(width_, height_);
  // Channels are clamped to 0..1 and rounded, so 0.5 becomes 128.
  auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      TRGBA p = Pixel(x, y);
      bitmap.SetPixel(x, y, byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b));
    }
  TGMemoryStream stream;
  bitmap.SaveToStream(stream, extension, quality);
  return stream.TakeData();
}

TCanvas::TPaint Vertical(TRGBA top, TRGBA bottom, float y0, float y1) {
  return [=](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); };
}

void AddPictureJob(std::vector<TBakeJob>& jobs, std::string path,
                   std::function<std::string()> draw) {
  TBakeJob job;
  job.Name = path;
  job.Outputs = {path};
  // The job has no inputs or settings, so its stamp changes only with the step's version or the
  // output's name; changed drawing code re-runs it only once that version is raised.
  job.Run = [draw](TBaker& b, const TBakeJob& j) { b.WriteOutput(j.Outputs[0], draw()); };
  jobs.push_back(std::move(job));
}
