// quillscript: the content author's script console on the real game world and player.
//
//   quillscript [--root R] [--location URL] [-e CODE | FILE]...
//   quillscript [--root R] [--data DIR] --profile NAME [--new] [--save] [-e CODE | FILE]...
//   quillscript [--data DIR] --list
//   quillscript --api          the script API page (docs/script-api.md)
//
// Mounts the content (a folder or an .sfs archive; default: the baked demo content beside the
// program) and loads a player as the game would: the profile NAME of the data folder (the
// game's by default; NAME is its player name or its file name), a new one with --new, or
// without --profile a throwaway profile starting at --location. The player's current location
// becomes active; then each snippet or file runs in order, as the game would run it, and each
// result is printed in the engine's text form (nothing for undefined), followed by one update
// of the screen (lines said are printed as "Speaker: text", flights land, fades switch). An
// error prints its message and exits 1; later snippets do not run and nothing is saved.
// Without snippets it reads lines from standard input, with line editing and history at a
// terminal.
//
// A profile is written only with --save: the game then saves at the end (and wherever the
// snippets travel), each time atomically. Without it the console plays on a copy.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "engine/app/app_info.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/gfx/sprite.h"
#include "engine/resource/config.h"
#include "engine/resource/resource_class.h"
#include "engine/resource/resource_library.h"
#include "engine/resource/resource_root.h"
#include "game/player/game_data.h"
#include "game/player/player.h"
#include "game/player/screen_stand_in.h"
#include "game/screens/game_screen.h"
#include "game/script/api_doc.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/location.h"
#include "tools/quillscript/line_reader.h"

