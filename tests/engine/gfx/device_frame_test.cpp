/*
 * Exercises the graphics device's frame cycle against the null platform fixture, which records
 * every platform call as a string in Null().Calls and can be told to report lost or failing
 * states. Most tests call Initialize first and then drive BeginFrame, EndFrame and Present,
 * checking what the device sends and keeps. Other tests cover shared and scratch resources, the
 * locking rules of vertex and index buffers, and screenshot naming and saving.
 */
#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/texture.h"
#include "null_device_fixture.h"
#include "support/error_message.h"
#include "support/temp_dir.h"

using DeviceFrame = NullDeviceTest;

// The projection maps pixels to clip space. x runs from 0 to 800 and becomes -1 to 1, while y runs
// from 0 to 600 and becomes 1 to -1. Initialize also resets the platform once with its size and
// hands it the same projection.
TEST_F(DeviceFrame, InitializeSetsAPixelProjectionAndSendsEverything) {
  Device().Initialize(800, 600, false, false);
  EXPECT_EQ(Device().Viewport().Rect, (TGRect{0, 0, 800, 600}));
  // One unit is one pixel and y grows downwards: (0,0) is the top-left corner of the clip space.
  TGVec3 topLeft = TransformPoint(Device().Matrix(mtProjection), {0, 0, 0});
  TGVec3 bottomRight = TransformPoint(Device().Matrix(mtProjection), {800, 600, 0});
  EXPECT_NEAR(topLeft.x, -1, 1e-6);
  EXPECT_NEAR(topLeft.y, 1, 1e-6);
  EXPECT_NEAR(bottomRight.x, 1, 1e-6);
  EXPECT_NEAR(bottomRight.y, -1, 1e-6);
  EXPECT_EQ(Device().CurrentMatrix(), mtWorld);
  EXPECT_EQ(CountCalls("Reset 800x600"), 1);
  EXPECT_EQ(Null().Transforms[mtProjection], Device().Matrix(mtProjection));
}

// Null().Level stands for the platform's readiness check. With DeviceLost, BeginFrame fails
// without resetting. With DeviceNotReset, it resets, fires ntBeforeReset once and resends state.
TEST_F(DeviceFrame, LostDeviceSkipsFramesAndResetsWithEveryState) {
  Device().Initialize(800, 600, false, false);
  int resets = 0;
  struct Listener : TGObject {
    int* count;
    void OnReset(TGObject*) { ++*count; }
  } listener;
  listener.count = &resets;
  TGObject::Connect(&TGObject::Handle<&Listener::OnReset>, &listener, &ntBeforeReset, &Device());

  Null().Level = TGPlatformResult::DeviceLost;
  EXPECT_FALSE(Device().BeginFrame());
  EXPECT_TRUE(Device().Lost());
  EXPECT_EQ(resets, 0);
  // Clearing here means the transform count below sees only what the reset frame sent.
  Null().Calls.clear();
  Null().Level = TGPlatformResult::DeviceNotReset;
  // Ready to reset: the reset runs and the frame draws, with every state sent again.
  EXPECT_TRUE(Device().BeginFrame());
  EXPECT_FALSE(Device().Lost());
  EXPECT_EQ(resets, 1);
  // Three transforms, the same count that ResendState sends in device_state_test.
  EXPECT_EQ(CountCalls("SetTransform "), 3);
  Device().EndFrame();
  Null().PresentResult = TGPlatformResult::DeviceLost;
  Device().Present();
  EXPECT_TRUE(Device().Lost());
  // Any Present failure other than a lost device surfaces as an EGException carrying the platform
  // error's name.
  Null().PresentResult = TGPlatformResult::DriverInternalError;
  try {
    Device().Present();
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "D3DERR_DRIVERINTERNALERROR");
  }
}

// The second push is never popped. The next BeginFrame must still start with an empty stack and a
// push count of zero.
TEST_F(DeviceFrame, AFailedFrameDoesNotPoisonTheNext) {
  Device().Initialize(800, 600, false, false);
  ASSERT_TRUE(Device().BeginFrame());
  Device().PushState(smBlending);
  Device().PushState(smBlending);  // the frame ends early, unbalanced
  Device().EndFrame();
  ASSERT_TRUE(Device().BeginFrame());
  EXPECT_EQ(Device().StackDepth(), 0);
  EXPECT_EQ(Device().PushCount(), 0);
  Device().EndFrame();
}

