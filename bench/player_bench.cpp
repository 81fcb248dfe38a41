// Saving and reading a profile with 30 played locations, each against its floor in the same
// run: a save against writing the same bytes to a plain file with write, fsync, rename and an
// fsync of the folder (the least a safe save must do: without the last, the rename itself may
// not survive a power cut), and reading every entry of the profile against reading the
// entries' compressed bytes from one plain file and inflating them alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/text.h"
#include "engine/fs/archive.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_class.h"
#include "engine/resource/resource_library.h"
#include "game/player/player.h"
#include "game/player/profile_file.h"
#include "game/player/screen_stand_in.h"
#include "game/script/dyn_properties.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

constexpr int kLocations = 30;
constexpr int kObjects = 40;

bool Expect(benchmark::State& state, bool ok, const char* what) {
  if (!ok) state.SkipWithError(what);
  return ok;
}

// A location like the demo's: objects with pictures, captions, snippets, positions; a script.
std::string Scene(int n) {
  std::string xml = Format(R"~(<Location ID="Bench%.2d" Goal="Find everything in the item list." OnActivate="Player.Say('Quenna', 'Scene %d.')">)~", n, n);
  xml += Format("<Script><![CDATA[\nfunction Open%d() {\n  O.L%dO0.Visible = true;\n  Player.Say('Quenna', 'Open.');\n}\n]]></Script>", n, n);
  xml += R"(<MetaProperties><Found Type="3" Value="0"/></MetaProperties>)";
  for (int i = 0; i < kObjects; ++i) {
    xml += Format(R"(<Object ID="L%dO%d" Left="%d" Top="%d" Width="48" Height="40" GfxURL="Bench\Objects\Thing%d.png" ExtentHit="True" AllowMouse="True" BehaviorName="Pickable" AddToHintList="True" HintListCaption="Thing %d" OnObjectPick="Bench%.2d.Found = Bench%.2d.Found + 1" Shuffle="False">)",
                  n, i, 10 + i * 17 % 700, 20 + i * 29 % 380, i, i, n, n);
    xml += Format(R"(<Position Left="%d" Top="%d" Width="48" Height="40"/></Object>)", 700 - i * 13 % 600, 400 - i * 7 % 300);
  }
  return xml + "</Location>";
}

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quill-bench-XXXXXX";
    path = ::mkdtemp(templ.data()) ? templ : std::string();
  }
  ~TempFolder() { DeleteFolderTree(path); }
  std::string path;
};

struct Game {
  Game() {
    RegisterCoreResourceClasses();
    RegisterLocationClasses();
    PrepareWorldScripting(processor);
    ForceFolders(dir.path + "/content/loc");
    for (int n = 0; n < kLocations; ++n)
      SaveStringToFile(dir.path + Format("/content/loc/%.2d_Bench.loc", n), Scene(n));
    library.NoCaching = library.NoPreloading = true;
    library.Mount(new TGNativeFileSystem(nullptr, dir.path + "/content"), nullptr, 0);
    SetWorldLibrary(&library);
    ForceFolders(dir.path + "/data");
    player.reset(TPlayer::CreateNew(nullptr, dir.path + "/data/Profile01.plr", "Bench"));
    player->CurrentLocationURL = "00_Bench.loc";
    screen = std::make_unique<TStandInGameScreen>(nullptr, player.get());
    player->SetScreen(screen.get());
    player->Load();
    screen->Update(0);
    TouchAll();
    player->Save();
    // The baselines' bytes: the profile file, and each entry's compressed blocks.
    bytes = LoadStringFromFile(player->ProfilePath());
    TGSingleFileSystem fs(nullptr, true, fmOpenRead, player->ProfilePath());
    std::vector<std::string> files;
    ListFiles(&fs, files);
    for (const std::string& f : files) {
      auto s = fs.OpenStream(f, fmOpenRead);
      std::string data(size_t(s->Size()), '\0');
      s->ReadBuffer(data.data(), data.size());
      plain += data.size();
      const size_t block = size_t(SFSMethodBlockSize(1));
      for (size_t at = 0; at < data.size(); at += block) {
        size_t n = std::min(block, data.size() - at);
        uLongf packed = compressBound(uLong(n));
        std::string out(packed, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &packed, reinterpret_cast<const Bytef*>(data.data() + at), uLong(n), 1);
        out.resize(packed);
        blocks.push_back({entriesBytes.size(), out.size(), n});
        entriesBytes += out;
      }
    }
    SaveStringToFile(dir.path + "/entries.bin", entriesBytes);
  }
  ~Game() {
    player->Unload();
    player.reset();
    SetWorldLibrary(nullptr);
  }
  void TouchAll() {
    for (int n = 0; n < kLocations; ++n) {
      player->CurrentLocationURL = Format("%.2d_Bench.loc", n);
      player->CurrentLocation();
    }
    player->CurrentLocationURL = "00_Bench.loc";
  }

