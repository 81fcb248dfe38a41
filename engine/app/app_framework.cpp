/*
 * Builds and tears down the process's plugin chain. SetCommandLine stores the arguments,
 * ParseCommandLine turns them into a TGCommandLine, and Start folds its switches into a copy of
 * the parameters, checks them, pushes the plugins for the start mode and starts the first one.
 * Playback puts the player ahead of input, recording puts the recorder after it, and TGApp always
 * comes last. The single framework is kept in g_framework, which AppFramework and NextPlugin read;
 * the destructor stops the first plugin and then frees the list.
 */
#include "engine/app/app_framework.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "engine/app/app.h"
#include "engine/app/app_input.h"
#include "engine/app/recorder_stand_in.h"
#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/random.h"
#include "engine/platform/clock.h"

namespace {

// Set by the constructor and cleared by the destructor; NextPlugin returns null while it is null.
TGAppFramework* g_framework = nullptr;
std::vector<std::string> g_commandLine;

// Gives the full path of the regular ".rec" file with the latest modification time, comparing
// seconds and then nanoseconds. On an exact tie the first file read is kept. The result is empty
// when the folder cannot be opened or holds no recording.
std::string NewestRecording(const std::string& folder) {
  std::string best;
  struct timespec bestTime {};
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (!EndsWithText(name, ".rec")) continue;
    std::string full = JoinPath(folder, name);
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool newer = best.empty() || st.st_mtim.tv_sec > bestTime.tv_sec ||
                 (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec);
    if (newer) {
      best = full;
      bestTime = st.st_mtim;
    }
  }
  ::closedir(dir);
  return best;
}

}  // namespace

// Only the switch is lowered, so the value after -file or -url keeps its case: "-FILE Run.rec"
// gives File "Run.rec". A -file or -url with nothing after it is ignored.
TGCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TGCommandLine cmd;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = LowerAscii(args[i]);
    if (a == "-nosound") {
      cmd.NoSound = true;
    } else if (a == "-p") {
      cmd.Mode = TGStartMode::Playback;
    } else if (a == "-r") {
      cmd.Mode = TGStartMode::Record;
    } else if (a == "-t") {
      cmd.Mode = TGStartMode::Test;
    } else if (a == "-file" && i + 1 < args.size()) {
      cmd.File = args[++i];
    } else if (a == "-url" && i + 1 < args.size()) {
      cmd.Url = args[++i];
    } else if (a == "-watch") {
      cmd.Watch = true;
    }
  }
  return cmd;
}

void SetCommandLine(int argc, const char* const* argv) {
  g_commandLine.clear();
  // Starts at 1 to leave out the program name.
  for (int i = 1; i < argc; ++i) g_commandLine.emplace_back(argv[i]);
}

const std::vector<std::string>& CommandLine() {
  return g_commandLine;
}

TGAppFramework* AppFramework() {
  return g_framework;
}

TGAppFramework::TGAppFramework() {
  Assert(g_framework == nullptr);
  AppInfo = new TGAppInfo();
  g_framework = this;
  // Masked to 31 bits so the seed is never negative.
  RandSeed = Clock().TickCount() & 0x7FFFFFFF;
}

TGAppFramework::~TGAppFramework() {
  if (!Plugins.empty()) {
    try {
      Plugins.front()->Stop();
    } catch (const std::exception& e) {
      // Freeing must go on: a plugin that failed to stop still owns resources to release.
      LogFmt("Stopping the application failed: %s", e.what());
    }
  }
  // Cleared before freeing, so a plugin's destructor sees no chain to forward into.
  std::vector<TGAppPlugin*> plugins;
  plugins.swap(Plugins);
  for (TGAppPlugin* p : plugins) delete p;
  delete AppInfo;
  g_framework = nullptr;
}

void TGAppFramework::Start(const TGAppParams& params) {
  Start(params, CommandLine());
}

std::string TGAppFramework::RecordingFile(const TGCommandLine& cmd) const {
  if (!cmd.File.empty()) {
    // An absolute name is the user's explicit choice; only a bare name lives among the
    // recordings.
    if (cmd.File.front() == '/') return cmd.File;
    // A relative name such as "a/b.rec" is converted to native form and placed under the
    // recordings folder, which is created if it is missing.
    return JoinPath(AppInfo->RecordingsFolder(), ToNativePath(cmd.File));
  }
  if (cmd.Mode == TGStartMode::Playback) return NewestRecording(AppInfo->RecordingsFolder());
  // Recording without -file gets a new name from the local time in "%Y-%m-%d %H.%M.%S" form, so
  // successive runs do not overwrite each other unless started within the same second.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
  return Format("%s/%s.rec", AppInfo->RecordingsFolder(), stamp);
}

void TGAppFramework::Start(const TGAppParams& params, const std::vector<std::string>& args) {
  TGCommandLine cmd = ParseCommandLine(args);
  TGAppParams p = params;
  if (cmd.NoSound) p.NoSound = true;
  if (!cmd.Url.empty()) p.Url = cmd.Url;
  if (cmd.Watch) p.WatchResources = true;

  // These checks run after the command line is merged and before any plugin is made, so a missing
  // parameter throws with the chain still empty.
  if (!p.Control) throw EngineErrorFmt("AppParams.Control must be specified");
  if (p.ResourcesLocation.empty())
    throw EngineErrorFmt("AppParams.ResourcesLocation must be specified");
  if (!p.StartupLog) throw EngineErrorFmt("AppParams.StartupLog must be specified");

  switch (cmd.Mode) {
    case TGStartMode::Playback:
      Plugins.push_back(new TGAppPlayer(RecordingFile(cmd)));
      Plugins.push_back(new TGAppInput(p.Control));
      break;
    case TGStartMode::Record: {
      // The name is worked out before anything is pushed, so a recordings folder that cannot be
      // created throws with no plugin built.
      std::string file = RecordingFile(cmd);
      Plugins.push_back(new TGAppInput(p.Control));
      Plugins.push_back(new TGAppRecorder(file));
      break;
    }
    case TGStartMode::Normal:
    case TGStartMode::Test:
      Plugins.push_back(new TGAppInput(p.Control));
      break;
  }
  // TGApp always ends the chain; only the first plugin is started here.
  Plugins.push_back(new TGApp(p));
  // 1 ms sleeps need no timer-resolution request here: nanosleep on CLOCK_MONOTONIC is
  // already that fine.
  Plugins.front()->Start();
}

TGAppPlugin* TGAppFramework::FindPlugin(const std::type_info& type) const {
  // typeid of the dereferenced plugin is its dynamic type, so a subclass of the requested type
  // does not match; the first exact match wins.
  for (TGAppPlugin* p : Plugins)
    if (typeid(*p) == type) return p;
  return nullptr;
}

TGAppPlugin* TGAppFramework::NextPlugin(const TGAppPlugin* plugin) {
  if (!g_framework) return nullptr;
  const auto& list = g_framework->Plugins;
  auto it = std::find(list.begin(), list.end(), plugin);
  // A plugin missing from a non-empty list is a caller error.
  if (it == list.end()) {
    // While the chain is being freed it is empty, and nothing is forwarded any more.
    if (list.empty()) return nullptr;
    Assert(false);
  }
  ++it;
  return it == list.end() ? nullptr : *it;
}
