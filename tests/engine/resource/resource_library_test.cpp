/*
 * Drives the resource library against a real folder tree in a temporary directory. It covers URL
 * normalisation and lookup, the class registry keyed by extension, failed loads, per-URL
 * attributes, registration and renaming, mount errors, the picture cache archive, the file watcher
 * with its reload tick, and preloading. Two fake classes stand in for real resources. TestPicture
 * counts whether each load came from its source text or from its prepared "PREP:" form, which is
 * how the cache tests tell a rebuild from a reuse. The fixture registers the classes once per
 * suite and writes the same eight files before each test, and Mount builds a library that collects
 * its load errors in loadErrors_.
 */
#include "engine/resource/resource_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/core/files.h"
#include "engine/fs/file_system.h"
#include "engine/resource/config.h"
#include "support/error_message.h"
#include "support/temp_dir.h"

namespace {

// Incremented by TestPicture::LoadFromStream: a source load when the bytes lack the prefix, a
// cache load when they start with it. The fixture constructor and the tests reset both counters
// before counting.
int gSourceLoads = 0;
int gCacheLoads = 0;

// A picture stand-in: its source is text, its prepared form is "PREP:" and the same text.
class TestPicture : public TGResource {
 public:
  using TGResource::TGResource;
  TGClonableObject* Create(TGObject* owner) const override { return new TestPicture(owner); }
  void LoadFromStream(TGStream& stream, TGResourceLibrary*) override {
    std::string bytes = stream.ReadToEnd();
    // An rfind starting at position 0 can only match at the very start, so this is a prefix test.
    if (bytes.rfind("PREP:", 0) == 0) {
      ++gCacheLoads;
      content = bytes.substr(5);
    } else {
      ++gSourceLoads;
      content = bytes;
    }
    // These checks run after the counter has been bumped and the content set, so a bad picture
    // still counts as a load. "BAD" raises an engine error that the library reports. "THROW"
    // raises a plain runtime_error, which the watcher test expects to escape the reload tick.
    if (content.rfind("BAD", 0) == 0) throw EngineError("not a picture");
    if (content == "THROW") throw std::runtime_error("not an engine error");
  }
  // Writes the form stored in the cache; reading it back strips the five-character prefix.
  void WritePrepared(TGStream& stream) const override { stream.WriteString("PREP:" + content); }
  // The tag comes from the Settings element of the matching Attributes.xml entry, and is empty
  // when no entry matches.
  void ApplyAttributes(const TGXMLNode& node) override { tag = node.GetText("Tag", ""); }
  std::string content, tag;
};

// Fails, with an engine error, only on the exact bytes CORRUPT. In that case loaded stays false,
// which lets a test see that the library kept an empty resource.
class TestSound : public TGResource {
 public:
  using TGResource::TGResource;
  TGClonableObject* Create(TGObject* owner) const override { return new TestSound(owner); }
  void LoadFromStream(TGStream& stream, TGResourceLibrary*) override {
    if (stream.ReadToEnd() == "CORRUPT") throw EngineError("bad sound data");
    loaded = true;
  }
  bool loaded = false;
};

// Keeps every message, error, percent and fraction in order, so a test can check both the
// announcements and the progress values. AddError also bumps ErrorCount.
class RecordingLog : public TGAbstractStartupLog {
 public:
  void AddMessage(std::string_view t) override { messages.emplace_back(t); }
  void AddError(std::string_view t) override {
    errors.emplace_back(t);
    ++ErrorCount;
  }
  void SetPercent(int32_t p) override { percents.push_back(p); }
  void SetFraction(float f) override { fractions.push_back(f); }
  std::vector<std::string> messages, errors;
  std::vector<int> percents;
  std::vector<float> fractions;
};

void SetTime(const std::string& path, time_t when) {
  // Sets the access and modification times to the same whole second.
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class Library : public ::testing::Test {
 protected:
  // Clears the registry first, so the core classes and the two test classes are all that exist for
  // the suite. Only TestPicture is registered with the final flag set, and pictures are the only
  // resources the cache tests below see prepared.
  static void SetUpTestSuite() {
    ClearResourceClasses();
    RegisterCoreResourceClasses();
    RegisterResourceClass({"TestPicture",
                           "gfx",
                           {".tpic"},
                           [](TGObject* o) -> TGResource* { return new TestPicture(o); },
                           true});
    RegisterResourceClass({"TestSound", "sfx", {".tsnd"}, [](TGObject* o) -> TGResource* {
                             return new TestSound(o);
                           }});
  }

  // Resets the counters and writes the tree: a config nested in folders, a broken config, three
  // pictures including two numbered frames, a good and a corrupt sound, and an Attributes.xml that
  // names hero with backslashes and upper case.
  Library() {
    gSourceLoads = gCacheLoads = 0;
    root_ = dir_ / "Resources";
    Write("cfg/UI/x/A.cfg", "<A Value=\"1\"/>");
    Write("cfg/Broken.cfg", "<unclosed>");
    Write("gfx/pic/hero.tpic", "hero");
    Write("gfx/pic/anim/1.tpic", "frame1");
    Write("gfx/pic/anim/2.tpic", "frame2");
    Write("sfx/click.tsnd", "ok");
    Write("sfx/bad.tsnd", "CORRUPT");
    Write("Attributes.xml",
          "<Attributes><Resource URL=\"PIC\\HERO.tpic\"><Settings Tag=\"shiny\"/></Resource>"
          "</Attributes>");
  }

  void Write(const std::string& relative, const std::string& bytes) {
    std::string path = root_ + "/" + relative;
    ForceFolders(PathOf(path));
    SaveStringToFile(path, bytes);
    SetTime(path, 1700000000);  // a fixed, even stamp: DOS times have two-second steps
  }

  // NoPreloading keeps Mount from loading every resource, so the counters reflect only what a test
  // asks for. Caching is on by default and goes to dir_/Cache. Mount takes the file system it is
  // given, and the root argument lets a test mount a moved copy of the tree.
  std::unique_ptr<TGResourceLibrary> Mount(bool caching = true, TGAbstractStartupLog* log = nullptr,
                                           const std::string& root = {}) {
    auto lib = std::make_unique<TGResourceLibrary>();
    lib->NoPreloading = true;
    lib->NoCaching = !caching;
    lib->CacheFolder = dir_ / "Cache";
    lib->BadGraphicsPath = dir_ / "BadGraphics.txt";
    lib->OnLoadError = [this](const std::string& url, const std::string& message) {
      loadErrors_.push_back(url + ": " + message);
    };
    lib->Mount(new TGNativeFileSystem(nullptr, root.empty() ? root_ : root), log, 0);
    return lib;
  }

  TempDir dir_;
  std::string root_;
  std::vector<std::string> loadErrors_;
};

}  // namespace

// URLs are relative to the class folder, cfg for configs. Slashes become backslashes, doubled
// separators collapse, and case is ignored when matching. So three spellings find one resource,
// and Count stays 1.
TEST_F(Library, URLsNameOneResourceWhateverTheirSpelling) {
  auto lib = Mount(false);
  EXPECT_FALSE(lib->IsLoaded("UI\\x\\a.cfg"));
  TGResource* a = lib->Get("ui/x//A.CFG");
  EXPECT_EQ(a, lib->Get("UI\\x\\a.cfg"));
  EXPECT_EQ(a->URL(), "ui\\x\\A.CFG");  // the first spelling is kept, normalised
  EXPECT_EQ(lib->Get<TGConfig>("UI/X/A.cfg")->Node->GetInt("Value"), 1);
  EXPECT_EQ(lib->Count(), 1);
}

TEST_F(Library, UnknownClassesAndMissingFilesAreNotFound) {
  auto lib = Mount(false);
  // An unregistered extension, a file that does not exist and the empty URL all give -1 from
  // IndexOf rather than throwing.
  EXPECT_EQ(lib->IndexOf("readme.txt"), -1);
  EXPECT_EQ(lib->IndexOf("missing.cfg"), -1);
  EXPECT_EQ(lib->IndexOf(""), -1);
  try {
    lib->Get("readme.txt");
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Resource \"readme.txt\" not found");
  }
  // Load reports the same kind of miss with TGResourceException.
  EXPECT_THROW(lib->Load("notes.txt"), TGResourceException);
}

