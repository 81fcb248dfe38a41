/*
 * Encodes and decodes standard Base64: the encoder pads its input with zero bytes and then
 * overwrites the trailing characters with "=", and the decoder reads the "=" back as zeros and
 * drops that many bytes.
 */
#include "engine/core/base64.h"

#include <cstdint>

#include "engine/core/error.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string in(bytes);
  size_t added = 0;
  // Pads to a multiple of three, and for empty input to three bytes: "Ma" becomes 4D 61 00,
  // encoded "TWEA".
  while (in.size() < 3 || in.size() % 3 != 0) {
    in += '\0';
    ++added;
  }
  std::string out;
  out.reserve(in.size() / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 |
                 static_cast<uint8_t>(in[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // Turns the last `added` characters into "=", so "TWEA" becomes "TWE=".
  out.replace(out.size() - added, added, added, '=');
  return out;
}

std::string Base64Decode(std::string_view text) {
  if (text.size() < 4 || text.size() % 4 != 0) throw EngineError("Illegal input length");
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // Three "=" only ever stand for the empty input ("A===").
  if (padding == 3 && text == "A===") return {};
  // Four "=" or three on anything but "A===" is refused here.
  if (padding > 2) throw EngineError("Illegal padding in Base64 input");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      int d = 0;
      // An "=" counts as zero only inside the trailing run; one anywhere else is an error.
      if (c == '=' && i + k >= text.size() - padding) {
        d = 0;
      } else if ((d = Value(c)) < 0) {
        throw EngineError(c == '=' ? "Illegal padding in Base64 input"
                                   : "Illegal character in Base64 input");
      }
      v = v << 6 | static_cast<uint32_t>(d);
    }
    out += static_cast<char>(v >> 16 & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
  }
  // Drops one zero byte per "=": "TWE=" decodes to 4D 61 00 and ends as "Ma".
  out.resize(out.size() - padding);
  return out;
}
