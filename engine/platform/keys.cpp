/*
 * Turns SDL input into the engine's Windows-style key and button numbers and into queued platform
 * events. ScancodeToVirtualKey maps key positions to virtual keys, and TranslateKey builds on it
 * to decide which key downs, releases and extra character presses are appended to the output
 * vector. TranslateButton and TranslateWheel do the same for mouse buttons and the wheel, with
 * SdlButtonToMouseButton supplying the button numbers. VirtualKeyByName parses hand-typed names
 * into the same virtual keys. For input these functions do not know, they return 0 or -1, or
 * append nothing.
 */
#include "engine/platform/keys.h"

#include <cctype>

#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_scancode.h>

// Contiguous ranges are mapped by offset before the switch; for example, SDL_SCANCODE_C is
// SDL_SCANCODE_A + 2, so it gives 'A' + 2 = 'C'.
uint8_t ScancodeToVirtualKey(int scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return static_cast<uint8_t>('A' + (scancode - SDL_SCANCODE_A));
  // SDL orders the digit row 1..9, 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return static_cast<uint8_t>('1' + (scancode - SDL_SCANCODE_1));
  // F1..F12 are contiguous on both sides: F4 is F1 + 3, which gives 112 + 3 = 115 = VK_F4.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
    return static_cast<uint8_t>(VK_F1 + (scancode - SDL_SCANCODE_F1));
  // Keypad 1..9 start one past VK_NUMPAD0, so KP_1 gives 97; KP_0 follows KP_9 in SDL's order and
  // is handled in the switch instead.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    return static_cast<uint8_t>(VK_NUMPAD0 + 1 + (scancode - SDL_SCANCODE_KP_1));
  switch (scancode) {
    case SDL_SCANCODE_0:
      return '0';
    case SDL_SCANCODE_KP_0:
      return VK_NUMPAD0;
    case SDL_SCANCODE_RETURN:
      return VK_RETURN;
    // The keypad Enter has no number of its own here and reports as the main Enter.
    case SDL_SCANCODE_KP_ENTER:
      return VK_RETURN;
    case SDL_SCANCODE_ESCAPE:
      return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
      return VK_BACK;
    case SDL_SCANCODE_TAB:
      return VK_TAB;
    case SDL_SCANCODE_SPACE:
      return VK_SPACE;
    case SDL_SCANCODE_MINUS:
      return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS:
      return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET:
      return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET:
      return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH:
      return VK_OEM_5;
    // The non-US hash key sits where ISO keyboards put backslash, so it shares VK_OEM_5.
    case SDL_SCANCODE_NONUSHASH:
      return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON:
      return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE:
      return VK_OEM_7;
    case SDL_SCANCODE_GRAVE:
      return VK_OEM_3;
    case SDL_SCANCODE_COMMA:
      return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD:
      return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH:
      return VK_OEM_2;
    // The extra key beside left Shift on ISO keyboards.
    case SDL_SCANCODE_NONUSBACKSLASH:
      return VK_OEM_102;
    case SDL_SCANCODE_CAPSLOCK:
      return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN:
      return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK:
      return VK_SCROLL;
    case SDL_SCANCODE_PAUSE:
      return VK_PAUSE;
    case SDL_SCANCODE_INSERT:
      return VK_INSERT;
    case SDL_SCANCODE_HOME:
      return VK_HOME;
    case SDL_SCANCODE_PAGEUP:
      return VK_PRIOR;
    case SDL_SCANCODE_DELETE:
      return VK_DELETE;
    case SDL_SCANCODE_END:
      return VK_END;
    case SDL_SCANCODE_PAGEDOWN:
      return VK_NEXT;
    case SDL_SCANCODE_RIGHT:
      return VK_RIGHT;
    case SDL_SCANCODE_LEFT:
      return VK_LEFT;
    case SDL_SCANCODE_DOWN:
      return VK_DOWN;
    case SDL_SCANCODE_UP:
      return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE:
      return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY:
      return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS:
      return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS:
      return VK_ADD;
    case SDL_SCANCODE_KP_PERIOD:
      return VK_DECIMAL;
    case SDL_SCANCODE_APPLICATION:
      return VK_APPS;
    // Windows reports either side of a modifier as the one generic key.
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      return VK_CONTROL;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
      return VK_SHIFT;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
      return VK_MENU;
    // Unlike Ctrl, Shift and Alt above, the two Windows keys keep their sides.
    case SDL_SCANCODE_LGUI:
      return VK_LWIN;
    case SDL_SCANCODE_RGUI:
      return VK_RWIN;
    default:
      return 0;
  }
}

