/*
 * Tests the device's state cache. It checks the defaults, that a state reaches the platform only
 * when it changes unless Force is set, the 50-deep save stack and its masks, the world matrix, and
 * ResendState. Every platform call is read back from Null().Calls.
 */
#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/gfx/texture.h"
#include "null_device_fixture.h"

using DeviceState = NullDeviceTest;

// GraphicsDevice() returns the one device that exists, and constructing a second device throws.
TEST_F(DeviceState, DefaultsAndOneDeviceOnly) {
  EXPECT_EQ(Device().Blending(), blAlpha);
  EXPECT_EQ(Device().TextureFilter(0), tfLinear);
  EXPECT_EQ(Device().TextureFilter(1), tfKeep);
  EXPECT_EQ(Device().StageMode(0), 1);
  EXPECT_TRUE(Device().AlphaTest());
  EXPECT_EQ(Device().AlphaFunction(), cmpGreater);
  EXPECT_TRUE(Device().LightEnabled(0));
  EXPECT_FALSE(Device().LightEnabled(1));
  EXPECT_EQ(Device().Color(), 0xFFFFFFFFu);
  EXPECT_EQ(Device().CurrentMatrix(), mtWorld);
  EXPECT_EQ(GraphicsDevice(), &Device());
  EXPECT_THROW(TGGraphicsDevice(std::make_unique<TGNullPlatformDevice>()), EGException);
}

// blAdditive sends three render states. Moving to blOpaque sends only the one that differs from
// the cache. With Force on, each call sends again, two calls of one state each. Blending values 0
// and 6 are out of range and throw.
TEST_F(DeviceState, OnlyChangesReachThePlatformUnlessForced) {
  Device().SetBlending(blAdditive);
  Device().SetBlending(blAdditive);
  EXPECT_EQ(Null().Calls,
            (std::vector<std::string>{"SetRenderState AlphaBlendEnable 1",
                                      "SetRenderState SrcBlend 3", "SetRenderState DestBlend 1"}));
  Null().Calls.clear();
  Device().SetBlending(blOpaque);  // only the enable flag
  EXPECT_EQ(Null().Calls, std::vector<std::string>{"SetRenderState AlphaBlendEnable 0"});
  Null().Calls.clear();
  Device().Force = true;
  Device().SetBlending(blOpaque);
  Device().SetBlending(blOpaque);
  Device().Force = false;
  EXPECT_EQ(Null().Calls.size(), 2u);
  for (TGBlending bad : {0, 6}) EXPECT_THROW(Device().SetBlending(bad), EGException);
}

// tfKeep (0) is stored in the cache but not sent. Because the cache then holds 0, setting linear
// again counts as a change and is sent.
TEST_F(DeviceState, FilterZeroIsRecordedButNotSent) {
  Device().SetTextureFilter(0, tfKeep);
  EXPECT_TRUE(Null().Calls.empty());
  Device().SetTextureFilter(0, tfLinear);  // was linear before the 0: sent all the same
  EXPECT_EQ(Null().Calls, std::vector<std::string>{"SetTextureFilter 0 1"});
}

// The 51st push fails with "Stack overflow", and popping an empty stack fails with "Stack empty".
TEST_F(DeviceState, StackHoldsFiftyAndPopsOnlyWhatChanged) {
  for (int i = 0; i < 50; ++i) Device().PushState(smBlending);
  try {
    Device().PushState(smBlending);
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Stack overflow");
  }
  for (int i = 0; i < 50; ++i) Device().PopState();
  try {
    Device().PopState();
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Stack empty");
  }

  Device().PushState(smMaterial | smRenderStates | smStage0);
  Device().SetColor(0x80FFFFFF);
  Device().SetAlphaReference(7);
  Null().Calls.clear();
  // PopState sends only what changed since the push: the colour goes out as the material and the
  // alpha reference goes back to 1. Mask still reports the groups of that push.
  Device().PopState();
  // The colour and the reference go back; untouched states are not sent again.
  EXPECT_EQ(Null().Calls,
            (std::vector<std::string>{"SetMaterial FFFFFFFF", "SetRenderState AlphaRef 1"}));
  EXPECT_EQ(Device().Color(), 0xFFFFFFFFu);
  EXPECT_EQ(Device().Mask(), smMaterial | smRenderStates | smStage0);
}

// One pop restores the render states and every stage: stage 3's texture and mode, and stage 5's
// filter back to 0.
TEST_F(DeviceState, PopRestoresRenderStatesAndEveryStage) {
  TGSimpleTexture texture(nullptr, 8, 8);
  Device().PushState(smRenderStates | smStages);
  Device().SetCullMode(cullCW);
  Device().SetDepthWrite(false);
  Device().SetTexture(3, &texture);
  Device().SetStageMode(3, 4);
  Device().SetTextureFilter(5, tfPoint);
  Null().Calls.clear();
  Device().PopState();
  EXPECT_EQ(Device().CullMode(), cullNone);
  EXPECT_TRUE(Device().DepthWrite());
  EXPECT_EQ(Device().Texture(3), nullptr);
  EXPECT_EQ(Device().StageMode(3), 0);
  EXPECT_EQ(Device().TextureFilter(5), tfKeep);
  std::vector<std::string> want = {"SetTexture 3 none", "SetStageMode 3 0",
                                   "SetRenderState CullMode 1", "SetRenderState ZWriteEnable 1"};
  for (const std::string& call : want) EXPECT_EQ(CountCalls(call), 1) << call;
  // A filter of 0 is recorded, never sent.
  EXPECT_EQ(CountCalls("SetTextureFilter"), 0);
}

// Translate then MultiplyWorld places the scale first. (1,1) scales to (2,2), then moves by
// (10,20) to give (12,22). The platform's world follows each change and the pop.
TEST_F(DeviceState, WorldMatrixOperationsAndSavedWorld) {
  Device().PushState(smWorld);
  Device().Translate({10, 20, 0});
  Device().MultiplyWorld(MatrixScaling(2, 2, 1));  // applies before the translation
  TGVec3 p = TransformPoint(Device().GetWorld(), {1, 1, 0});
  EXPECT_EQ(p, (TGVec3{12, 22, 0}));
  EXPECT_EQ(Null().Transforms[mtWorld], Device().GetWorld());
  Device().PopState();
  EXPECT_EQ(Device().GetWorld(), TGMatrix::Identity());
  EXPECT_EQ(Null().Transforms[mtWorld], TGMatrix::Identity());
  Null().Calls.clear();
  Device().ResetWorld();  // already identity
  EXPECT_TRUE(Null().Calls.empty());
}

// Each stage's texture and each light are sent, along with three transforms and the texture factor
// once. Only stage 0 has a nonzero filter to send. Force is cleared afterwards, so an unchanged
// blending is filtered again.
TEST_F(DeviceState, ResendForcesEveryGroupOut) {
  Device().ResendState();
  EXPECT_EQ(CountCalls("SetTexture "), kStageCount);
  EXPECT_EQ(CountCalls("SetTextureFilter "), 1);  // stages at 0 send nothing
  EXPECT_EQ(CountCalls("SetLight "), kLightCount);
  EXPECT_EQ(CountCalls("SetTransform "), 3);
  EXPECT_EQ(CountCalls("SetRenderState TextureFactor"), 1);
  size_t after = Null().Calls.size();
  Device().SetBlending(blAlpha);  // force is off again
  EXPECT_EQ(Null().Calls.size(), after);
}
