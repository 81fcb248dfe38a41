/*
 * Compiles formula text into a TMathExpression and evaluates it, either by running a flat list of
 * operations over numbered places or by walking the compiled tree. The constructor fills a table
 * of named operators and functions. AddFunction, DeleteFunction and Renumber keep identifiers
 * equal to positions in order_, and SortByLength orders that table longest name first before each
 * Compile. Compile turns bracket groups into "{n}" references, splits each expression into signed
 * terms and each term into tokens cut at function names, checks the token order, then Lower writes
 * the operations. Optimize evaluates the tree with folding_ set to fold constant parts, then
 * lowers again, and Execute runs the operations, passing tagged calls, or all calls, to the hook.
 */
#include "engine/anim/math_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/text.h"

namespace {

// The value given to text tokens; the text itself goes into texts_ and the token's index points at
// it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Thrown while optimising when a part of a formula is not constant; never leaves the parser.
struct NotConstant {};

bool IsBlank(char c) {
  // Every byte up to the space counts as blank, control characters included; the cast keeps bytes
  // from 0x80 up from being read as negative, so they are not blank.
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  // The result views the same storage as the argument, so it lives only as long as the argument's
  // text does.
  return s;
}

// Digits with at most one "." and an exponent "e" followed by digits; no signs (the text is
// split at them) and no "inf" or "nan". Too large a number is an infinity.
bool ParseNumber(std::string_view s, double& value) {
  // Empty text is not a number.
  if (s.empty()) return false;
  // e holds the position of the exponent's "e", or npos while none has been seen.
  size_t mantissaDigits = 0, dots = 0, e = std::string_view::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      // Digits after the "e" belong to the exponent and do not count as mantissa digits.
      if (e == std::string_view::npos) ++mantissaDigits;
    } else if (c == '.' && e == std::string_view::npos) {
      // A "." after the "e" falls through to the rejecting branch.
      ++dots;
    } else if (c == 'e' && e == std::string_view::npos && mantissaDigits > 0) {
      // The "e" needs a mantissa digit before it, so ".e5" and "e5" are rejected.
      e = i;
    } else {
      // Any other character rejects the text, "+" and "-" after the "e" included, so "1e-5" never
      // reaches this function as one piece.
      return false;
    }
  }
  // Rejects "." alone, "1.2.3" (two dots) and "1e" (no exponent digits).
  if (mantissaDigits == 0 || dots > 1 || e == s.size() - 1) return false;
  // from_chars in its general format reads plain and exponent forms alike.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // On this error from_chars leaves value untouched, so it is set here.
  if (ec == std::errc::result_out_of_range) {
    // Overflow unless every mantissa digit is a zero (then it is a long zero or an underflow).
    bool nonZero = std::any_of(s.begin(), s.begin() + std::min(e, s.size()),
                               [](char c) { return c >= '1' && c <= '9'; });
    // True only when the text starts with a digit 1 to 9; "5e400" and a written-out 400-digit
    // integer give infinity, while "0.000…1" with hundreds of zeros gives 0.
    bool wholePart = s[0] != '0' && s[0] != '.';
    value = nonZero && (wholePart || e != std::string_view::npos)
                ? std::numeric_limits<double>::infinity()
                : 0.0;
    // Out-of-range text still counts as a number.
    return true;
  }
  // Success needs the whole text consumed.
  return ec == std::errc() && end == s.data() + s.size();
}

// A quoted text '...' with '' for a quote, taking the whole of `s`.
bool ParseQuoted(std::string_view s, std::string& out) {
  // Needs an opening and a closing quote, so "'" alone fails.
  if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return false;
  out.clear();
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == '\'') {
      // A quote inside must be doubled, and the pair may not use the closing quote: "'a''b'" gives
      // a'b, while "'a'b'" fails.
      if (i + 2 >= s.size() || s[i + 1] != '\'') return false;
      ++i;
    }
    // For a doubled quote, only the second one is appended.
    out += s[i];
  }
  return true;
}

// Past the quoted text starting at s[i] (or the end when it is not closed).
size_t SkipQuoted(std::string_view s, size_t i) {
  // Starts after the opening quote.
  for (++i; i < s.size(); ++i) {
    if (s[i] != '\'') continue;
    // A doubled quote is part of the text and is stepped over.
    if (i + 1 < s.size() && s[i + 1] == '\'')
      ++i;
    else
      return i + 1;
  }
  // An unclosed quote runs to the end, so callers treat the rest of the text as inside it.
  return s.size();
}

[[noreturn]] void ParseError(FormatAt format) {
  // The format text is used as it is, with no arguments, together with the location carried by
  // FormatAt.
  throw EParseError(std::string(format.format), format.where);
}

template <typename... Args>
[[noreturn]] void ParseErrorFmt(FormatAt format, const Args&... args) {
  throw EParseError(Format(format.format, args...), format.where);
}

constexpr const char* kNoExpression = "Function or expression expected";
constexpr const char* kNoSurrounding =
    "Function \"%s\" does not require expression before or after itself";

}  // namespace

// ---------------------------------------------------------------------------------------
// The function table.

