/*
 * Shows the graphic keyed in GfxURL at Time through a symbol that this channel owns. Each update
 * either advances the symbol's current instance by the time since the last update, or, when a
 * different picture or key applies or the clock went back, installs the picture afresh and
 * advances it from its key time. After that, sprite clipping and the movie's colour, filter,
 * blending, greyscale and placement at t are applied. Render draws the symbol unless content is
 * suppressed, then the debug display. GetSize works from the keys alone.
 */
#include "engine/anim/live_picture.h"

TGLivePicture::TGLivePicture(TGObject* owner)
    : TGMovie(owner),
      GfxURL(AddSequence<TGResourceSeq>("GfxURL")),
      SpriteClipping(AddSequence<TGBoolSeq>("SpriteClipping", false)),
      SpriteLeft(AddSequence<TGRealEnv>("SpriteLeft", 0.0f)),
      SpriteTop(AddSequence<TGRealEnv>("SpriteTop", 0.0f)),
      SpriteRight(AddSequence<TGRealEnv>("SpriteRight", 0.0f)),
      SpriteBottom(AddSequence<TGRealEnv>("SpriteBottom", 0.0f)),
      Grayscale(AddSequence<TGBoolSeq>("Grayscale", false)),
      symbol_(new TGSymbol(this)) {}

void TGLivePicture::Update() {
  const int32_t t = Time;
  auto* picture = dynamic_cast<TGGraphic*>(GfxURL->GetResource(t));
  int key = GfxURL->FindTerm(t);
  int32_t keyTime = key >= 0 ? GfxURL->GetTerm(key).T : 0;
  // Going back in time starts the picture afresh.
  if (t < lastUpdate_) symbol_->SetGraphic(nullptr);
  if (symbol_->Graphic() == picture && keyTime == keyTime_) {
    // Same picture and same key: lastUpdate_ 1000 and t 1040 advance the instance by 0.04 s.
    symbol_->Update(static_cast<float>((static_cast<int64_t>(t) - lastUpdate_) / 1000.0));
  } else {
    keyTime_ = keyTime;
    symbol_->SetGraphic(nullptr);  // a key of its own gets a clone of its own
    symbol_->SetGraphic(picture);
    // A new key at 2000 reached at t = 2500 starts the instance 0.5 s in.
    symbol_->Update(static_cast<float>((static_cast<int64_t>(t) - keyTime) / 1000.0));
  }
  auto* sprite = dynamic_cast<TGSprite*>(symbol_->Instance());
  if (sprite && SpriteClipping->GetBool(t)) {
    sprite->SetRect(SpriteLeft->GetReal(t), SpriteTop->GetReal(t), SpriteRight->GetReal(t),
                    SpriteBottom->GetReal(t));
    // After the rectangle changes, the symbol takes the sprite's resulting size.
    symbol_->SetSize(sprite->Size());
  }
  symbol_->Color = ContentColor(t);
  symbol_->Filter = TextureFilter->GetFilter(t);
  symbol_->Blending = Blending->GetBlending(t);
  symbol_->Greyscale = Grayscale->GetBool(t);
  symbol_->SetPlacement(X->GetReal(t), Y->GetReal(t), PivotX->GetReal(t), PivotY->GetReal(t),
                        Angle->GetReal(t), ScaleX->GetReal(t), ScaleY->GetReal(t));
  // Kept for the next update's elapsed time and rewind check.
  lastUpdate_ = t;
}

void TGLivePicture::Render() {
  if (!ContentSuppressed()) symbol_->Render();
  RenderDebug();
}

TGVec3 TGLivePicture::GetSize(int32_t t) const {
  auto* picture = dynamic_cast<TGGraphic*>(GfxURL->GetResource(t));
  if (!picture) return {};
  // Clipping 10, 20, 74, 52 gives a size of 64 × 32, even when the graphic is larger.
  if (dynamic_cast<TGSprite*>(picture) && SpriteClipping->GetBool(t))
    return {SpriteRight->GetReal(t) - SpriteLeft->GetReal(t),
            SpriteBottom->GetReal(t) - SpriteTop->GetReal(t), 0};
  return picture->Size();
}
