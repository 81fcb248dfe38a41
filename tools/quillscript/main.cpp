// quillscript: the content author's script console on the real game world.
//
//   quillscript [--root R] [--location URL]... [-e CODE | FILE]...
//   quillscript --api          the script API page (docs/script-api.md)
//
// Mounts the content (a folder or an .sfs archive; default: the baked demo content beside the
// program), loads the locations given (all of them when none is), makes the first one active,
// then evaluates each snippet or file in order as the game would and prints each result in the
// engine's text form (nothing for undefined). An error prints its message and exits 1; later
// snippets do not run. Without snippets it reads lines from standard input.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/core/files.h"
#include "engine/fs/file_system.h"
#include "engine/resource/config.h"
#include "engine/resource/resource_class.h"
#include "engine/resource/resource_library.h"
#include "game/script/api_doc.h"
#include "game/world/game_object.h"
#include "game/world/stand_ins.h"

namespace {

int Usage(const std::string& what) {
  std::fprintf(stderr,
               "quillscript: %s\nusage: quillscript [--root FOLDER_OR_ARCHIVE] [--location URL]... "
               "[-e CODE | FILE]...\n",
               what.c_str());
  return 1;
}

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string path(buf);
  return path.substr(0, path.rfind('/'));
}

TGFileSystem* Mount(const std::string& root) {
  if (EndsWithText(root, ".sfs")) return new TGSingleFileSystem(nullptr, false, 0, root);
  if (!DirectoryExists(root)) throw EngineErrorFmt("Content root \"%s\" not found; give one with --root", root);
  return new TGNativeFileSystem(nullptr, root);
}

void Print(const TScriptValue& v) {
  if (!v.IsEmpty()) std::cout << v.AsText() << "\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::vector<std::string> locations;
  std::vector<std::pair<bool, std::string>> snippets;  // (is code, code or file)
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--api") {
      RegisterLocationClasses();
      PublishGameObjectClasses();
      TScriptProcessor p;
      TStandInPlayer player;
      TStandInGameScreen screen(nullptr, &player);
      TStandInTips tips;
      PublishStandIns(p, &player, &screen, &tips);
      std::cout << ScriptApiMarkdown();
      return 0;
    }
    if ((a == "--root" || a == "--location" || a == "-e") && i + 1 >= argc) return Usage(a + " needs a value");
    if (a == "--root") {
      root = argv[++i];
    } else if (a == "--location") {
      locations.push_back(argv[++i]);
    } else if (a == "-e") {
      snippets.emplace_back(true, argv[++i]);
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else {
      snippets.emplace_back(false, a);
    }
  }
  if (root.empty()) {
    std::string folder = ProgramFolder();
    root = FileExists(folder + "/Resources.sfs") ? folder + "/Resources.sfs" : folder + "/Resources";
  }
  try {
    RegisterCoreResourceClasses();
    RegisterLocationClasses();
    TScriptProcessor processor;
    PrepareWorldScripting(processor);
    TGResourceLibrary library;
    library.NoCaching = library.NoPreloading = true;
    library.Mount(Mount(root), nullptr, 0);

    TStandInPlayer player;
    player.OnSay = [](const std::string& line) { std::cout << line << "\n" << std::flush; };
    TStandInGameScreen screen(nullptr, &player);
    TStandInTips tips;
    std::string script;
    if (library.FileSystem()->FileExists("cfg\\CommonScript.cfg"))
      script = library.Get<TGConfig>("CommonScript.cfg")->Node->Text;
    std::vector<TLocation*> loaded = LoadLocations(library, nullptr, script, locations);
    processor.AddCode(script, "scripts");
    PublishStandIns(processor, &player, &screen, &tips);
    if (!loaded.empty()) {
      TLocation* first = loaded[0];
      if (!locations.empty()) {
        for (TLocation* l : loaded)
          if (SameText(l->URL(), locations[0])) first = l;
      }
      player.SetCurrentLocation(first);
    }

    auto run = [&](const std::string& code, const std::string& source) {
      Print(processor.Execute(code, source));
      if (player.CurrentLocation()) player.CurrentLocation()->Update(0);
    };
    if (snippets.empty()) {
      std::string line;
      int n = 0;
      bool tty = ::isatty(0);
      while (true) {
        if (tty) std::cout << "> " << std::flush;
        if (!std::getline(std::cin, line)) break;
        try {
          run(line, Format("line %d", ++n));
        } catch (const EGException& e) {
          std::cerr << e.Message() << "\n";
          if (!tty) return 1;
        }
      }
      return 0;
    }
    for (const auto& [isCode, text] : snippets) {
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
    player.SetCurrentLocation(nullptr);
    GameObjectRegistry().Clear();
  } catch (const EGException& e) {
    std::cerr << "quillscript: " << e.Message() << "\n";
    return 1;
  }
  return 0;
}
