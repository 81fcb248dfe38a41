// Text helpers: printf-style formatting, locale-free number conversion, UTF-8/UTF-16 and
// case-insensitive comparison. Nothing here depends on the C locale.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// One argument of Format, captured by kind.
struct FormatArg {
  enum Kind { kInt, kUInt, kFloat, kString } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string_view s;

  template <typename T>
  requires std::is_integral_v<T> FormatArg(T v) {
    if constexpr (std::is_same_v<T, bool>) {
      kind = kString;
      s = v ? "True" : "False";
    } else if constexpr (std::is_signed_v<T>) {
      kind = kInt;
      i = v;
    } else {
      kind = kUInt;
      u = v;
    }
  }
  template <typename T>
  requires std::is_floating_point_v<T> FormatArg(T v) : kind(kFloat), f(v) {}
  template <typename T>
  requires std::is_enum_v<T> FormatArg(T v)
      : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(const char* v) : kind(kString), s(v ? v : "") {}
  FormatArg(std::string_view v) : kind(kString), s(v) {}
  FormatArg(const std::string& v) : kind(kString), s(v) {}
};

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);

// printf-style formatting with "." as the decimal separator. Understands %s %d %i %u %x %X
// %c %g %f %e %% with flags "-" and "0", a width and a precision ("%.2d" pads to two digits,
// "%0.6g" is the general format with six significant digits). A missing argument prints "?".
template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatArgs(format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return FormatArgs(format, list);
  }
}

// General float format: fixed notation while the decimal exponent allows it, else scientific
// with an "E" exponent without plus sign or leading zeros ("1.5E-7", "1E20"); at most
// `precision` significant digits, trailing zeros removed. FloatToText(0.1) == "0.1".
std::string FloatToText(double value, int precision = 15);
// The shortest text that reads back as the same single ("0.1" for 0.1f), exponent as above.
std::string SingleToText(float value);

// Number parsing. Leading and trailing blanks are allowed; the whole rest must be the number.
// Integers accept an optional sign and the hexadecimal prefixes "$" and "0x".
bool TryParseInt64(std::string_view text, int64_t& value);
bool TryParseInt32(std::string_view text, int32_t& value);
// "." as decimal separator first; when that fails, "," in its place. No infinities or NaNs.
bool TryParseFloat(std::string_view text, float& value);
bool TryParseDouble(std::string_view text, double& value);
// The same, failing with the conversion error "'%s' is not a valid floating point value".
float ParseFloat(std::string_view text);
int32_t ParseInt(std::string_view text);

// Decimal text of n with a leading "0" when n < 10.
std::string TwoDigits(int n);

// ASCII white space trimmed from both ends.
std::string_view Trim(std::string_view text);
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);
// Case-insensitive comparison of ASCII letters only (URLs, names, extensions).
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
// Case-insensitive comparison of UTF-8 texts by the letters a user would expect: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic fold to lower case.
bool SameTextLocale(std::string_view a, std::string_view b);
// The text with every letter SameTextLocale folds in lower case: texts it calls the same get
// equal keys, so the keys can be hashed and ordered where that comparison decides identity.
std::string FoldTextLocale(std::string_view text);

// UTF-8 <-> UTF-16. Malformed UTF-8 decodes each bad byte as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Number of UTF-16 code units the UTF-8 text would take (its length as a wide string).
size_t Utf16Length(std::string_view text);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code);
// Windows-1252 <-> UTF-8. ToCp1252 fails (returns false) for a character it cannot hold.
std::string Cp1252ToUtf8(std::string_view text);
bool Utf8ToCp1252(std::string_view text, std::string& out);

std::vector<std::string> SplitString(std::string_view text, char separator);
bool StartsWithText(std::string_view text, std::string_view prefix);  // ASCII case-insensitive
bool EndsWithText(std::string_view text, std::string_view suffix);    // ASCII case-insensitive