// Each entry point refuses a URL with a .. segment, and the message quotes the URL in its
// normalised backslash form.
TEST_F(Library, URLsThatLeaveTheResourceFolderAreRefused) {
  // The files exist, so only the refusal can stop these.
  Write("outside.cfg", "<Outside/>");
  Write("gfx/outside.tpic", "out");
  auto lib = Mount(false);
  auto refusal = [](const std::string& url) {
    return "Resource URL \"" + url + "\" leaves the resource folder; URLs may not contain \"..\"";
  };
  EXPECT_EQ(ErrorMessage([&] { lib->Get("..\\outside.cfg"); }), refusal("..\\outside.cfg"));
  EXPECT_EQ(ErrorMessage([&] { lib->OpenStream("x/../../outside.cfg", fmOpenRead); }),
            refusal("x\\..\\..\\outside.cfg"));
  EXPECT_EQ(ErrorMessage([&] { lib->Load("..\\outside.tpic"); }), refusal("..\\outside.tpic"));
  EXPECT_EQ(ErrorMessage([&] { lib->NewResource("a\\..\\..\\b.cfg"); }),
            refusal("a\\..\\..\\b.cfg"));
  // A name that merely holds two dots is a name.
  Write("cfg/a..b.cfg", "<Dots/>");
  // Two dots inside a name do not form a segment, so a..b.cfg loads from cfg.
  EXPECT_EQ(lib->Get<TGConfig>("a..b.cfg")->Node->Name, "Dots");
}

