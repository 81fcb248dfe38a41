// A developer's view of what a layout does: every widget event of a tree as one line
// ("Click Menu\Options", "MouseEnter Menu\Options"), for viewers and checks from outside.
#pragma once

#include <functional>
#include <string>

class TGWidget;

// The path FindWidget on `root` takes to reach `widget` ("Menu\Options"); the root's own
// Name for the root.
std::string WidgetPath(const TGWidget* root, const TGWidget* widget);

// Sets the handlers of every widget below and including `root` to write their events to
// `sink`: Click, DblClick, MouseEnter, MouseLeave, MouseDown and MouseUp with the button,
// Drag, the wheel, KeyDown and KeyUp with the key, KeyPress with the character code, and
// the window's Activate and Deactivate. Handlers set before are replaced.
void TraceWidgetEvents(TGWidget* root, std::function<void(const std::string& line)> sink);
