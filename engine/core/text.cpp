/*
 * Text utilities: a printf-like formatter over typed FormatArg values, general-format printing of
 * reals, strict number parsing, ASCII and range-based Unicode case folding, and conversions among
 * UTF-8, UTF-16 and Cp1252. Reals are printed by ToDecimal, which splits to_chars scientific
 * output into digits and an exponent, and by GeneralText, which lays these out in plain or
 * exponent form. Parsers trim blanks first. UTF-8 input is decoded by DecodeUtf8, which turns each
 * malformed byte into U+FFFD.
 */
#include "engine/core/text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/error.h"

namespace {

// Decimal digits (no point, no trailing zeros) and exponent e such that the value is
// 0.d1d2d3... x 10^e, the way the general format thinks of a number.
struct Decimal {
  // At least one digit is kept after trimming; for 1234.5 the digits are "12345" and the exponent
  // is 4, because 1234.5 = 0.12345 x 10^4.
  std::string digits;
  int exponent = 0;
};

// `precision` < 0 asks for the shortest digits that read back as the same value.
template <typename T>
Decimal ToDecimal(T value, int precision) {
  char buf[64];
  // For precision p, to_chars is asked for p-1 digits after the point, which is p significant
  // digits in all, rounded by to_chars.
  std::to_chars_result r =
      precision < 0 ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific)
                    : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                    precision - 1);
  std::string_view text(buf, r.ptr - buf);
  size_t e = text.find('e');
  Decimal d;
  // Only the digits are kept and the point is dropped, so "1.2345e+03" yields "12345".
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') d.digits += c;
  int e10 = 0;
  // Skips the 'e' and a '+' sign but leaves a '-' for from_chars. The scientific exponent counts
  // from a d.ddd mantissa, so one is added for the 0.ddd form: 1.2345e+03 gives exponent 4.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), e10);
  d.exponent = e10 + 1;
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Uses exponent form when there are more integer digits than precision or the value is below
// 10^-4; otherwise it places the point inside the digits, padding with zeros where needed.
std::string GeneralText(bool negative, const Decimal& d, int precision) {
  std::string out = negative ? "-" : "";
  if (d.digits == "0") return "0";
  // With precision 15, 1e20 has exponent 21 and prints as "1E20"; 0.00001 has exponent -4 and
  // prints as "1E-5".
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'E';
    out += std::to_string(d.exponent - 1);
    return out;
  }
  if (d.exponent <= 0) {
    // Exponent -2 with digits "5" gives "0.005".
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent), '0');
    out += d.digits;
  } else if (static_cast<size_t>(d.exponent) >= d.digits.size()) {
    out += d.digits;
    out.append(d.exponent - d.digits.size(), '0');
  } else {
    // Otherwise the point splits the digits: "12345" with exponent 2 gives "12.345".
    out.append(d.digits, 0, d.exponent);
    out += '.';
    out.append(d.digits, d.exponent);
  }
  return out;
}

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Uses '.' as the decimal point. The whole text must be consumed and the result must be finite, so
// "1e999" and "1.5x" both fail.
bool ParseDoubleDot(std::string_view text, double& value) {
  if (text.empty()) return false;
  size_t start = text[0] == '+' || text[0] == '-' ? 1 : 0;
  // Only digit-led numbers: from_chars would also take "inf" and "nan".
  if (start >= text.size() ||
      !(std::isdigit(static_cast<unsigned char>(text[start])) || text[start] == '.'))
    return false;
  // from_chars does not take a leading "+".
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  double v = 0;
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return false;
  value = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A width of zero or less means no padding, and a body longer than the width is never cut.
void Pad(std::string& out, std::string_view body, int width, bool left) {
  size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (!left && body.size() < w) out.append(w - body.size(), ' ');
  out += body;
  if (left && body.size() < w) out.append(w - body.size(), ' ');
}

// Float arguments are truncated toward zero before printing, so 3.9 under %d prints "3".
std::string IntegerText(const FormatArg& a, char type, int precision, bool zero, int width,
                        bool left) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (a.kind == FormatArg::kInt) {
    negative = a.i < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i);
  } else if (a.kind == FormatArg::kUInt) {
    magnitude = a.u;
  } else {
    negative = a.f < 0;
    magnitude = static_cast<uint64_t>(std::fabs(std::trunc(a.f)));
  }
  char buf[32];
  int base = type == 'x' || type == 'X' ? 16 : 10;
  if (base == 16 && negative) {
    // Hexadecimal shows the two's complement of a negative number.
    magnitude = static_cast<uint64_t>(a.i) & (a.i >= INT32_MIN ? 0xFFFFFFFFull : ~0ull);
    negative = false;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  std::string digits(buf, r.ptr);
  if (base == 16)
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Precision is a minimum number of digits: %.4d of 7 gives "0007".
  if (precision >= 0 && digits.size() < static_cast<size_t>(precision))
    digits.insert(0, precision - digits.size(), '0');
  // The '0' flag fills up to the width and leaves room for the minus sign: %05d of -42 gives
  // "-0042".
  if (zero && !left && width > 0) {
    size_t need = width - (negative ? 1 : 0);
    if (digits.size() < need) digits.insert(0, need - digits.size(), '0');
  }
  return negative ? "-" + digits : digits;
}

