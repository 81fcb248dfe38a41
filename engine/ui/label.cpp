/*
 * Wraps a TGText that the widget creates as its owner, and keeps the text's layout size equal to
 * the widget's through the constructor, AssignTo and the width and height setters. Painting,
 * measuring, saving and loading are passed on to that text.
 */
#include "engine/ui/label.h"

#include <memory>

#include "engine/gfx/text.h"
#include "engine/resource/resource_library.h"

TGLabel::TGLabel(TGObject* owner) : TGWidget(owner), text_(new TGText(this)) {
  text_->SetSize({Width(), Height(), 0});
}

void TGLabel::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGLabel>(target);
  TGWidget::AssignTo(t);
  if (t == this) return;
  // The text is copied, then sized to the target's rectangle rather than to this one's.
  t->text_->Assign(text_);
  t->text_->SetSize({t->Width(), t->Height(), 0});
}

void TGLabel::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  TGWidget::LoadFromXML(library, node);
  const TGXMLCollection& texts = node.Children("Text");
  // The text gets the library only when it has a file system, and null otherwise.
  TGResourceLibrary* mounted = library && library->FileSystem() ? library : nullptr;
  text_->LoadFromXML(mounted, texts.Count() > 0 ? *texts.Node(0) : node);
}

TGXMLNode* TGLabel::SaveToXML() const {
  TGXMLNode* node = TGWidget::SaveToXML();
  node->AddChild(text_->SaveToXML());
  return node;
}

bool TGLabel::UsesResource(const TGObject* obj) const {
  // The font of the text counts as a used resource, and a null object never matches it.
  return TGWidget::UsesResource(obj) || (obj && obj == text_->Font());
}

void TGLabel::Paint() {
  text_->Draw(0, 0, 0, 0, 0, 1, 1);
}

void TGLabel::SetWidth(float value) {
  TGWidget::SetWidth(value);
  text_->SetWidth(value);
}

void TGLabel::SetHeight(float value) {
  TGWidget::SetHeight(value);
  text_->SetHeight(value);
}

bool TGLabel::ContainsPoint(TGVec2 point) {
  return point.x >= 0 && point.x <= Width() && point.y >= 0 && point.y <= Height();
}

void TGLabel::GetNaturalSize(float& width, float& height) {
  // The text is measured with a layout width of 800.
  text_->Measure(800, width, height);
}

void TGLabel::SetText(std::string_view text) {
  text_->SetText(text);
}
