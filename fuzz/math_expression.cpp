// Any text either fails to compile with a parse error, or compiles; a compiled formula either
// fails with an engine error or gives a value, and the optimised form gives the same value
// (or the same error) from the same random seed.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/anim/math_script.h"
#include "engine/core/random.h"

namespace {

class Executor : public TGObject, public TGMathExecutor {
 public:
  bool MathValue(TGMathName name, std::span<const double> params, double& result) override {
    switch (name) {
      case TGMathName::Env:
        result = MathEnv(params);
        break;
      case TGMathName::RandU:
        result = MathRandU(params);
        break;
      case TGMathName::RandG:
        result = MathRandG(params);
        break;
      default:
        result = 0.5 + static_cast<int>(name);
    }
    return true;
  }
};

// The value, or the error's message.
std::string Run(const TMathExpression& e, Executor& executor) {
  RandSeed = 12345;
  try {
    double v = MathParser().Execute(e, &executor);
    if (std::isnan(v)) return "nan";
    char bits[8];
    std::memcpy(bits, &v, 8);
    return std::string(bits, 8);
  } catch (const EGException& error) {
    return "error: " + error.Message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Executor executor;
  TMathParser& parser = MathParser().Parser();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TMathExpression plain;
  try {
    plain = parser.Compile(text);
  } catch (const EParseError&) {
    return 0;
  }
  TMathExpression optimised = parser.Compile(text);  // compiling is deterministic
  parser.Optimize(optimised);
  if (Run(plain, executor) != Run(optimised, executor)) std::abort();
  return 0;
}
