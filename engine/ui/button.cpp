/*
 * Implements widgets whose look follows a state. TGStateWidget turns mouse and enable events into
 * ButtonState. Each frame, Update puts the subclass's graphic for that state into the symbol, and
 * Paint stretches the symbol over the rectangle. TGButton adds per-state fonts, a caption laid
 * over the whole button, and an optional hit mask. TGCheckBox keeps two graphic sets chosen by
 * Checked. Layout attributes are named from a prefix, the state name and a suffix.
 */
#include "engine/ui/button.h"

#include <cmath>

#include "engine/core/text.h"
#include "engine/gfx/font.h"
#include "engine/gfx/matrix.h"
#include "engine/gfx/sprite.h"
#include "engine/gfx/text.h"
#include "engine/ui/layout_xml.h"

namespace {

// Layout attribute names by state, in ButtonState order.
constexpr const char* kStateNames[4] = {"Up", "Over", "Down", "Disabled"};
// The order in which saving writes the states.
constexpr TGButtonState kSaveOrder[4] = {bsUp, bsDown, bsOver, bsDisabled};

// Indexes kStateNames by the enum value, so the states must stay 0 to 3. For example, ("Checked",
// bsOver) gives "CheckedOverGfxURL", and ("", bsDown, "FontURL") gives "DownFontURL".
std::string StateAttribute(const char* prefix, TGButtonState state, const char* suffix = "GfxURL") {
  return std::string(prefix) + kStateNames[state] + suffix;
}

void NaturalSize(TGGraphic* graphic, float& width, float& height) {
  width = graphic ? graphic->Size().x : 100;
  height = graphic ? graphic->Size().y : 100;
}

}  // namespace

// ---- TGStateWidget

TGStateWidget::TGStateWidget(TGObject* owner) : TGWidget(owner), symbol_(new TGSymbol(this)) {
  AllowMouse = true;
}

void TGStateWidget::Update(float deltaTime) {
  TGGraphic* graphic = CurrentGraphic();
  if (symbol_->Graphic() != graphic) symbol_->SetGraphic(graphic);
  symbol_->Update(deltaTime);
}

void TGStateWidget::Paint() {
  if (!symbol_->Instance()) return;
  float gw = symbol_->Size().x, gh = symbol_->Size().y;
  // An axis whose graphic size is zero is left unscaled, which avoids a division by zero. For
  // example, a 50 x 20 graphic on a 100 x 40 widget gives sx = sy = 2.
  float sx = gw > 0 ? Width() / gw : 1, sy = gh > 0 ? Height() / gh : 1;
  // The graphic's box from its origin, stretched over the rectangle. Mostly the same as last
  // frame: setting it again would only invert it again.
  TGMatrix m = MatrixScaling(sx, sy, 1);
  // The origin is moved to the widget's corner in scaled units: an origin of (10, 5) with a scale
  // of 2 shifts the graphic by (-20, -10).
  m.m[3][0] = -symbol_->Origin.x * sx;
  m.m[3][1] = -symbol_->Origin.y * sy;
  if (!(m == symbol_->Transform())) symbol_->SetTransform(m);
  symbol_->Render();
}

void TGStateWidget::SetEnabled(bool value) {
  TGWidget::SetEnabled(value);
  if (value) {
    ButtonState = bsUp;
  } else {
    MouseOver = false;
    ButtonState = bsDisabled;
  }
}

void TGStateWidget::MouseEnter() {
  // The guard shows whether the base handler's events destroyed the widget, so no field is touched
  // after that.
  TGWidgetGuard self(this);
  TGWidget::MouseEnter();
  if (!self.alive() || !IsEnabledChain()) return;
  MouseOver = true;
  ButtonState = bsOver;
}

void TGStateWidget::MouseLeave() {
  TGWidgetGuard self(this);
  TGWidget::MouseLeave();
  if (!self.alive() || !IsEnabledChain()) return;
  ButtonState = bsUp;
  MouseOver = false;
}