TMathParser::TMathParser() {
  // Their storage is static, so each parser constructed writes its own numbering into these same
  // variables through idVar.
  static int32_t marker, mul, div, and_, or_, xor_, shl, shr, not_;
  // The reference marker takes identifier 0 before the operators, as the table has always
  // numbered them; no text can name it.
  AddFunction("{}", &marker, false, false, false, 0);
  // The arguments after the id are left operand, right operand, optimizable, parameter count and
  // builtin.
  AddFunction("*", &mul, true, true, true, 0, mfMul);
  AddFunction("/", &div, true, true, true, 0, mfDiv);
  AddFunction("and", &and_, true, true, true, 0, mfAnd);
  AddFunction("or", &or_, true, true, true, 0, mfOr);
  AddFunction("xor", &xor_, true, true, true, 0, mfXor);
  AddFunction("shl", &shl, true, true, true, 0, mfShl);
  AddFunction("shr", &shr, true, true, true, 0, mfShr);
  // Takes only a right operand, so it may begin a term.
  AddFunction("not", &not_, false, true, true, 0, mfNot);

  // Storage for the ids of every later entry; the entries below use 84 of the 96.
  static int32_t ids[96];
  int n = 0;
  auto both = [&](const char* name, TMathBuiltin b) {
    AddFunction(name, &ids[n++], true, true, true, 0, b);
  };
  both("div", mfIntDiv);
  both("mod", mfMod);
  both("^", mfPow);
  both("sqrt", mfRoot);
  both("log", mfLog);
  // Takes only a left operand, so "3!" is a whole term.
  AddFunction("!", &ids[n++], true, false, true, 0, mfFactorial);
  static const std::pair<const char*, TMathBuiltin> kRight[] = {{"int", mfInt},
                                                                {"round", mfRound},
                                                                {"trunc", mfTrunc},
                                                                {"abs", mfAbs},
                                                                {"frac", mfFrac},
                                                                {"ln", mfLn},
                                                                {"lg", mfLg},
                                                                {"exp", mfExp},
                                                                {"sin", mfSin},
                                                                {"arcsin", mfArcSin},
                                                                {"sinh", mfSinh},
                                                                {"arcsinh", mfArcSinh},
                                                                {"cos", mfCos},
                                                                {"arccos", mfArcCos},
                                                                {"cosh", mfCosh},
                                                                {"arccosh", mfArcCosh},
                                                                {"tan", mfTan},
                                                                {"arctan", mfArcTan},
                                                                {"tanh", mfTanh},
                                                                {"arctanh", mfArcTanh},
                                                                {"cotan", mfCotan},
                                                                {"arccotan", mfArcCotan},
                                                                {"cotanh", mfCotanh},
                                                                {"arccotanh", mfArcCotanh},
                                                                {"sec", mfSec},
                                                                {"arcsec", mfArcSec},
                                                                {"sech", mfSech},
                                                                {"arcsech", mfArcSech},
                                                                {"csc", mfCsc},
                                                                {"arccsc", mfArcCsc},
                                                                {"csch", mfCsch},
                                                                {"arccsch", mfArcCsch},
                                                                {"radtodeg", mfRadToDeg},
                                                                {"radtograd", mfRadToGrad},
                                                                {"radtocycle", mfRadToCycle},
                                                                {"degtorad", mfDegToRad},
                                                                {"degtograd", mfDegToGrad},
                                                                {"degtocycle", mfDegToCycle},
                                                                {"gradtorad", mfGradToRad},
                                                                {"gradtodeg", mfGradToDeg},
                                                                {"gradtocycle", mfGradToCycle},
                                                                {"cycletorad", mfCycleToRad},
                                                                {"cycletodeg", mfCycleToDeg},
                                                                {"cycletograd", mfCycleToGrad},
                                                                {"lnxp1", mfLnXP1},
                                                                {"log10", mfLog10},
                                                                {"log2", mfLog2},
                                                                {"ceil", mfCeil},
                                                                {"floor", mfFloor}};
  // Functions written before their one right operand, as in "sin 1".
  for (auto& [name, b] : kRight) AddFunction(name, &ids[n++], false, true, true, 0, b);
  AddFunction("pi", &ids[n++], false, false, true, 0, mfPi);
  // Not optimizable, so Call throws NotConstant for it while folding, and Optimize never turns a
  // random value into a number.
  AddFunction("random", &ids[n++], false, true, false, 0, mfRandom);
  static const std::pair<const char*, TMathBuiltin> kTwo[] = {
      {"arctan2", mfArcTan2}, {"hypot", mfHypot}, {"intpower", mfIntPower},
      {"power", mfPower},     {"poly", mfPoly},   {"min", mfMin},
      {"max", mfMax},         {"randg", mfRandG}, {"randomrange", mfRandomRange}};
  // A non-zero count means the function must be followed by a "[ ]" list; Check only tells zero
  // from non-zero, so the number of parameters a list holds is not checked here.
  for (auto& [name, b] : kTwo) AddFunction(name, &ids[n++], false, false, true, 2, b);
  static const std::pair<const char*, TMathBuiltin> kList[] = {{"mean", mfMean},
                                                               {"sum", mfSum},
                                                               {"sumint", mfSumInt},
                                                               {"sumofsquares", mfSumOfSquares},
                                                               {"minvalue", mfMinValue},
                                                               {"minintvalue", mfMinIntValue},
                                                               {"maxvalue", mfMaxValue},
                                                               {"maxintvalue", mfMaxIntValue},
                                                               {"stddev", mfStdDev},
                                                               {"popnstddev", mfPopnStdDev},
                                                               {"variance", mfVariance},
                                                               {"popnvariance", mfPopnVariance},
                                                               {"totalvariance", mfTotalVariance},
                                                               {"norm", mfNorm},
                                                               {"randomfrom", mfRandomFrom}};
  for (auto& [name, b] : kList) AddFunction(name, &ids[n++], false, false, true, 1, b);
  AddFunction("ensurerange", &ids[n++], false, false, true, 3, mfEnsureRange);
  AddFunction("cmpgreater", &ids[n++], false, false, true, 4, mfCmpGreater);
  AddFunction("cmpless", &ids[n++], false, false, true, 4, mfCmpLess);

  for (const char* t :
       {"shortint", "byte", "smallint", "word", "integer", "longword", "int64", "single", "double"})
    types_.emplace_back(t);
  // Longest first, stable for equal lengths, giving shortint 0, smallint 1, longword 2, integer 3,
  // single 4, double 5, int64 6, byte 7, word 8; Term matches in this order and stores the index
  // as the term's type.
  std::stable_sort(types_.begin(), types_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The room for EvalCall's parameters; stack_ can still grow past it.
  stack_.reserve(64);
}

TMathParser::~TMathParser() = default;

void TMathParser::AddFunction(std::string_view name, int32_t* id, bool left, bool right,
                              bool optimizable, int32_t paramCount, TMathBuiltin builtin,
                              int32_t tag) {
  // The name length is checked before lowering.
  if (name.empty() || name.size() > kMaxNameLength)
    throw EngineErrorFmt("A function name must have 1 to %d characters", kMaxNameLength);
  // Names are stored lowercase, and Compile lowercases the formula, so names match whatever their
  // case.
  std::string lower = LowerAscii(name);
  if (FindFunction(lower) >= 0) {
    // A duplicate name adds nothing, leaves the existing entry as it is, and reports -1 through
    // id.
    if (id) *id = -1;
    return;
  }
  Entry e;
  e.name = std::move(lower);
  e.idVar = id;
  e.left = left;
  e.right = right;
  e.optimizable = optimizable;
  e.paramCount = paramCount;
  e.builtin = builtin;
  e.tag = tag;
  // slots_ never shrinks, so Entry pointers held by compiled operations stay valid; order_ holds
  // slot indices in identifier order.
  slots_.push_back(std::move(e));
  order_.push_back(int32_t(slots_.size() - 1));
  // byFirst_ no longer covers the new entry until SortByLength runs again.
  sorted_ = false;
  Renumber();
}

void TMathParser::DeleteFunction(int32_t id) {
  // An identifier out of range is ignored.
  if (id < 0 || id >= FunctionCount()) return;
  Entry& e = slots_[size_t(order_[size_t(id)])];
  // The entry stays in slots_ with id -1; operations compiled earlier that point at it raise
  // InvalidScript when run.
  e.id = -1;
  if (e.idVar) *e.idVar = -1;
  // Later identifiers move down by one (deleting 3 makes the old 4 the new 3), and Renumber writes
  // the new values into their variables.
  order_.erase(order_.begin() + id);
  sorted_ = false;
  Renumber();
}

int32_t TMathParser::FindFunction(std::string_view name) const {
  for (int32_t slot : order_) {
    const Entry& e = slots_[size_t(slot)];
    // Lengths are compared first, so SameText only sees names of equal length.
    if (e.name.size() == name.size() && SameText(e.name, name)) return e.id;
  }
  return -1;
}

const std::string& TMathParser::FunctionName(int32_t id) const {
  // at() throws for an id out of range; a negative id becomes a huge index and throws as well.
  return slots_[size_t(order_.at(size_t(id)))].name;
}

void TMathParser::Renumber() {
  for (size_t i = 0; i < order_.size(); ++i) {
    Entry& e = slots_[size_t(order_[i])];
    // An identifier is always the entry's position in order_.
    e.id = int32_t(i);
    if (e.idVar) *e.idVar = e.id;
  }
}

void TMathParser::SortByLength() {
  // Nothing was added or deleted since the last sort.
  if (sorted_) return;
  // Stable, so names of equal length keep their order; this renumbers every entry, and identifiers
  // after the first Compile differ from the order the constructor added them in.
  std::stable_sort(order_.begin(), order_.end(), [this](int32_t a, int32_t b) {
    return slots_[size_t(a)].name.size() > slots_[size_t(b)].name.size();
  });
  Renumber();
  for (auto& list : byFirst_) list.clear();
  for (int32_t slot : order_)
    byFirst_[static_cast<unsigned char>(slots_[size_t(slot)].name[0])].push_back(slot);
  sorted_ = true;
}

void TMathParser::InvalidScript() {
  throw EngineError("Invalid script");
}

// ---------------------------------------------------------------------------------------
// The compiler.

class TMathParser::Compiler {
 public:
  // Everything compiled is appended to out; refs_ and the depth tables live for one Compile.
  Compiler(TMathParser& parser, TMathExpression& out) : p_(parser), out_(out) {}

  // Returns the index of the whole formula's expression.
  int32_t Formula(std::string_view text) { return Expression(text, 0).index; }

 private:
  using E = TMathExpression;
  struct Compiled {
    // Index into exprs_ for an expression, or into lists_ for a parameter list.
    int32_t index;
    int depth;  // how deep evaluating it recurses
  };
  // A group replaced by "{n}" in the text: an expression "( )" or a parameter list "[ ]".
  struct Ref {
    // True for a "[ ]" list, whose index is into lists_; otherwise the index is into exprs_.
    bool params;
    Compiled compiled;
    std::string source;  // as written, for messages
  };

  static void CheckDepth(int level) {
    // level counts how many brackets deep the text is.
    if (level > kMaxDepth)
      throw EParseError("Expression is nested too deeply", TGSourceLocation::current());
  }

  // The text with every outermost "( )" group, then every outermost "[ ]" group, compiled
  // and replaced by a reference.
  std::string Groups(std::string_view text, int level) {
    // Parentheses go first, so "max[1,(2+3)]" becomes "max[1,{0}]" and then "max{1}", where {1} is
    // the list "1,{0}"; reference numbers index refs_ across the whole formula, and inner groups
    // are compiled, and appended to exprs_, before the ones around them.
    std::string s(text);
    for (char open : {'(', '['}) {
      char close = open == '(' ? ')' : ']';
      std::string out;
      int depth = 0;
      size_t start = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == open) {
          // Only the outermost opening bracket records a start; inner ones stay part of the
          // group's text.
          if (depth++ == 0) start = i;
          continue;
        }
        if (c == close) {
          // A closing bracket with no opening one.
          if (depth == 0) ParseError("Bracket character expected");
          if (--depth == 0) {
            CheckDepth(level + 1);
            std::string_view inner = std::string_view(s).substr(start + 1, i - start - 1);
            Ref ref;
            ref.params = open == '[';
            // Stored expanded, so messages show the group as it was written rather than as "{n}".
            ref.source = Expand(s.substr(start, i - start + 1));
            ref.compiled = ref.params ? List(inner, level + 1) : Expression(inner, level + 1);
            // Depths are kept by expression or list index; entries never recorded stay 0.
            std::vector<int>& depths = ref.params ? listDepth_ : exprDepth_;
            if (depths.size() <= size_t(ref.compiled.index))
              depths.resize(size_t(ref.compiled.index) + 1);
            depths[size_t(ref.compiled.index)] = ref.compiled.depth;
            refs_.push_back(std::move(ref));
            out += "{" + std::to_string(refs_.size() - 1) + "}";
          }
          continue;
        }
        // Only text outside the groups is kept; the brackets themselves are dropped.
        if (depth == 0) out += c;
      }
      // A group left open at the end.
      if (depth != 0) ParseError("Bracket character expected");
      s = std::move(out);
    }
    return s;
  }

  // References written back as their source, for messages.
  std::string Expand(std::string_view s) const {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      size_t close;
      if (s[i] == '{' && (close = s.find('}', i)) != std::string_view::npos) {
        // Sources were expanded when stored, so one pass rebuilds the full text.
        out += refs_[size_t(std::stoul(std::string(s.substr(i + 1, close - i - 1))))].source;
        i = close;
      } else {
        out += s[i];
      }
    }
    return out;
  }

  // Pieces split at the separators outside quotes; each piece keeps the separator it was
  // split at when `keep` (the signs of terms).
  static std::vector<std::string_view> Split(std::string_view s, std::string_view separators,
                                             bool keep) {
    // With keep, "1-2+3" gives "1", "-2", "+3"; without it, "1,2" gives "1", "2"; quoted texts are
    // stepped over and never split.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\'') {
        i = SkipQuoted(s, i);
        continue;
      }
      if (separators.find(s[i]) != std::string_view::npos) {
        pieces.push_back(s.substr(start, i - start));
        start = keep ? i : i + 1;
      }
      ++i;
    }
    // There is always at least one piece, possibly empty.
    pieces.push_back(s.substr(start));
    return pieces;
  }

  // Removes the run of signs at the start; true when it holds an odd number of "-".
  static bool TakeSigns(std::string_view& s) {
    bool negative = false;
    // Blanks between the signs are skipped too, so "- -+5" ends positive.
    while (!s.empty() && (s[0] == '-' || s[0] == '+' || IsBlank(s[0]))) {
      if (s[0] == '-') negative = !negative;
      s.remove_prefix(1);
    }
    return negative;
  }

  Compiled Expression(std::string_view text, int level) {
    // After Groups, only signs outside every bracket are left to split at.
    std::string s = Groups(text, level);
    std::vector<E::Term> terms;
    int depth = 0;
    for (std::string_view piece : Split(s, "+-", true)) {
      piece = TrimBlanks(piece);
      // Empty pieces are skipped, such as the one before the "-" of "-5".
      if (piece.empty()) continue;
      // Each sign opens its own piece, so "1--2" leaves a piece of only "-", which is empty here,
      // and Term rejects it; "3*-2" ends the term "3*", which Check rejects, while "3*(-2)" works.
      bool negative = TakeSigns(piece);
      terms.push_back(Term(TrimBlanks(piece), negative, depth));
    }
    // "()" or text of only blanks.
    if (terms.empty()) ParseError(kNoExpression);
    // Nested groups added their terms while Groups ran, so this expression's terms are collected
    // first and inserted together to stay contiguous.
    E::Expr expr{uint32_t(out_.terms_.size()), uint32_t(terms.size())};
    out_.terms_.insert(out_.terms_.end(), terms.begin(), terms.end());
    out_.exprs_.push_back(expr);
    // The expression is one level above its deepest term.
    return {int32_t(out_.exprs_.size() - 1), depth + 1};
  }

  Compiled List(std::string_view text, int level) {
    // Groups are replaced before splitting, so commas inside nested brackets do not split this
    // list.
    std::string s = Groups(text, level);
    std::vector<int32_t> params;
    int depth = 0;
    for (std::string_view piece : Split(s, ",;", false)) {
      piece = TrimBlanks(piece);
      // Empty parameters are dropped: "[1,,2]" has two parameters and "[]" none.
      if (piece.empty()) continue;
      // A parameter is not split at a run of signs at its start; the run is collapsed.
      bool negative = TakeSigns(piece);
      // The level is not increased here, since Groups already counted the bracket.
      Compiled c = Expression(piece, level);
      if (negative) {
        E::Term& first = out_.terms_[out_.exprs_[size_t(c.index)].first];
        // The sign that was taken goes onto the first term: "[-1-2]" gives the terms -1 and -2.
        first.negative = !first.negative;
      }
      params.push_back(c.index);
      // The list is one level above its deepest parameter.
      depth = std::max(depth, c.depth);
    }
    out_.lists_.push_back({uint32_t(out_.params_.size()), uint32_t(params.size())});
    out_.params_.insert(out_.params_.end(), params.begin(), params.end());
    return {int32_t(out_.lists_.size() - 1), depth + 1};
  }

  // One term: an optional type name, then tokens cut before every function name.
  E::Term Term(std::string_view s, bool negative, int& depth) {
    E::Term term;
    term.negative = negative;
    // A plain prefix test with no word boundary, so a term "word5" is read as the type word
    // followed by "5".
    for (size_t t = 0; t < p_.types_.size(); ++t)
      if (s.substr(0, p_.types_[t].size()) == p_.types_[t]) {
        term.type = int32_t(t);
        s = TrimBlanks(s.substr(p_.types_[t].size()));
        break;
      }
    // A type name with nothing after it.
    if (s.empty()) ParseError(kNoExpression);

    // The groups were compiled already, so this term's tokens are contiguous from here.
    term.first = uint32_t(out_.tokens_.size());
    size_t pieceStart = 0;
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\'') {
        // Names inside quoted texts are not matched.
        i = SkipQuoted(s, i);
        continue;
      }
      if (s[i] == '{') {
        size_t close = s.find('}', i);
        // The digits of a reference are not matched against names.
        i = close == std::string_view::npos ? s.size() : close + 1;
        continue;
      }
      // Names are found at any position, so "2shl3" gives 2, shl, 3, and "5 mod 3" gives 5, mod,
      // 3.
      int32_t slot = Match(s, i);
      if (slot < 0) {
        ++i;
        continue;
      }
      Operands(s.substr(pieceStart, i - pieceStart));
      out_.tokens_.push_back({E::kFunction, 0, slot});
      // The whole name is stepped over; its last characters are not looked at again.
      i += p_.slots_[size_t(slot)].name.size();
      pieceStart = i;
    }
    Operands(s.substr(pieceStart));
    term.count = uint32_t(out_.tokens_.size() - term.first);
    // Check also rejects tokens in the wrong order.
    depth = std::max(depth, Check(term));
    return term;
  }

  // The longest name at s[i], or -1.
  int32_t Match(std::string_view s, size_t i) const {
    for (int32_t slot : p_.byFirst_[static_cast<unsigned char>(s[i])]) {
      const std::string& name = p_.slots_[size_t(slot)].name;
      // compare clamps the length to the text that remains, so a name longer than the rest never
      // matches.
      if (s.compare(i, name.size(), name) == 0) return slot;
    }
    return -1;
  }

  // What stands between names: nothing, a number, a quoted text, or group references.
  void Operands(std::string_view piece) {
    piece = TrimBlanks(piece);
    if (piece.empty()) return;
    double value;
    std::string text;
    // The whole piece must be one number; "1 2" fails here and ends as an unknown identifier.
    if (ParseNumber(piece, value)) {
      out_.tokens_.push_back({E::kNumber, value, 0});
      return;
    }
    if (ParseQuoted(piece, text)) {
      out_.texts_.push_back(std::move(text));
      // The token's index points at the text in texts_.
      out_.tokens_.push_back({E::kText, kNaN, int32_t(out_.texts_.size() - 1)});
      return;
    }
    // Otherwise the piece may hold only references and blanks, such as the "{1}" of "max{1}",
    // which becomes a parameter list token.
    std::vector<E::Token> refs;
    for (size_t i = 0; i < piece.size();) {
      if (IsBlank(piece[i])) {
        ++i;
        continue;
      }
      size_t close = piece.find('}', i);
      if (piece[i] != '{' || close == std::string_view::npos)
        ParseErrorFmt("Unknown identifier: \"%s\"", Expand(piece));
      const Ref& ref = refs_[size_t(std::stoul(std::string(piece.substr(i + 1, close - i - 1))))];
      refs.push_back({ref.params ? E::kParams : E::kGroup, 0, ref.compiled.index});
      i = close + 1;
    }
    out_.tokens_.insert(out_.tokens_.end(), refs.begin(), refs.end());
  }

  int RefDepth(const E::Token& t) const {
    const std::vector<int>& depths = t.kind == E::kParams ? listDepth_ : exprDepth_;
    // 0 for an index whose depth was never recorded.
    return size_t(t.index) < depths.size() ? depths[size_t(t.index)] : 0;
  }

  // Each token must fit the one before it; returns how deep evaluating the term recurses.
  int Check(const E::Term& term) {
    // prev is what the last token was: nothing yet, an operand, a parameter list, or a function,
    // which f then points at.
    enum { kStart, kOperand, kList, kFunc } prev = kStart;
    const Entry* f = nullptr;
    int depth = 0, chain = 0;
    for (uint32_t k = 0; k < term.count; ++k) {
      const E::Token& t = out_.tokens_[term.first + k];
      switch (t.kind) {
        case E::kNumber:
        case E::kText:
        case E::kGroup:
          // Two operands in a row, as in "2 (3)".
          if (prev == kOperand || prev == kList) ParseError(kNoExpression);
          // An operand after a function must be its right operand, and that function must not need
          // parameters.
          if (prev == kFunc) {
            if (f->paramCount > 0) ParseErrorFmt("Function \"%s\" requires parameters", f->name);
            if (!f->right) ParseErrorFmt(kNoSurrounding, f->name);
          }
          // A group adds its own depth to the chain of calls it is the right operand of.
          if (t.kind == E::kGroup) depth = std::max(depth, chain + RefDepth(t));
          prev = kOperand;
          chain = 0;
          break;
        case E::kParams:
          // A parameter list may only come directly after a function that takes one.
          if (prev != kFunc) ParseError(kNoExpression);
          if (f->paramCount == 0)
            ParseErrorFmt("Function \"%s\" does not require parameters", f->name);
          depth = std::max(depth, chain + RefDepth(t));
          prev = kList;
          break;
        case E::kFunction: {
          const Entry& g = p_.slots_[size_t(t.index)];
          // A term may not begin with a function that needs a left operand, as in "*2".
          if (prev == kStart && g.left) ParseError(kNoExpression);
          // After an operand only a function taking a left operand and no parameters can follow:
          // "2 sin 3" fails, "2*3" and "3!" pass.
          if ((prev == kOperand || prev == kList) && (g.paramCount > 0 || !g.left))
            ParseErrorFmt(kNoSurrounding, g.name);
          if (prev == kFunc) {
            // "2 * * 3" has a function waiting for a right operand followed by one waiting for a
            // left operand.
            if (f->right && g.left) ParseError(kNoExpression);
            // "pi sin" has neither a right operand for pi nor a left one for sin.
            if (!f->right && !g.left) ParseErrorFmt(kNoSurrounding, f->name);
          }
          // Every call is a level of evaluation; one that is the right operand of the call
          // before it is a level deeper.
          chain = prev == kFunc && f->right ? chain + 1 : 1;
          if (chain > kMaxDepth) ParseError("Expression is nested too deeply");
          depth = std::max(depth, chain);
          f = &g;
          prev = kFunc;
          break;
        }
      }
    }
    // A term may not end on a function still waiting for its right operand or its parameters.
    if (prev == kFunc) {
      if (f->paramCount > 0) ParseErrorFmt("Function \"%s\" requires parameters", f->name);
      if (f->right)
        ParseErrorFmt("Function \"%s\" requires expression before or after itself", f->name);
    }
    if (depth > kMaxDepth) ParseError("Expression is nested too deeply");
    return depth;
  }

  TMathParser& p_;
  TMathExpression& out_;
  std::vector<Ref> refs_;
  // How deep each compiled group and parameter list recurses, by index.
  std::vector<int> exprDepth_, listDepth_;
};

