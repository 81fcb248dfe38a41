// The profile reader: the profile list with "data.xml", and each profile's brief information,
// game state and saved locations, as the game reads them when it starts and loads a profile.
//
// An input is either an archive ("AASFSSGN..."), taken as a profile file as it is, or entries
// written as text, each after a line "==> NAME":
//
//   ==> Brief.cfg          ==> Player.cfg          ==> loc\01_Start.loc          ==> data.xml
//
// which are packed into a profile the way the game writes one (so mutations reach the XML
// readers behind the archive), "data.xml" going beside the profile folder. Every failure must
// be an engine error; a profile that cannot be read must be set aside, never lost.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_class.h"
#include "engine/resource/resource_library.h"
#include "game/player/game_data.h"
#include "game/player/player.h"
#include "game/player/profile_file.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

// One location and the common script: enough for every entry kind to be read.
struct Game {
  Game() {
    const char* shm = "/dev/shm";
    std::string templ = std::string(::access(shm, W_OK) == 0 ? shm : "/tmp") + "/quill-fuzz-profile-XXXXXX";
    root = ::mkdtemp(templ.data()) ? templ : std::string("/tmp");
    ForceFolders(root + "/content/loc");
    ForceFolders(root + "/content/cfg");
    SaveStringToFile(root + "/content/loc/01_Start.loc",
                     R"(<Location ID="Start_01" MasterObject="Owl"><Object ID="Owl" Left="0" Top="0" Width="9" Height="9" AddToHintList="True"/></Location>)");
    SaveStringToFile(root + "/content/cfg/CommonScript.cfg", "<CommonScript>var shared = 1;</CommonScript>");
    RegisterCoreResourceClasses();
    RegisterLocationClasses();
    PrepareWorldScripting(scripts);
    library.NoCaching = library.NoPreloading = true;
    library.Mount(new TGNativeFileSystem(nullptr, root + "/content"), nullptr, 0);
    SetWorldLibrary(&library);
  }
  std::string root;
  TScriptProcessor scripts;
  TGResourceLibrary library;
};

Game& TheGame() {
  static Game* game = new Game;
  return *game;
}

void PackEntries(std::string_view text, const std::string& profile, const std::string& dataXml) {
  TProfileWriter out(profile);
  size_t at = text.find("==> ");
  while (at != std::string_view::npos) {
    size_t nameEnd = text.find('\n', at);
    if (nameEnd == std::string_view::npos) break;
    std::string name(text.substr(at + 4, nameEnd - at - 4));
    size_t next = text.find("\n==> ", nameEnd);
    std::string_view body = text.substr(nameEnd + 1, next == std::string_view::npos ? std::string_view::npos : next - nameEnd - 1);
    if (name == "data.xml") {
      SaveStringToFile(dataXml, body);
    } else if (!name.empty() && name.size() < 200) {
      try {
        out.Write(name, body, name != "Brief.cfg" && !StartsWithText(name, "win\\"));
      } catch (const EGException&) {
        // A name the archive refuses ("..", empty parts) is left out.
      }
    }
    at = next == std::string_view::npos ? next : next + 1;
  }
  out.Commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Game& game = TheGame();
  std::string folder = game.root + "/data";
  DeleteFolderTree(folder);
  ForceFolders(folder + "/Profiles");
  std::string profile = folder + "/Profiles/Profile01.plr";
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with("AASFSSGN")) {
    SaveStringToFile(profile, bytes);
  } else {
    PackEntries(bytes, profile, folder + "/data.xml");
  }

  TGameData list(folder);
  list.ReadProfiles();
  // What could not be read is kept aside, never deleted.
  if (list.Players->Count() + int32_t(list.Damaged.size()) != 1) std::abort();
  for (const TDamagedProfile& d : list.Damaged)
    if (!FileExists(d.MovedTo)) std::abort();
  if (FileExists(folder + "/data.xml")) ParseGameData(LoadStringFromFile(folder + "/data.xml"));
  for (int32_t i = 0; i < list.Players->Count(); ++i) {
    TPlayer* p = list.Players->Items(i);
    try {
      p->Load();
    } catch (const EGException&) {
      if (p->Loaded() || GameObjectRegistry().Count() != 0) std::abort();
    }
  }
  return 0;
}
