// The engine's one error routine and its exception classes.
//
// Every engine error is an EGException carrying the bare English message and, separately,
// the place it was raised. The full text shown to a user joins the two:
//   "Error: <message>.\r\n\r\nError occured in <routine> [<unit>, line <n>]"
// An error without a message is the engine's consistency check (an "assertion error").
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "engine/core/text.h"

// Where a call was made: the caller's file, routine and line, captured by default arguments.
// (Our own type rather than TGSourceLocation, which not every compiler we build with
// provides.)
struct TGSourceLocation {
  static constexpr TGSourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            unsigned line = __builtin_LINE()) {
    return TGSourceLocation{file, function, line};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr const char* function_name() const { return function_; }
  constexpr unsigned line() const { return line_; }

  const char* file_ = "";
  const char* function_ = "";
  unsigned line_ = 0;
};

class EGException : public std::exception {
 public:
  EGException(std::string message, TGSourceLocation where);

  // The bare message, as the system's fixed sentence; empty for an assertion error.
  const std::string& Message() const { return message_; }
  const TGSourceLocation& Where() const { return where_; }
  bool IsAssertion() const { return message_.empty(); }
  // " occured in <routine> [<unit>, line <n>]".
  std::string LocationText() const;
  // The full text: message and location joined as the error routine defines.
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  TGSourceLocation where_;
  std::string text_;
};

// The toolkit's conversion error (a text that is not a number, and similar).
class EGConvertError : public EGException {
 public:
  using EGException::EGException;
};

// Opening a file on disk failed.
class EGFileOpenError : public EGException {
 public:
  using EGException::EGException;
};

// Reading or writing a stream failed (short read, failed write, bad seek).
class EGStreamError : public EGException {
 public:
  using EGException::EGException;
};

// The sentence a user needs from any exception: an engine error's bare message (without
// where it was raised), else what() of the standard one.
std::string ExceptionMessage(const std::exception& e);

// Builds a new engine error. `where` is the place to report: callers that raise on behalf
// of their own caller pass theirs along.
EGException EngineError(std::string message, TGSourceLocation where = TGSourceLocation::current());

// A format string together with the place of the call that passes it.
struct FormatAt {
  std::string_view format;
  TGSourceLocation where;
  FormatAt(const char* f, TGSourceLocation w = TGSourceLocation::current()) : format(f), where(w) {}
  FormatAt(std::string_view f, TGSourceLocation w = TGSourceLocation::current())
      : format(f), where(w) {}
};

// Formats the message first (see Format in text.h): throw EngineErrorFmt("Bad %s", name);
template <typename... Args>
EGException EngineErrorFmt(FormatAt format, const Args&... args) {
  return EngineError(Format(format.format, args...), format.where);
}

// Throws an error of class E with a formatted message: Raise<EGFileOpenError>("...", ...).
template <typename E = EGException, typename... Args>
[[noreturn]] void Raise(FormatAt format, const Args&... args) {
  throw E(Format(format.format, args...), format.where);
}

// Throws the assertion error (no message) when `condition` is false.
inline void Assert(bool condition, TGSourceLocation where = TGSourceLocation::current()) {
  if (!condition) throw EngineError({}, where);
}