TMathExpression TMathParser::Compile(std::string_view text) {
  std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty()) ParseError("Expression contains no data");
  // Braces are kept for group references.
  if (trimmed.find_first_of("{}") != std::string_view::npos)
    ParseErrorFmt("\"%s\" contains invalid characters", text);
  // Match needs byFirst_ current, and tokens store slots while operations hold Entry pointers, so
  // renumbering later does not disturb compiled formulas.
  SortByLength();
  TMathExpression e;
  Compiler c(*this, e);
  // The whole text is lowercased, quoted texts included.
  e.root_ = c.Formula(LowerAscii(trimmed));
  Lower(e);
  return e;
}

// ---------------------------------------------------------------------------------------
// Lowering. An expression's value lands in its place; everything it needs while being
// computed lies above that place. A term's current value has a place of its own, which
// every call of the term reads as its left operand, also a call that is the right operand
// of another.

void TMathParser::Lower(TMathExpression& e) {
  using Op = TMathExpression::Op;
  e.code_.clear();
  e.consts_.clear();
  // LowerExpr returns one past the highest place used, which is how many places Execute needs.
  e.places_ = LowerExpr(e, e.root_, 0);
  // Numbers set one after another into neighbouring places (the constant parameters of a
  // call) become one copy from the formula's own list.
  std::vector<Op> merged;
  merged.reserve(e.code_.size());
  // Three constants written to places 5, 6 and 7 in a row become one kConsts with dest 5, count 3,
  // and its values appended to consts_.
  for (size_t i = 0; i < e.code_.size();) {
    size_t run = 1;
    while (e.code_[i].code == Op::kConst && i + run < e.code_.size() &&
           e.code_[i + run].code == Op::kConst && e.code_[i + run].dest == e.code_[i].dest + run)
      ++run;
    if (run == 1) {
      merged.push_back(e.code_[i++]);
      continue;
    }
    Op copy{
        Op::kConsts, false, false,         -1, nullptr, e.code_[i].dest, uint32_t(e.consts_.size()),
        0,           0,     uint32_t(run), 0.0};
    for (size_t k = 0; k < run; ++k) e.consts_.push_back(e.code_[i + k].value);
    merged.push_back(copy);
    i += run;
  }
  e.code_ = std::move(merged);
}

