// TGWidget's layout form: loading, saving and copying.
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/audio/sound.h"
#include "engine/core/text.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/layout_xml.h"
#include "engine/ui/widget.h"
#include "engine/ui/widget_effect.h"
#include "engine/ui/widget_registry.h"

namespace {

// Joins names outermost first with backslashes: {"Menu", "Options"} gives "Menu\Options", and an
// empty vector gives an empty string.
std::string JoinPath(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& name : path) {
    if (!out.empty()) out += '\\';
    out += name;
  }
  return out;
}

// How a child element is named in an error: its "Name", or its place among its siblings.
std::string ElementLabel(const TGXMLNode& element, int index) {
  std::string name = element.GetText("Name", "");
  return name.empty() ? Format("#%d", index + 1) : name;
}

}  // namespace

// The bare sentence and the path are kept apart from the formatted message, so LoadChildren can
// rebuild the error with one more path element at each level.
EGLayoutError::EGLayoutError(std::string sentence, std::vector<std::string> path,
                             TGSourceLocation where)
    : EGException(Format("%s (widget \"%s\")", sentence, JoinPath(path)), where),
      sentence_(std::move(sentence)),
      path_(std::move(path)) {}

// Parses the attribute as a float and throws an engine error naming the attribute and its text for
// NaN, infinities or anything outside lo to hi. For example, a Width of "-1" fails against lo 0.
float LayoutNumber(const TGXMLNode& node, std::string_view attribute, float lo, float hi) {
  const std::string& text = node.GetText(attribute);
  float value = ParseFloat(text);
  if (!std::isfinite(value) || value < lo || value > hi)
    throw EngineErrorFmt("%s %s is out of range (%s to %s)", attribute, text, SingleToText(lo),
                         SingleToText(hi));
  return value;
}

TGColor LayoutColor(const TGXMLNode& node, std::string_view attribute, TGColor def) {
  if (!node.HasAttribute(attribute)) return def;
  const std::string& text = node.GetText(attribute);
  int64_t value = 0;
  // Signed as the files write them ("-1" is opaque white), or unsigned ("$FF0000FF").
  if (!TryParseInt64(text, value) || value < INT32_MIN || value > UINT32_MAX)
    throw EngineErrorFmt("%s \"%s\" is not a colour; write it as a 32-bit ARGB number", attribute,
                         text);
  return static_cast<TGColor>(static_cast<uint32_t>(value));
}

// An absent attribute gives def with no range check; a present one must pass the same checks as
// the three-argument form.
float LayoutNumber(const TGXMLNode& node, std::string_view attribute, float lo, float hi,
                   float def) {
  return node.HasAttribute(attribute) ? LayoutNumber(node, attribute, lo, hi) : def;
}

// Loads this widget's own attributes first, then its show and hide effects, and its child elements
// last.
void TGWidget::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  const TGWidgetClass& cls = FindWidgetClass(node.GetText("ClassName"));
  Assert(cls.IsInstance(this));
  ApplyLayoutAttributes(library, node);
  SetShowEffect(LoadEffect(library, node, "ShowEffect"));
  SetHideEffect(LoadEffect(library, node, "HideEffect"));
  LoadChildren(library, node);
}

// Reads only the first element of this kind and the first Animation inside it; if either is
// missing, the result is null. The effect is owned by this widget, and the unique_ptr frees it if
// its load throws; the caller takes the raw pointer.
TGWidgetEffect* TGWidget::LoadEffect(TGResourceLibrary* library, const TGXMLNode& node,
                                     const char* kind) {
  const TGXMLCollection& effects = node.Children(kind);
  if (effects.Count() == 0) return nullptr;
  const TGXMLCollection& animations = effects.Node(0)->Children("Animation");
  if (animations.Count() == 0) return nullptr;
  auto effect = std::make_unique<TGWidgetEffect>(this);
  // The library is passed on only when it has a file system; otherwise the effect loads with none.
  effect->LoadFromXML(library && library->FileSystem() ? library : nullptr, *animations.Node(0));
  return effect.release();
}

// Name, Left, Top, Width and Height have no default. Left and Top range over plus or minus
// kMaxLayoutCoordinate, and Width and Height from 0 up. Visible, Enabled, Color and CascadeEffect
// fall back to fixed values. AllowFocus, AllowMouse, AllowDrag and Expanded keep the widget's
// current value when absent, so a TGWindow keeps the Expanded its constructor set.
void TGWidget::ApplyLayoutAttributes(TGResourceLibrary* library, const TGXMLNode& node) {
  Name = node.GetText("Name");
  SetLeft(LayoutNumber(node, "Left", -kMaxLayoutCoordinate, kMaxLayoutCoordinate));
  SetTop(LayoutNumber(node, "Top", -kMaxLayoutCoordinate, kMaxLayoutCoordinate));
  SetWidth(LayoutNumber(node, "Width", 0, kMaxLayoutCoordinate));
  SetHeight(LayoutNumber(node, "Height", 0, kMaxLayoutCoordinate));
  Visible = node.GetBool("Visible", true);
  SetEnabled(node.GetBool("Enabled", true));
  Color = LayoutColor(node, "Color", 0xFFFFFFFF);
  AllowFocus = node.GetBool("AllowFocus", AllowFocus);
  AllowMouse = node.GetBool("AllowMouse", AllowMouse);
  AllowDrag = node.GetBool("AllowDrag", AllowDrag);
  CascadeEffect = node.GetBool("CascadeEffect", true);
  Expanded = node.GetBool("Expanded", Expanded);
  SetCursor(LayoutResource<TGGraphic>(library, node, "CursorURL"));
  SetClickSound(LayoutResource<TGAudio>(library, node, "ClickSfxURL"));
  SetOverSound(LayoutResource<TGAudio>(library, node, "OverSfxURL"));
}

