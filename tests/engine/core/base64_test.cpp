/*
 * Checks Base64Encode and Base64Decode against fixed texts, round-trips random byte strings, and
 * checks the exact EGException message that each kind of bad input raises.
 */
#include "engine/core/base64.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/core/random.h"

TEST(Base64, KnownTexts) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF", 2), "AP8="},
      {"", "A==="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, RoundTripsArbitraryBytes) {
  // A fixed seed makes the random bytes the same on every run.
  RandSeed = 42;
  // Lengths 1 to 63 cover every remainder modulo 3, and so every amount of padding.
  for (int len = 1; len < 64; ++len) {
    std::string bytes(len, '\0');
    for (char& b : bytes) b = static_cast<char>(Random(256));
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
  }
}

TEST(Base64, BadInputIsRefusedWithAClearError) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Zm9", "Illegal input length"},
      {"", "Illegal input length"},
      {"Zm9vY", "Illegal input length"},
      {"Zm9*", "Illegal character in Base64 input"},
      {"Zm 9", "Illegal character in Base64 input"},
      {"Z===", "Illegal padding in Base64 input"},
      {"====", "Illegal padding in Base64 input"},
      {"Zg==Zm9v", "Illegal padding in Base64 input"},
  };
  // Every text must throw; reaching ADD_FAILURE means the decoder accepted it.
  for (const Case& c : cases) {
    try {
      Base64Decode(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EGException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text;
    }
  }
}