uint32_t TMathParser::LowerExpr(TMathExpression& e, int32_t index, uint32_t place) {
  using Op = TMathExpression::Op;
  const TMathExpression::Expr& expr = e.exprs_[size_t(index)];
  // Only Optimize sets constant.
  if (expr.constant) {
    e.code_.push_back({Op::kConst, false, false, -1, nullptr, place, 0, 0, 0, 0, expr.value});
    return place + 1;
  }
  // top is one past the highest place used so far; place itself always counts.
  uint32_t top = place + 1;
  // A positive first term is computed in the expression's own place and then has 0 added,
  // which is the sum's 0 plus the term with the operands the other way round: the same
  // bits, -0 turning into +0 included. Later terms are added from the place above.
  const bool firstInPlace = !e.terms_[expr.first].negative;
  // With a negative first term, the place starts at 0 and every term is added or taken away from
  // the place above.
  if (!firstInPlace)
    e.code_.push_back({Op::kConst, false, false, -1, nullptr, place, 0, 0, 0, 0, 0.0});
  for (uint32_t k = 0; k < expr.count; ++k) {
    const TMathExpression::Term& term = e.terms_[expr.first + k];
    const bool inPlace = k == 0 && firstInPlace;
    // Every later term reuses the place above, since it is added in as soon as it is done.
    uint32_t current = inPlace ? place : place + 1;
    // The current value starts at 0: a function that begins the term takes 0 as its left
    // operand, and its result sets the current value, as an operand would.
    bool leftZero = e.tokens_[term.first].kind == TMathExpression::kFunction;
    uint32_t end = term.first + term.count;
    for (uint32_t at = term.first; at < end;) {
      const TMathExpression::Token& t = e.tokens_[at];
      switch (t.kind) {
        case TMathExpression::kNumber:
        case TMathExpression::kText:
          // A text token puts its NaN value in the place.
          e.code_.push_back({Op::kConst, false, false, -1, nullptr, current, 0, 0, 0, 0, t.value});
          top = std::max(top, current + 1);
          ++at;
          break;
        case TMathExpression::kGroup:
          // A group's result lands in current, with its scratch places above it.
          top = std::max(top, LowerExpr(e, t.index, current));
          ++at;
          break;
        case TMathExpression::kFunction:
          // LowerCall moves at past the call, its right operand and its parameters; calls in a
          // term run strictly left to right, so "2*3^2" is (2*3)^2 = 36, and only "+" and "-"
          // split terms.
          top = std::max(top,
                         LowerCall(e, at, end, term.type, current, leftZero, current, current + 1));
          leftZero = false;
          break;
        case TMathExpression::kParams:
          // Check never lets a parameter list stand without its function.
          InvalidScript();
      }
    }
    if (!inPlace) {
      e.code_.push_back({term.negative ? Op::kSub : Op::kAdd, false, false, -1, nullptr, place,
                         current, 0, 0, 0, 0.0});
      continue;
    }
    // The 0 goes into what set the term's value last, where it can: a number, or a call.
    Op& last = e.code_.back();
    // A -0 constant becomes +0 when lowered, so no operation is added.
    if (last.dest == place && last.code == Op::kConst)
      last.value += 0.0;
    else if (last.dest == place && last.IsCall())
      last.plusZero = true;
    else
      e.code_.push_back({Op::kZero, false, false, -1, nullptr, place, 0, 0, 0, 0, 0.0});
  }
  return top;
}

