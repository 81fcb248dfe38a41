/*
 * Checks the text helpers table by table: Format with printf-like directives, float-to-text in a
 * general format, float and integer parsing that accepts several spellings, UTF-8 to UTF-16 and
 * Windows-1252 conversion, and case-insensitive comparison. Each row pairs an input with the exact
 * text or result expected.
 */
#include "engine/core/text.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"

TEST(Format, Table) {
  EXPECT_EQ(Format("Resource \"%s\" not found", "a\\b.png"), "Resource \"a\\b.png\" not found");
  // %x prints upper-case hex, and %.2d pads with zeros to two digits.
  EXPECT_EQ(Format("%d|%5d|%-5d|%.2d|%x|%u", -7, 42, 42, 5, 255, 3u), "-7|   42|42   |05|FF|3");
  EXPECT_EQ(Format("%0.6g|%0.6g|%0.6g", 0.1, 2.5, 1234567.0), "0.1|2.5|1.23457E6");
  // A bool argument to %s prints as "True".
  EXPECT_EQ(Format("%.2f|%s|%s", 3.14159, std::string("x"), true), "3.14|x|True");
  // A directive with no argument left prints "?" instead of failing, and %% is a literal percent
  // sign.
  EXPECT_EQ(Format("100%% of %s and %s", "one"), "100% of one and ?");
  EXPECT_EQ(Format(" occured in %s [%s, line %d]", "F", "u.cpp", 12),
            " occured in F [u.cpp, line 12]");
}

// A value prints in fixed notation while its decimal exponent is below the precision and it is not
// smaller than 1E-4. Otherwise it prints as a mantissa and an "E" exponent with no plus sign or
// leading zeros. For example, 999999 has six digits and stays, while 1e6 needs seven and becomes
// "1E6"; 0.0001 stays, but 0.00001 becomes "1E-5". Trailing zeros are dropped, so 2.0000001 at six
// digits is "2".
TEST(FloatToText, GeneralFormatSwitchesToExponentAtTheDelphiBounds) {
  struct Case {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {0.1, 6, "0.1"},       {2.5, 6, "2.5"},       {0, 6, "0"},
      {-3.25, 6, "-3.25"},   {123456, 6, "123456"}, {1234567, 6, "1.23457E6"},
      {0.0001, 6, "0.0001"}, {0.00001, 6, "1E-5"},  {1.5e-7, 6, "1.5E-7"},
      {1e20, 15, "1E20"},    {100, 6, "100"},       {0.333333333, 6, "0.333333"},
      // Whole numbers print as themselves up to the precision's digits, and no further.
      {999999, 6, "999999"}, {-999999, 6, "-999999"}, {1e6, 6, "1E6"},
      {-1e6, 6, "-1E6"},     {-0.0, 6, "0"},          {9, 1, "9"},
      {10, 1, "1E1"},        {-40, 6, "-40"},         {99999999999999984.0, 17, "99999999999999984"},
      {1e17, 17, "1E17"},    {1e15, 15, "1E15"},      {2.0000001, 6, "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.value, c.precision), c.text) << c.value;
  // 0.1f prints as "0.1", not with the extra digits its widening to double would show.
  EXPECT_EQ(SingleToText(0.1f), "0.1");
  EXPECT_EQ(SingleToText(-1.5f), "-1.5");
  EXPECT_EQ(SingleToText(1e20f), "1E20");
}

TEST(ParseFloat, AcceptsDotThenComma) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {"1.5", true, 1.5f},    {"1,5", true, 1.5f},   {" -2.25 ", true, -2.25f}, {"+3", true, 3.0f},
      {"1e3", true, 1000.0f}, {".5", true, 0.5f},    {"1.5,2", false, 0},       {"1,5,2", false, 0},
      {"", false, 0},         {"abc", false, 0},     {"inf", false, 0},         {"nan", false, 0},
      {"1e400", false, 0},    {"12,5", true, 12.5f},
  };
  for (const Case& c : cases) {
    float v = -99;
    // Either '.' or ',' may be the decimal separator, but only one separator may appear.
    // Infinities, NaNs and values beyond float range are refused, and v is only checked on
    // success.
    EXPECT_EQ(TryParseFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_FLOAT_EQ(ParseFloat("1,5"), 1.5f);
  EXPECT_FLOAT_EQ(ParseFloat("1.5"), 1.5f);  // "." is still the separator afterwards
  try {
    ParseFloat("x1");
    FAIL();
  } catch (const EGConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid floating point value");
  }
}

TEST(ParseInt, DecimalHexAndRange) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"42", true, 42},
      {"-42", true, -42},
      {" 7 ", true, 7},
      {"$FF", true, 255},
      {"0x10", true, 16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"1.0", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"12a", false, 0},
  };
  // "$" and "0x" mark hex. Hex is read as 32 bits and wraps, so $FFFFFFFF gives -1, while decimal
  // text outside the int32 range fails.
  for (const Case& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(TryParseInt32(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  int64_t big = 0;
  // The 64-bit parser reaches both ends of its range exactly and refuses one past the top.
  EXPECT_TRUE(TryParseInt64("9223372036854775807", big));
  EXPECT_EQ(big, INT64_MAX);
  EXPECT_FALSE(TryParseInt64("9223372036854775808", big));
  EXPECT_TRUE(TryParseInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
}

TEST(Text, Utf16RoundTripAndLength) {
  std::string s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
  std::u16string w = Utf8ToUtf16(s);
  // The last character needs a surrogate pair, so four characters make five UTF-16 units.
  EXPECT_EQ(w.size(), 5u);
  EXPECT_EQ(Utf16Length(s), 5u);
  EXPECT_EQ(Utf16ToUtf8(w), s);
  // A byte that cannot start a UTF-8 sequence becomes one U+FFFD replacement character.
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, u'\xFFFD'));
}

TEST(Text, Cp1252) {
  std::string cp;
  ASSERT_TRUE(Utf8ToCp1252("Caf\xC3\xA9 \xE2\x82\xAC", cp));  // "Café €"
  EXPECT_EQ(cp, "Caf\xE9 \x80");
  EXPECT_EQ(Cp1252ToUtf8(cp), "Caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD", cp));  // a CJK character has no place there
}

TEST(Text, CaseInsensitiveComparison) {
  EXPECT_TRUE(SameText("UI\\X.PNG", "ui\\x.png"));
  EXPECT_FALSE(SameText("a", "ab"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  // SameTextLocale also folds accented Latin and Cyrillic capitals, yet keeps é and a plain e
  // apart.
  EXPECT_TRUE(SameTextLocale("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));  // ÉTÉ / été
  EXPECT_TRUE(SameTextLocale("\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"));  // МИР
  EXPECT_FALSE(SameTextLocale("\xC3\xA9", "e"));
  // The folded key agrees with the comparison, so it can stand for it in hashes and orders.
  EXPECT_EQ(FoldTextLocale("K\xC3\x89Y-\xD0\x9C\xD0\x98\xD0\xA0"), FoldTextLocale("k\xC3\xA9y-\xD0\xBC\xD0\xB8\xD1\x80"));
  EXPECT_EQ(FoldTextLocale("Chest_01"), "chest_01");
  // Numbers below 10 get a leading zero.
  EXPECT_EQ(TwoDigits(5), "05");
  EXPECT_EQ(TwoDigits(12), "12");
}
