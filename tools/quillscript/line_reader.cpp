#include "tools/quillscript/line_reader.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
// Lines kept in the history, in memory and in its file.
constexpr int kHistoryLines = 1000;
}  // namespace

TLineReader::TLineReader() : interactive_(::isatty(0)) {
  if (!interactive_) return;
  using_history();
  stifle_history(kHistoryLines);
  if (const char* home = std::getenv("HOME"); home && *home) {
    historyFile_ = std::string(home) + "/.quillscript_history";
    read_history(historyFile_.c_str());  // none yet on the first run
  }
}

TLineReader::~TLineReader() {
  // A history that cannot be saved is lost quietly: the session itself went well.
  if (interactive_ && !historyFile_.empty()) write_history(historyFile_.c_str());
}

bool TLineReader::Next(std::string& line) {
  if (!interactive_) return static_cast<bool>(std::getline(std::cin, line));
  char* input = readline("> ");
  if (!input) {
    std::cout << "\n" << std::flush;  // leave the prompt's line at Ctrl-D
    return false;
  }
  line = input;
  std::free(input);
  // Blank lines and a repeat of the line before stay out of the history.
  if (line.find_first_not_of(" \t") != std::string::npos) {
    HIST_ENTRY* last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (!last || line != last->line) add_history(line.c_str());
  }
  return true;
}
