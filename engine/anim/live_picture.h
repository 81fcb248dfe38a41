// A movie that shows a picture (a sprite, or any graphic such as another animation) through
// its own symbol. An animated picture starts at the time of the key that set it.
#pragma once

#include "engine/anim/channel.h"
#include "engine/gfx/sprite.h"

class TGLivePicture : public TGMovie {
 public:
  explicit TGLivePicture(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGLivePicture(owner); }
  std::string_view ClassId() const override { return "LivePicture"; }

  // Shows the picture keyed at Time, advanced by the time since its key (or since the last
  // update), and places it.
  void Update() override;
  void Render() override;
  // None: zero; a clipped sprite: its clipping rectangle; else the picture's size.
  TGVec3 GetSize(int32_t t) const override;
  bool HitTest(TGVec3 point) override { return symbol_->HitTest(point); }

  TGSymbol& Symbol() const { return *symbol_; }

  TGResourceSeq* GfxURL;
  TGBoolSeq* SpriteClipping;
  TGRealEnv* SpriteLeft;
  TGRealEnv* SpriteTop;
  TGRealEnv* SpriteRight;
  TGRealEnv* SpriteBottom;
  TGBoolSeq* Grayscale;

 private:
  TGSymbol* symbol_;
  // The start of the "GfxURL" key the symbol's picture comes from.
  int32_t keyTime_ = 0;
  int32_t lastUpdate_ = 0;
};
