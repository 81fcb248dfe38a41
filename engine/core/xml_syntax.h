// What the XML reader and writer agree on: which names a node may carry, and how texts with
// markup characters are escaped. Internal to engine/core's XML files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xml_syntax {

// A name starts with a letter, "_" or a non-ASCII byte and goes on with those, digits, "."
// and "-". Prefixes are dropped on reading, so a name never holds ":".
inline bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
inline bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
inline bool IsValidName(std::string_view name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

// Deeper documents are refused instead of exhausting the stack.
inline constexpr int kMaxDepth = 256;

// Every LF not directly preceded by CR gets one.
std::string NormaliseLineBreaks(std::string_view text);

[[noreturn]] void InvalidName(std::string_view what, std::string_view name);

}  // namespace xml_syntax
