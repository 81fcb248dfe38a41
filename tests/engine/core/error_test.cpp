/*
 * Checks that an EGException keeps its formatted message, its source location and its assertion
 * flag apart, while what() joins them into one report that names the function and file.
 */
#include "engine/core/error.h"

#include <gtest/gtest.h>

namespace {
void RaiseFromHere() {
  throw EngineErrorFmt("Resource \"%s\" not found", "x.png");
}
}  // namespace

TEST(EngineError, KeepsMessageAndPlaceApart) {
  try {
    RaiseFromHere();
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Resource \"x.png\" not found");
    EXPECT_FALSE(e.IsAssertion());
    // Only the file name after the last slash of the recorded location is compared.
    EXPECT_STREQ(e.Where().file_name() + std::string(e.Where().file_name()).rfind('/') + 1,
                 "error_test.cpp");
    std::string full = e.what();
    EXPECT_EQ(full.rfind("Error: Resource \"x.png\" not found.\r\n\r\nError occured in ", 0), 0u)
        << full;
    EXPECT_NE(full.find("RaiseFromHere"), std::string::npos);
    EXPECT_NE(full.find("[error_test.cpp, line "), std::string::npos);
  }
}

TEST(EngineError, WithoutMessageIsTheAssertionError) {
  try {
    // Assert with a false condition throws an EGException flagged as an assertion, whose report
    // starts with a different lead-in.
    Assert(1 + 1 == 3);
    FAIL();
  } catch (const EGException& e) {
    EXPECT_TRUE(e.IsAssertion());
    EXPECT_EQ(std::string(e.what()).rfind("An error occured in ", 0), 0u) << e.what();
  }
}

TEST(EngineError, RaiseUsesTheRequestedClass) {
  // Raise formats its arguments printf style and throws the class named as its template argument.
  EXPECT_THROW(Raise<EGFileOpenError>("Cannot open file \"%s\". %s", "a", "b"), EGFileOpenError);
}