namespace {

int Usage(const std::string& what) {
  std::fprintf(stderr,
               "quillscript: %s\n"
               "usage: quillscript [--root FOLDER_OR_ARCHIVE] [--location URL] [-e CODE | FILE]...\n"
               "       quillscript [--root R] [--data DIR] --profile NAME [--new] [--save] [-e CODE | FILE]...\n"
               "       quillscript [--data DIR] --list\n"
               "       quillscript --api\n",
               what.c_str());
  return 1;
}

void Print(const TScriptValue& v) {
  if (!v.IsEmpty()) std::cout << v.AsText() << "\n" << std::flush;
}

// A folder of our own under $TMPDIR, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quillscript-XXXXXX";
    if (!::mkdtemp(templ.data())) throw EngineError("Can not make a temporary folder; check $TMPDIR");
    path_ = templ;
  }
  ~TempFolder() { DeleteFolderTree(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string DefaultDataFolder() {
  try {
    return TGAppInfo().DataFolder();
  } catch (const EGException& e) {
    throw EngineErrorFmt("%s; give the data folder with --data", e.Message());
  }
}

// yyyy-mm-dd hh:mm of a date (days since 30 December 1899, UTC).
std::string DateText(double date) {
  auto t = static_cast<time_t>(std::llround((date - 25569.0) * 86400.0));
  std::tm tm{};
  gmtime_r(&t, &tm);
  return Format("%d-%.2d-%.2d %.2d:%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

int List(const std::string& dataFolder) {
  TGameData data(dataFolder);
  data.ReadProfiles();
  for (int32_t i = 0; i < data.Players->Count(); ++i) {
    TPlayer* p = data.Players->Items(i);
    std::cout << ExtractFileName(p->ProfilePath()) << "\t" << p->PlayerName() << "\t" << p->SavedLocationURL()
              << "\tsaved " << DateText(p->SavingTime()) << "\tcreated " << DateText(p->CreationTime())
              << (p->DefaultProfile() ? "\tdefault name" : "") << "\n";
  }
  for (const TDamagedProfile& d : data.Damaged)
    std::cout << ExtractFileName(d.MovedTo) << "\tdamaged: " << d.Reason << "\n";
  // Set aside by an earlier run.
  std::vector<std::string> files;
  TGNativeFileSystem fs(nullptr, data.ProfilesFolder());
  ListFiles(&fs, files);
  for (const std::string& f : files) {
    bool listed = false;
    for (const TDamagedProfile& d : data.Damaged) listed |= ExtractFileName(d.MovedTo) == f;
    if (!listed && StartsWithText(f, "profile") && f.find(".plr.damaged") != std::string::npos)
      std::cout << f << "\tdamaged\n";
  }
  return 0;
}

TPlayer* FindProfile(TGameData& data, const std::string& name) {
  std::vector<TPlayer*> found;
  for (int32_t i = 0; i < data.Players->Count(); ++i) {
    TPlayer* p = data.Players->Items(i);
    std::string file = ExtractFileName(p->ProfilePath());
    if (SameText(file, name) || SameText(ChangeFileExt(file, ""), name)) return p;
  }
  for (int32_t i = 0; i < data.Players->Count(); ++i)
    if (SameTextLocale(data.Players->Items(i)->PlayerName(), name)) found.push_back(data.Players->Items(i));
  if (found.size() > 1)
    throw EngineErrorFmt("%d profiles are called \"%s\"; name one by its file (quillscript --list)", int(found.size()),
                         name);
  return found.empty() ? nullptr : found[0];
}

struct Options {
  std::string root, data, profile, location;
  bool create = false, save = false, list = false;
  std::vector<std::pair<bool, std::string>> snippets;  // (is code, code or file)
};

int Run(const Options& o) {
  RegisterCoreResourceClasses();
  RegisterSpriteResourceClasses();
  RegisterLocationClasses();
  TScriptProcessor processor;
  PrepareWorldScripting(processor);
  TGResourceLibrary library;
  library.NoCaching = library.NoPreloading = true;
  if (!MountFolderOrArchive(library, o.root))
    throw EngineErrorFmt("Content root \"%s\" not found; give one with --root", o.root);
  SetWorldLibrary(&library);
  struct Unset {
    ~Unset() { SetWorldLibrary(nullptr); }
  } unset;

  std::unique_ptr<TempFolder> scratch;
  std::unique_ptr<TGameData> data;
  TPlayer* player = nullptr;
  if (o.profile.empty()) {
    scratch = std::make_unique<TempFolder>();
    data = std::make_unique<TGameData>(scratch->Path());
    player = TPlayer::CreateNew(nullptr, data->NewProfileFileName(), "");
    data->Players->Add(player);
    if (!o.location.empty()) player->CurrentLocationURL = o.location;
  } else {
    data = std::make_unique<TGameData>(o.data.empty() ? DefaultDataFolder() : o.data);
    data->ReadProfiles();
    player = FindProfile(*data, o.profile);
    if (o.create) {
      if (player)
        throw EngineErrorFmt("A profile called \"%s\" exists already (%s); leave out --new to play it", o.profile,
                             ExtractFileName(player->ProfilePath()));
      player = data->AddPlayer(o.profile);
    } else if (!player) {
      throw EngineErrorFmt("There is no profile \"%s\"; see quillscript --list, or make it with --new", o.profile);
    }
    if (!o.save) {
      // Play on a copy: travel saves, and the profile must stay as it was.
      scratch = std::make_unique<TempFolder>();
      std::string copy = scratch->Path() + "/" + ExtractFileName(player->ProfilePath());
      SaveStringToFile(copy, LoadStringFromFile(player->ProfilePath()));
      player = TPlayer::CreateFromFile(data->Players, copy);
    }
  }

  TStandInGameScreen screen(nullptr, player);
  screen.OnSay = [](const std::string& line) { std::cout << line << "\n" << std::flush; };
  TStandInTips tips;
  player->SetScreen(&screen);
  struct Detach {
    TPlayer* player;
    ~Detach() { player->SetScreen(nullptr); }
  } detach{player};
  player->Load();
  PublishScreenStandIns(processor, &screen, &tips);
  screen.Update(0);

  auto run = [&](const std::string& code, const std::string& source) {
    Print(processor.Execute(code, source));
    screen.Update(0);
  };
  if (o.snippets.empty()) {
    TLineReader input;
    std::string line;
    int n = 0;
    while (input.Next(line)) {
      try {
        run(line, Format("line %d", ++n));
      } catch (const EGException& e) {
        std::cerr << e.Message() << "\n";
        if (!input.Interactive()) return 1;
      }
    }
  } else {
    for (const auto& [isCode, text] : o.snippets) {
      if (isCode) {
        run(text, "-e");
      } else {
        std::ifstream in(text, std::ios::binary);
        if (!in) throw EngineErrorFmt("Script file \"%s\" not found", text);
        std::stringstream ss;
        ss << in.rdbuf();
        run(ss.str(), text);
      }
    }
  }
  // Leaving the game saves it, as the game does (on the copy without --save).
  player->Unload();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--api") {
      RegisterLocationClasses();
      PublishGameObjectClasses();
      PublishPlayerClass();
      // The page is what content authors read: the game screen's own interface, not the
      // stand-in the console plays on.
      TScriptProcessor p;
      PublishGameScreen(p, nullptr, nullptr);
      std::cout << ScriptApiMarkdown();
      return 0;
    }
    bool valued = a == "--root" || a == "--location" || a == "-e" || a == "--data" || a == "--profile";
    if (valued && i + 1 >= argc) return Usage(a + " needs a value");
    if (a == "--root") {
      o.root = argv[++i];
    } else if (a == "--location") {
      o.location = argv[++i];
    } else if (a == "--data") {
      o.data = argv[++i];
    } else if (a == "--profile") {
      o.profile = argv[++i];
    } else if (a == "--new") {
      o.create = true;
    } else if (a == "--save") {
      o.save = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "-e") {
      o.snippets.emplace_back(true, argv[++i]);
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else {
      o.snippets.emplace_back(false, a);
    }
  }
  if ((o.create || o.save) && o.profile.empty()) return Usage("--new and --save need --profile NAME");
  if (o.root.empty()) {
    std::string folder = ProgramFolder();
    o.root = FileExists(folder + "/Resources.sfs") ? folder + "/Resources.sfs" : folder + "/Resources";
  }
  try {
    if (o.list) return List(o.data.empty() ? DefaultDataFolder() : o.data);
    int status = Run(o);
    GameObjectRegistry().Clear();
    return status;
  } catch (const EGException& e) {
    std::cerr << "quillscript: " << e.Message() << "\n";
    GameObjectRegistry().Clear();
    return 1;
  }
}