// A fake clock advances 20 ms per frame, so the rate is 1000 / 20 = 50. The counters give 2
// polygons and 1 draw call rather than 60 and 30, so they cover the last frame only: one FillRect
// is two triangles in one call.
TEST_F(DeviceFrame, FramesPerSecondAndCounters) {
  int64_t now = 1000;
  Device().Milliseconds = [&] { return now; };
  Device().Initialize(800, 600, false, false);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(Device().BeginFrame());
    Device().FillRect(0xFFFF0000, 0, 0, 10, 10);
    Device().EndFrame();
    now += 20;
  }
  EXPECT_EQ(Device().PolygonsDrawn(), 2);
  EXPECT_EQ(Device().DrawCalls(), 1);
  EXPECT_NEAR(Device().FramesPerSecond(), 50, 1);
}

// The edges come out as top, bottom, left, then right, each as (x1, y1, x2, y2). DrawRect saves
// and restores the state it touches, so stage 0 is back at mode 1 and the stack is empty
// afterwards.
TEST_F(DeviceFrame, RectanglesAreFourLinesInTheDrawingColour) {
  Device().Initialize(800, 600, false, false);
  Device().SetColor(0x80FFFFFF);
  Null().Calls.clear();
  Device().DrawRect(0xFF00FF00, 10, 20, 30, 40);
  using L = std::array<float, 4>;
  EXPECT_EQ(
      Null().Lines,
      (std::vector<L>{{10, 20, 30, 20}, {10, 40, 30, 40}, {10, 20, 10, 40}, {30, 20, 30, 40}}));
  // The line colour is the texture factor: drawing colour times the line's colour. It is
  // not among the saved groups, so it is sent once and stays.
  EXPECT_EQ(CountCalls("SetRenderState TextureFactor 2147548928"), 1);  // 0x8000FF00
  EXPECT_EQ(Device().TextureFactor(), 0x8000FF00u);
  EXPECT_EQ(Device().StageMode(0), 1);  // restored
  EXPECT_EQ(Device().StackDepth(), 0);
}

// Shared vertex buffers are looked up by format. A larger count grows the same buffer (100 to
// 600). Asking for that format with another stride (32 instead of 24) throws. An index request for
// 300 gets capacity 512, and a later smaller request returns the same buffer.
TEST_F(DeviceFrame, SharedBuffersGrowInPlace) {
  Device().Initialize(800, 600, false, false);
  TGVertexBuffer* vb = Device().SharedVertexBuffer(vfPositionColorTex, 100, 24);
  EXPECT_EQ(Device().SharedVertexBuffer(vfPositionColorTex, 600, 24), vb);
  EXPECT_EQ(vb->Capacity(), 600);
  EXPECT_THROW(Device().SharedVertexBuffer(vfPositionColorTex, 10, 32), EGException);
  TGIndexBuffer* ib = Device().SharedIndexBuffer(300);
  EXPECT_EQ(ib->Capacity(), 512);
  EXPECT_EQ(Device().SharedIndexBuffer(100), ib);
}

// The device makes one 256x256 render-target texture and returns it on every call. Render targets
// refuse LockAll.
TEST_F(DeviceFrame, ScratchTextureIsOneRenderTargetOfTheDevice) {
  Device().Initialize(800, 600, false, false);
  TGSimpleTexture* scratch = Device().ScratchTexture();
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(Device().ScratchTexture(), scratch);
  EXPECT_EQ(scratch->Width(), 256);
  EXPECT_EQ(scratch->Height(), 256);
  EXPECT_TRUE(scratch->RenderTarget());
  int32_t pitch = 0;
  EXPECT_EQ(ErrorMessage([&] { scratch->LockAll(pitch); }), "Can't lock render target");
  // A reset takes its device memory, which it makes again on its next use.
  ASSERT_NE(scratch->GetHandle(), nullptr);
  Null().Level = TGPlatformResult::DeviceNotReset;
  ASSERT_TRUE(Device().BeginFrame());
  // After a reset the texture is no longer realized, yet it keeps a handle.
  EXPECT_FALSE(scratch->Realized());
  EXPECT_NE(scratch->GetHandle(), nullptr);
  Device().EndFrame();
}

