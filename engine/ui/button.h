// Buttons with a graphic for each of four states (up, over, down, disabled), and check
// boxes with two such sets.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/gfx/font.h"
#include "engine/gfx/text.h"
#include "engine/ui/widget.h"

enum TGButtonState : uint8_t { bsUp = 0, bsOver = 1, bsDown = 2, bsDisabled = 3 };

// What buttons and check boxes share: the state their graphics follow (hover, press,
// disabled) and a symbol drawing the graphic of the state, stretched over the rectangle.
class TGStateWidget : public TGWidget {
 public:
  explicit TGStateWidget(TGObject* owner = nullptr);

  void Paint() override;
  // Shows the graphic of the current state.
  void Update(float deltaTime) override;
  // Always, whatever the chain: up when enabled, disabled (and not hovered) otherwise.
  void SetEnabled(bool value) override;
  void MouseEnter() override;
  void MouseLeave() override;
  // Down while pressed (buttons: the left button only), then over or up again.
  void MouseDown(int32_t button) override;
  void MouseUp(int32_t button) override;

  TGButtonState ButtonState = bsUp;
  bool MouseOver = false;
  // Draws the state's graphic (owned).
  TGSymbol* Symbol() const { return symbol_; }

 protected:
  // The graphic the current state shows.
  virtual TGGraphic* CurrentGraphic() const = 0;
  // Whether the right and middle buttons press it too.
  bool AnyButtonPresses = false;

 private:
  TGSymbol* symbol_;
};

class TGButton : public TGStateWidget {
 public:
  // The caption is centred both ways.
  explicit TGButton(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGButton(owner); }
  void AssignTo(TGObject* target) const override;
  // The widget's attributes; the caption from the first "Text" element, or else centred
  // from the "Caption" attribute; "UpGfxURL", "OverGfxURL", "DownGfxURL", "DisabledGfxURL",
  // the same four "...FontURL" and "HitMaskGfxURL".
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  // "Caption", a "Text" element only when the caption is not centred or is moved, the
  // graphics and fonts in the order Up, Down, Over, Disabled, and the hit mask.
  TGXMLNode* SaveToXML() const override;

  // The state's graphic, then the caption in white.
  void Paint() override;
  // The state's graphic and font; the caption laid out over the whole button.
  void Update(float deltaTime) override;
  // The rectangle, edges included.
  bool ContainsPoint(TGVec2 point) override;
  // The up graphic's size, or 100 x 100 without one.
  void GetNaturalSize(float& width, float& height) override;

  TGGraphic* StateGraphic(TGButtonState state) const { return stateGraphics_[state]; }
  void SetStateGraphic(TGButtonState state, TGGraphic* graphic);
  // The font of the caption in a state; none keeps the caption's font.
  TGFont* StateFont(TGButtonState state) const { return stateFonts_[state]; }
  void SetStateFont(TGButtonState state, TGFont* font);
  // UTF-8.
  std::string Caption() const;
  void SetCaption(std::string_view text);
  TGText* CaptionText() const { return caption_; }
  // Where the mask's pixels are transparent the button is not hit.
  TGGraphic* HitMask() const { return hitMask_; }
  void SetHitMask(TGGraphic* mask) { SetReference(hitMask_, mask); }

 protected:
  TGGraphic* CurrentGraphic() const override { return stateGraphics_[ButtonState]; }
  // The rectangle and, with a hit mask, the mask's pixel under the point.
  bool HitSelf(TGVec2 point) override;

 private:
  void CenterCaption();
  std::array<TGRef<TGGraphic>, 4> stateGraphics_;
  std::array<TGRef<TGFont>, 4> stateFonts_;
  TGRef<TGGraphic> hitMask_;
  TGText* caption_;
};

class TGCheckBox : public TGStateWidget {
 public:
  explicit TGCheckBox(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGCheckBox(owner); }
  void AssignTo(TGObject* target) const override;
  // The widget's attributes, the "Unchecked...GfxURL" and "Checked...GfxURL" sets and
  // "Checked".
  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;

  // Flips Checked before the sound and OnClick, so the handler sees the new value.
  void Click() override;
  // The unchecked up graphic's size, or 100 x 100 without one.
  void GetNaturalSize(float& width, float& height) override;

  TGGraphic* CheckedGraphic(TGButtonState state) const { return checked_[state]; }
  TGGraphic* UncheckedGraphic(TGButtonState state) const { return unchecked_[state]; }
  void SetCheckedGraphic(TGButtonState state, TGGraphic* graphic);
  void SetUncheckedGraphic(TGButtonState state, TGGraphic* graphic);
  bool Checked = false;

 protected:
  TGGraphic* CurrentGraphic() const override {
    return (Checked ? checked_ : unchecked_)[ButtonState];
  }

 private:
  std::array<TGRef<TGGraphic>, 4> unchecked_, checked_;
};
