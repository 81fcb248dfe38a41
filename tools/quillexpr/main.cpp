// quillexpr: the content builder's calculator for animation and particle formulas.
//   quillexpr EXPRESSION [NAME=VALUE]...
// Compiles the formula as the engine does and prints its value; NAME=VALUE pairs answer the
// names an animation or emitter would (T, X, Y, MotionAngle, P0, P1). A formula that does
// not compile or evaluate prints the engine's message and exits 1.
#include <cstdio>
#include <string>

#include "engine/anim/math_script.h"
#include "engine/core/text.h"

namespace {

[[noreturn]] void Fail(const std::string& line) {
  std::fprintf(stderr, "quillexpr: %s\n", line.c_str());
  std::exit(1);
}

// Answers the names given on the command line, and the engine's functions.
class TCalculator : public TGObject, public TGMathExecutor {
 public:
  double values[6] = {};
  bool given[6] = {};
  bool MathValue(TGMathName name, std::span<const double> params, double& result) override {
    int i = static_cast<int>(name);
    if (i < 6) {
      result = values[i];
      return given[i];
    }
    result = name == TGMathName::Env     ? MathEnv(params)
             : name == TGMathName::RandU ? MathRandU(params)
                                         : MathRandG(params);
    return true;
  }
};

constexpr const char* kNames[] = {"T", "X", "Y", "MotionAngle", "P0", "P1"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr, "usage: quillexpr EXPRESSION [NAME=VALUE]...   (names: T X Y MotionAngle P0 P1)\n");
    return 2;
  }
  TCalculator calculator;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    size_t eq = a.find('=');
    int k = 0;
    while (k < 6 && (eq == std::string::npos || !SameText(a.substr(0, eq), kNames[k]))) ++k;
    if (k == 6) Fail("'" + a + "' is not NAME=VALUE with a name of T, X, Y, MotionAngle, P0, P1");
    if (!TryParseDouble(a.substr(eq + 1), calculator.values[k]))
      Fail("'" + a.substr(eq + 1) + "' is not a number (write it like 0.5)");
    calculator.given[k] = true;
  }
  TGMathScript script(&calculator);
  try {
    script.SetText(argv[1]);
    std::printf("%s\n", SingleToText(script.Evaluate()).c_str());
  } catch (const EGException& e) {
    // The engine's own functions report a wrong parameter count without a message.
    if (e.IsAssertion())
      Fail(
          "wrong number of parameters: Env takes [x, v1, v2, ...] with at least three, RandU "
          "and RandG exactly two");
    std::string hint;
    for (int k = 0; k < 6; ++k)
      if (!calculator.given[k] &&
          e.Message() == Format("Unknown function: %d", MathParser().Id(TGMathName(k))))
        hint = Format(" (give its value as %s=VALUE)", kNames[k]);
    Fail(e.Message() + hint);
  }
  return 0;
}
