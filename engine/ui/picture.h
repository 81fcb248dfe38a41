// A widget that shows one graphic scaled into its rectangle.
#pragma once

#include "engine/ui/widget.h"

class TGPicture : public TGWidget {
 public:
  explicit TGPicture(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGPicture(owner); }
  void AssignTo(TGObject* target) const override;
  // The widget's attributes, then "GfxURL".
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;

  // Lays the graphic out when needed and renders it.
  void Paint() override;
  void Update(float deltaTime) override;
  // The graphic's own hit test at the point.
  bool ContainsPoint(TGVec2 point) override;
  // The graphic's size, or 100 x 100 without one.
  void GetNaturalSize(float& width, float& height) override;

  TGGraphic* Graphic() const { return graphic_; }
  void SetGraphic(TGGraphic* graphic);
  // Draws the graphic (owned).
  TGSymbol* Symbol() const { return symbol_; }
  bool LayoutValid = false;
  // Scale uniformly and centre instead of stretching.
  bool FitProportional = false;
  // Hit by the graphic's pixels (and its children's shapes) instead of the rectangle.
  bool PixelHitTest = false;

 protected:
  bool HitSelf(TGVec2 point) override;
  // Places the graphic in the rectangle when the graphic or the size changed.
  void EnsureLayout();

 private:
  TGRef<TGGraphic> graphic_;
  TGSymbol* symbol_;
  // The size the layout was made for.
  float laidOutWidth_ = -1, laidOutHeight_ = -1;
};