// Tries the table first (ignoring case), then a single letter or digit upper-cased ("a" gives
// 'A'), then F-names. A lone "F" is taken as the letter. For "f10", f = 10 and the result is VK_F1
// + 9 = 121. "F0", "F13" and "F1x" give 0, and the length limit of 3 allows at most two digits.
uint8_t VirtualKeyByName(std::string_view name) {
  static const struct {
    const char* name;
    uint8_t key;
  } kNames[] = {
      {"Enter", VK_RETURN}, {"Return", VK_RETURN},  {"Escape", VK_ESCAPE}, {"Esc", VK_ESCAPE},
      {"Tab", VK_TAB},      {"Backspace", VK_BACK}, {"Delete", VK_DELETE}, {"Insert", VK_INSERT},
      {"Home", VK_HOME},    {"End", VK_END},        {"Left", VK_LEFT},     {"Right", VK_RIGHT},
      {"Up", VK_UP},        {"Down", VK_DOWN},      {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT},
      {"Space", VK_SPACE},  {"Shift", VK_SHIFT},    {"Ctrl", VK_CONTROL},  {"Alt", VK_MENU},
  };
  // Compares lengths first, then byte by byte in lower case; the unsigned char casts keep tolower
  // defined for bytes above 127.
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  for (const auto& k : kNames)
    if (same(name, k.name)) return k.key;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[0])));
  if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
    int f = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return 0;
      f = f * 10 + (c - '0');
    }
    if (f >= 1 && f <= 12) return static_cast<uint8_t>(VK_F1 + f - 1);
  }
  return 0;
}

// The side buttons get 3 and 4, which have no named constants.
int32_t SdlButtonToMouseButton(int sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return mbLeft;
    case SDL_BUTTON_RIGHT:
      return mbRight;
    case SDL_BUTTON_MIDDLE:
      return mbMiddle;
    case SDL_BUTTON_X1:
      return 3;
    case SDL_BUTTON_X2:
      return 4;
    default:
      return -1;
  }
}

// Keys with no virtual key are dropped in both directions. Releases always pass, whatever the
// modifiers.
void TranslateKey(const TGRawKey& key, std::vector<TGPlatformEvent>& out) {
  uint8_t vk = ScancodeToVirtualKey(key.Scancode);
  if (vk == 0) return;
  if (!key.Down) {
    out.push_back({TGEventKind::KeyUp, vk});
    return;
  }
  // Alt with Ctrl counts as AltGr, so it is not treated as a system combination.
  bool system = key.Alt && !key.Ctrl;
  // For example, Alt+X appends nothing, while Alt+F4 appends only KeyDown VK_F4.
  if (system && vk != VK_MENU && vk != VK_F4 && vk != VK_RETURN) return;
  out.push_back({TGEventKind::KeyDown, vk});
  // Enter without Alt gives KeyDown 13 then KeyPress 13; Alt+Enter gives the KeyDown alone.
  if (!system && (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE))
    out.push_back({TGEventKind::KeyPress, vk});
}

// Releases give MouseUp with key 0 and the button. For the left button, click counts 2 and 4 give
// DblClick then MouseDown, while counts 1 and 3 give MouseDown alone.
void TranslateButton(int sdlButton, bool down, int clicks, std::vector<TGPlatformEvent>& out) {
  int32_t b = SdlButtonToMouseButton(sdlButton);
  if (b < 0) return;
  if (!down) {
    out.push_back({TGEventKind::MouseUp, 0, b});
    return;
  }
  if (b == mbLeft && clicks >= 2 && clicks % 2 == 0) out.push_back({TGEventKind::DblClick});
  out.push_back({TGEventKind::MouseDown, 0, b});
}

// Negative notches turn into that many WheelDown events, capped at 16, so -40 gives 16. Zero
// notches give none.
void TranslateWheel(int notches, std::vector<TGPlatformEvent>& out) {
  // A runaway device cannot flood the queue.
  constexpr int kMaxNotches = 16;
  TGEventKind kind = notches > 0 ? TGEventKind::WheelUp : TGEventKind::WheelDown;
  int n = notches > 0 ? notches : -notches;
  for (int i = 0; i < n && i < kMaxNotches; ++i) out.push_back({kind});
}
