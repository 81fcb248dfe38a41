// The built-in functions of the formula language. Whole-number operations round to the
// nearest 64-bit integer (ties to even); a value that has no such integer (NaN, an infinity,
// beyond ±2^63) makes the result NaN, as do shifts by a negative count and division by a
// zero whole number, so no input reaches undefined behaviour.
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/anim/math_parser.h"
#include "engine/core/random.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// The negated range test also rejects NaN, whose comparisons are all false. Under the default
// rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
bool Rounded(double x, int64_t& out) {
  double r = std::nearbyint(x);
  // -2^63 is representable; 2^63 is not.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
  out = static_cast<int64_t>(r);
  return true;
}

// Narrower still, for the calls that take an int32 count.
bool Rounded32(double x, int32_t& out) {
  int64_t v;
  if (!Rounded(x, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

// A whole number of 32 bits, as Ceil and Floor give; NaN outside that range.
double Whole32(double r) {
  return r >= -2147483648.0 && r <= 2147483647.0 ? r : kNaN;
}

// op 0 is and, 1 is or, and any other value is xor.
double Bitwise(double l, double r, int op) {
  int64_t a, b;
  if (!Rounded(l, a) || !Rounded(r, b)) return kNaN;
  switch (op) {
    case 0:
      return double(a & b);
    case 1:
      return double(a | b);
    default:
      return double(a ^ b);
  }
}

// Shifts move every bit out at 64 or more; a negative count has no meaning.
double Shift(double l, double r, bool left) {
  int64_t a, n;
  if (!Rounded(l, a) || !Rounded(r, n) || n < 0) return kNaN;
  if (n >= 64) return 0;
  // Shifting the unsigned form makes left shifts defined and right shifts logical: -8 shifted
  // right by 1 becomes 2^63 - 4, a large positive number, not -4.
  uint64_t u = static_cast<uint64_t>(a);
  return double(static_cast<int64_t>(left ? u << n : u >> n));
}

double IntDiv(double l, double r, bool mod) {
  int64_t a, b;
  if (!Rounded(l, a) || !Rounded(r, b) || b == 0) return kNaN;
  if (b == -1) return mod ? 0.0 : -double(a);  // INT64_MIN / -1 does not fit
  // C++ division truncates toward zero, so -7 div 2 is -3 and -7 mod 2 is -1.
  return double(mod ? a % b : a / b);
}

double Factorial(double l) {
  int64_t n;
  if (!Rounded(l, n) || n < -32768 || n > 32767) return kNaN;
  double f = 1;
  // n of 1 or less, negatives included, gives 1. The loop stops once f becomes infinite, which
  // happens at 171, so even n = 32767 costs only a short loop.
  for (int64_t i = 2; i <= n && std::isfinite(f); ++i) f *= double(i);
  return f;
}

double Mean(std::span<const double> p) {
  double s = 0;
  for (double v : p) s += v;
  // An empty list gives 0/0, which is NaN.
  return s / double(p.size());
}

double SquaredDeviations(std::span<const double> p) {
  double m = Mean(p), s = 0;
  for (double v : p) s += (v - m) * (v - m);
  return s;
}

// The sample variance of one value is taken as 0 rather than 0/0.
double SampleVariance(std::span<const double> p) {
  return p.size() < 2 ? 0.0 : SquaredDeviations(p) / double(p.size() - 1);
}

double IntAggregate(std::span<const double> p, int op) {
  // op 0 sums, 1 takes the minimum and 2 the maximum. The NaN start is replaced by the first
  // element, so an empty list sums to 0 and has a NaN minimum and maximum.
  double acc = op == 0 ? 0 : kNaN;
  for (size_t i = 0; i < p.size(); ++i) {
    int64_t v;
    // Every element is rounded first: summing 1.5 and 2.5 gives 2 + 2 = 4.
    if (!Rounded(p[i], v)) return kNaN;
    double d = double(v);
    if (op == 0)
      acc += d;
    else if (i == 0 || (op == 1 ? d < acc : d > acc))
      acc = d;
  }
  return acc;
}

}  // namespace

// The polar method on the shared generator.
double RandomGaussian(double mean, double sd) {
  double u, s;
  do {
    u = 2 * RandomReal() - 1;
    double v = 2 * RandomReal() - 1;
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  return std::sqrt(-2 * std::log(s) / s) * u * sd + mean;
}

double TMathParser::Builtin(const Entry& f, std::span<const double> p, double l, double r) {
  // Functions with parameters: a fixed count, or at least the count for "poly" and the
  // functions over lists.
  if (f.paramCount > 0) {
    // Poly and the list functions accept extra parameters; every other function needs its exact
    // count. Both checks throw before any dispatch.
    bool atLeast = f.builtin == mfPoly || (f.builtin >= mfMean && f.builtin <= mfRandomFrom);
    if (p.size() < size_t(f.paramCount)) throw EngineError("Not enough actual parameters");
    if (!atLeast && p.size() > size_t(f.paramCount))
      throw EngineError("Too many actual parameters");
  }
  switch (f.builtin) {
    case mfMul:
      return l * r;
    case mfDiv:
      return l / r;
    case mfAnd:
      return Bitwise(l, r, 0);
    case mfOr:
      return Bitwise(l, r, 1);
    case mfXor:
      return Bitwise(l, r, 2);
    case mfShl:
      return Shift(l, r, true);
    case mfShr:
      return Shift(l, r, false);
    case mfNot: {
      int64_t a;
      return Rounded(r, a) ? double(~a) : kNaN;
    }
    case mfIntDiv:
      return IntDiv(l, r, false);
    case mfMod:
      return IntDiv(l, r, true);
    case mfPow:
      return std::pow(l, r);
    case mfRoot:
      // The l-th root of r: l = 3 and r = 8 give 2.
      return l == 0 ? kNaN : std::pow(r, 1 / l);
    case mfLog:
      // The logarithm of r in base l: l = 2 and r = 8 give 3.
      return std::log(r) / std::log(l);
    case mfFactorial:
      return Factorial(l);
    case mfInt:
      // Int keeps values of any size as a truncated double, while Trunc below gives NaN unless the
      // truncated value fits 64 bits.
      return std::trunc(r);
    case mfTrunc: {
      int64_t a;
      return std::isfinite(r) && Rounded(std::trunc(r), a) ? double(a) : kNaN;
    }
    case mfRound: {
      int64_t a;
      // Ties go to even: 0.5 gives 0 and 1.5 gives 2.
      return Rounded(r, a) ? double(a) : kNaN;
    }
    case mfAbs:
      return std::fabs(r);
    case mfFrac:
      // The sign is kept: -2.75 gives -0.75.
      return r - std::trunc(r);
    case mfLn:
      return std::log(r);
    case mfLg:
    case mfLog10:
      return std::log10(r);
    case mfLog2:
      return std::log2(r);
    case mfLnXP1:
      return std::log1p(r);
    case mfExp:
      return std::exp(r);
    case mfSin:
      return std::sin(r);
    case mfCos:
      return std::cos(r);
    case mfTan:
      return std::tan(r);
    case mfCotan:
      return 1 / std::tan(r);
    case mfSec:
      return 1 / std::cos(r);
    case mfCsc:
      return 1 / std::sin(r);
    case mfSinh:
      return std::sinh(r);
    case mfCosh:
      return std::cosh(r);
    case mfTanh:
      return std::tanh(r);
    case mfCotanh:
      return 1 / std::tanh(r);
    case mfSech:
      return 1 / std::cosh(r);
    case mfCsch:
      return 1 / std::sinh(r);
    case mfArcSin:
      return std::asin(r);
    case mfArcCos:
      return std::acos(r);
    case mfArcTan:
      return std::atan(r);
    case mfArcCotan:
      return std::atan(1 / r);
    case mfArcSec:
      return std::acos(1 / r);
    case mfArcCsc:
      return std::asin(1 / r);
    case mfArcSinh:
      return std::asinh(r);
    case mfArcCosh:
      return std::acosh(r);
    case mfArcTanh:
      return std::atanh(r);
    case mfArcCotanh:
      return std::atanh(1 / r);
    case mfArcSech:
      return std::acosh(1 / r);
    case mfArcCsch:
      return std::asinh(1 / r);
    case mfRadToDeg:
      return r * (180 / kPi);
    case mfRadToGrad:
      return r * (200 / kPi);
    case mfRadToCycle:
      return r / (2 * kPi);
    case mfDegToRad:
      return r * (kPi / 180);
    case mfDegToGrad:
      return r * (400.0 / 360.0);
    case mfDegToCycle:
      return r / 360;
    case mfGradToRad:
      return r * (kPi / 200);
    case mfGradToDeg:
      return r * (360.0 / 400.0);
    case mfGradToCycle:
      return r / 400;
    case mfCycleToRad:
      return r * (2 * kPi);
    case mfCycleToDeg:
      return r * 360;
    case mfCycleToGrad:
      return r * 400;
    case mfCeil:
      return Whole32(std::ceil(r));
    case mfFloor:
      return Whole32(std::floor(r));
    case mfPi:
      return kPi;
    case mfRandom: {
      int32_t n;
      // n must round into 0..INT32_MAX; otherwise the result is NaN.
      return Rounded32(r, n) && n >= 0 ? double(Random(n)) : kNaN;
    }
    case mfArcTan2:
      return std::atan2(p[0], p[1]);
    case mfHypot:
      return std::hypot(p[0], p[1]);
    case mfIntPower: {
      int64_t n;
      return Rounded(p[1], n) ? std::pow(p[0], double(n)) : kNaN;
    }
    case mfPower:
      return std::pow(p[0], p[1]);
    case mfPoly: {
      double v = 0;
      // Horner's rule: p[0] is x and p[1] is the constant term. poly(2, 1, 3, 5) runs 5, then
      // 5·2+3 = 13, then 13·2+1 = 27.
      for (size_t i = p.size() - 1; i >= 1; --i) v = v * p[0] + p[i];
      return v;
    }
    case mfMin:
      // Comparisons with NaN are false, so min returns its first argument and max its second
      // whenever either is NaN.
      return p[0] >= p[1] ? p[1] : p[0];
    case mfMax:
      return p[0] > p[1] ? p[0] : p[1];
    case mfRandG:
      return RandomGaussian(p[0], p[1]);
    case mfRandomRange: {
      int32_t a, b;
      if (!Rounded32(p[0], a) || !Rounded32(p[1], b)) return kNaN;
      // The span is computed in 64 bits: randomrange(10, 3) gives lo 3 and span 7. A span above
      // INT32_MAX, such as from INT32_MIN to 0, gives NaN.
      int64_t lo = std::min(a, b), span = int64_t(std::max(a, b)) - lo;
      if (span > std::numeric_limits<int32_t>::max()) return kNaN;
      return double(lo + Random(int32_t(span)));
    }
    case mfEnsureRange: {
      int64_t lo, hi;
      if (!Rounded(p[1], lo) || !Rounded(p[2], hi)) return kNaN;
      double v = p[0];
      // Only the bounds are rounded. If lo is greater than hi, hi wins: ensurerange(5, 10, 0) goes
      // up to 10 and then down to 0.
      if (v < double(lo)) v = double(lo);
      if (v > double(hi)) v = double(hi);
      return v;
    }
    case mfCmpGreater:
      // The third argument when the comparison holds, otherwise the fourth.
      return p[0] > p[1] ? p[2] : p[3];
    case mfCmpLess:
      return p[0] < p[1] ? p[2] : p[3];
    case mfMean:
      return Mean(p);
    case mfSum: {
      double s = 0;
      for (double v : p) s += v;
      return s;
    }
    case mfSumOfSquares: {
      double s = 0;
      for (double v : p) s += v * v;
      return s;
    }
    case mfNorm: {
      double s = 0;
      for (double v : p) s += v * v;
      return std::sqrt(s);
    }
    case mfMinValue: {
      double m = p[0];
      // A NaN in the first place stays, because nothing compares below it; NaNs elsewhere are
      // passed over.
      for (double v : p) m = v < m ? v : m;
      return m;
    }
    case mfMaxValue: {
      double m = p[0];
      for (double v : p) m = v > m ? v : m;
      return m;
    }
    case mfSumInt:
      return IntAggregate(p, 0);
    case mfMinIntValue:
      return IntAggregate(p, 1);
    case mfMaxIntValue:
      return IntAggregate(p, 2);
    case mfStdDev:
      // The sample deviation, divided by n - 1; a single value gives 0.
      return std::sqrt(SampleVariance(p));
    case mfPopnStdDev:
      // The population form divides by n instead.
      return std::sqrt(SquaredDeviations(p) / double(p.size()));
    case mfVariance:
      return SampleVariance(p);
    case mfPopnVariance:
      return SquaredDeviations(p) / double(p.size());
    case mfTotalVariance:
      return SquaredDeviations(p);
    case mfRandomFrom:
      return p[size_t(Random(int32_t(std::min<size_t>(p.size(), INT32_MAX))))];
    case mfNone:
      break;
  }
  // Reached for mfNone and for any value that no case names.
  throw EngineErrorFmt("Unknown function: %d", f.id);
}
