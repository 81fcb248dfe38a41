// Keys and mouse buttons as the engine sees them: Windows virtual-key numbers (recordings and
// widgets depend on them) and buttons 0 left, 1 right, 2 middle.
#pragma once

#include <cstdint>
#include <string_view>

enum : uint8_t {
  VK_BACK = 8,
  VK_TAB = 9,
  VK_RETURN = 13,
  VK_SHIFT = 16,
  VK_CONTROL = 17,
  VK_MENU = 18,
  VK_PAUSE = 19,
  VK_CAPITAL = 20,
  VK_ESCAPE = 27,
  VK_SPACE = 32,
  VK_PRIOR = 33,
  VK_NEXT = 34,
  VK_END = 35,
  VK_HOME = 36,
  VK_LEFT = 37,
  VK_UP = 38,
  VK_RIGHT = 39,
  VK_DOWN = 40,
  VK_SNAPSHOT = 44,
  VK_INSERT = 45,
  VK_DELETE = 46,
  VK_LWIN = 91,
  VK_RWIN = 92,
  VK_APPS = 93,
  VK_NUMPAD0 = 96,
  VK_MULTIPLY = 106,
  VK_ADD = 107,
  VK_SUBTRACT = 109,
  VK_DECIMAL = 110,
  VK_DIVIDE = 111,
  VK_F1 = 112,
  VK_F4 = 115,
  VK_F5 = 116,
  VK_F12 = 123,
  VK_NUMLOCK = 144,
  VK_SCROLL = 145,
  VK_OEM_1 = 186,  // ;:
  VK_OEM_PLUS = 187,
  VK_OEM_COMMA = 188,
  VK_OEM_MINUS = 189,
  VK_OEM_PERIOD = 190,
  VK_OEM_2 = 191,  // /?
  VK_OEM_3 = 192,  // `~
  VK_OEM_4 = 219,  // [{
  VK_OEM_5 = 220,  // \|
  VK_OEM_6 = 221,  // ]}
  VK_OEM_7 = 222,  // '"
  VK_OEM_102 = 226,
};

enum : int32_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// The virtual key of an SDL scancode (an SDL_Scancode value), 0 for keys the engine has no
// number for. Scancodes name key positions, so letters follow the US layout's places.
uint8_t ScancodeToVirtualKey(int scancode);
// The virtual key a content builder names on a command line: a letter, a digit, F1..F12 or
// a name such as Enter, Tab, Escape, Backspace, Delete, Home, End, Left, Right, Up, Down,
// Space (case does not matter); 0 for anything else.
uint8_t VirtualKeyByName(std::string_view name);
// What to tell a user whose key name VirtualKeyByName did not know.
inline constexpr const char* kKeyNameHelp =
    "use a letter, a digit, F1..F12 or a name such as Enter, Tab, Escape, Backspace, Delete, "
    "Home, End, Left, Right, Up or Down";
// The engine's button for an SDL button number (1 left, 2 middle, 3 right, 4 and 5 the side
// buttons); -1 for any other.
int32_t SdlButtonToMouseButton(int sdlButton);

#include <vector>

#include "engine/platform/control.h"

// The platform's raw input before it reaches the engine, split out of the SDL event so the
// rules below are plain functions.
struct TGRawKey {
  int Scancode = 0;
  bool Down = false;
  bool Alt = false;
  bool Ctrl = false;
};

// A key press or release. While Alt is held (without Ctrl: AltGr types characters) only Alt
// itself, F4 and Enter go down; other keys are the system's and never reach the game. Enter,
// Escape, Tab and Backspace also type their character, as edit boxes expect.
void TranslateKey(const TGRawKey& key, std::vector<TGPlatformEvent>& out);
// A button press or release; every second left click of a run is a double click, reported
// before its press.
void TranslateButton(int sdlButton, bool down, int clicks, std::vector<TGPlatformEvent>& out);
// One wheel event per notch: positive notches turn the wheel away from the user (up).
void TranslateWheel(int notches, std::vector<TGPlatformEvent>& out);
