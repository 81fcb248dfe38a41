// Developer switch files: "configs/<Name>.cnf" under the current working directory. A switch
// is on while its file exists, whatever it holds; nothing is cached, so adding or removing a
// file takes effect at the next query. Names match without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

class TFileConfigManager : public TGObject {
 public:
  using TGObject::TGObject;

  bool Exists(std::string_view name) const;
  // The file's bytes; fails with "File %s not found" when it is missing.
  std::string ReadText(std::string_view name) const;
  std::string ReadTextDefault(std::string_view name, std::string_view def) const;
  // Creates or truncates the file (the "configs" folder must exist).
  void WriteText(std::string_view name, std::string_view text) const;

  // The first location of a new game: the argument after the first "-startloc" among
  // args[0..n-2] (compared trimmed, without regard to case), else the "StartLoc" switch file,
  // trimmed, else "01_Athens.loc".
  std::string StartLocation(const std::vector<std::string>& args) const;

  // The relative path of a switch as written: "configs/<name>.cnf".
  static std::string SwitchPath(std::string_view name);
};
