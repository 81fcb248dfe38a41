// Runs a program the way a tool test needs it: a command line through the shell, with what it
// writes to standard output and standard error caught in files of a scratch folder.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "engine/core/files.h"
#include "support/temp_dir.h"

struct TProgramRun {
  int status;       // the exit status, -1 when the program did not exit by itself
  std::string out;  // standard output (and standard error too when they were merged)
  std::string err;  // standard error when kept apart
};

inline TProgramRun RunProgram(const std::string& command, const TempDir& scratch,
                              bool mergeErrors = false) {
  const std::string out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  std::string line = command + " >'" + out + "' 2>" + (mergeErrors ? "&1" : "'" + err + "'");
  int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, LoadStringFromFile(out),
          mergeErrors ? std::string() : LoadStringFromFile(err)};
}
