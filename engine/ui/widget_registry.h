// The widget classes a layout may name in "ClassName", in order of registration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TGObject;
class TGWidget;

struct TGWidgetClass {
  std::string Name;
  // A new widget of the class owned by `owner`.
  TGWidget* (*Make)(TGObject* owner) = nullptr;
  // Whether `widget` is of the class or derives from it.
  bool (*IsInstance)(const TGWidget* widget) = nullptr;
};

// Registering a name again is ignored.
void RegisterWidgetClass(const TGWidgetClass& cls);
template <typename T>
void RegisterWidgetClass(std::string name) {
  RegisterWidgetClass(
      TGWidgetClass{std::move(name), [](TGObject* owner) -> TGWidget* { return new T(owner); },
                    [](const TGWidget* w) { return dynamic_cast<const T*>(w) != nullptr; }});
}
// Exact, case-sensitive match in registration order; fails with "Unknown widget class: %s".
const TGWidgetClass& FindWidgetClass(std::string_view name);
std::vector<const TGWidgetClass*> WidgetClasses();

// The engine's widget classes, in the order layouts rely on: TGWidget, TGWindow,
// TGPicture, TGButton, TGCheckBox, TGLabel, TGProgressBar, TGEditBox; and ".win" layouts
// as TGWindow resources.
void RegisterWidgetClasses();
