// Any bytes either fail to load as a layout with an engine error, or load into a window
// that routes input, updates, saves, and loads again to the same saved text.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/xml_node.h"
#include "engine/ui/widget_registry.h"
#include "engine/ui/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterWidgetClasses(), true);
  (void)registered;
  TGXMLNode node;
  TGWindow window;
  try {
    node.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
    window.LoadFromXML(nullptr, node);
  } catch (const EGException&) {
    return 0;
  }
  // What loaded must route and update without a host behind it.
  for (float p : {0.0f, 5.0f, 50.0f, 399.5f}) {
    window.WidgetAt({p, p});
    window.CursorAt({p, p});
  }
  window.FocusNext();
  window.MouseMove();
  window.MouseDown(0);
  window.UpdateTree(0.01f);
  window.MouseUp(0);
  window.KeyDown(9);

  std::unique_ptr<TGXMLNode> saved(window.SaveToXML());
  std::string text = saved->SaveToString();
  TGXMLNode again;
  again.LoadFromString(text);
  TGWindow copy;
  copy.LoadFromXML(nullptr, again);  // must not throw: what we save we read
  std::unique_ptr<TGXMLNode> resaved(copy.SaveToXML());
  if (resaved->SaveToString() != text) std::abort();
  return 0;
}