// Extensions match case-insensitively, so another class claiming .TPIC is refused.
TEST_F(Library, ClassRegistryRefusesTakenExtensions) {
  try {
    RegisterResourceClass({"Other", "gfx", {".TPIC"}, nullptr});
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Resource class Other can not register extension .TPIC");
  }
  // The same class registering its own extension again is accepted without error.
  RegisterResourceClass({"TestPicture", "gfx", {".tpic"}, nullptr});  // again: ignored
  EXPECT_EQ(ResourceClassOf("x\\Y.TPIC")->Name, "TestPicture");
  EXPECT_EQ(ResourceClassOf("x.mdl"), nullptr);
  // ResourceClassOf resolves a path by its extension; the scene root comes from
  // RegisterCoreResourceClasses.
  EXPECT_EQ(ResourceClassOf("scene.sce")->Name, "TGSceneRoot");
}

// A failed load calls OnLoadError once and still registers an empty resource under that URL.
TEST_F(Library, FailedLoadsRegisterAnEmptyResourceOnce) {
  auto lib = Mount(false);
  TGResource* bad = lib->Get("bad.tsnd");
  ASSERT_EQ(loadErrors_.size(), 1u);
  EXPECT_EQ(loadErrors_[0], "bad.tsnd: bad sound data");
  EXPECT_FALSE(static_cast<TestSound*>(bad)->loaded);
  ::unlink((root_ + "/sfx/bad.tsnd").c_str());
  // Later Gets, in any case and even after the file is gone, return that same resource without
  // reading again.
  EXPECT_EQ(lib->Get("BAD.tsnd"), bad);  // no second attempt, no file needed
  EXPECT_EQ(loadErrors_.size(), 1u);
  lib->Get("Broken.cfg");
  EXPECT_EQ(loadErrors_.size(), 2u);

  // Without a handler the failure still shows: pictures also go to BadGraphics.txt.
  auto quiet = Mount(false);
  Write("gfx/pic/broken.tpic", "BAD data");
  // With no handler, a picture's error is appended to BadGraphicsPath as the URL, a colon, the
  // message and CRLF.
  quiet->OnLoadError = nullptr;
  quiet->Get("pic/broken.tpic");
  EXPECT_EQ(LoadStringFromFile(dir_ / "BadGraphics.txt"), "pic\\broken.tpic: not a picture\r\n");
}

// Attributes.xml is matched by normalised, case-insensitive URL, so PIC\HERO.tpic applies to
// pic/hero.tpic.
TEST_F(Library, AttributesAreAppliedByURL) {
  auto lib = Mount(false);
  EXPECT_EQ(static_cast<TestPicture*>(lib->Get("pic/hero.tpic"))->tag, "shiny");
  EXPECT_EQ(static_cast<TestPicture*>(lib->Get("pic/anim/1.tpic"))->tag, "");
  // Lookup on the attributes object uses the same matching rules as Get.
  ASSERT_NE(lib->Attributes()->Lookup("Pic/Hero.TPIC"), nullptr);
  EXPECT_EQ(lib->Attributes()->Lookup("x.cfg"), nullptr);
}

