/*
 * Shows an animation held at a time chosen from Position between Min and Max. ShownTime maps the
 * value to milliseconds of the animation's duration. Paint sets that time on the symbol's
 * instance, stretches the animation over the rectangle and renders it. Nothing here advances the
 * animation's time.
 */
#include "engine/ui/progress_bar.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/animation.h"
#include "engine/gfx/matrix.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/layout_xml.h"

TGProgressBar::TGProgressBar(TGObject* owner) : TGWidget(owner), symbol_(new TGSymbol(this)) {}

void TGProgressBar::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGProgressBar>(target);
  TGWidget::AssignTo(t);
  if (t == this) return;
  t->SetGraphic(graphic_);
  t->Position = Position;
  t->Min = Min;
  t->Max = Max;
}

void TGProgressBar::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  TGWidget::LoadFromXML(library, node);
  // A resource of any other class reads as none. Min, Max and Position fall back to 0, 100 and 0
  // when missing.
  SetGraphic(LayoutResource<TGAnimation>(library, node, "AnimationURL"));
  Min = LayoutNumber(node, "Min", -kMaxLayoutCoordinate, kMaxLayoutCoordinate, 0);
  Max = LayoutNumber(node, "Max", -kMaxLayoutCoordinate, kMaxLayoutCoordinate, 100);
  Position = LayoutNumber(node, "Position", -kMaxLayoutCoordinate, kMaxLayoutCoordinate, 0);
}

TGXMLNode* TGProgressBar::SaveToXML() const {
  TGXMLNode* node = TGWidget::SaveToXML();
  node->SetText("AnimationURL", LayoutURL(graphic_));
  node->SetFloat("Min", Min);
  node->SetFloat("Max", Max);
  node->SetFloat("Position", Position);
  return node;
}

void TGProgressBar::SetGraphic(TGAnimation* animation) {
  SetReference(graphic_, animation);
  symbol_->SetGraphic(animation);
}

int32_t TGProgressBar::ShownTime() const {
  auto* animation = dynamic_cast<TGAnimation*>(symbol_->Instance());
  if (!animation) return 0;
  float range = Max - Min;
  // Example: Min 0, Max 100, Position 25 and a 2000 ms animation give 500. A range of 0.001 or
  // less shows time 0, and a non-finite result gives 0. A Position outside the bounds is clamped
  // to the start or the end.
  float t = range > 0.001f ? (Position - Min) / range : 0;
  int32_t length = animation->Duration();
  double time = std::nearbyint(double(length) * double(t));
  if (!std::isfinite(time)) return 0;
  return static_cast<int32_t>(std::clamp(time, 0.0, double(length)));
}

void TGProgressBar::Paint() {
  if (!graphic_) return;
  auto* animation = dynamic_cast<TGAnimation*>(symbol_->Instance());
  if (animation) animation->SetTime(ShownTime());
  float gw = symbol_->Size().x, gh = symbol_->Size().y;
  symbol_->SetTransform(MatrixTranslation(-symbol_->Origin.x, -symbol_->Origin.y, 0) *
                        MatrixScaling(gw > 0 ? Width() / gw : 1, gh > 0 ? Height() / gh : 1, 1));
  symbol_->Render();
}

void TGProgressBar::GetNaturalSize(float& width, float& height) {
  if (graphic_) {
    width = graphic_->Size().x;
    height = graphic_->Size().y;
  } else {
    TGWidget::GetNaturalSize(width, height);
  }
}
