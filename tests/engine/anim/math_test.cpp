// The formula language: values and error texts of the language's corner cases, the engine's
// names through an executor, the function table, the script holder's compile-once rules,
// results the optimiser must not change, and inputs that would overflow the stack or reach
// undefined behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/math_script.h"
#include "engine/core/random.h"
#include "support/error_message.h"

namespace {

// Answers T, X, Y, MotionAngle, P0, P1 and the engine's functions, as an emitter does.
class Executor : public TGObject, public TGMathExecutor {
 public:
  double values[6] = {0.25, 10, 20, 90, 1, 2};
  bool MathValue(TGMathName name, std::span<const double> params, double& result) override {
    int i = static_cast<int>(name);
    if (i < 6) {
      result = values[i];
      return true;
    }
    result = name == TGMathName::Env     ? MathEnv(params)
             : name == TGMathName::RandU ? MathRandU(params)
                                         : MathRandG(params);
    return true;
  }
};

double Eval(const std::string& text) {
  Executor executor;
  TGMathScript script(&executor);
  script.SetText(text);
  return script.EvaluateDouble();
}

std::string Error(const std::string& text) {
  return ErrorMessage([&] { Eval(text); });
}

TEST(MathExpression, Values) {
  const double nan = std::nan("");
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {" 100 ", 100},
      {"-5", -5},
      {"3-5", -2},
      {"max[--5, 1]", 5},
      {"max[-1-2, 0]", 0},  // a parameter's first sign belongs to its first term only
      {"min[-1-2, 0]", -3},
      {"2*3^2", 36},  // strictly left to right inside a term
      {"2+3*4", 14},
      {"3!", 6},
      {"2 sqrt 9", 3},
      {"2 log 8", 3},
      {"7 div 2", 3},
      {"7 mod 3", 1},
      {"1e5", 100000},
      {"2*(3+4)", 14},
      {"max[(1+2)*2, 5]", 6},
      {"Env[0.5, 0, 10]", 5},
      {"Env[1, 0, 10]", 10},
      {"Env[-1, 0, 10]", 0},
      {"Env[0.25, 0, 1, 1]", 0.5},
      {"T", 0.25},
      {"MOTIONANGLE", 90},
      {"t*x+y", 22.5},
      {"p0+p1", 3},
      {"not 0", -1},
      {"6 and 3", 2},
      {"6 or 3", 7},
      {"6 xor 3", 5},
      {"1 shl 4", 16},
      {"(0-1) shr 60", 15},
      {"2.5 div 1", 2},  // rounded to even
      {"poly[2, 1, 2, 3]", 1 + 2 * 2 + 3 * 4},
      {"ensurerange[7, 1, 5]", 5},
      {"cmpgreater[2, 1, 10, 20]", 10},
      {"cmpless[2, 1, 10, 20]", 20},
      {"mean[1, 2, 3, 4]", 2.5},
      {"sumint[1.4, 2.6]", 4},
      {"maxintvalue[1.4, 2.6, -7]", 3},
      {"variance[1, 2, 3, 4]", 5.0 / 3},
      {"popnvariance[1, 2, 3, 4]", 1.25},
      {"totalvariance[1, 2, 3, 4]", 5},
      {"stddev[7]", 0},
      {"norm[3, 4]", 5},
      {"hypot[3, 4]", 5},
      {"intpower[2, 10]", 1024},
      {"degtorad 180", M_PI},
      {"cycletodeg 0.5", 180},
      {"gradtodeg 100", 90},
      {"arctan2[1, 0]", M_PI / 2},
      {"ceil 1.2", 2},
      {"floor (0-1.2)", -2},
      {"frac 2.75", 0.75},
      {"round 2.5", 2},
      {"integer 7", 7},  // a type name in front of a term is accepted and ignored
      {"'text'", nan},
      // No undefined behaviour: every case that has no whole number gives NaN.
      {"5 div 0", nan},
      {"5 mod 0.4", nan},
      {"1 shl 64", 0},
      {"1 shr 1000", 0},
      {"1 shl (0-1)", nan},
      {"(1/0) and 1", nan},
      {"not (0/0)", nan},
      {"1e300 div 1", nan},
      {"0 sqrt 4", nan},
      {"(0-40000)!", nan},
      {"(0-5)!", 1},
      {"200!", INFINITY},
      {"random (0-1)", nan},
      {"random 1e10", nan},
      {"trunc (1/0)", nan},
      {"ceil 1e10", nan},
      {"randomrange[0-2000000000, 2000000000]", nan},
      {"Env[0/0, 1, 2]", nan},
      {"1/0", INFINITY},
      {"1e999", INFINITY},
  };
  for (const Case& c : cases) {
    double v = Eval(c.text);
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(v)) << c.text << " gave " << v;
    else if (std::isinf(c.value))
      EXPECT_EQ(v, c.value) << c.text;
    else
      EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.text;
  }
}

