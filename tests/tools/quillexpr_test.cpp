// The calculator end to end: its printed value, the engine's error texts, and one line with
// exit status 1 for anything it cannot evaluate.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "engine/core/stream.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Result = TProgramRun;

// Each call gets a fresh TempDir as the program's directory, and the whole line goes through the
// shell, so the single quotes in args keep an expression with spaces or brackets as one argument.
Result Quillexpr(const std::string& args) {
  TempDir dir;
  return RunProgram(std::string(QUILLEXPR_PROGRAM) + " " + args, dir);
}

TEST(Quillexpr, PrintsTheValueOrOneLineWhy) {
  struct Case {
    const char* args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"'Env[T, 1, 1, 0]*2+T' T=0.5", 0, "2.5\n", ""},
      {"'MotionAngle/2' motionangle=90", 0, "45\n", ""},
      {"'0.1'", 0, "0.1\n", ""},
      {"'1/0'", 0, "INF\n", ""},
      {"'--5'", 1, "", "quillexpr: Function or expression expected\n"},
      {"'sin[1]'", 1, "", "quillexpr: Function \"sin\" does not require parameters\n"},
      {"'T*2'", 1, "",
       "quillexpr: Unknown function: "},  // the identifier, then the hint naming T=VALUE
      {"'Env[1, 2]'", 1, "",
       "quillexpr: wrong number of parameters: Env takes [x, v1, v2, ...] with at least three, "
       "RandU and RandG exactly two\n"},
      {"'T' T=abc", 1, "", "quillexpr: 'abc' is not a number (write it like 0.5)\n"},
      {"'T' Z=1", 1, "",
       "quillexpr: 'Z=1' is not NAME=VALUE with a name of T, X, Y, MotionAngle, P0, P1\n"},
  };
  // Each case runs the real program once; the `<< c.args` on every check names the failing case in
  // the test output.
  for (const Case& c : cases) {
    Result r = Quillexpr(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    // Only a prefix of stderr is compared, as long as the expected text, so the 'T*2' case can
    // stop before its hint; an empty expected err checks nothing.
    EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << c.args;
  }
  // The rest of the 'T*2' message, which the table leaves out, must hold the hint naming T=VALUE
  // somewhere in stderr.
  EXPECT_NE(Quillexpr("'T*2'").err.find("(give its value as T=VALUE)"), std::string::npos);
}

}  // namespace
