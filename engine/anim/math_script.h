// The engine's side of formulas: the names that depend on the caller (the time, the
// particle being modelled), the one process-wide parser that knows them, and the holder of
// one formula.
//
// A formula's owner is its executor: it answers "T", "Env" and the other engine names for
// the formula being evaluated. Animations answer "T" and "Env"; particle emitters all of
// them. Names an executor does not answer fall through to the built-in functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/anim/math_parser.h"
#include "engine/core/object.h"

enum class TGMathName { T, X, Y, MotionAngle, P0, P1, Env, RandU, RandG };

class TGMathExecutor {
 public:
  virtual ~TGMathExecutor() = default;
  // Sets `result` and answers true for the names this executor knows; false otherwise.
  virtual bool MathValue(TGMathName name, std::span<const double> params, double& result) = 0;
};

// The engine's functions, for executors to answer with.
// "Env" [x, v1, ..., vm]: the values at equal spacing as x runs from 0 to 1, linear between.
double MathEnv(std::span<const double> params);
// "RandU" [centre, spread]: uniform in [centre - spread, centre + spread).
double MathRandU(std::span<const double> params);
// "RandG" [mean, sd]: normally distributed.
double MathRandG(std::span<const double> params);

class TGMathParser : public TGObject {
 public:
  explicit TGMathParser(TGObject* owner = nullptr);
  ~TGMathParser() override;

  TMathParser& Parser() { return parser_; }
  // Runs a compiled formula with `executor` answering the engine's names. Not re-entrant.
  double Execute(const TMathExpression& expression, TGObject* executor);

  int32_t Id(TGMathName name) const { return ids_[static_cast<int>(name)]; }

 private:
  // The parser's hook: the executor's answers, or, without an executor, an error.
  static bool AskExecutor(void* executor, const TMathCall& call, double& result);
  static bool NoExecutor(void*, const TMathCall& call, double& result);
  void UseExecutorHook();
  void ExecutorDestroying(TGObject*);
  TMathParser parser_;
  int32_t ids_[9] = {};
  TGObject* executorObject_ = nullptr;
  TGMathExecutor* executor_ = nullptr;
};

// The process-wide parser, made on first use and freed at exit.
TGMathParser& MathParser();

class TGMathScript : public TGObject {
 public:
  // The owner is the executor.
  explicit TGMathScript(TGObject* owner);

  const std::string& Text() const { return text_; }
  // Compiles when the text differs from the current one; a text that fails to compile
  // raises its error and leaves the script as it was.
  void SetText(std::string_view text);
  // 0 for a script without a compiled form.
  float Evaluate();
  // The double before it is narrowed, for the calculator.
  double EvaluateDouble();

 private:
  std::string text_;
  TMathExpression compiled_;
};