uint32_t TMathParser::LowerCall(TMathExpression& e, uint32_t& at, uint32_t end, int32_t type,
                                uint32_t left, bool leftZero, uint32_t dest, uint32_t scratch) {
  using Op = TMathExpression::Op;
  // A function token's index is a slot, not an identifier.
  const Entry& f = Slot(e.tokens_[at].index);
  ++at;
  uint32_t top = scratch, right = 0;
  bool rightConst = false;
  double rightValue = 0;
  if (f.right) {
    if (at >= end) InvalidScript();
    // The right operand gets the first scratch place, and parameters go above it so computing them
    // never overwrites it.
    right = scratch++;
    const TMathExpression::Token& r = e.tokens_[at];
    if (r.kind == TMathExpression::kFunction) {
      // A function as the right operand reads the same left place and leftZero, as EvalCall does.
      top = std::max(top, LowerCall(e, at, end, type, left, leftZero, right, scratch));
    } else if (r.kind == TMathExpression::kGroup) {
      top = std::max(top, LowerExpr(e, r.index, right));
      ++at;
    } else if (r.kind == TMathExpression::kParams) {
      InvalidScript();
    } else {
      // A number (or a text) as the right operand is kept in the call itself.
      rightConst = true;
      rightValue = r.value;
      ++at;
    }
    top = std::max(top, scratch);
  }
  uint32_t params = scratch, count = 0;
  // Parameters are attached only when the function takes them and a list follows.
  if (f.paramCount > 0 && at < end && e.tokens_[at].kind == TMathExpression::kParams) {
    const TMathExpression::List& list = e.lists_[size_t(e.tokens_[at].index)];
    ++at;
    for (count = 0; count < list.count; ++count)
      top = std::max(top, LowerExpr(e, e.params_[list.first + count], params + count));
  }
  top = std::max(top, params + count);
  // A tag of 0 or more makes the call go through the hook; "*" and "/" get their own operations;
  // every other call is a builtin.
  Op::Code code = f.tag >= 0           ? Op::kNamed
                  : f.builtin == mfMul ? Op::kMul
                  : f.builtin == mfDiv ? Op::kDiv
                                       : Op::kBuiltin;
  Op call{code, leftZero, false, type, &f, dest, left, right, params, count, rightValue};
  call.rightConst = rightConst;
  e.code_.push_back(call);
  return top;
}