// NewResource registers a fresh resource that Get then returns, and a second one at the same URL
// in another case throws.
TEST_F(Library, RegistrationRenamingAndDuplicates) {
  auto lib = Mount(false);
  TGResource* fresh = lib->NewResource("made/New.cfg");
  EXPECT_EQ(lib->Get("made/new.cfg"), fresh);
  try {
    lib->NewResource("MADE/new.cfg");
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Resource \"MADE\\new.cfg\" is duplicated");
  }
  // SetURL moves the resource to its new key, so the old URL is no longer loaded.
  fresh->SetURL("made/Renamed.cfg");
  EXPECT_FALSE(lib->IsLoaded("made/new.cfg"));
  EXPECT_EQ(lib->Get("made/renamed.cfg"), fresh);
  TGResource* other = lib->NewResource("made/other.cfg");
  try {
    // Renaming onto a URL that is already taken throws.
    other->SetURL("made/renamed.cfg");
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Renaming resource caused duplication. URL: \"made\\renamed.cfg\"");
  }
  auto* loose = new TGConfig();
  EXPECT_THROW(lib->Add(loose), EGException);  // no URL: "Invalid resource"
  loose->SetURL("loose.cfg");
  lib->Add(loose);
  delete loose;  // freed by its owner elsewhere: it leaves the library
  EXPECT_FALSE(lib->IsLoaded("loose.cfg"));
}

// An unmounted library refuses lookups, and CachePath needs a file system.
TEST_F(Library, MountErrors) {
  TGResourceLibrary lib;
  try {
    lib.IndexOf("a.cfg");
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Resource library not loaded");
  }
  try {
    lib.CachePath();
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "FileSystem not assigned");
  }
  lib.CacheFolder = dir_ / "Cache";
  try {
    // The free-space requirement is given in bytes and reported in megabytes: 2^60 bytes divided
    // by 2^20 is 1099511627776.
    lib.Mount(new TGNativeFileSystem(nullptr, root_), nullptr, int64_t{1} << 60);
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Application requires at least 1099511627776 Mb of free disk space");
  }
  TGNativeFileSystem second(nullptr, root_);  // refused, so still ours
  EXPECT_THROW(lib.Mount(&second, nullptr, 0), EGException);
}

// The first caching mount prepares all three pictures from source into Resources.sfs, announcing
// each one. A later Get then reads hero back from the cache. Each later mount compares every
// source's stamp with its entry's stamp: equal stamps skip the rebuild, and any difference
// rebuilds, even when the source is older. An entry written without the stamp is rebuilt, and an
// entry whose source is gone is removed.
TEST_F(Library, PictureCacheIsBuiltOnceAndRefreshedByStamp) {
  RecordingLog log;
  {
    auto lib = Mount(true, &log);
    EXPECT_EQ(gSourceLoads, 3);  // every picture prepared once
    EXPECT_EQ(lib->CachePath(), dir_ / "Cache/Resources.sfs");
    // Numbered frames after the first are not announced one by one.
    EXPECT_EQ(log.messages, (std::vector<std::string>{"Caching gfx\\pic\\anim\\1.tpic",
                                                      "Caching gfx\\pic\\hero.tpic"}));
    EXPECT_FLOAT_EQ(log.fractions.back(), 6.0f / 8.0f);  // hero is the sixth of eight files
    EXPECT_EQ(static_cast<TestPicture*>(lib->Get("pic/hero.tpic"))->content, "hero");
    EXPECT_EQ(gCacheLoads, 1);  // read back from the cache
  }
  gSourceLoads = gCacheLoads = 0;
  {
    auto lib = Mount(true);  // nothing changed: nothing rewritten
    EXPECT_EQ(gSourceLoads, 0);
  }
  Write("gfx/pic/hero.tpic", "new hero");
  SetTime(root_ + "/gfx/pic/hero.tpic", 1600000000);  // older than the entry: still rebuilt
  {
    auto lib = Mount(true);
    EXPECT_EQ(gSourceLoads, 1);
    EXPECT_EQ(static_cast<TestPicture*>(lib->Get("pic/hero.tpic"))->content, "new hero");
    // An entry without the matching stamp (as if cut short) is made again.
    std::unique_ptr<TGStream> s = lib->Cache()->OpenStream("gfx\\pic\\anim\\2.tpic", fmCreate);
    s->WriteString("PREP:half");
  }
  gSourceLoads = 0;
  {
    auto lib = Mount(true);
    EXPECT_EQ(gSourceLoads, 1);
  }
  ::unlink((root_ + "/gfx/pic/anim/2.tpic").c_str());
  {
    auto lib = Mount(true);  // a source that is gone takes its entry with it
    EXPECT_FALSE(lib->Cache()->FileExists("gfx\\pic\\anim\\2.tpic"));
  }
}

