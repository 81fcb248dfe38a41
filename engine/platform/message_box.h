// Message boxes. With a display they are SDL's simple message boxes; without one (headless
// runs, tests, a failed box) the text goes to stderr, so it is never lost.
#pragma once

#include <string_view>

enum class TGMessageIcon { Information, Warning, Error };

void ShowMessageBox(std::string_view caption, std::string_view text, TGMessageIcon icon);
// Whether a message box can be shown at all: a display exists and the video driver is not
// one of SDL's headless ones.
bool CanShowMessageBoxes();