// ---------------------------------------------------------------------------------------
// Evaluation.

double TMathParser::Execute(const TMathExpression& e) {
  // With a hook that wants every call, all calls go through Call.
  if (hook_ && !hookTaggedOnly_) return ExecuteAskingHook(e);
  // A formula with no operations, as from a TMathExpression never compiled.
  if (e.code_.empty()) InvalidScript();
  // The places grow but are never shrunk.
  if (places_.size() < e.places_) places_.resize(e.places_);
  double* v = places_.data();
  using Op = TMathExpression::Op;
  for (const Op& op : e.code_) {
    switch (op.code) {
      case Op::kConst:
        v[op.dest] = op.value;
        break;
      case Op::kConsts:
        for (uint32_t k = 0; k < op.count; ++k) v[op.dest + k] = e.consts_[op.src + k];
        break;
      case Op::kAdd:
        v[op.dest] += v[op.src];
        break;
      case Op::kSub:
        v[op.dest] -= v[op.src];
        break;
      case Op::kZero:
        v[op.dest] += 0.0;
        break;
      case Op::kMul:
      case Op::kDiv: {
        // A deleted "*" or "/" is caught here too.
        if (static_cast<const Entry*>(op.function)->id < 0) InvalidScript();
        // leftZero marks a call that begins its term, which reads 0 and not its left place.
        double left = op.leftZero ? 0.0 : v[op.src];
        double right = op.rightConst ? op.value : v[op.right];
        double result = op.code == Op::kMul ? left * right : left / right;
        v[op.dest] = op.plusZero ? result + 0.0 : result;
        break;
      }
      case Op::kBuiltin:
      case Op::kNamed: {
        const Entry& f = *static_cast<const Entry*>(op.function);
        if (f.id < 0) InvalidScript();  // deleted since the formula was compiled
        // The parameters are read straight from the places they were computed into.
        std::span<const double> params(v + op.params, op.count);
        double left = op.leftZero ? 0.0 : v[op.src];
        double right = !f.right ? 0.0 : op.rightConst ? op.value : v[op.right];
        double result;
        if (op.code == Op::kBuiltin) {
          if (f.builtin == mfNone) throw EngineErrorFmt("Unknown function: %d", f.id);
          result = Builtin(f, params, left, right);
        } else {
          // Evaluation is not re-entrant: a hook that runs another formula on this parser
          // overwrites the places. It may have grown them, though, so they are found again.
          if (!hook_ ||
              !hook_(hookContext_, TMathCall{f.id, f.tag, op.type, params, left, right}, result)) {
            if (f.builtin == mfNone) throw EngineErrorFmt("Unknown function: %d", f.id);
            result = Builtin(f, params, left, right);
          }
          v = places_.data();
        }
        // The whole formula was lowered into place 0, so that is where its value ends.
        v[op.dest] = op.plusZero ? result + 0.0 : result;
        break;
      }
    }
  }
  return v[0];
}