// Moving the tree makes a different root even though the content is identical, so all three
// pictures are prepared again.
TEST_F(Library, CacheIsRebuiltWhenTheRootMovesOrAnEntryIsDamaged) {
  { auto lib = Mount(true); }
  // The same content under another folder of the same name: a different root.
  std::string moved = dir_ / "elsewhere/Resources";
  ForceFolders(dir_ / "elsewhere");
  ASSERT_EQ(::rename(root_.c_str(), moved.c_str()), 0);
  gSourceLoads = 0;
  {
    auto lib = Mount(true, nullptr, moved);
    EXPECT_EQ(gSourceLoads, 3);
    // Damage an entry while keeping its stamp: the load falls back to the source.
    std::unique_ptr<TGStream> s = lib->Cache()->OpenStream("gfx\\pic\\hero.tpic", fmOpenReadWrite);
    s->WriteString("XXXXX");
  }
  ASSERT_EQ(::rename(moved.c_str(), root_.c_str()), 0);
  // A cache file that is not an archive is replaced, and every picture is prepared again.
  SaveStringToFile(dir_ / "Cache/Resources.sfs", "not an archive at all");
  gSourceLoads = 0;
  {
    auto lib = Mount(true);  // an unreadable cache archive is replaced
    EXPECT_EQ(gSourceLoads, 3);
  }
}

// Overwrites hero's entry with a prepared form whose content begins with BAD. It then restores the
// old stamp through the archive so the next mount sees nothing changed. On Get, the cache load
// throws, the library falls back to the source without reporting an error, and it writes a fresh
// PREP:hero entry.
TEST_F(Library, DamagedCacheEntryFallsBackToTheSourceAndIsRebuilt) {
  {
    auto lib = Mount(true);
    TSingleFileSystem& archive = lib->Cache()->Archive();
    int32_t age = lib->Cache()->FileAge("gfx\\pic\\hero.tpic");
    {
      std::unique_ptr<TGStream> s = lib->Cache()->OpenStream("gfx\\pic\\hero.tpic", fmCreate);
      s->WriteString("PREP:BAD");
    }
    // Paths inside the archive start with a backslash, unlike the cache's relative URLs.
    int32_t h = archive.OpenFile("\\gfx\\pic\\hero.tpic", fmOpenReadWrite);
    archive.SetFileDate(h, age);
    archive.CloseFile(h);
  }
  gSourceLoads = gCacheLoads = 0;
  auto lib = Mount(true);
  EXPECT_EQ(gSourceLoads, 0);  // the stamp matches: the damage is only found on load
  auto* hero = static_cast<TestPicture*>(lib->Get("pic/hero.tpic"));
  EXPECT_EQ(hero->content, "hero");
  EXPECT_TRUE(loadErrors_.empty());
  std::unique_ptr<TGStream> s = lib->Cache()->OpenStream("gfx\\pic\\hero.tpic", fmOpenRead);
  EXPECT_EQ(s->ReadToEnd(), "PREP:hero");
}