// A second Lock throws, SetCapacity throws while locked, and Unlock throws when nothing is locked.
// Vertex buffers accept only write locks. Index buffers accept read locks only when constructed
// with the third argument true.
TEST_F(DeviceFrame, BufferLockingRules) {
  TGVertexBuffer vb(nullptr, 4, vfPosition);
  vb.Lock(0, lmWrite);
  try {
    vb.Lock(0, lmWrite);
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Vertex buffer is already locked");
  }
  EXPECT_THROW(vb.SetCapacity(8), EGException);
  vb.Unlock();
  EXPECT_THROW(vb.Unlock(), EGException);
  for (int mode : {lmRead, lmReadWrite}) {
    try {
      vb.Lock(0, mode);
      FAIL();
    } catch (const EGException& e) {
      EXPECT_EQ(e.Message(), "Vertex buffer invalid access mode");
    }
  }
  TGIndexBuffer ib(nullptr, 16, true);
  ib.Lock(0, lmRead);
  try {
    ib.Lock(0, lmRead);
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Index buffer is already locked");
  }
  ib.Unlock();
  TGIndexBuffer writeOnly(nullptr, 16);
  EXPECT_THROW(writeOnly.Lock(0, lmRead), EGException);
}

// An oversized count is rejected before locking, so the buffer stays unlocked. Counts of 0 and
// exactly the capacity both succeed.
TEST_F(DeviceFrame, LockingMoreThanTheCapacityFails) {
  // A caller that locks n items writes n items: handing out fewer would be an overrun.
  TGVertexBuffer vb(nullptr, 4, vfPosition);
  TGIndexBuffer ib(nullptr, 16);
  EXPECT_EQ(ErrorMessage([&] { vb.Lock(5, lmWrite); }),
            "Vertex buffer holds 4 vertices; cannot lock 5");
  EXPECT_EQ(ErrorMessage([&] { ib.Lock(17, lmWrite); }),
            "Index buffer holds 16 indices; cannot lock 17");
  EXPECT_FALSE(vb.Locked());
  EXPECT_FALSE(ib.Locked());
  for (int count : {0, 4}) {
    EXPECT_NE(vb.Lock(count, lmWrite), nullptr);
    vb.Unlock();
  }
}

// This is a plain TEST without the fixture, so no device exists. Lock fails with the message and
// leaves the buffer unlocked.
TEST(Buffers, UsingOneBeforeTheDeviceExistsIsAClearError) {
  const std::string message =
      "A vertex or index buffer was used before the graphics device was made";
  TGVertexBuffer vb(nullptr, 4, vfPosition);
  EXPECT_EQ(ErrorMessage([&] { vb.Lock(0, lmWrite); }), message);
  EXPECT_FALSE(vb.Locked());
  TGIndexBuffer ib(nullptr, 4);
  EXPECT_EQ(ErrorMessage([&] { ib.Lock(0, lmWrite); }), message);
  EXPECT_FALSE(ib.Locked());
}

TEST_F(DeviceFrame, ScreenshotNamesTakeTheFirstFreeNumber) {
  TempDir dir;
  // %.4d zero-pads to four digits, so files 0000 to 0002 exist and 0003 is the first free number.
  for (int i = 0; i < 3; ++i) SaveStringToFile(dir / Format("screenshot%.4d.jpg", i), "x");
  EXPECT_EQ(TGGraphicsDevice::NextScreenshotName(dir.Path()), dir / "screenshot0003.jpg");
}

// ClearTo fills the back buffer, and Screenshot writes it under the next free name and logs only
// the base name. The second call therefore takes 0001.
TEST_F(DeviceFrame, ScreenshotSavesTheBackBufferAsJpeg) {
  TempDir dir;
  Device().Initialize(64, 32, false, false);
  Device().ClearTo(0xFF2040C0);
  std::vector<std::string> lines;
  // SetLogSink returns the previous sink, which is put back straight away so that only the
  // screenshot's line is captured.
  TGLogSink old = SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  std::string name = Device().Screenshot(dir.Path());
  SetLogSink(old);
  EXPECT_EQ(name, dir / "screenshot0000.jpg");
  EXPECT_EQ(lines, std::vector<std::string>{"Saved screenshot screenshot0000.jpg"});
  TGBitmap back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Width(), 64);
  uint32_t p = back.GetPixel(10, 10);  // quality 100 keeps the colour within a step or two
  // Red sits in bits 16 to 23 and blue in bits 0 to 7 of the pixel.
  EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 0x20, 2);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xC0, 2);
  EXPECT_EQ(Device().Screenshot(dir.Path()), dir / "screenshot0001.jpg");
}
