/*
 * Hooks every widget of a tree so that each of its events becomes one text line for a caller's
 * sink. TraceWidgetEvents walks the tree once and replaces each handler with a lambda. Every
 * lambda shares one heap copy of the sink and writes the event name, the sender's backslash path
 * from WidgetPath and, for buttons and keys, the number as decimal text.
 */
#include "engine/ui/widget_trace.h"

#include <memory>

#include "engine/core/text.h"
#include "engine/ui/widget.h"
#include "engine/ui/window.h"

std::string WidgetPath(const TGWidget* root, const TGWidget* widget) {
  // The loop below stops before reaching the root, so without this case the root would get an
  // empty path.
  if (widget == root) return root->Name;
  std::string path;
  // Walks upward and puts each name in front of the path so far: Options under Menu under the root
  // gives "Menu\Options".
  for (const TGWidget* w = widget; w && w != root; w = w->Parent())
    path = path.empty() ? w->Name : w->Name + "\\" + path;
  return path;
}

void TraceWidgetEvents(TGWidget* root, std::function<void(const std::string& line)> sink) {
  // Every handler copies the shared pointer rather than the sink itself, so the single sink lives
  // as long as any handler does.
  auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(sink));
  // The root is captured by address only: the handlers live on its widgets, so they go
  // with it.
  auto line = [shared, root](const char* event, TGWidget* sender, std::string extra = {}) {
    std::string text = std::string(event) + " " + WidgetPath(root, sender);
    if (!extra.empty()) text += " " + extra;
    (*shared)(text);
  };
  ForEachWidget(root, [&](TGWidget* w) {
    auto simple = [&](TGWidgetEvent& event, const char* name) {
      event = [line, name](TGWidget* sender) { line(name, sender); };
    };
    simple(w->OnClick, "Click");
    simple(w->OnDblClick, "DblClick");
    simple(w->OnMouseEnter, "MouseEnter");
    simple(w->OnMouseLeave, "MouseLeave");
    simple(w->OnDrag, "Drag");
    simple(w->OnMouseWheelUp, "MouseWheelUp");
    simple(w->OnMouseWheelDown, "MouseWheelDown");
    w->OnMouseDown = [line](TGWidget* s, int32_t b) { line("MouseDown", s, Format("%d", b)); };
    w->OnMouseUp = [line](TGWidget* s, int32_t b) { line("MouseUp", s, Format("%d", b)); };
    w->OnKeyDown = [line](TGWidget* s, uint8_t k) { line("KeyDown", s, Format("%d", k)); };
    w->OnKeyUp = [line](TGWidget* s, uint8_t k) { line("KeyUp", s, Format("%d", k)); };
    w->OnKeyPress = [line](TGWidget* s, uint8_t c) { line("KeyPress", s, Format("%d", c)); };
    if (auto* window = dynamic_cast<TGWindow*>(w)) {
      simple(window->OnActivate, "Activate");
      simple(window->OnDeactivate, "Deactivate");
    }
  });
}
