/*
 * Keeps the widget classes a layout may name in one process-wide list that RegisterWidgetClasses
 * fills at startup. FindWidgetClass searches it by exact name in registration order, and
 * WidgetClasses copies out pointers in that order.
 */
#include "engine/ui/widget_registry.h"

#include <memory>

#include "engine/core/error.h"
#include "engine/resource/resource_class.h"
#include "engine/ui/button.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/label.h"
#include "engine/ui/picture.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/widget_effect.h"
#include "engine/ui/window.h"

namespace {

// A function-local static is built on first use, so registering works even from another file's
// static initializers.
std::vector<std::unique_ptr<TGWidgetClass>>& Registry() {
  static std::vector<std::unique_ptr<TGWidgetClass>> registry;
  return registry;
}

}  // namespace

void RegisterWidgetClass(const TGWidgetClass& cls) {
  for (const auto& c : Registry())
    if (c->Name == cls.Name) return;
  // Each class sits on the heap, so references from FindWidgetClass and pointers from
  // WidgetClasses stay valid when later registrations grow the vector.
  Registry().push_back(std::make_unique<TGWidgetClass>(cls));
}

const TGWidgetClass& FindWidgetClass(std::string_view name) {
  for (const auto& c : Registry())
    if (c->Name == name) return *c;
  throw EngineErrorFmt("Unknown widget class: %s", name);
}

std::vector<const TGWidgetClass*> WidgetClasses() {
  std::vector<const TGWidgetClass*> out;
  for (const auto& c : Registry()) out.push_back(c.get());
  return out;
}

void RegisterWidgetClasses() {
  RegisterWidgetClass<TGWidget>("TGWidget");
  RegisterWidgetClass<TGWindow>("TGWindow");
  RegisterWidgetClass<TGPicture>("TGPicture");
  RegisterWidgetClass<TGButton>("TGButton");
  RegisterWidgetClass<TGCheckBox>("TGCheckBox");
  RegisterWidgetClass<TGLabel>("TGLabel");
  RegisterWidgetClass<TGProgressBar>("TGProgressBar");
  RegisterWidgetClass<TGEditBox>("TGEditBox");
  // Lets effect animations in layouts create "LiveWidget" channels.
  RegisterChannelClass(
      {"LiveWidget", [](TGObject* owner) -> TGChannel* { return new TGLiveWidget(owner); }});
  RegisterResourceClass({"TGWindow", "win", {".win"}, [](TGObject* owner) -> TGResource* {
                           return new TGWindow(owner);
                         }});
}