TEST_F(Library, ACacheThatCannotBeMadeOrWrittenIsDoneWithout) {
  // Read-only or full data folders: the game starts all the same, reads every picture from
  // its source and says so once.
  struct Case {
    const char* what;
    std::function<void(const std::string& cache)> prepare;
  } cases[] = {
      {"the cache folder is a file",
       [](const std::string& cache) { SaveStringToFile(cache, "a file"); }},
      {"the archive's name is taken by a folder",
       [](const std::string& cache) { ForceFolders(cache + "/Resources.sfs/inside"); }},
      {"the disk is full",
       [](const std::string& cache) {
         ForceFolders(cache);
         // Writes to /dev/full fail for lack of space, so the archive name resolves but nothing
         // can be written.
         ASSERT_EQ(::symlink("/dev/full", (cache + "/Resources.sfs").c_str()), 0);
       }},
  };
  // Each case puts its cache in its own folder under dir_ and captures the log sink around Mount.
  // Mount must not throw, must leave Cache null with NoCaching set, and must log the
  // cannot-be-used line exactly once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cache = dir_ / c.what;
    c.prepare(cache);
    std::vector<std::string> lines;
    TGLogSink old = SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    // Built by hand rather than through Mount because the cache folder differs per case;
    // OnLoadError is left unset.
    auto lib = std::make_unique<TGResourceLibrary>();
    lib->NoPreloading = true;
    lib->CacheFolder = cache;
    lib->BadGraphicsPath = dir_ / "BadGraphics.txt";
    EXPECT_NO_THROW(lib->Mount(new TGNativeFileSystem(nullptr, root_), nullptr, 0));
    SetLogSink(old);
    EXPECT_EQ(lib->Cache(), nullptr);
    EXPECT_TRUE(lib->NoCaching);
    int said = 0;
    for (const std::string& l : lines)
      said += l.rfind("The picture cache \"" + lib->CachePath() + "\" cannot be used", 0) == 0;
    EXPECT_EQ(said, 1);
    gSourceLoads = 0;
    EXPECT_EQ(static_cast<TestPicture*>(lib->Get("pic/hero.tpic"))->content, "hero");
    EXPECT_EQ(gSourceLoads, 1);
    EXPECT_FALSE(FileExists(dir_ / "BadGraphics.txt"));  // no picture is to blame
  }
}

