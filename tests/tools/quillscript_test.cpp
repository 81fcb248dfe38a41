// The script console on the demo content, run as a user runs it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/fs/file_system.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Result = TProgramRun;

// The command line goes through the shell, so each double-quoted -e snippet reaches the console as
// one argument, newlines included; every call gets its own scratch directory.
Result Console(const std::string& args) {
  TempDir scratch;
  return RunProgram(std::string(QUILLSCRIPT_PROGRAM) + " " + args, scratch, true);
}

// The demo content sits under the source tree named by the QUILL_SOURCE_DIR environment variable.
std::string Content() {
  return std::string(std::getenv("QUILL_SOURCE_DIR")) + "/content";
}

// Looks in r.out only, so every text these tests expect, error texts included, is searched for in
// the captured standard output.
bool Has(const Result& r, const std::string& text) {
  return r.out.find(text) != std::string::npos;
}

// Overlapping matches count too, because each search starts one character past the last match; for
// example, "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The console at a terminal: `keys` are typed into a pseudo-terminal, HOME is `home`; gives
// everything the terminal showed.
std::string AtTerminal(const std::string& home, const std::string& keys) {
  int terminal = -1;
  // forkpty gives the child a new pseudo-terminal as its controlling terminal and standard
  // streams, and gives the parent the other end in `terminal`; reading from it yields what the
  // console showed, and writing to it types keys.
  pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  // The child sets HOME so that anything the console keeps under the home folder, such as its line
  // history, lands in the test's folder. _exit(127) is reached only if execl fails, and it skips
  // the parent's atexit handlers.
  if (child == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TERM", "dumb", 1);
    // The root string is built before execl, because its c_str() must stay valid while execl runs.
    std::string root = Content();
    ::execl(QUILLSCRIPT_PROGRAM, "quillscript", "--root", root.c_str(), "--data", home.c_str(), nullptr);
    ::_exit(127);
  }
  std::string shown;
  // `typed` indexes the next key to send and `entered` counts the newlines sent. A key goes out
  // only when more "> " prompts have been shown than lines entered, that is, once the prompt for
  // the current line is on screen.
  size_t typed = 0, entered = 0;
  std::array<char, 4096> buf;
  // One key at a time while the console shows a prompt for the line being typed.
  for (int idle = 0; idle < 600;) {
    // Each poll waits at most 50 ms. The loop ends after 600 quiet rounds in a row with nothing to
    // type (about 30 s), or when a read returns 0 or an error because the console has closed its
    // side.
    pollfd p{terminal, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      ssize_t n = ::read(terminal, buf.data(), buf.size());
      if (n <= 0) break;  // the console has exited
      shown.append(buf.data(), n);
      // Any output resets the quiet count, so a slow console is not cut off while it is still
      // printing.
      idle = 0;
    } else if (typed < keys.size() && Count(shown, "> ") > entered) {
      char key = keys[typed++];
      EXPECT_EQ(::write(terminal, &key, 1), 1);
      // Only Enter finishes a line. The key after it waits for the next prompt, so a trailing
      // Ctrl-D is sent only after the console has answered the last line.
      if (key == '\n') ++entered;
    } else {
      ++idle;
    }
  }
  ::close(terminal);
  // waitpid reaps the finished child; its exit status is not checked here.
  int status = 0;
  ::waitpid(child, &status, 0);
  return shown;
}

// Every entry of a profile but its brief information (which holds the saving time), decoded.
std::map<std::string, std::string> GameEntries(const std::string& path) {
  std::map<std::string, std::string> out;
  // The profile file is opened read-only as a single-file archive, and ListFiles gives the names
  // of the entries inside it.
  TGSingleFileSystem fs(nullptr, true, fmOpenRead, path);
  std::vector<std::string> files;
  ListFiles(&fs, files);
  for (const std::string& f : files) {
    // Brief.cfg is skipped so that two profiles saved at different times can still compare equal
    // entry by entry.
    if (f == "Brief.cfg") continue;
    auto s = fs.OpenStream(f, fmOpenRead);
    // Each entry is read whole into a string sized from its stream, keyed by the entry's name.
    std::string data(size_t(s->Size()), '\0');
    s->ReadBuffer(data.data(), data.size());
    out[f] = data;
  }
  return out;
}

// The whole first chapter step of the demo, by snippets.
const char* kAgora =
    " -e \"var items = ['Amphora','Owl','Laurel','Scroll','Coin','Coin2','Lyre','Olive','Helmet','Sandal','OilLamp',"
    "'Grapes','BronzeKey']; for (var i = 0; i < items.length; i++) GameScreen.GameObjectMouseDown(O[items[i]], 0)\""
    " -e \"Player.AssignToCursor(O.BronzeKey); GameScreen.GameObjectMouseDown(O.Chest, 0)\""
    " -e \"Athens_01.Update(1001); GameScreen.GameObjectMouseDown(O.OwlMedallion, 0)\""
    " -e \"GameScreen.GameObjectMouseDown(O.HarbourGate, 0)\" -e \"Player.CurrentLocation.ID\"";