// Converts any argument to double for the real formats; a string that does not parse gives 0.
double AsDouble(const FormatArg& a) {
  switch (a.kind) {
    case FormatArg::kInt:
      return static_cast<double>(a.i);
    case FormatArg::kUInt:
      return static_cast<double>(a.u);
    case FormatArg::kFloat:
      return a.f;
    default: {
      double v = 0;
      TryParseDouble(a.s, v);
      return v;
    }
  }
}

std::string FixedText(double v, int precision) {
  if (!std::isfinite(v)) return NonFinite(v);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  return std::string(buf, r.ptr);
}

// Writes the exponent as a sign and at least three digits: 1234.5 at precision 3 gives
// "1.23E+003".
std::string ExponentText(double v, int precision) {
  if (!std::isfinite(v)) return NonFinite(v);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific,
                         precision > 0 ? precision - 1 : 0);
  std::string s(buf, r.ptr);
  size_t e = s.find('e');
  std::string exp = s.substr(e + 2);
  while (exp.size() < 3) exp.insert(0, "0");
  return s.substr(0, e) + "E" + s[e + 1] + exp;
}

// Lower-cases by fixed code point ranges, not Unicode tables: ASCII, 0xC0-0xDE except 0xD7, the
// 0x100-0x17F block where capitals and small letters alternate, and parts of 0x386-0x3A9 and
// 0x400-0x42F. Anything else is returned unchanged.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c < 0x180) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    // In 0x139-0x148 and 0x179-0x17E the odd member of each pair is the capital, and elsewhere in
    // the block the even one: 0x100 becomes 0x101, 0x139 becomes 0x13A, and 0x101 stays.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Decodes one code point at `pos`, advancing it; a malformed sequence yields U+FFFD for one
// byte.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  // The caller must keep pos below s.size(); every caller here loops on that condition.
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int extra = 0;
  char32_t code = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, code = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, code = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, code = c & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    if (pos + k >= s.size()) {
      ++pos;
      return 0xFFFD;
    }
    unsigned char cc = static_cast<unsigned char>(s[pos + k]);
    if ((cc & 0xC0) != 0x80) {
      // Only one byte is consumed on error, so the bytes after it are decoded afresh: "\xC3A"
      // gives U+FFFD, then 'A'.
      ++pos;
      return 0xFFFD;
    }
    code = (code << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms below the minimum for their length, values beyond U+10FFFF and
  // surrogates; C0 80 would decode to 0, which is below the minimum 0x80.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return code;
}