  TempFolder dir;
  TScriptProcessor processor;
  TGResourceLibrary library;
  std::unique_ptr<TPlayer> player;
  std::unique_ptr<TStandInGameScreen> screen;
  std::string bytes;
  struct Block {
    size_t At, Size, Plain;
  };
  std::vector<Block> blocks;
  std::string entriesBytes;
  size_t plain = 0;
};

Game& G() {
  static Game g;
  return g;
}

void BM_SaveBaseline_WriteFsyncRename(benchmark::State& state) {
  Game& g = G();
  // Beside the profile, so the folder flushed is the one the save flushes.
  std::string folderPath = g.dir.path + "/data";
  std::string temp = folderPath + "/plain.tmp", target = folderPath + "/plain.plr";
  for (auto _ : state) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, g.bytes.data(), g.bytes.size()) == ssize_t(g.bytes.size()) && ::fsync(fd) == 0;
    ok &= ::close(fd) == 0 && ::rename(temp.c_str(), target.c_str()) == 0;
    int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok &= folder >= 0 && ::fsync(folder) == 0;
    ::close(folder);
    if (!Expect(state, ok, "writing the plain file failed")) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.bytes.size()));
}

void BM_SaveProfile30Locations(benchmark::State& state) {
  Game& g = G();
  for (auto _ : state) {
    state.PauseTiming();
    g.TouchAll();
    state.ResumeTiming();
    g.player->Save();
  }
  if (!Expect(state, LoadStringFromFile(g.player->ProfilePath()).size() == g.bytes.size(), "the save changed size")) return;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.bytes.size()));
}

// The same save when every location changed since the last one (a counter of each flips
// between two values of one digit, so the size stays): no entry is written as it was last
// time, each is compressed again.
void BM_SaveProfile30LocationsChanged(benchmark::State& state) {
  Game& g = G();
  int flip = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g.TouchAll();
    flip = 1 - flip;
    for (int32_t i = 0; i < g.player->LocationCount(); ++i) g.player->Locations(i)->MetaProperties->Set("Found", flip + 1);
    state.ResumeTiming();
    g.player->Save();
  }
  if (!Expect(state, LoadStringFromFile(g.player->ProfilePath()).size() == g.bytes.size(), "the save changed size")) return;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.bytes.size()));
}

// Not a floor but the share of a save that is the game's own work: every location serialised
// and compressed as the save stores it, on one thread, with no archive and no disk. What a
// save costs above it is the archive's.
void BM_SavePart_SerialiseAndCompress(benchmark::State& state) {
  Game& g = G();
  for (auto _ : state) {
    size_t total = 0;
    for (int32_t i = 0; i < g.player->LocationCount(); ++i)
      total += TProfileWriter::Pack(g.player->Locations(i)->SaveToString()).size();
    benchmark::DoNotOptimize(total);
  }
}

void BM_ReadBaseline_ReadAndInflate(benchmark::State& state) {
  Game& g = G();
  std::string path = g.dir.path + "/entries.bin";
  std::string in(g.entriesBytes.size(), '\0');
  std::string out(size_t(SFSMethodBlockSize(1)), '\0');
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::read(fd, in.data(), in.size()) == ssize_t(in.size());
    ::close(fd);
    size_t total = 0;
    for (const Game::Block& b : g.blocks) {
      uLongf n = uLongf(out.size());
      ok &= uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data() + b.At), uLong(b.Size)) == Z_OK;
      total += n;
    }
    if (!Expect(state, ok && total == g.plain, "inflating failed")) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.plain));
}

void BM_ReadProfile30Locations(benchmark::State& state) {
  Game& g = G();
  std::string out;
  for (auto _ : state) {
    TGSingleFileSystem fs(nullptr, true, fmOpenRead, g.player->ProfilePath());
    std::vector<std::string> files;
    ListFiles(&fs, files);
    size_t total = 0;
    for (const std::string& f : files) {
      auto s = fs.OpenStream(f, fmOpenRead);
      out.resize(size_t(s->Size()));
      s->ReadBuffer(out.data(), out.size());
      total += out.size();
    }
    if (!Expect(state, total == g.plain, "reading the profile failed")) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.plain));
}

BENCHMARK(BM_SaveBaseline_WriteFsyncRename)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProfile30Locations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProfile30LocationsChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePart_SerialiseAndCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBaseline_ReadAndInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadProfile30Locations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
