// The formula language of animation files: "RandG[0, 20]-180", "Env[T, 1, 1, 0]*2+T".
//
// A formula is a sum of terms split at "+" and "-"; inside a term, tokens (numbers, "( )"
// groups, "[ ]" parameter lists and function names) are evaluated strictly left to right with
// a current value, so 2*3^2 is 36. Names are found by longest match anywhere in the text, so
// "tx" reads as "t" followed by "x". A formula is compiled once into a TMathExpression and
// evaluated many times; evaluation allocates nothing once the parser's value stack has grown
// to the formula's needs.
//
// Nothing in a formula is trusted: nesting is bounded ("Expression is nested too deeply"),
// and every conversion to an integer, shift, division and factorial is defined for every
// input (NaN where the operation has no value).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"

// A formula that does not compile.
class EParseError : public EGException {
 public:
  using EGException::EGException;
};

// What the built-in functions do; a name registered by a user has mfNone.
enum TMathBuiltin : uint8_t {
  mfNone,
  mfMul,
  mfDiv,
  mfAnd,
  mfOr,
  mfXor,
  mfShl,
  mfShr,
  mfNot,
  mfIntDiv,
  mfMod,
  mfPow,
  mfRoot,
  mfLog,
  mfFactorial,
  mfInt,
  mfRound,
  mfTrunc,
  mfAbs,
  mfFrac,
  mfLn,
  mfLg,
  mfExp,
  mfSin,
  mfArcSin,
  mfSinh,
  mfArcSinh,
  mfCos,
  mfArcCos,
  mfCosh,
  mfArcCosh,
  mfTan,
  mfArcTan,
  mfTanh,
  mfArcTanh,
  mfCotan,
  mfArcCotan,
  mfCotanh,
  mfArcCotanh,
  mfSec,
  mfArcSec,
  mfSech,
  mfArcSech,
  mfCsc,
  mfArcCsc,
  mfCsch,
  mfArcCsch,
  mfRadToDeg,
  mfRadToGrad,
  mfRadToCycle,
  mfDegToRad,
  mfDegToGrad,
  mfDegToCycle,
  mfGradToRad,
  mfGradToDeg,
  mfGradToCycle,
  mfCycleToRad,
  mfCycleToDeg,
  mfCycleToGrad,
  mfLnXP1,
  mfLog10,
  mfLog2,
  mfCeil,
  mfFloor,
  mfPi,
  mfRandom,
  mfArcTan2,
  mfHypot,
  mfIntPower,
  mfPower,
  mfPoly,
  mfMin,
  mfMax,
  mfRandG,
  mfRandomRange,
  mfMean,
  mfSum,
  mfSumInt,
  mfSumOfSquares,
  mfMinValue,
  mfMinIntValue,
  mfMaxValue,
  mfMaxIntValue,
  mfStdDev,
  mfPopnStdDev,
  mfVariance,
  mfPopnVariance,
  mfTotalVariance,
  mfNorm,
  mfRandomFrom,
  mfEnsureRange,
  mfCmpGreater,
  mfCmpLess,
};

// One call as the function hook sees it.
struct TMathCall {
  int32_t Identifier;
  int32_t Tag;   // what the registering code passed to AddFunction
  int32_t Type;  // index in the type table of the term's type name, or -1
  std::span<const double> Params;
  double Left, Right;
};

// Answers a call (true, with `result`) or declines it (false) so the built-in functions
// take it.
using TMathHook = bool (*)(void* context, const TMathCall& call, double& result);

class TMathParser;

// A normally distributed value from the shared random generator.
double RandomGaussian(double mean, double sd);

// A compiled formula. Only the parser that compiled it evaluates it.
class TMathExpression {
 public:
  bool Empty() const { return exprs_.empty(); }

 private:
  friend class TMathParser;

  // A normally distributed value from the shared random generator.
  double RandomGaussian(double mean, double sd);
  enum Kind : uint8_t { kNumber, kText, kGroup, kParams, kFunction };
  struct Token {
    Kind kind;
    double value = 0;   // kNumber
    int32_t index = 0;  // kGroup: an expression; kParams: a list; kFunction: a function slot
  };
  struct Term {
    bool negative = false;
    int32_t type = -1;
    uint32_t first = 0, count = 0;  // in tokens_
  };
  struct Expr {
    uint32_t first = 0, count = 0;  // in terms_
    bool constant = false;          // a single number, `value`
    double value = 0;
  };
  struct List {
    uint32_t first = 0, count = 0;  // in params_: one expression per parameter
  };
  std::vector<Token> tokens_;
  std::vector<Term> terms_;
  std::vector<Expr> exprs_;  // the last is the whole formula
  std::vector<List> lists_;
  std::vector<int32_t> params_;
  std::vector<std::string> texts_;  // quoted texts