// Holds the UTF-16 unit for each byte 0x80-0x9F, indexed by the byte minus 0x80.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Walks the format once, copies plain characters and "%%", and uses one argument per conversion,
// in order. A conversion is the flags '-' and '0', a decimal width, an optional ".precision" and
// one type letter; an unknown letter formats like 's'. A conversion cut off by the end of the
// format is copied as text, and a conversion with no argument left prints '?'.
std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  for (size_t p = 0; p < format.size(); ++p) {
    char c = format[p];
    if (c != '%') {
      out += c;
      continue;
    }
    if (p + 1 < format.size() && format[p + 1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    size_t q = p + 1;
    bool left = false, zero = false;
    while (q < format.size() && (format[q] == '-' || format[q] == '0')) {
      (format[q] == '-' ? left : zero) = true;
      ++q;
    }
    int width = 0, precision = -1;
    while (q < format.size() && std::isdigit(static_cast<unsigned char>(format[q])))
      width = width * 10 + (format[q++] - '0');
    if (q < format.size() && format[q] == '.') {
      precision = 0;
      ++q;
      while (q < format.size() && std::isdigit(static_cast<unsigned char>(format[q])))
        precision = precision * 10 + (format[q++] - '0');
    }
    if (q >= format.size()) {
      out.append(format.substr(p));
      break;
    }
    char type = format[q];
    p = q;
    if (next >= args.size()) {
      out += '?';
      continue;
    }
    const FormatArg& a = args[next++];
    std::string body;
    switch (type) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
        if (a.kind == FormatArg::kString) {
          body = std::string(a.s);
        } else {
          body = IntegerText(a, type, precision, zero, width, left);
        }
        break;
      case 'g':
      case 'G':
        // Precision 0 is taken as 1 and a missing one as 15 significant digits: %g of 1/3 gives
        // "0.333333333333333".
        body = FloatToText(AsDouble(a), precision < 0 ? 15 : (precision == 0 ? 1 : precision));
        break;
      case 'f':
      case 'F':
      case 'n':
        // 'n' prints like 'f', with no thousands separators; the default precision is 2, so %f of
        // 2.5 gives "2.50".
        body = FixedText(AsDouble(a), precision < 0 ? 2 : precision);
        break;
      case 'e':
      case 'E':
        body = ExponentText(AsDouble(a), precision < 0 ? 15 : precision);
        break;
      case 'c':
        if (a.kind == FormatArg::kString) {
          body = std::string(a.s.substr(0, 1));
        } else {
          // A number under %c is a code point written as UTF-8: 233 gives the two bytes C3 A9.
          AppendUtf8(body, static_cast<char32_t>(a.kind == FormatArg::kInt ? a.i : a.u));
        }
        break;
      case 's':
      default:
        switch (a.kind) {
          case FormatArg::kString:
            body = std::string(a.s);
            break;
          case FormatArg::kInt:
            body = std::to_string(a.i);
            break;
          case FormatArg::kUInt:
            body = std::to_string(a.u);
            break;
          case FormatArg::kFloat:
            body = FloatToText(a.f);
            break;
        }
        // Under %s, precision caps the length in bytes: %.3s of "abcdef" gives "abc".
        if (precision >= 0 && body.size() > static_cast<size_t>(precision)) body.resize(precision);
        break;
    }
    // Width pads with spaces. For integers with the '0' flag the zeros are already in the body, so
    // no padding is left to add.
    Pad(out, body, width, left);
  }
  return out;
}

// Precision is clamped to 1..17 significant digits; zero returns "0" early, so -0 also prints as
// "0".
std::string FloatToText(double value, int precision) {
  if (!std::isfinite(value)) return NonFinite(value);
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  if (value == 0) return "0";
  return GeneralText(value < 0, ToDecimal(std::fabs(value), precision), precision);
}

std::string SingleToText(float value) {
  if (!std::isfinite(value)) return NonFinite(value);
  if (value == 0) return "0";
  // Precision -1 asks ToDecimal for the shortest digits that read back as the same float, so 0.1f
  // prints as "0.1" rather than its double expansion; 15 only sets when exponent form starts.
  return GeneralText(value < 0, ToDecimal(std::fabs(value), -1), 15);
}

