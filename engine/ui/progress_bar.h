// A widget that shows the time of an animation chosen by a value between bounds: Min shows
// its start, Max its end. The animation does not run by itself.
#pragma once

#include "engine/ui/widget.h"

class TGAnimation;

class TGProgressBar : public TGWidget {
 public:
  explicit TGProgressBar(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGProgressBar(owner); }
  void AssignTo(TGObject* target) const override;
  // The widget's attributes, "AnimationURL" (empty for anything but an animation), "Min",
  // "Max" and "Position".
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;

  // Sets the animation to the position's time and draws it stretched over the rectangle.
  void Paint() override;
  // The animation's size, or 100 x 100 without one.
  void GetNaturalSize(float& width, float& height) override;

  TGAnimation* Graphic() const { return graphic_; }
  void SetGraphic(TGAnimation* animation);
  TGSymbol* Symbol() const { return symbol_; }
  // The time shown: Position's place between Min and Max of the animation's duration, in
  // whole milliseconds; 0 when Max is not above Min.
  int32_t ShownTime() const;

  float Position = 0;
  float Min = 0;
  float Max = 100;

 private:
  TGRef<TGAnimation> graphic_;
  TGSymbol* symbol_;
};
