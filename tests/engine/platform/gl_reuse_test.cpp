// Frames equal to the last one are not drawn again: the same sequence of frames, drawn once
// with every frame drawn and once with frames reused, must present the very same pixels, and
// the frames that equal their predecessor must really have been skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/bitmap.h"
#include "engine/gfx/buffers.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/texture.h"
#include "gl_env.h"

namespace {

// What a frame draws besides its picture: it may end by turning culling on behind the engine's
// back (so that the same calls next time start from another state and cull the quad), draw
// into a texture first, or read the frame half way.
enum TFrame { frPlain, frCullsAtEnd, frRenderTarget, frReadsHalfWay };

struct TShots {
  std::vector<std::string> frames, windows, halfWay;
  std::vector<bool> reused;
};

void FillTexture(TGSimpleTexture& texture, uint32_t base) {
  int32_t pitch = 0;
  uint8_t* p = texture.LockAll(pitch);
  for (int32_t y = 0; y < texture.Height(); ++y)
    for (int32_t x = 0; x < texture.Width(); ++x) {
      const uint32_t c = base + uint32_t(x * 0x1F + y * 0x1F00);
      std::memcpy(p + y * pitch + x * 4, &c, 4);
    }
  texture.Unlock();
}

// A 32-pixel textured quad, its corners' colours modulating the texture.
void FillQuad(TGVertexBuffer& vb, uint32_t corner) {
  using V = TGColorTexVertex;
  const V quad[6] = {{10, 42, 0, ~0u, 0, 1},    {42, 42, 0, ~0u, 1, 1}, {10, 10, 0, corner, 0, 0},
                     {10, 10, 0, corner, 0, 0}, {42, 42, 0, ~0u, 1, 1}, {42, 10, 0, ~0u, 1, 0}};
  std::memcpy(vb.Lock(6, lmWrite), quad, sizeof quad);
  vb.Unlock();
}

TShots DrawSequence(bool reuse) {
  TGGraphicsDevice& d = *Env().device;
  TGGLPlatformDevice& gl = *Env().gl;
  gl.ReuseFrames = reuse;
  TGSimpleTexture picture(nullptr, 8, 8);
  FillTexture(picture, 0xFF102030);
  TGSimpleTexture target(nullptr, 16, 16);
  target.SetRenderTarget(true);
  // Filled once, outside the frames: draws read it without uploading it.
  TGVertexBuffer quad(nullptr, 6, vfPositionColorTex);
  FillQuad(quad, 0xFFFFFF80);

  TShots shots;
  auto frame = [&](TFrame kind, bool keep = true) {
    const int64_t reused = gl.FramesReused();
    ASSERT_TRUE(d.BeginFrame());
    d.SetViewport({{0, 0, 800, 600}, 0, 1});
    d.ClearTo(0xFF404040);
    if (kind == frRenderTarget) {
      TGStateGuard guard(smRenderTarget | smViewport | smTransforms);
      d.SetRenderTarget(&target);
      d.SetViewport({{0, 0, 16, 16}, 0, 1});
      d.SetCurrentMatrix(mtProjection);
      d.ResetWorld();
      d.MultiplyOrtho(0, 16, 16, 0, 0, 1);
      d.SetCurrentMatrix(mtWorld);
      d.ClearTo(0xFF0000FF);
      d.FillRect(0xFFFFFF00, 0, 0, 8, 8);
    }
    d.SetVertexBuffer(&quad);
    d.SetBlending(blOpaque);
    d.SetTextureFilter(0, tfLinear);
    (kind == frRenderTarget ? static_cast<TGTexture&>(target) : picture).Bind(0);
    d.SetStageMode(0, 3);
    d.DrawTriangles(2);
    d.SetTexture(0, nullptr);
    if (kind == frReadsHalfWay) {
      TGBitmap shot;
      gl.ReadBackBuffer(shot);
      shots.halfWay.push_back(*shot.Pixels());
    }
    d.SetBlending(blAlpha);
    d.FillRect(0x80FF8000, 20, 20, 60, 60);
    if (kind == frCullsAtEnd) gl.SetRenderState(TGRenderState::CullMode, cullCCW);
    d.EndFrame();
    d.Present();
    shots.reused.push_back(gl.FramesReused() != reused);
    if (!keep) return;
    TGBitmap shot;
    gl.ReadBackBuffer(shot);
    shots.frames.push_back(*shot.Pixels());
    gl.ReadWindow(shot);
    shots.windows.push_back(*shot.Pixels());
  };

  // Everything made once (buffers, the target's framebuffer), then a reset: the sequence
  // starts on a frame that nothing drew yet, whether or not an earlier run made them.
  frame(frRenderTarget, false);
  d.ResetDevice();
  shots.reused.clear();

  frame(frPlain);
  frame(frPlain);  // starts from the state the first one left
  frame(frPlain);  // the same again
  FillTexture(picture, 0xFF302010);
  frame(frPlain);  // the picture uploaded anew, in the same texture
  frame(frPlain);
  FillQuad(quad, 0xFF80FFFF);
  frame(frPlain);  // one corner's colour changed, between the frames
  frame(frPlain);
  frame(frCullsAtEnd);
  frame(frCullsAtEnd);  // the same calls, starting with culling on
  const auto engineCulls = [&](bool on) {
    gl.SetRenderState(TGRenderState::CullMode, on ? cullCCW : cullNone);
  };
  engineCulls(false);  // as the engine believes it is
  frame(frCullsAtEnd);
  engineCulls(false);
  frame(frCullsAtEnd);  // reused: must still leave culling on...
  frame(frPlain);       // ...for this one, which draws no quad then
  engineCulls(false);
  frame(frRenderTarget);
  frame(frRenderTarget);
  frame(frReadsHalfWay);
  frame(frReadsHalfWay);
  d.ResetDevice();  // sends every state again, as the last frame left them
  frame(frPlain);
  frame(frPlain);
  d.ClearTo(0xFFFF0000);  // drawn over between frames
  frame(frPlain);
  frame(frPlain);
  gl.ReuseFrames = true;
  return shots;
}

}  // namespace

TEST(GLFrameReuse, ReusedFramesShowWhatDrawingThemShows) {
  const TShots drawn = DrawSequence(false);
  const TShots reused = DrawSequence(true);
  const std::vector<bool> none(drawn.reused.size(), false);
  EXPECT_EQ(drawn.reused, none);
  // A frame is reused only when it equals the one before it in everything that decides its
  // pixels; a frame that draws into a texture never is.
  const std::vector<bool> expected = {false, false, true,  false, true,  false, true,
                                      false, false, false, true,  false, false, false,
                                      false, false, false, true,  false, true};
  EXPECT_EQ(reused.reused, expected);
  ASSERT_EQ(drawn.frames.size(), expected.size());
  ASSERT_EQ(reused.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(reused.frames[i] == drawn.frames[i]) << "frame " << i;
    EXPECT_TRUE(reused.windows[i] == drawn.windows[i]) << "window " << i;
  }
  // What was drawn before a read is there when it reads.
  ASSERT_EQ(reused.halfWay.size(), 2u);
  EXPECT_TRUE(reused.halfWay == drawn.halfWay);
  EXPECT_FALSE(drawn.halfWay[0] == drawn.frames[15]);
  // Each change shows in the pixels, so a frame wrongly reused could not go unseen.
  for (size_t changed : {3u, 5u, 8u, 11u})
    EXPECT_FALSE(drawn.frames[changed] == drawn.frames[changed - 1]) << "frame " << changed;
}