// Takes an optional sign, then '$' or "0x" hex of at most 16 digits, or decimal digits within
// int64; the text is trimmed of blanks and nothing else may follow.
bool TryParseInt64(std::string_view text, int64_t& value) {
  text = Trim(text);
  if (text.empty()) return false;
  bool negative = false;
  size_t p = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    p = 1;
  }
  bool hex = false;
  if (p < text.size() && text[p] == '$') {
    hex = true;
    ++p;
  } else if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
    hex = true;
    p += 2;
  }
  if (p >= text.size()) return false;
  uint64_t magnitude = 0;
  if (hex) {
    // More than 16 hex digits cannot fit in 64 bits, so such text fails before any shifting.
    if (text.size() - p > 16) return false;
    for (; p < text.size(); ++p) {
      int d = HexDigit(text[p]);
      if (d < 0) return false;
      magnitude = magnitude << 4 | static_cast<uint64_t>(d);
    }
    // Hexadecimal text is a bit pattern: "$FFFFFFFFFFFFFFFF" is -1.
    int64_t v = static_cast<int64_t>(magnitude);
    // A minus sign negates the bit pattern: "-$1" gives -1 and "-$FFFFFFFFFFFFFFFF" gives 1.
    value = negative ? static_cast<int64_t>(0 - magnitude) : v;
    return true;
  }
  for (; p < text.size(); ++p) {
    char c = text[p];
    if (c < '0' || c > '9') return false;
    // Stops the magnitude at 2^63, the largest negative magnitude; "9223372036854775808" passes
    // here, and the check below accepts it only with a minus sign.
    if (magnitude > (static_cast<uint64_t>(INT64_MAX) + 1 - (c - '0')) / 10) return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryParseInt32(std::string_view text, int32_t& value) {
  int64_t v = 0;
  if (!TryParseInt64(text, v)) return false;
  std::string_view t = Trim(text);
  // Text holding '$', 'x' or 'X' counts as hex, so a pattern up to $FFFFFFFF is taken as its int32
  // bits: "$FFFFFFFF" gives -1.
  bool hex = t.find('$') != std::string_view::npos || t.find('x') != std::string_view::npos ||
             t.find('X') != std::string_view::npos;
  if (hex && v >= 0 && v <= 0xFFFFFFFFll) {
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Text that fails with '.' is tried again with its first comma turned into a point, so "1,5" gives
// 1.5, while "1.000,5" fails because it holds both.
bool TryParseDouble(std::string_view text, double& value) {
  text = Trim(text);
  if (ParseDoubleDot(text, value)) return true;
  size_t comma = text.find(',');
  if (comma == std::string_view::npos || text.find('.') != std::string_view::npos) return false;
  std::string dotted(text);
  dotted[comma] = '.';
  return ParseDoubleDot(dotted, value);
}

bool TryParseFloat(std::string_view text, float& value) {
  double v = 0;
  // Finite doubles beyond float range are refused rather than becoming infinity.
  if (!TryParseDouble(text, v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
  value = static_cast<float>(v);
  return true;
}

float ParseFloat(std::string_view text) {
  float v = 0;
  if (!TryParseFloat(text, v))
    Raise<EGConvertError>("'%s' is not a valid floating point value", text);
  return v;
}

int32_t ParseInt(std::string_view text) {
  int32_t v = 0;
  if (!TryParseInt32(text, v)) Raise<EGConvertError>("'%s' is not a valid integer value", text);
  return v;
}

// Only 0-9 get a leading zero; negatives and numbers from 10 up print as they are.
std::string TwoDigits(int n) {
  return n < 10 && n >= 0 ? "0" + std::to_string(n) : std::to_string(n);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string LowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string UpperAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Compares by unsigned byte with only ASCII letters folded; a proper prefix sorts first, so "ab"
// comes before "ABC".
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string FoldTextLocale(std::string_view text) {
  // ASCII in place first: IDs and names seldom hold anything else.
  std::string out(text);
  size_t ascii = 0;
  for (; ascii < out.size(); ++ascii) {
    auto c = static_cast<unsigned char>(out[ascii]);
    if (c >= 0x80) break;
    if (c >= 'A' && c <= 'Z') out[ascii] = static_cast<char>(c + 32);
  }
  // Text that is all ASCII returns the folded copy as it is; otherwise the copy is cut back to its
  // ASCII prefix, and the rest is decoded, folded and encoded again.
  if (ascii == out.size()) return out;
  out.resize(ascii);
  for (size_t i = ascii; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++i;
    } else {
      // Malformed bytes come out as U+FFFD, so invalid input is not kept byte for byte.
      AppendUtf8(out, FoldCase(DecodeUtf8(text, i)));
    }
  }
  return out;
}

bool SameTextLocale(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Compares one code point at a time, and both texts must run out together, so a prefix never
    // counts as equal.
    if (FoldCase(DecodeUtf8(a, i)) != FoldCase(DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

void AppendUtf8(std::string& out, char32_t c) {
  // Out-of-range values and surrogates are written as U+FFFD; for example, 0x800 takes the
  // three-byte branch and gives E0 A0 80.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = DecodeUtf8(text, i);
    // Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Only a high surrogate followed by a low one is joined; a lone surrogate reaches AppendUtf8,
    // which writes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

size_t Utf16Length(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // fast path for ASCII runs
      ++n;
      ++i;
      continue;
    }
    // Counts UTF-16 units: two for code points above U+FFFF and one otherwise, including each
    // U+FFFD from a malformed byte.
    n += DecodeUtf8(text, i) >= 0x10000 ? 2 : 1;
  }
  return n;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Bytes 0x80-0x9F go through the table; every other byte is its own code point.
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  }
  return out;
}

bool Utf8ToCp1252(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = DecodeUtf8(text, i);
    // U+0080-U+009F are not copied directly and convert only when the table holds them. The
    // function returns false at the first character it cannot map, leaving out partly filled.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    int found = -1;
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == c) found = k;
    if (found < 0) return false;
    out += static_cast<char>(0x80 + found);
  }
  return true;
}

// Always yields one more part than there are separators, empty parts included: "a,,b" gives a, "",
// b, and "" gives one empty string.
std::vector<std::string> SplitString(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(separator, start);
    parts.emplace_back(text.substr(start, p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return parts;
}

// Prefix and suffix tests ignore ASCII case through SameText.
bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}
