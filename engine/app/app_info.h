// What the program knows about itself: names and version from "VersionInfo.xml" beside the
// executable, the program folder and the per-installation data folders built from them.
#pragma once

#include <string>
#include <string_view>

class TGAppInfo {
 public:
  // Reads "VersionInfo.xml" in the program folder (failing with "File %s not found" when it
  // is missing) and creates DataRoot.
  TGAppInfo();

  std::string CompanyName;
  std::string ProductName;
  std::string ProductVersion;
  // The program folder, without a trailing separator.
  std::string ExePath;
  // <data home>/<CompanyName>/<ProductName>/<short version>.
  std::string DataRoot;
  // Set while a recording plays back: its data goes to a folder of its own.
  bool PlaybackMode = false;

  // Each creates its folder (with missing parents) whenever it is asked.
  std::string CacheFolder() const;
  std::string DataFolder() const;
  std::string RecordingsFolder() const;
  std::string TempFolder() const;
};

// "%d.%.2d" of the first two dot-separated parts of a product version ("1.0.0.5" -> "1.00").
std::string ShortVersion(std::string_view productVersion);
// $XDG_DATA_HOME, else ~/.local/share, else the current folder.
std::string DataHome();

// The folder of the running executable. Tests point it elsewhere; empty restores it.
std::string ProgramFolder();
void SetProgramFolder(std::string folder);
