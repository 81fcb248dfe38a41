// Base64 with the standard alphabet and "=" padding, without line breaks.
#pragma once

#include <string>
#include <string_view>

// The input is padded with zero bytes to at least three and then to a multiple of three;
// as many trailing characters as bytes were added become "=". So the empty input is "A===".
std::string Base64Encode(std::string_view bytes);
// Fails with "Illegal input length" unless the length is at least 4 and a multiple of 4, and
// with a clear error for a character outside the alphabet or padding that cannot occur.
std::string Base64Decode(std::string_view text);