// Each -e snippet runs in turn in the same session. kHarbour assumes the session starts in
// Athens_02, where kAgora leaves a profile that was saved with --save.
const char* kHarbour =
    " -e \"var items = ['Anchor','Rope','Oar','Shell','Shell2','Shell3','Crab','Lantern','Bucket','Sponge','Crowbar',"
    "'ShipFigurine_01_02']; for (var i = 0; i < items.length; i++) GameScreen.GameObjectMouseDown(O[items[i]], 0)\""
    " -e \"Player.OnlyHiddenObjectsLeft()\""
    " -e \"Player.AssignToCursor(O.Crowbar); GameScreen.GameObjectMouseDown(O.Crate, 0)\""
    " -e \"GameScreen.GameObjectMouseDown(O.SilverRing, 0)\""
    " -e \"Athens_02.Update(1001); GameScreen.GameObjectMouseDown(O.BronzeTrident, 0)\""
    " -e \"GameScreen.GameObjectMouseDown(O.ShipGangway, 0)\"";

}  // namespace

TEST(QuillScript, TheDemoSceneCanBePlayedBySnippets) {
  // The first snippet clicks O.coin in lower case, yet the expected "False\nTrue\n" comes from
  // O.Coin.IsTaken: it reads False in the same snippet as the click and True in the next one.
  Result r = Console("--root " + Content() +
                     " -e \"GameScreen.GameObjectMouseDown(O.coin, 0); O.Coin.IsTaken\" -e \"O.Coin.IsTaken\""
                     " -e \"GameScreen.GameObjectMouseDown(O.BronzeKey, 0)\" -e \"Player.AssignToCursor(O.BronzeKey);"
                     " GameScreen.GameObjectMouseDown(O.Chest, 0); Athens_01.ChestOpen\""
                     " -e \"Athens_01.FoundLog\" -e \"void 0\"");
  // The console output is printed with any failed check, so the failing snippet can be seen.
  EXPECT_EQ(r.status, 0) << r.out;
  // The pick flies first and lands at the next update.
  EXPECT_TRUE(Has(r, "False\nTrue\n")) << r.out;
  EXPECT_TRUE(Has(r, "Quenna: The key turns. The lid is open.\n")) << r.out;
  EXPECT_TRUE(Has(r, "[\"Coin\"]\n")) << r.out;
}

TEST(QuillScript, AnErrorStopsWithTheLineAndStatus1) {
  Result r = Console("--root " + Content() + " -e \"1\" -e \"2;\nO.Chest.Nope()\" -e \"3\"");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r, "1\n"));
  EXPECT_TRUE(Has(r, "TypeError")) << r.out;
  EXPECT_TRUE(Has(r, "[-e, line 2]")) << r.out;
  // The third snippet never runs: the console stops at the first error.
  EXPECT_FALSE(Has(r, "3\n")) << r.out;
  // A root folder that does not exist also ends with status 1.
  EXPECT_EQ(Console("--root /no/such/folder -e 1").status, 1);
}

TEST(QuillScript, TheScriptApiPageIsWhatTheTablesSay) {
  // The checked-in page must equal the --api output byte for byte; the failure message gives the
  // command that rewrites the page.
  std::ifstream in(std::string(std::getenv("QUILL_SOURCE_DIR")) + "/docs/script-api.md");
  std::stringstream page;
  page << in.rdbuf();
  Result api = Console("--api");
  EXPECT_EQ(api.out, page.str()) << "regenerate with: build/bin/quillscript --api > docs/script-api.md";
  // Authors read the game screen's own interface, not the console's stand-in for it.
  for (const char* name : {"| `ShowLightningBolt(FromX: Single, FromY: Single, ToX: Single, ToY: Single)` |",
                           "| `ShowSpark(Object: TGameObject)` |", "| `FlyingControl` | TFlyingControl | read |"})
    EXPECT_TRUE(Has(api, name)) << name;
}

