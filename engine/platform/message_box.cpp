#include "engine/platform/message_box.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool CanShowMessageBoxes() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy"))
    return false;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

void ShowMessageBox(std::string_view caption, std::string_view text, TGMessageIcon icon) {
  std::string c(caption), t;
  // Engine messages carry CRLF line ends; boxes and terminals want LF.
  for (char ch : text)
    if (ch != '\r') t += ch;
  // Always on stderr too: a box can be dismissed unread, a terminal log cannot.
  std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
  std::fflush(stderr);
  if (!CanShowMessageBoxes()) return;
  Uint32 flags = icon == TGMessageIcon::Error     ? SDL_MESSAGEBOX_ERROR
                 : icon == TGMessageIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
  SDL_ShowSimpleMessageBox(flags, c.c_str(), t.c_str(), nullptr);
}
