// A widget that shows one text, laid out in its rectangle.
#pragma once

#include <string_view>

#include "engine/ui/widget.h"

class TGText;

class TGLabel : public TGWidget {
 public:
  explicit TGLabel(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGLabel(owner); }
  void AssignTo(TGObject* target) const override;
  // The widget's attributes, then the text: the first "Text" child element, or without one
  // the widget element itself (its content and its "FontURL", "Align", ... attributes).
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  // Always with a "Text" element.
  TGXMLNode* SaveToXML() const override;
  bool UsesResource(const TGObject* obj) const override;

  // The text in white (the widget's colour tints it).
  void Paint() override;
  // The text is laid out in the new size.
  void SetWidth(float value) override;
  void SetHeight(float value) override;
  // The rectangle, edges included.
  bool ContainsPoint(TGVec2 point) override;
  // The text's extent when laid out 800 pixels wide; 100 x 100 without a font or text.
  void GetNaturalSize(float& width, float& height) override;

  // UTF-8.
  void SetText(std::string_view text);
  TGText* Text() const { return text_; }

 private:
  TGText* text_;
};