TEST(MathExpression, Errors) {
  struct Case {
    const char* text;
    std::string message;
  } cases[] = {
      {"   ", "Expression contains no data"},
      {"1+{2}", "\"1+{2}\" contains invalid characters"},
      {"(1+2", "Bracket character expected"},
      {"max[1, 2", "Bracket character expected"},
      {"1+2)", "Bracket character expected"},
      {"--5", "Function or expression expected"},
      {"5-", "Function or expression expected"},
      {"()", "Function or expression expected"},
      {"integer", "Function or expression expected"},
      {"1e-5", "Unknown identifier: \"1e\""},
      {"2 (3)", "Unknown identifier: \"2 (3)\""},
      {"foo", "Unknown identifier: \"foo\""},
      {"tx", "Function \"t\" does not require expression before or after itself"},
      {"sqrt 9", "Function or expression expected"},
      {"2 3", "Unknown identifier: \"2 3\""},
      {"(2)(3)", "Function or expression expected"},
      {"pi 3", "Function \"pi\" does not require expression before or after itself"},
      {"2 pi", "Function \"pi\" does not require expression before or after itself"},
      {"2 max[1, 2]", "Function \"max\" does not require expression before or after itself"},
      {"pi sin 1", "Function \"pi\" does not require expression before or after itself"},
      {"2*", "Function \"*\" requires expression before or after itself"},
      {"2 * / 3", "Function or expression expected"},
      {"env", "Function \"env\" requires parameters"},
      {"max 3", "Function \"max\" requires parameters"},
      {"sin[1]", "Function \"sin\" does not require parameters"},
      {"[1]", "Function or expression expected"},
      // Evaluation.
      {"max[1]", "Not enough actual parameters"},
      {"max[1, 2, 3]", "Too many actual parameters"},
      {"mean[]", "Not enough actual parameters"},
      {"Env[0.5, 0]", ""},
      {"RandU[1]", ""},
      {"RandG[1, 2, 3]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(c.text), c.message) << c.text;
}

TEST(MathExpression, TheExecutorAnswersTheEngineNames) {
  // Without an executor, any name the hook is asked about is an error.
  TGMathScript orphan(nullptr);
  orphan.SetText("T*2");
  EXPECT_EQ(ErrorMessage([&] { orphan.Evaluate(); }), "Unexpected script executor");
  orphan.SetText("2*3");  // constant: answered while compiling, no executor needed
  EXPECT_EQ(orphan.Evaluate(), 6.0f);

  // An executor that declines a name leaves it to the built-in functions, which have none.
  struct Animation : TGObject, TGMathExecutor {
    bool MathValue(TGMathName name, std::span<const double> params, double& r) override {
      if (name == TGMathName::T) r = 0.5;
      if (name == TGMathName::Env) r = MathEnv(params);
      return name == TGMathName::T || name == TGMathName::Env;
    }
  } animation;
  TGMathScript script(&animation);
  script.SetText("Env[T, 0, 1, 1]");
  EXPECT_EQ(script.Evaluate(), 1.0f);
  script.SetText("X+1");
  EXPECT_EQ(ErrorMessage([&] { script.Evaluate(); }),
            Format("Unknown function: %d", MathParser().Id(TGMathName::X)));

  // The shared generator: RandU stays in its range; RandG and random follow the seed.
  Executor executor;
  TGMathScript u(&executor), g(&executor);
  u.SetText("RandU[10, 2]");
  g.SetText("RandG[0, 20]-180");
  for (int i = 0; i < 200; ++i) {
    float v = u.Evaluate();
    EXPECT_TRUE(v >= 8 && v < 12) << v;
  }
  RandSeed = 1234;
  float first = g.Evaluate();
  RandSeed = 1234;
  EXPECT_EQ(g.Evaluate(), first);
  EXPECT_NE(first, -180.0f);
}

TEST(MathExpression, ScriptsCompileOnceAndKeepTheirTextOnError) {
  Executor executor;
  TGMathScript script(&executor);
  EXPECT_EQ(script.Evaluate(), 0.0f) << "a new script holds \"0\"";
  script.SetText("T*4");
  EXPECT_EQ(script.Evaluate(), 1.0f);
  executor.values[0] = 1;
  EXPECT_EQ(script.Evaluate(), 4.0f) << "evaluated anew each time";

  EXPECT_EQ(ErrorMessage([&] { script.SetText("T*"); }),
            "Function \"*\" requires expression before or after itself");
  EXPECT_EQ(script.Text(), "T*4");
  EXPECT_EQ(script.Evaluate(), 4.0f);
  // The same failing text is tried again rather than taken as unchanged.
  EXPECT_EQ(ErrorMessage([&] { script.SetText("T*"); }),
            "Function \"*\" requires expression before or after itself");

  script.SetText("");
  EXPECT_EQ(script.Text(), "");
  EXPECT_EQ(script.Evaluate(), 0.0f);
}

TEST(MathExpression, FunctionTable) {
  TMathParser parser;
  int32_t a = 0, b = 0, again = 0;
  parser.AddFunction("Alpha", &a, false, false, true, 0);
  parser.AddFunction("beta", &b, false, false, true, 0);
  parser.AddFunction("ALPHA", &again, false, false, true, 0);
  EXPECT_EQ(again, -1) << "a name that exists is not registered again";
  EXPECT_EQ(parser.FunctionName(a), "alpha");
  int32_t count = parser.FunctionCount();

  parser.DeleteFunction(a);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(parser.FunctionCount(), count - 1);
  EXPECT_EQ(parser.FunctionName(b), "beta") << "later entries move down with their variables";

  // Compiling orders the table longest name first, equal lengths in their old order.
  parser.Compile("1");
  for (int32_t i = 1; i < parser.FunctionCount(); ++i)
    EXPECT_GE(parser.FunctionName(i - 1).size(), parser.FunctionName(i).size());
  EXPECT_EQ(parser.FunctionName(b), "beta");
  TMathExpression e = parser.Compile("beta");
  EXPECT_EQ(ErrorMessage([&] { parser.Execute(e); }), Format("Unknown function: %d", b));
}

TEST(MathExpression, OptimisingChangesNoResult) {
  Executor executor;
  TMathParser& parser = MathParser().Parser();
  for (const char* text :
       {"1+2-3*4", "2*(3+4)-T", "1e308+1e308-1e308", "0-0", "sin 1 * t + cos (2*pi)",
        "max[1+2, t] * (5 div 2)", "RandG[0, 20]-180+1+2", "random 100 + 1 + 0.1",
        "3! + poly[t, 1, 2] - 0.1 - 0.2", "max[1] + t", "(0/0) + 1", "Env[T, 1, 1, 0]*2+T"}) {
    TMathExpression plain = parser.Compile(text), optimised = parser.Compile(text);
    parser.Optimize(optimised);
    RandSeed = 77;
    std::string a = ErrorMessage([&] { MathParser().Execute(plain, &executor); });
    RandSeed = 77;
    double x = 0, y = 0;
    if (a == "(no error)") {
      RandSeed = 77;
      x = MathParser().Execute(plain, &executor);
      RandSeed = 77;
      y = MathParser().Execute(optimised, &executor);
      EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << text << ": " << x << " vs " << y;
    } else {
      EXPECT_EQ(ErrorMessage([&] { MathParser().Execute(optimised, &executor); }), a) << text;
    }
  }
}

// Both ways of running a formula give the language's values to the bit: with the hook asked
// about every call, and with it asked about tagged names only (built-in functions then run
// directly). A call that begins a term sees 0 as its left operand whatever its place held
// before; a sum starts at 0, so a term of -0 gives +0.
TEST(MathExpression, TheHookModesAgree) {
  struct Probe {
    int asked = 0, askedUntagged = 0;
    static bool Hook(void* context, const TMathCall& call, double& result) {
      auto* self = static_cast<Probe*>(context);
      ++self->asked;
      if (call.Tag < 0) {
        ++self->askedUntagged;
        return false;
      }
      result = call.Tag == 0 ? call.Left + 100 : -0.0;
      return true;
    }
  } probe;
  TMathParser parser;
  int32_t probeId = 0, negzId = 0, noneId = 0;
  parser.AddFunction("probe", &probeId, false, false, false, 0, mfNone, 0);
  parser.AddFunction("negz", &negzId, false, false, false, 0, mfNone, 1);
  parser.AddFunction("nofn", &noneId, false, false, false, 0);
  parser.SetHook(&Probe::Hook, &probe);
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1*9+probe", 109},
      {"2*probe", 204},
      {"negz", 0},
      {"-negz", 0},
      {"negz*1", 0},
      {"(negz)", 0},
      {"max[negz, negz]", 0},
      {"negz-negz", 0},
      {"sin negz", 0},
      {"3/0", INFINITY},
      {"7 div 2+1", 4},
      {"-(2*3)+1", -5},
      {"probe*2-probe", 100},
      {"poly[probe, 1, 2, 3]", 30201},
      {"sum[1, 2, probe, 4, 5]", 112},
  };
  for (bool taggedOnly : {false, true}) {
    parser.SetHookAsksTaggedOnly(taggedOnly);
    probe = {};
    for (const Case& c : cases) {
      double v = parser.Execute(parser.Compile(c.text));
      EXPECT_EQ(std::memcmp(&v, &c.value, sizeof v), 0)
          << c.text << " = " << v << (taggedOnly ? " (tagged names only)" : "");
    }
    EXPECT_EQ(ErrorMessage([&] { parser.Execute(parser.Compile("1+nofn")); }),
              Format("Unknown function: %d", noneId));
    EXPECT_EQ(probe.askedUntagged > 0, !taggedOnly);
  }
}

TEST(MathExpression, HostileTexts) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Deep nesting is refused with a clear error rather than overflowing the stack.
  const std::string deep = "Expression is nested too deeply";
  EXPECT_EQ(Error(repeat("(", 100000) + "1" + repeat(")", 100000)), deep);
  EXPECT_EQ(Error("max[" + repeat("max[1, ", 5000) + "1" + repeat("]", 5001) + ", 1]"), deep);
  EXPECT_EQ(Error(repeat("not ", 100000) + "1"), deep);
  EXPECT_EQ(Error(repeat("(not ", 60) + "1" + repeat(")", 60)), deep)
      << "groups and right-operand chains add up";
  EXPECT_EQ(Eval(repeat("(", 50) + "2" + repeat(")", 50)), 2);
  EXPECT_EQ(Eval(repeat("not ", 50) + "1"), 1);
  // Long flat texts are only long.
  EXPECT_EQ(Eval(repeat("1+", 100000) + "1"), 100001);
  EXPECT_EQ(Eval("t" + repeat("*t", 20000)), 0);
}

}  // namespace