// Each child is made from the class its ClassName names, with this widget as owner. It is loaded
// first and added only afterwards, so a child whose load throws is freed by the unique_ptr and
// never joins the tree.
void TGWidget::LoadChildren(TGResourceLibrary* library, const TGXMLNode& node) {
  const TGXMLCollection& elements = node.Children("Widget");
  for (int i = 0; i < elements.Count(); ++i) {
    const TGXMLNode& element = *elements.Node(i);
    // EGLayoutError derives from EGException, so its handler must come first; otherwise every
    // nested error would restart its path.
    try {
      const TGWidgetClass& cls = FindWidgetClass(element.GetText("ClassName"));
      std::unique_ptr<TGWidget> child(cls.Make(this));
      child->LoadFromXML(library, element);
      AddWidget(child.release());
    } catch (const EGLayoutError& e) {
      // Errors grow their path outward as they unwind. A bad Width on Options is caught in Menu's
      // LoadChildren as {"Options"}, and becomes {"Menu", "Options"} in the root's.
      std::vector<std::string> path = e.Path();
      path.insert(path.begin(), ElementLabel(element, i));
      throw EGLayoutError(e.Sentence(), std::move(path), e.Where());
    } catch (const EGException& e) {
      // An assertion has no sentence of its own; say what it checks here.
      std::string sentence = e.IsAssertion() ? "Invalid widget element" : e.Message();
      // Any other engine error starts a path holding just this element, with its message as the
      // sentence.
      throw EGLayoutError(sentence, {ElementLabel(element, i)}, e.Where());
    }
  }
}

// Writes each attribute ApplyLayoutAttributes reads, so a saved tree can load back; the caller
// owns the returned node.
TGXMLNode* TGWidget::SaveToXML() const {
  auto node = std::make_unique<TGXMLNode>("Widget");
  node->SetText("Name", Name);
  node->SetText("ClassName", ClassName());
  node->SetFloat("Left", left_);
  node->SetFloat("Top", top_);
  node->SetFloat("Width", width_);
  node->SetFloat("Height", height_);
  node->SetBool("Visible", Visible);
  node->SetBool("Enabled", enabled_);
  // The colour is written as a signed number, so opaque white 0xFFFFFFFF is saved as -1, which
  // LayoutColor accepts.
  node->SetInt("Color", static_cast<int32_t>(Color));
  node->SetBool("AllowFocus", AllowFocus);
  node->SetBool("AllowMouse", AllowMouse);
  node->SetBool("AllowDrag", AllowDrag);
  node->SetText("CursorURL", LayoutURL(cursor_));
  node->SetText("ClickSfxURL", LayoutURL(clickSound_));
  node->SetText("OverSfxURL", LayoutURL(overSound_));
  node->SetBool("CascadeEffect", CascadeEffect);
  node->SetBool("Expanded", Expanded);
  // Each effect that is present is wrapped in a ShowEffect or HideEffect element, the nesting
  // LoadEffect reads.
  for (auto [kind, effect] : {std::pair{"ShowEffect", showEffect_}, {"HideEffect", hideEffect_}}) {
    if (!effect) continue;
    auto* element = node->AddChild(new TGXMLNode(kind));
    element->AddChild(effect->SaveToXML());
  }
  for (const TGWidget* child : children_) node->AddChild(child->SaveToXML());
  return node.release();
}

// Copies this widget's state and a clone of its whole subtree into target. Copying onto itself
// returns early, so ClearWidgets never empties the very children it would copy.
void TGWidget::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGWidget>(target);
  if (t == this) return;
  t->Name = Name;
  t->SetLeft(left_);
  t->SetTop(top_);
  t->SetWidth(width_);
  t->SetHeight(height_);
  t->SetUserValue(userValue_);
  t->SetEnabled(enabled_);
  t->Depth = Depth;
  t->Visible = Visible;
  t->UpdateWhenHidden = UpdateWhenHidden;
  t->Color = Color;
  t->AllowFocus = AllowFocus;
  t->AllowMouse = AllowMouse;
  t->AllowDrag = AllowDrag;
  t->Expanded = Expanded;
  t->CascadeEffect = CascadeEffect;
  // The effects are cloned with t as their owner, while the cursor and the sounds are handed over
  // as the same objects.
  t->SetShowEffect(showEffect_ ? static_cast<TGWidgetEffect*>(showEffect_->Clone(t)) : nullptr);
  t->SetHideEffect(hideEffect_ ? static_cast<TGWidgetEffect*>(hideEffect_->Clone(t)) : nullptr);
  t->SetCursor(cursor_);
  t->SetClickSound(clickSound_);
  t->SetOverSound(overSound_);
  // The target's old children are cleared before the clones are added, so assigning again does not
  // pile up children.
  t->ClearWidgets();
  for (const TGWidget* child : children_) t->AddWidget(static_cast<TGWidget*>(child->Clone(t)));
}

// Depth-first: true when the base check or any descendant reports obj.
bool TGWidget::UsesResource(const TGObject* obj) const {
  if (TGResource::UsesResource(obj)) return true;
  for (const TGWidget* child : children_)
    if (child->UsesResource(obj)) return true;
  return false;
}
