/*
 * Connects the formula parser to the engine. A single TGMathParser registers the engine names with
 * tags and sends tagged calls through its hook to the current executor. TGMathScript holds one
 * compiled formula and evaluates it with its owner as that executor.
 */
#include "engine/anim/math_script.h"

#include <cmath>
#include <limits>
#include <memory>

#include "engine/core/random.h"

// Maps x = p[0] onto the m = size - 1 values, where d = (m - 1)x + 1 picks the pair to blend. For
// [0.25, 0, 1, 1], m = 3 and d = 1.5, so k = 1, f = 0.5 and the result is 0.5. An x below 0 gives
// p[1], an x of 1 or more gives p[m], and NaN stays NaN.
double MathEnv(std::span<const double> p) {
  Assert(p.size() >= 3);
  size_t m = p.size() - 1;
  double d = double(m - 1) * p[0] + 1;
  if (std::isnan(d)) return std::numeric_limits<double>::quiet_NaN();
  if (d < 1) return p[1];
  if (d < double(m)) {
    size_t k = static_cast<size_t>(d);  // 1 <= d < m, so it fits
    double f = d - double(k);
    return (1 - f) * p[k] + f * p[k + 1];
  }
  return p[m];
}

double MathRandU(std::span<const double> p) {
  Assert(p.size() == 2);
  return p[0] - p[1] + 2 * p[1] * RandomReal();
}

double MathRandG(std::span<const double> p) {
  Assert(p.size() == 2);
  return RandomGaussian(p[0], p[1]);
}

TGMathParser::TGMathParser(TGObject* owner) : TGObject(owner) {
  // The built-in randg is removed so that the engine's RandG takes the name.
  parser_.DeleteFunction(parser_.FindFunction("randg"));
  static const char* kNames[] = {"T", "X", "Y", "MotionAngle", "P0", "P1", "Env", "RandU", "RandG"};
  // The tag is the index, which Hook casts to TGMathName, so kNames must follow that enum's order.
  // Env takes 3 parameters, RandU and RandG take 2, and the rest take none.
  for (int i = 0; i < 9; ++i) {
    int32_t params = i == 6 ? 3 : i > 6 ? 2 : 0;
    parser_.AddFunction(kNames[i], &ids_[i], false, false, false, params, mfNone, i);
  }
  parser_.SetHook(&TGMathParser::Hook, this);
}

TGMathParser::~TGMathParser() = default;

void TGMathParser::ExecutorDestroying(TGObject*) {
  executorObject_ = nullptr;
  executor_ = nullptr;
  parser_.SetHookAsksTaggedOnly(false);
}

double TGMathParser::Execute(const TMathExpression& expression, TGObject* executor) {
  if (executor != executorObject_) {
    if (executorObject_) Disconnect(this, &ntDestroying, executorObject_);
    executorObject_ = executor;
    executor_ = dynamic_cast<TGMathExecutor*>(executor);
    // With an executor the hook declines every built-in name, so the parser need not ask;
    // without one it is asked about every call, and raises.
    parser_.SetHookAsksTaggedOnly(executor_ != nullptr);
    // Forgotten when it goes, or another object made at its address would pass for it.
    if (executor) Link(&Handle<&TGMathParser::ExecutorDestroying>, this, &ntDestroying, executor);
  }
  return parser_.Execute(expression);
}

bool TGMathParser::Hook(void* context, const TMathCall& call, double& result) {
  auto* self = static_cast<TGMathParser*>(context);
  if (!self->executor_) throw EngineError("Unexpected script executor");
  // A negative tag, meaning a name not registered here, is declined, so the built-in functions
  // answer it.
  return call.Tag >= 0 &&
         self->executor_->MathValue(static_cast<TGMathName>(call.Tag), call.Params, result);
}

TGMathParser& MathParser() {
  static std::unique_ptr<TGMathParser> parser = std::make_unique<TGMathParser>();
  return *parser;
}

TGMathScript::TGMathScript(TGObject* owner) : TGObject(owner) {
  compiled_ = MathParser().Parser().Compile("0");
}

void TGMathScript::SetText(std::string_view text) {
  if (text == text_) return;
  TMathParser& parser = MathParser().Parser();
  if (text.empty()) {
    compiled_ = parser.Compile("0");
    text_.clear();
    return;
  }
  // Compiled into a local first, so if Compile or Optimize raises, text_ and compiled_ are left
  // untouched.
  TMathExpression compiled = parser.Compile(text);
  parser.Optimize(compiled);
  compiled_ = std::move(compiled);
  text_ = text;
}

double TGMathScript::EvaluateDouble() {
  if (compiled_.Empty()) return 0;
  return MathParser().Execute(compiled_, Owner());
}

float TGMathScript::Evaluate() {
  return static_cast<float>(EvaluateDouble());
}