double TMathParser::ExecuteAskingHook(const TMathExpression& e) {
  if (e.code_.empty()) InvalidScript();
  if (places_.size() < e.places_) places_.resize(e.places_);
  double* v = places_.data();
  for (const TMathExpression::Op& op : e.code_) {
    switch (op.code) {
      case TMathExpression::Op::kConst:
        v[op.dest] = op.value;
        break;
      case TMathExpression::Op::kConsts:
        for (uint32_t k = 0; k < op.count; ++k) v[op.dest + k] = e.consts_[op.src + k];
        break;
      case TMathExpression::Op::kAdd:
        v[op.dest] += v[op.src];
        break;
      case TMathExpression::Op::kSub:
        v[op.dest] -= v[op.src];
        break;
      case TMathExpression::Op::kZero:
        v[op.dest] += 0.0;
        break;
      default: {
        const Entry& f = *static_cast<const Entry*>(op.function);
        // Deleted functions raise before the call.
        if (f.id < 0) InvalidScript();  // deleted since the formula was compiled
        // Every call, "*" and "/" included, goes through Call, which asks the hook first.
        double result = Call(f, op.type, std::span<const double>(v + op.params, op.count),
                             op.leftZero ? 0.0 : v[op.src],
                             !f.right        ? 0.0
                             : op.rightConst ? op.value
                                             : v[op.right]);
        // The hook may have grown the places, so the pointer is taken again.
        v = places_.data();
        v[op.dest] = op.plusZero ? result + 0.0 : result;
        break;
      }
    }
  }
  return v[0];
}

double TMathParser::EvalExpr(const TMathExpression& e, int32_t index) {
  const TMathExpression::Expr& expr = e.exprs_[size_t(index)];
  // Only Optimize sets constant.
  if (expr.constant) return expr.value;
  // The sum starts at 0, as the lowered code does, so a -0 result becomes +0.
  double sum = 0;
  for (uint32_t k = 0; k < expr.count; ++k) {
    const TMathExpression::Term& term = e.terms_[expr.first + k];
    double v = EvalTerm(e, term);
    sum += term.negative ? -v : v;
  }
  return sum;
}