  // The same formula as straight-line code over a value array, which Execute runs: every
  // value has a fixed place, so evaluation neither recurses nor allocates.
  //
  // Calls are sorted by what answers them when the hook is asked about tagged names only:
  // kNamed asks the hook, kMul and kDiv are done in place, kBuiltin goes straight to the
  // built-in function. A hook asked about every call makes them all plain calls again.
  struct Op {
    // kConsts copies `count` numbers from consts_[src] into the places from `dest`.
    enum Code : uint8_t { kConst, kConsts, kAdd, kSub, kZero, kNamed, kBuiltin, kMul, kDiv } code;
    // Calls: the left operand is 0 rather than the value at `src` (a function that begins
    // its term, before the term's current value was ever set).
    bool leftZero = false;
    // Calls: 0 is added to the result (the sum a term's value ends up in).
    bool plusZero = false;
    int32_t type = -1;
    const void* function = nullptr;  // calls: the parser's entry, which never moves
    uint32_t dest = 0, src = 0, right = 0, params = 0, count = 0;
    double value = 0;  // kConst; calls whose right operand is a number: that number
    bool rightConst = false;
    bool IsCall() const { return code >= kNamed; }
  };
  std::vector<Op> code_;
  std::vector<double> consts_;
  uint32_t places_ = 0;
  int32_t root_ = -1;
};

class TMathParser {
 public:
  static constexpr int kMaxNameLength = 255;
  // Groups inside groups, and functions taking functions as their right operand.
  static constexpr int kMaxDepth = 100;

  TMathParser();
  ~TMathParser();
  TMathParser(const TMathParser&) = delete;
  TMathParser& operator=(const TMathParser&) = delete;

  // Registers a name (stored in lower case). `id` receives the identifier, -1 when the name
  // exists already, and is kept up to date while entries move; it must outlive the entry.
  // `tag` is handed to the hook with every call of the name.
  void AddFunction(std::string_view name, int32_t* id, bool left, bool right, bool optimizable,
                   int32_t paramCount, TMathBuiltin builtin = mfNone, int32_t tag = -1);
  // Removes the entry with that identifier; later entries move down.
  void DeleteFunction(int32_t id);
  // The identifier of a name, or -1.
  int32_t FindFunction(std::string_view name) const;
  int32_t FunctionCount() const { return static_cast<int32_t>(order_.size()); }
  const std::string& FunctionName(int32_t id) const;

  TMathExpression Compile(std::string_view text);
  // Replaces constant parts by their values; evaluation gives the same results.
  void Optimize(TMathExpression& expression);
  double Execute(const TMathExpression& expression);

  void SetHook(TMathHook hook, void* context) {
    hook_ = hook;
    hookContext_ = context;
  }
  // Whether the hook is asked about every call (the default) or only about names registered
  // with a tag (a tag of 0 or more), for a hook that declines every other name: the
  // built-in functions then answer those at once.
  void SetHookAsksTaggedOnly(bool taggedOnly) { hookTaggedOnly_ = taggedOnly; }

 private:
  struct Entry {
    std::string name;
    int32_t* idVar = nullptr;
    int32_t id = -1;  // -1 once deleted
    bool left = false, right = false, optimizable = false;
    int32_t paramCount = 0;
    TMathBuiltin builtin = mfNone;
    int32_t tag = -1;
  };
  class Compiler;
  friend class Compiler;

  void SortByLength();
  void Renumber();
  // Turns the token form into the code Execute runs.
  void Lower(TMathExpression& e);
  uint32_t LowerExpr(TMathExpression& e, int32_t expr, uint32_t place);
  uint32_t LowerCall(TMathExpression& e, uint32_t& at, uint32_t end, int32_t type, uint32_t left,
                     bool leftZero, uint32_t dest, uint32_t scratch);
  // Execute with the hook asked about every call.
  double ExecuteAskingHook(const TMathExpression& e);
  // The token form's own evaluation, which optimising uses for constant parts.
  double EvalExpr(const TMathExpression& e, int32_t expr);
  double EvalTerm(const TMathExpression& e, const TMathExpression::Term& term);
  // Evaluates the function at tokens_[at] with `left`; `at` moves past what it used.
  double EvalCall(const TMathExpression& e, uint32_t& at, uint32_t end, double left, int32_t type);
  double Call(const Entry& f, int32_t type, std::span<const double> params, double left,
              double right);
  double Builtin(const Entry& f, std::span<const double> params, double left, double right);
  const Entry& Slot(int32_t slot) const {
    if (size_t(slot) >= slots_.size() || slots_[size_t(slot)].id < 0) InvalidScript();
    return slots_[size_t(slot)];
  }
  [[noreturn]] static void InvalidScript();

  // Entries never move in slots_ (compiled formulas refer to them by slot); order_ lists the
  // live slots by identifier.
  std::deque<Entry> slots_;
  std::vector<int32_t> order_;
  std::vector<std::string> types_;
  bool sorted_ = false;
  // Set while Optimize evaluates constant parts: only optimizable built-in functions run.
  bool folding_ = false;
  TMathHook hook_ = nullptr;
  void* hookContext_ = nullptr;
  bool hookTaggedOnly_ = false;
  // Parameter values of the calls in progress while optimising; the places of Execute.
  std::vector<double> stack_, places_;
  // A first-character index of names for the tokenizer: slots, longest name first.
  std::vector<int32_t> byFirst_[256];
};
