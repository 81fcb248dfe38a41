/*
 * Shows one graphic through an owned symbol, placing it in the widget's rectangle with a
 * transform. The transform is rebuilt when the graphic changes or when the size differs from the
 * one last laid out. Paint, Update and ContainsPoint each check the layout first, so the transform
 * fits the current size whichever of them runs first.
 */
#include "engine/ui/picture.h"

#include "engine/gfx/matrix.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/layout_xml.h"

TGPicture::TGPicture(TGObject* owner) : TGWidget(owner), symbol_(new TGSymbol(this)) {}

void TGPicture::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGPicture>(target);
  TGWidget::AssignTo(t);
  if (t != this) t->SetGraphic(graphic_);
}

void TGPicture::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  TGWidget::LoadFromXML(library, node);
  SetGraphic(LayoutResource<TGGraphic>(library, node, "GfxURL"));
}

TGXMLNode* TGPicture::SaveToXML() const {
  TGXMLNode* node = TGWidget::SaveToXML();
  node->SetText("GfxURL", LayoutURL(graphic_));
  return node;
}

void TGPicture::SetGraphic(TGGraphic* graphic) {
  // This returns early only when both the reference and the symbol already hold this graphic.
  // Otherwise the layout is marked stale.
  if (graphic == graphic_ && graphic == symbol_->Graphic()) return;
  SetReference(graphic_, graphic);
  symbol_->SetGraphic(graphic);
  LayoutValid = false;
}

void TGPicture::EnsureLayout() {
  if (LayoutValid && laidOutWidth_ == Width() && laidOutHeight_ == Height()) return;
  LayoutValid = true;
  laidOutWidth_ = Width();
  laidOutHeight_ = Height();
  float gw = symbol_->Size().x, gh = symbol_->Size().y;
  // Without an instance, or with a zero size, only the origin shift is applied and nothing is
  // scaled.
  if (!symbol_->Instance() || gw <= 0 || gh <= 0) {
    symbol_->SetTransform(MatrixTranslation(-symbol_->Origin.x, -symbol_->Origin.y, 0));
    return;
  }
  float sx = Width() / gw, sy = Height() / gh, ox = 0, oy = 0;
  // A stretch scales each axis on its own. Proportional fitting keeps scale 1 when the graphic
  // fits, and otherwise shrinks by the axis with more overflow in pixels. Example: a 200 x 100
  // graphic in a 100 x 100 box gives s = 0.5, ox = 0 and oy = 25.
  if (FitProportional) {
    float overX = std::max(gw - Width(), 0.0f), overY = std::max(gh - Height(), 0.0f);
    float s = overX == 0 && overY == 0 ? 1.0f : overX > overY ? Width() / gw : Height() / gh;
    sx = sy = s;
    ox = (Width() - gw * s) / 2;
    oy = (Height() - gh * s) / 2;
  }
  symbol_->SetTransform(MatrixTranslation(-symbol_->Origin.x, -symbol_->Origin.y, 0) *
                        MatrixScaling(sx, sy, 1) * MatrixTranslation(ox, oy, 0));
}

void TGPicture::Paint() {
  if (!LayoutValid || laidOutWidth_ != Width() || laidOutHeight_ != Height()) {
    EnsureLayout();
    // A zero-time Update follows the new layout before the render, without advancing the graphic.
    symbol_->Update(0);
  }
  symbol_->Render();
}

void TGPicture::Update(float deltaTime) {
  EnsureLayout();
  symbol_->Update(deltaTime);
}

bool TGPicture::ContainsPoint(TGVec2 point) {
  EnsureLayout();
  return symbol_->HitTestPoint(point);
}

bool TGPicture::HitSelf(TGVec2 point) {
  // PointTest asks ContainsPoint, that is the symbol's hit test, and then the children.
  return PixelHitTest ? PointTest(point) : TGWidget::HitSelf(point);
}

void TGPicture::GetNaturalSize(float& width, float& height) {
  if (symbol_->Instance()) {
    width = symbol_->Size().x;
    height = symbol_->Size().y;
  } else {
    TGWidget::GetNaturalSize(width, height);
  }
}