double TMathParser::EvalTerm(const TMathExpression& e, const TMathExpression::Term& term) {
  // A function that begins the term reads this 0 as its left operand.
  double current = 0;
  uint32_t end = term.first + term.count;
  for (uint32_t at = term.first; at < end;) {
    const TMathExpression::Token& t = e.tokens_[at];
    switch (t.kind) {
      case TMathExpression::kNumber:
      case TMathExpression::kText:
        current = t.value;
        ++at;
        break;
      case TMathExpression::kGroup:
        current = EvalExpr(e, t.index);
        ++at;
        break;
      case TMathExpression::kFunction:
        // EvalCall moves at past the call, its right operand and its parameters.
        current = EvalCall(e, at, end, current, term.type);
        break;
      case TMathExpression::kParams:
        throw EngineError("Invalid script");
    }
  }
  return current;
}

double TMathParser::EvalCall(const TMathExpression& e, uint32_t& at, uint32_t end, double left,
                             int32_t type) {
  const Entry& f = Slot(e.tokens_[at].index);
  ++at;
  double right = 0;
  if (f.right) {
    if (at >= end) throw EngineError("Invalid script");
    const TMathExpression::Token& r = e.tokens_[at];
    if (r.kind == TMathExpression::kFunction) {
      // A chained call reads the same left value; its result is this call's right operand.
      right = EvalCall(e, at, end, left, type);
    } else if (r.kind == TMathExpression::kGroup) {
      right = EvalExpr(e, r.index);
      ++at;
    } else if (r.kind == TMathExpression::kParams) {
      throw EngineError("Invalid script");
    } else {
      right = r.value;
      ++at;
    }
  }
  // Parameters are pushed above those of calls still being evaluated; a call nested in a parameter
  // pushes and pops above them, so this call's parameters stay contiguous.
  size_t base = stack_.size();
  if (f.paramCount > 0 && at < end && e.tokens_[at].kind == TMathExpression::kParams) {
    const TMathExpression::List& list = e.lists_[size_t(e.tokens_[at].index)];
    ++at;
    for (uint32_t k = 0; k < list.count; ++k) {
      const TMathExpression::Expr& param = e.exprs_[size_t(e.params_[list.first + k])];
      double v = param.constant ? param.value : EvalExpr(e, e.params_[list.first + k]);
      stack_.push_back(v);
    }
  }
  // The span is taken only after every push, since pushing may move stack_'s storage.
  std::span<const double> params(stack_.data() + base, stack_.size() - base);
  double result = Call(f, type, params, left, right);
  // When Call throws, the parameters are left behind; Optimize clears stack_ before each term and
  // at its end.
  stack_.resize(base);
  return result;
}

double TMathParser::Call(const Entry& f, int32_t type, std::span<const double> params, double left,
                         double right) {
  if (folding_) {
    // While folding, the hook is never asked, and a function that is not optimizable or has no
    // builtin stops the term from being folded.
    if (!f.optimizable || f.builtin == mfNone) throw NotConstant();
  } else if (hook_) {
    double result;
    // A hook that returns true has answered the call; otherwise the builtin computes it.
    if (hook_(hookContext_, TMathCall{f.id, f.tag, type, params, left, right}, result))
      return result;
  }
  if (f.builtin == mfNone) throw EngineErrorFmt("Unknown function: %d", f.id);
  return Builtin(f, params, left, right);
}

// ---------------------------------------------------------------------------------------
// Optimisation: constant groups become numbers, constant terms one number each, and the
// constant terms at the start of an expression their sum, computed exactly as evaluation
// would, so no result changes.

void TMathParser::Optimize(TMathExpression& e) {
  // The destructor clears the flag even when an exception leaves the function.
  struct Folding {
    bool& flag;
    explicit Folding(bool& f) : flag(f) { flag = true; }
    ~Folding() { flag = false; }
  } folding(folding_);
  using E = TMathExpression;
  // An expression is constant only when it is one positive term of one number; a group like
  // "(-3)", whose one term is negative, is left as a group.
  auto constant = [&](int32_t expr, double& value) {
    const E::Expr& x = e.exprs_[size_t(expr)];
    if (x.count != 1) return false;
    const E::Term& t = e.terms_[x.first];
    if (t.negative || t.count != 1 || e.tokens_[t.first].kind != E::kNumber) return false;
    value = e.tokens_[t.first].value;
    return true;
  };
  // Inner groups and parameters come before the expressions holding them, so one pass in index
  // order folds from the inside out.
  for (size_t x = 0; x < e.exprs_.size(); ++x) {
    E::Expr& expr = e.exprs_[x];
    for (uint32_t k = 0; k < expr.count; ++k) {
      E::Term& term = e.terms_[expr.first + k];
      for (uint32_t i = 0; i < term.count; ++i) {
        E::Token& t = e.tokens_[term.first + i];
        double v;
        // A constant group becomes its number in place.
        if (t.kind == E::kGroup && constant(t.index, v)) t = {E::kNumber, v, 0};
      }
      try {
        stack_.clear();
        // A term holding any call that is not optimizable throws NotConstant and is left whole;
        // nothing inside it is folded.
        double v = EvalTerm(e, term);
        // The term's other tokens stay in tokens_ but are no longer reached.
        e.tokens_[term.first] = {E::kNumber, v, 0};
        term.count = 1;
      } catch (const NotConstant&) {
      } catch (const EGException&) {
        // Left for evaluation to raise.
      }
    }
    // Leading constant terms summed into the first.
    uint32_t run = 0;
    double sum = 0;
    while (run < expr.count) {
      const E::Term& t = e.terms_[expr.first + run];
      if (t.count != 1 || e.tokens_[t.first].kind != E::kNumber) break;
      double v = e.tokens_[t.first].value;
      sum += t.negative ? -v : v;
      ++run;
    }
    if (run > 1) {
      E::Term& first = e.terms_[expr.first];
      // The signs are already in the sum.
      first.negative = false;
      e.tokens_[first.first].value = sum;
      // The later terms move down; the terms_ entries after the new count are left as they were.
      std::copy(e.terms_.begin() + expr.first + run, e.terms_.begin() + expr.first + expr.count,
                e.terms_.begin() + expr.first + 1);
      expr.count -= run - 1;
    }
    // A whole expression that is one number is answered without walking its term.
    double v;
    if (constant(int32_t(x), v)) {
      expr.constant = true;
      expr.value = 0 + v;  // as the sum evaluation would give
    }
  }
  // The folded tree is lowered again, constant expressions to a single kConst each.
  stack_.clear();
  Lower(e);
}
