// The console's input: lines typed at a terminal are edited and kept in a history (the arrow
// keys bring back earlier lines, also those of earlier sessions, saved in
// ~/.quillscript_history); other input is read line by line as it is.
#pragma once

#include <string>

class TLineReader {
 public:
  TLineReader();
  ~TLineReader();
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  // Whether the input is a terminal.
  bool Interactive() const { return interactive_; }
  // The next line without its line end; false at the end of the input.
  bool Next(std::string& line);

 private:
  bool interactive_;
  std::string historyFile_;
};