void TGStateWidget::MouseDown(int32_t button) {
  TGWidgetGuard self(this);
  TGWidget::MouseDown(button);
  // Buttons other than the left one change the state only when AnyButtonPresses is set, as the
  // check box sets it.
  if (!self.alive() || !IsEnabledChain() || (button != mbLeft && !AnyButtonPresses)) return;
  ButtonState = bsDown;
}

void TGStateWidget::MouseUp(int32_t button) {
  TGWidgetGuard self(this);
  TGWidget::MouseUp(button);
  if (!self.alive() || !IsEnabledChain() || (button != mbLeft && !AnyButtonPresses)) return;
  // MouseOver is set by MouseEnter and cleared by MouseLeave, so a release inside the widget
  // returns to over and one outside returns to up.
  ButtonState = MouseOver ? bsOver : bsUp;
}

// ---- TGButton

TGButton::TGButton(TGObject* owner) : TGStateWidget(owner), caption_(new TGText(this)) {
  CenterCaption();
}

void TGButton::CenterCaption() {
  caption_->SetAlign(taCenter);
  caption_->SetVAlign(tvaMiddle);
  caption_->XOffset = caption_->YOffset = 0;
}

void TGButton::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGButton>(target);
  TGWidget::AssignTo(t);
  // Assigning to itself stops after the widget's part, because the rest would only copy each field
  // onto itself.
  if (t == this) return;
  t->caption_->Assign(caption_);
  for (int s = 0; s < 4; ++s) {
    t->SetStateGraphic(TGButtonState(s), stateGraphics_[s]);
    t->SetStateFont(TGButtonState(s), stateFonts_[s]);
  }
  t->SetHitMask(hitMask_);
}

void TGButton::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  TGWidget::LoadFromXML(library, node);
  const TGXMLCollection& texts = node.Children("Text");
  if (texts.Count() > 0) {
    // The caption gets the library only when the library has a mounted file system; otherwise it
    // loads with none.
    caption_->LoadFromXML(library && library->FileSystem() ? library : nullptr, *texts.Node(0));
  } else {
    // Without a Text element the caption is reset to centred, so alignment left over from an
    // earlier load does not remain.
    CenterCaption();
    caption_->SetText(std::string_view(node.GetText("Caption", "")));
  }
  for (int s = 0; s < 4; ++s) {
    auto state = TGButtonState(s);
    SetStateGraphic(state, LayoutResource<TGGraphic>(library, node, StateAttribute("", state)));
    SetStateFont(state,
                 LayoutResource<TGFont>(library, node, StateAttribute("", state, "FontURL")));
  }
  SetHitMask(LayoutResource<TGGraphic>(library, node, "HitMaskGfxURL"));
}

TGXMLNode* TGButton::SaveToXML() const {
  TGXMLNode* node = TGWidget::SaveToXML();
  node->SetText("Caption", Caption());
  // The offsets are rounded before the test, so an offset under half a pixel counts as unmoved and
  // no Text element is written; loading then centres the caption again.
  if (caption_->Align() != taCenter || caption_->VAlign() != tvaMiddle ||
      std::nearbyint(caption_->XOffset) != 0 || std::nearbyint(caption_->YOffset) != 0)
    node->AddChild(caption_->SaveToXML());
  for (TGButtonState s : kSaveOrder)
    node->SetText(StateAttribute("", s), LayoutURL(stateGraphics_[s]));
  for (TGButtonState s : kSaveOrder)
    node->SetText(StateAttribute("", s, "FontURL"), LayoutURL(stateFonts_[s]));
  node->SetText("HitMaskGfxURL", LayoutURL(hitMask_));
  return node;
}

void TGButton::SetStateFont(TGButtonState state, TGFont* font) {
  SetReference(stateFonts_[state], font);
}

std::string TGButton::Caption() const {
  return Utf16ToUtf8(caption_->Text());
}

void TGButton::SetCaption(std::string_view text) {
  caption_->SetText(text);
}