TEST(QuillScript, ANewProfilePlaysTheChapterStepAndResumesWhereItWasLeft) {
  TempDir data;
  // --root, --data and --profile together pick the profile Ada in the test's own data folder;
  // later runs add --new, --save or snippets to this prefix.
  std::string profile = " --root " + Content() + " --data " + data.Path() + " --profile Ada";
  // --new creates the profile and --save writes it back after the snippets, so the listing below
  // sees the location reached.
  Result agora = Console(profile + " --new --save" + kAgora);
  ASSERT_EQ(agora.status, 0) << agora.out;
  EXPECT_TRUE(Has(agora, "Quenna: The owl of the archivist. On to the harbour!\n")) << agora.out;
  EXPECT_TRUE(Has(agora, "Athens_02\n")) << agora.out;
  // --list prints tab-separated fields per profile; the file name, the profile name and its
  // current location file are checked here.
  Result listed = Console("--data " + data.Path() + " --list");
  EXPECT_TRUE(Has(listed, "Profile01.plr\tAda\t02_Athens_Harbour.loc\t")) << listed.out;

  // No --new this time: the run loads Ada as kAgora left it and plays on from Athens_02.
  Result harbour = Console(profile + " --save" + kHarbour);
  ASSERT_EQ(harbour.status, 0) << harbour.out;
  // The "True" is printed by the Player.OnlyHiddenObjectsLeft() snippet.
  EXPECT_TRUE(Has(harbour, "True\n")) << harbour.out;  // only the ring in the crate was left
  EXPECT_TRUE(Has(harbour, "Dorvik: Rome, then. Hold on to the railing.\n")) << harbour.out;

  // Reloaded, the game is where it was left.
  std::string path = data / "Profiles/Profile01.plr";
  // A run with neither --new nor --save reads the state back. join(' ') prints the six values on
  // one line to match the expected text.
  Result state = Console(profile + " -e \"[Player.CurrentLocation.ID, Player.MuseumItems.HasItem('ShipFigurine_01_02'),"
                                   " O.BronzeTrident.IsTaken, Player.InBackPack(O.Crowbar), O.SilverRing.IsTaken,"
                                   " Athens_01.Found].join(' ')\"");
  EXPECT_TRUE(Has(state, "Athens_02 true true true true 12\n")) << state.out;
  // The saved archive also holds an entry for the first location, besides the one the profile is
  // in.
  EXPECT_TRUE(GameEntries(path).contains("loc\\01_Athens.loc"));

  // Without --save the profile stays as it was, even when the snippets travel.
  std::string bytes = LoadStringFromFile(path);
  // This run moves to another location but does not pass --save; the byte comparison below shows
  // the file on disk is unchanged.
  Result away = Console(profile + " -e \"Player.GoToLocation('01_Athens.loc')\" -e \"Player.CurrentLocation.ID\"");
  EXPECT_TRUE(Has(away, "Athens_01\n")) << away.out;
  EXPECT_EQ(LoadStringFromFile(path), bytes);
}

TEST(QuillScript, ProfilesAreNamedClearlyAndDamagedOnesAreListedAsSuch) {
  TempDir data;
  std::string root = " --root " + Content() + " --data " + data.Path();
  // This first run with --new and --save creates Profile01.plr for Ada.
  ASSERT_EQ(Console(root + " --profile Ada --new --save").status, 0);
  // The names are compared without regard to case: "ada" meets the existing "Ada", and --new
  // refuses with status 1.
  Result again = Console(root + " --profile ada --new");
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(Has(again, "quillscript: A profile called \"ada\" exists already (Profile01.plr); leave out --new to play it"))
      << again.out;
  Result missing = Console(root + " --profile Bob");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing, "There is no profile \"Bob\"; see quillscript --list, or make it with --new")) << missing.out;
  // --save without a --profile is refused.
  EXPECT_EQ(Console(root + " --save").status, 1);

  // A profile file that is not an archive at all.
  SaveStringToFile(data / "Profiles/Profile02.plr", "not an archive");
  Result listed = Console("--data " + data.Path() + " --list");
  EXPECT_EQ(listed.status, 0);
  EXPECT_TRUE(Has(listed, "Profile01.plr\tAda\t01_Athens.loc\t")) << listed.out;
  // The first listing shows the unreadable file under a ".damaged" name with a reason after
  // "damaged: ". The next listing of the same folder shows that entry with no reason.
  EXPECT_TRUE(Has(listed, "Profile02.plr.damaged\tdamaged: ")) << listed.out;
  EXPECT_TRUE(Has(Console("--data " + data.Path() + " --list"), "Profile02.plr.damaged\tdamaged\n"));
  // A profile is also named by its file.
  EXPECT_TRUE(Has(Console(root + " --profile Profile01 -e \"Player.CurrentLocation.ID\""), "Athens_01\n"));
}

// Ctrl-P brings back the line before, also from an earlier session.
TEST(QuillScript, TheConsoleKeepsALineHistory) {
  TempDir home;
  // 0x10 is Ctrl-P and 0x04 is Ctrl-D. The echoed "6*7" holds no "42", so two 42s means the answer
  // to the typed line and to the line recalled and entered again.
  std::string first = AtTerminal(home.Path(), "6*7\n\x10\n\x04");
  EXPECT_EQ(Count(first, "42"), 2u) << first;
  // This is a new session with the same HOME. The single 42 can only come from the recalled line,
  // so the history must have been kept from the first session.
  std::string second = AtTerminal(home.Path(), "\x10\n\x04");
  EXPECT_EQ(Count(second, "42"), 1u) << second;
}
