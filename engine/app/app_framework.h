// The application framework: reads the command line, builds the chain of plugins for the
// start mode and starts it; destroying it stops and frees the chain.
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include "engine/app/app_info.h"
#include "engine/app/app_params.h"
#include "engine/app/app_plugin.h"

enum class TGStartMode { Normal, Playback, Record, Test };

// What the command line asks for. Switches compare without regard to case; the last mode
// switch wins; anything unknown is ignored.
struct TGCommandLine {
  TGStartMode Mode = TGStartMode::Normal;
  bool NoSound = false;
  // "-file <name>": a recording; relative names resolve in the recordings folder.
  std::string File;
  std::string Url;
  // "-watch": reload changed resources while the game runs.
  bool Watch = false;
};
// `args` without the program itself.
TGCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The process's command line without the program itself, as the entry stored it.
void SetCommandLine(int argc, const char* const* argv);
const std::vector<std::string>& CommandLine();

class TGAppFramework {
 public:
  // Only one may exist at a time (a second is an assertion error).
  TGAppFramework();
  // Stops the chain from its first plugin, then frees the plugins in list order.
  ~TGAppFramework();
  TGAppFramework(const TGAppFramework&) = delete;
  TGAppFramework& operator=(const TGAppFramework&) = delete;

  // Checks `params`, builds the chain for the command line and starts its first plugin.
  void Start(const TGAppParams& params);
  void Start(const TGAppParams& params, const std::vector<std::string>& args);

  // The plugin whose class is exactly T, or none.
  template <typename T>
  T* FindPlugin() const {
    return static_cast<T*>(FindPlugin(typeid(T)));
  }
  TGAppPlugin* FindPlugin(const std::type_info& type) const;
  // The plugin after `plugin`, or none for the last one and when no framework exists; a
  // plugin outside the chain is an assertion error.
  static TGAppPlugin* NextPlugin(const TGAppPlugin* plugin);

  // The recording a -p or -r start uses: "-file" made absolute, else the newest "*.rec" in
  // the recordings folder (playback) or one named after the current time (record).
  std::string RecordingFile(const TGCommandLine& cmd) const;

  TGAppInfo* AppInfo = nullptr;
  // In event order; owned.
  std::vector<TGAppPlugin*> Plugins;
};

// The framework of this process, or none.
TGAppFramework* AppFramework();