void TGButton::Update(float deltaTime) {
  TGStateWidget::Update(deltaTime);
  // A state without a font leaves the caption's font as it is, so the font of the last state that
  // had one stays in use.
  if (TGFont* font = stateFonts_[ButtonState]; font && font != caption_->Font())
    caption_->SetFont(font);
  // The size is set only when it differs by more than 0.001, so tiny float differences do not set
  // it again every frame.
  if (std::fabs(caption_->Size().x - Width()) > 0.001f) caption_->SetWidth(Width());
  if (std::fabs(caption_->Size().y - Height()) > 0.001f) caption_->SetHeight(Height());
}

void TGButton::Paint() {
  TGStateWidget::Paint();
  caption_->Draw(0, 0, 0, 0, 0, 1, 1);
}

void TGButton::SetStateGraphic(TGButtonState state, TGGraphic* graphic) {
  SetReference(stateGraphics_[state], graphic);
}

bool TGButton::ContainsPoint(TGVec2 point) {
  return point.x >= 0 && point.x <= Width() && point.y >= 0 && point.y <= Height();
}

bool TGButton::HitSelf(TGVec2 point) {
  if (!TGWidget::HitSelf(point)) return false;
  TGGraphic* mask = hitMask_;
  // Without a mask, or with an empty rectangle that would divide by zero, the rectangle test alone
  // decides.
  if (!mask || Width() <= 0 || Height() <= 0) return true;
  TGRectF r = GetScreenRect();
  // Maps the screen point into the mask's pixels by the ratio of mask size to widget size. For
  // example, a 200 x 100 mask on a 100 x 50 button at (10, 20), with the point at (60, 45), gives
  // (100, 50).
  TGVec2 local{(point.x - r.Left) * mask->Size().x / Width(),
               (point.y - r.Top) * mask->Size().y / Height()};
  return mask->HitTestPoint(local);
}

void TGButton::GetNaturalSize(float& width, float& height) {
  NaturalSize(stateGraphics_[bsUp], width, height);
}

// ---- TGCheckBox

TGCheckBox::TGCheckBox(TGObject* owner) : TGStateWidget(owner) {
  AnyButtonPresses = true;
}

void TGCheckBox::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGCheckBox>(target);
  TGWidget::AssignTo(t);
  if (t == this) return;
  for (int s = 0; s < 4; ++s) {
    t->SetCheckedGraphic(TGButtonState(s), checked_[s]);
    t->SetUncheckedGraphic(TGButtonState(s), unchecked_[s]);
  }
  // Checked is copied directly rather than through Click, so no handler runs.
  t->Checked = Checked;
}

void TGCheckBox::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  TGWidget::LoadFromXML(library, node);
  for (int s = 0; s < 4; ++s) {
    auto state = TGButtonState(s);
    SetUncheckedGraphic(
        state, LayoutResource<TGGraphic>(library, node, StateAttribute("Unchecked", state)));
    SetCheckedGraphic(state,
                      LayoutResource<TGGraphic>(library, node, StateAttribute("Checked", state)));
  }
  Checked = node.GetBool("Checked", false);
}

TGXMLNode* TGCheckBox::SaveToXML() const {
  TGXMLNode* node = TGWidget::SaveToXML();
  for (TGButtonState s : kSaveOrder)
    node->SetText(StateAttribute("Checked", s), LayoutURL(checked_[s]));
  for (TGButtonState s : kSaveOrder)
    node->SetText(StateAttribute("Unchecked", s), LayoutURL(unchecked_[s]));
  node->SetBool("Checked", Checked);
  return node;
}

void TGCheckBox::SetCheckedGraphic(TGButtonState state, TGGraphic* graphic) {
  SetReference(checked_[state], graphic);
}

void TGCheckBox::SetUncheckedGraphic(TGButtonState state, TGGraphic* graphic) {
  SetReference(unchecked_[state], graphic);
}

void TGCheckBox::Click() {
  // When IsEnabledChain is false, the check box neither flips nor fires its click.
  if (!IsEnabledChain()) return;
  Checked = !Checked;
  TGWidget::Click();
}

void TGCheckBox::GetNaturalSize(float& width, float& height) {
  NaturalSize(unchecked_[bsUp], width, height);
}
