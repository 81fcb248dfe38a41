#include "engine/ui/button.h"

#include "engine/gfx/matrix.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/layout_xml.h"

namespace {

// Layout attribute names by state, in ButtonState order.
constexpr const char* kStateNames[4] = {"Up", "Over", "Down", "Disabled"};
// The order in which saving writes the states.
constexpr TGButtonState kSaveOrder[4] = {bsUp, bsDown, bsOver, bsDisabled};

std::string StateAttribute(const char* prefix, TGButtonState state) {
  return std::string(prefix) + kStateNames[state] + "GfxURL";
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
  symbol_->SetTransform(MatrixTranslation(-symbol_->Origin.x, -symbol_->Origin.y, 0) *
                        MatrixScaling(gw > 0 ? Width() / gw : 1, gh > 0 ? Height() / gh : 1, 1));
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
  if (!self.alive() || !IsEnabledChain() || (button != mbLeft && !AnyButtonPresses)) return;
  ButtonState = bsDown;
}

void TGStateWidget::MouseUp(int32_t button) {
  TGWidgetGuard self(this);
  TGWidget::MouseUp(button);
  if (!self.alive() || !IsEnabledChain() || (button != mbLeft && !AnyButtonPresses)) return;
  ButtonState = MouseOver ? bsOver : bsUp;
}

// ---- TGButton

void TGButton::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGButton>(target);
  TGWidget::AssignTo(t);
  if (t == this) return;
  for (int s = 0; s < 4; ++s) t->SetStateGraphic(TGButtonState(s), stateGraphics_[s]);
  t->SetHitMask(hitMask_);
}

void TGButton::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  TGWidget::LoadFromXML(library, node);
  for (int s = 0; s < 4; ++s) {
    auto state = TGButtonState(s);
    SetStateGraphic(state, LayoutResource<TGGraphic>(library, node, StateAttribute("", state)));
  }
  SetHitMask(LayoutResource<TGGraphic>(library, node, "HitMaskGfxURL"));
}

TGXMLNode* TGButton::SaveToXML() const {
  TGXMLNode* node = TGWidget::SaveToXML();
  for (TGButtonState s : kSaveOrder)
    node->SetText(StateAttribute("", s), LayoutURL(stateGraphics_[s]));
  node->SetText("HitMaskGfxURL", LayoutURL(hitMask_));
  return node;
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
  if (!mask || Width() <= 0 || Height() <= 0) return true;
  TGRectF r = GetScreenRect();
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
  if (!IsEnabledChain()) return;
  Checked = !Checked;
  TGWidget::Click();
}

void TGCheckBox::GetNaturalSize(float& width, float& height) {
  NaturalSize(unchecked_[bsUp], width, height);
}