TEST_F(Library, WatchedFilesReloadOnTheTickInOrderAndOnce) {
  auto lib = Mount(true);
  auto* hero = static_cast<TestPicture*>(lib->Get("pic/hero.tpic"));
  auto* one = static_cast<TestPicture*>(lib->Get("pic/anim/1.tpic"));
  lib->Get("pic/anim/2.tpic");
  TGSingleFileSystem* cache = lib->Cache();
  ASSERT_NE(cache, nullptr);
  // Watching starts the watcher thread, and CollectChanges moves its reports into the pending
  // list.
  lib->SetWatching(true);
  ASSERT_TRUE(lib->Watching());
  struct Listener : TGObject {
    int reloads = 0;
    void Reloaded(TGObject*) { ++reloads; }
  } listener;
  // Only hero is connected, so the listener counts hero's ntReloaded notifications alone.
  TGObject::Connect(&TGObject::Handle<&Listener::Reloaded>, &listener, &ntReloaded, hero);
  // The watcher's thread hears of changes in real time: waits until it has reported `n` of
  // those the library listens to (modified or renamed), which it takes into its pending list.
  auto settle = [&](int n) {
    int seen = 0;
    for (int i = 0; i < 500 && seen < n; ++i) {
      seen += lib->CollectChanges();
      if (seen < n) ::usleep(10000);
    }
    ASSERT_GE(seen, n);
  };
  const std::string heroURL = "pic\\hero.tpic", oneURL = "pic\\anim\\1.tpic";
  Write("gfx/pic/hero.tpic", "hero again");
  Write("gfx/pic/anim/2.tpic", "frame2 again");
  Write("gfx/pic/anim/1.tpic", "frame1 again");
  settle(3);
  // Each URL is pending once. The writes were made as hero, 2, 1, and the list comes out as 1, 2,
  // hero.
  EXPECT_EQ(lib->PendingReloads(),
            (std::vector<std::string>{oneURL, "pic\\anim\\2.tpic", heroURL}));
  // The tick reads the sources, never the cache.
  lib->ReloadIfDue(1000);
  EXPECT_EQ(hero->content, "hero again");
  EXPECT_EQ(one->content, "frame1 again");
  EXPECT_EQ(listener.reloads, 1);
  // Cache() returns the same archive after the tick.
  EXPECT_EQ(lib->Cache(), cache);
  EXPECT_TRUE(lib->PendingReloads().empty());

  // Files that cannot be opened (gone for a moment while an editor saves) wait for the next
  // tick, in order, and a new report of one of them does not queue it twice.
  Write("gfx/pic/hero.tpic", "third hero");
  Write("gfx/pic/anim/1.tpic", "third frame");
  settle(2);
  ::unlink((root_ + "/gfx/pic/hero.tpic").c_str());
  ::unlink((root_ + "/gfx/pic/anim/1.tpic").c_str());
  // 1200 does nothing. At 1500 both files are missing, so both stay pending, in the same order.
  lib->ReloadIfDue(1200);  // not due yet
  EXPECT_EQ(hero->content, "hero again");
  lib->ReloadIfDue(1500);
  EXPECT_EQ(hero->content, "hero again");
  EXPECT_EQ(lib->PendingReloads(), (std::vector<std::string>{oneURL, heroURL}));
  Write("gfx/pic/hero.tpic", "fourth hero");
  Write("gfx/pic/anim/1.tpic", "fourth frame");
  settle(2);
  // New reports for files already pending leave the list's length and order unchanged.
  EXPECT_EQ(lib->PendingReloads(), (std::vector<std::string>{oneURL, heroURL}));
  // Called directly, the tick reloads both pending files and empties the list.
  lib->ReloadTick();
  EXPECT_EQ(hero->content, "fourth hero");
  EXPECT_EQ(one->content, "fourth frame");
  EXPECT_TRUE(lib->PendingReloads().empty());

  // Saved the way many editors save: a new file renamed over the old one.
  Write("gfx/pic/hero.tmp", "renamed hero");
  ASSERT_EQ(::rename((root_ + "/gfx/pic/hero.tmp").c_str(), (root_ + "/gfx/pic/hero.tpic").c_str()),
            0);
  settle(2);  // the temporary file written, then renamed
  // The temporary file adds nothing to the pending list; only hero's URL waits.
  EXPECT_EQ(lib->PendingReloads(), std::vector<std::string>{heroURL});
  lib->ReloadTick();
  EXPECT_EQ(hero->content, "renamed hero");

  // A reload that fails in an unexpected way still gives the cache back.
  Write("gfx/pic/hero.tpic", "THROW");
  settle(1);
  // The plain runtime_error escapes the tick.
  EXPECT_THROW(lib->ReloadTick(), std::runtime_error);
  EXPECT_EQ(lib->Cache(), cache);
}

// A file named Cached in the resource root turns caching off at mount, and no archive is created.
TEST_F(Library, CachedMarkerTurnsCachingOff) {
  Write("Cached", "");
  auto lib = Mount(true);
  EXPECT_TRUE(lib->NoCaching);
  EXPECT_EQ(lib->Cache(), nullptr);
  EXPECT_FALSE(FileExists(dir_ / "Cache/Resources.sfs"));
}

// Without NoPreloading, Mount loads every resource and reports progress from 0 to 100 percent. It
// adds an error for each failed load and ends with a summary message.
TEST_F(Library, PreloadingLoadsEverythingWithProgress) {
  RecordingLog log;
  auto lib = std::make_unique<TGResourceLibrary>();
  lib->NoCaching = true;
  lib->BadGraphicsPath = dir_ / "BadGraphics.txt";
  lib->Mount(new TGNativeFileSystem(nullptr, root_), &log, 0);
  EXPECT_TRUE(lib->IsLoaded("pic/anim/2.tpic"));
  EXPECT_TRUE(lib->IsLoaded("click.tsnd"));
  EXPECT_EQ(log.percents.back(), 100);
  EXPECT_EQ(log.percents.front(), 0);
  EXPECT_EQ(log.ErrorCount, 2);  // the corrupt sound and the broken config
  EXPECT_EQ(log.messages.back(), "Done with 2 error(s).");
  EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), "Preloading gfx\\pic\\hero.tpic"),
            log.messages.end());
}
