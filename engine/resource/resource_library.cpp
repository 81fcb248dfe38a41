/*
 * Loads resources by URL on demand from a mounted file system and keeps each once, indexed by a
 * lower-cased key map for lookup and by a sorted vector whose positions IndexOf returns. Mount
 * takes ownership of the file system, brings the picture cache archive up to date with the
 * sources, reads the attribute table and optionally preloads every file; cached classes then load
 * from prepared archive entries. Resources report renames and freeing through notifications, and a
 * directory watcher queues changed sources that ReloadTick re-reads from the sources.
 */
#include "engine/resource/resource_library.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/directory_watcher.h"
#include "engine/fs/file_system.h"

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Numbered animation frames ("12.png") are not announced one by one; "1.png" stands for all.
bool Announce(std::string_view path) {
  std::string base = ExtractFileName(path);
  // Strips the extension, so "12.png" leaves "12", which parses to 12 and is not announced, while
  // "1.png" and "hero.png" are.
  base = base.substr(0, base.size() - ExtractFileExt(base).size());
  int64_t n = 0;
  return !TryParseInt64(base, n) || n == 1;
}

// The URL of a file of the resource root: its path without the class folder.
std::string URLOfPath(std::string_view path) {
  std::string p = NormalizeFSPath(path);
  size_t slash = p.find('\\');
  // The first separator ends the class folder: "gfx\hero\a.png" gives "hero\a.png"; a path with
  // none is kept whole.
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

void AppendBadGraphicsLine(const std::string& file, std::string_view line) {
  // A log that cannot be opened is skipped without error; each line ends in CR LF.
  if (std::FILE* f = std::fopen(ToNativePath(file).c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputs("\r\n", f);
    std::fclose(f);
  }
}

TGAttributeTable::TGAttributeTable(TGObject* owner, TGFileSystem* fs)
    : TGObject(owner), Root(new TGXMLNode(this, "Attributes")) {
  // Without a file system or the attributes file the table stays empty and every lookup returns
  // null.
  if (!fs || !fs->FileExists(FileName)) return;
  std::unique_ptr<TGStream> s = fs->OpenStream(FileName, fmOpenRead);
  Root->LoadFromStream(*s);
  for (TGXMLNode* r : Root->Children("Resource")) {
    std::string key = LowerAscii(NormalizeURL(r->GetText("URL", "")));
    // A Resource element with no child collection, or an empty first one, maps to null; otherwise
    // to the first node of its first collection.
    if (r->ChildCollectionCount() == 0 || r->ChildCollection(0)->Count() == 0) {
      index_.emplace(key, nullptr);  // the first entry decides, even an empty one
      continue;
    }
    // emplace keeps an existing key, so of two elements with the same folded URL the first wins.
    index_.emplace(key, r->ChildCollection(0)->Node(0));
  }
}

const TGXMLNode* TGAttributeTable::Lookup(std::string_view url) const {
  auto it = index_.find(LowerAscii(NormalizeURL(url)));
  // A hit returns even a null entry, which skips the locale fallback below.
  if (it != index_.end()) return it->second;
  // Names outside ASCII compare by the user's letters; the index only folds ASCII.
  for (TGXMLNode* r : Root->Children("Resource")) {
    if (!SameTextLocale(NormalizeURL(r->GetText("URL", "")), NormalizeURL(url))) continue;
    if (r->ChildCollectionCount() == 0 || r->ChildCollection(0)->Count() == 0) return nullptr;
    return r->ChildCollection(0)->Node(0);
  }
  return nullptr;
}

TGResourceLibrary::TGResourceLibrary(TGObject* owner) : TGObject(owner) {}

TGResourceLibrary::~TGResourceLibrary() {
  SetWatching(false);
  Clear();
}

// NormalizeURL's separator rules plus ASCII lower case, written into out's storage: "Gfx//A.PNG"
// gives "gfx\a.png".
void TGResourceLibrary::Key(std::string_view url, std::string& out) {
  out.resize(url.size());
  size_t n = 0;
  for (char c : url) {
    if (c == '/') c = '\\';
    if (c == '\\' && n > 0 && out[n - 1] == '\\') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out[n++] = c;
  }
  out.resize(n);
}

void TGResourceLibrary::CheckURL(std::string_view url, TGSourceLocation where) {
  // Looks for a ".." component without building the parts.
  for (size_t start = 0; start <= url.size();) {
    size_t end = url.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = url.size();
    if (url.substr(start, end - start) == "..")
      throw EngineError(Format("Resource URL \"%s\" leaves the resource folder; URLs may not "
                               "contain \"..\"",
                               url),
                        where);
    start = end + 1;
  }
}

TGResource* TGResourceLibrary::Find(std::string_view url) const {
  // scratch_ is shared by Find and IndexOf, so it holds a key only until the next call.
  Key(url, scratch_);
  auto it = byKey_.find(scratch_);
  return it == byKey_.end() ? nullptr : it->second;
}

std::string TGResourceLibrary::ClassPath(const TGResourceClass& cls, std::string_view url) {
  // Example: class folder "gfx" and URL "a/b.png" give "gfx\a\b.png".
  if (cls.Directory.empty()) throw EngineErrorFmt("Invalid resource URL \"%s\"", url);
  return cls.Directory + "\\" + NormalizeURL(url);
}

std::string TGResourceLibrary::CachePath() const {
  if (!fs_) throw EngineError("FileSystem not assigned");
  std::string root = fs_->GetRoot();
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  return JoinPath(CacheFolder, ChangeFileExt(ExtractFileName(root), ".sfs"));
}

void TGResourceLibrary::Mount(TGFileSystem* fs, TGAbstractStartupLog* log,
                              int64_t requiredCacheSpace) {
  Assert(fs_ == nullptr && fs != nullptr);
  fs_ = fs;
  fs->SetOwner(this);
  // A file named "Cached" in the root turns caching off.
  if (fs->FileExists("Cached")) NoCaching = true;
  TGAbstractStartupLog quiet;
  if (!log) log = &quiet;
  // Disk space is checked only when the archive must be made from scratch, and a negative answer
  // counts as unknown; 52428800 bytes reads as 50 Mb.
  if (!NoCaching && requiredCacheSpace > 0 && !FileExists(CachePath())) {
    int64_t free = FreeDiskSpace(CacheFolder);
    if (free >= 0 && free < requiredCacheSpace)
      throw EngineErrorFmt("Application requires at least %d Mb of free disk space",
                           static_cast<int64_t>(std::nearbyint(requiredCacheSpace / 1048576.0)));
  }
  if (!NoCaching) {
    int64_t start = NowMs();
    try {
      BuildCache(log);
    } catch (const std::exception& e) {
      // The cache only holds copies: without it every picture is read from its source.
      LogFmt("The picture cache \"%s\" cannot be used, so the game runs without it: %s",
             CachePath(), ExceptionMessage(e));
      // The half-built archive is dropped so later loads and OpenStream read sources only.
      delete cache_;
      cache_ = nullptr;
      NoCaching = true;
    }
    LogFmt("Caching time: %d", NowMs() - start);
  }
  // Built after the cache, whose picture loads take no attributes, and before Preload, whose loads
  // look them up through LoadFrom.
  attributes_ = new TGAttributeTable(this, fs);
  if (!NoPreloading) {
    int64_t start = NowMs();
    Preload(log);
    LogFmt("Preloading time: %d", NowMs() - start);
  }
}

void TGResourceLibrary::BuildCache(TGAbstractStartupLog* log) {
  ForceFolders(CacheFolder);
  std::string path = CachePath();
  std::string root = fs_->GetRoot();
  bool fresh = true;
  // An existing archive is reused only if its Manifest, at most 1024 bytes, names this root;
  // anything else, including an archive that fails to open, leaves fresh set and it is recreated.
  if (FileExists(path)) {
    try {
      cache_ = new TGSingleFileSystem(this, false, fmOpenReadWrite, path);
      if (cache_->FileExists("Manifest")) {
        std::unique_ptr<TGStream> m = cache_->OpenStream("Manifest", fmOpenRead);
        if (m->Size() <= 1024 && SameTextLocale(m->ReadToEnd(), root)) fresh = false;
      }
    } catch (const EGException& e) {
      // A cache that cannot be read is rebuilt; it only ever holds copies.
      LogFmt("Rebuilding the picture cache \"%s\": %s", path, e.Message());
    }
    if (fresh) {
      delete cache_;
      cache_ = nullptr;
    }
  }
  if (fresh) {
    cache_ = new TGSingleFileSystem(this, false, fmCreate, path);
    std::unique_ptr<TGStream> m = cache_->OpenStream("Manifest", fmCreate);
    m->WriteString(root);
  }

  std::vector<std::string> files, cached;
  ListFiles(fs_, files);
  ListFiles(cache_, cached);
  // Sorted with the same case-insensitive order that binary_search uses below.
  auto less = [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; };
  std::sort(files.begin(), files.end(), less);
  // Entries whose source is gone are deleted; the Manifest is kept.
  for (const std::string& c : cached) {
    if (SameText(c, "Manifest")) continue;
    if (!std::binary_search(files.begin(), files.end(), NormalizeFSPath(c), less))
      cache_->DeleteFile(c);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    const TGResourceClass* cls = ResourceClassOf(file);
    if (!cls || !cls->Cached) continue;
    // A stamp of -1 never counts as a match, so such a file is prepared on every mount.
    int32_t stamp = fs_->FileAge(file);
    // Only an exact match counts: an entry cut short, or a source replaced by an older file,
    // has another stamp and is made again.
    if (stamp != -1 && cache_->FileAge(file) == stamp) continue;
    if (Announce(file)) log->AddMessage("Caching " + file);
    std::unique_ptr<TGResource> picture;
    try {
      std::unique_ptr<TGStream> source = fs_->OpenStream(file, fmOpenRead);
      // Loaded without a library or attributes; the unique_ptr frees the picture once its entry is
      // written.
      picture.reset(cls->CreateLoaded(nullptr, URLOfPath(file), *source, nullptr));
    } catch (const std::exception& e) {
      std::string message = ExceptionMessage(e);
      AppendBadGraphicsLine(BadGraphicsPath, file + ": " + message);
      log->AddError(Format("Error loading \"%s\": %s", file, message));
      // A stale entry for a picture that no longer loads is removed so it is not served.
      if (cache_->FileExists(file)) cache_->DeleteFile(file);
    }
    // A picture that cannot be written is the cache's fault (a full or read-only disk), not
    // the picture's: that ends the build, and Mount carries on without the cache.
    if (picture) WriteCacheEntry(file, *picture, stamp);
    // Progress counts every file, not only cached ones: with 4 files the fractions are 0.25, 0.5,
    // 0.75 and 1.
    log->SetFraction(static_cast<float>(i + 1) / static_cast<float>(files.size()));
  }
}

void TGResourceLibrary::WriteCacheEntry(const std::string& path, TGResource& resource,
                                        int32_t stamp) {
  cache_->ForceDirectories(PathOf(NormalizeFSPath(path)));
  {
    std::unique_ptr<TGStream> out = cache_->OpenStream(path, fmCreate);
    resource.WritePrepared(*out);
    // The stream is flushed and closed by the end of this scope, before the stamp is set.
    out->Flush();
  }
  // The stamp goes last: an entry whose stamp matches its source is complete.
  TSingleFileSystem& archive = cache_->Archive();
  std::string rooted = "\\" + NormalizeFSPath(path);
  int32_t handle = archive.OpenFile(rooted, fmOpenReadWrite);
  if (handle < 0) throw EngineErrorFmt("Cannot stamp cache entry \"%s\"", path);
  try {
    archive.SetFileDate(handle, stamp);
  } catch (...) {
    archive.CloseFile(handle);
    throw;
  }
  archive.CloseFile(handle);
  cache_->SetFileAttributes(path, 32);
}

void TGResourceLibrary::Preload(TGAbstractStartupLog* log) {
  // Errors while preloading are reported as always, and counted in the start-up log.
  preloadLog_ = log;
  // With caching one general message is shown; without it each announced file is named as it
  // loads.
  if (!NoCaching) log->AddMessage("Preloading resources. Wait, please...");
  std::vector<std::string> files;
  ListFiles(fs_, files);
  for (size_t i = 0; i < files.size(); ++i) {
    if (ResourceClassOf(files[i])) {
      if (NoCaching && Announce(files[i])) log->AddMessage("Preloading " + files[i]);
      try {
        // IndexOf catches load failures itself; what reaches the catch below is, for example, a
        // ".." URL.
        IndexOf(URLOfPath(files[i]));
      } catch (const EGException& e) {
        log->AddError(Format("Error loading \"%s\": %s", files[i], e.Message()));
      }
    }
    // Percent runs over file positions: 5 files give 0, 25, 50, 75, 100; a single file is 100,
    // avoiding a division by zero.
    if (files.size() == 1)
      log->SetPercent(100);
    else
      log->SetPercent(static_cast<int32_t>(
          std::nearbyint(static_cast<double>(i) / static_cast<double>(files.size() - 1) * 100)));
  }
  preloadLog_ = nullptr;
  if (log->ErrorCount > 0) log->AddMessage(Format("Done with %d error(s).", log->ErrorCount));
}

int TGResourceLibrary::IndexOf(std::string_view url) {
  if (url.empty()) return -1;
  if (!fs_) throw EngineError("Resource library not loaded");
  if (!Find(url)) {
    CheckURL(url, TGSourceLocation::current());
    const TGResourceClass* cls = ResourceClassOf(url);
    // Unknown extensions, folderless classes and missing files give -1 without loading.
    if (!cls || cls->Directory.empty() || !fs_->FileExists(ClassPath(*cls, url))) return -1;
    try {
      Load(url);
    } catch (const std::exception& e) {
      std::string message = ExceptionMessage(e);
      // Registered empty, so later requests get it at once instead of failing again.
      if (!Find(url)) NewResource(url);
      ReportLoadError(NormalizeURL(url), *cls, message);
    }
  }
  // The result is a position in sorted_, valid only until an insert or removal shifts it.
  Key(url, scratch_);
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), scratch_,
                             [](const std::pair<std::string, TGResource*>& e,
                                const std::string& k) { return e.first < k; });
  return it != sorted_.end() && it->first == scratch_ ? static_cast<int>(it - sorted_.begin()) : -1;
}

void TGResourceLibrary::ReportLoadError(const std::string& url, const TGResourceClass& cls,
                                        const std::string& message) {
  // During Preload the failure is counted in the start-up log whatever else reports it.
  if (preloadLog_) preloadLog_->AddError(Format("Error loading \"%s\": %s", url, message));
  // A handler replaces both the stderr line and the bad-graphics log entry.
  if (OnLoadError) {
    OnLoadError(url, message);
    return;
  }
  std::fprintf(stderr, "Resource \"%s\" could not be loaded: %s\n", url.c_str(), message.c_str());
  if (cls.Cached) AppendBadGraphicsLine(BadGraphicsPath, url + ": " + message);
}

TGResource* TGResourceLibrary::Get(std::string_view url) {
  // Without a mount, IndexOf throws "Resource library not loaded".
  if (TGResource* r = fs_ ? Find(url) : nullptr) return r;
  int i = IndexOf(url);
  if (i < 0) throw EngineErrorFmt("Resource \"%s\" not found", url);
  return sorted_[i].second;
}

bool TGResourceLibrary::IsLoaded(std::string_view url) const {
  return Find(url) != nullptr;
}

TGResource* TGResourceLibrary::Items(int index) const {
  Assert(index >= 0 && index < Count());
  return sorted_[index].second;
}

TGResource* TGResourceLibrary::Load(std::string_view url) {
  std::string normal = NormalizeURL(url);
  CheckURL(normal, TGSourceLocation::current());
  // Load adds new resources only; an existing key is a duplicate.
  if (Find(normal)) throw EngineErrorFmt("Resource \"%s\" is duplicated", normal);
  const TGResourceClass* cls = ResourceClassOf(normal);
  if (!cls)
    throw TGResourceException("Cannot determine resource class by its URL",
                              TGSourceLocation::current());
  // A cached class reads its prepared entry when the archive has one, else the source.
  bool fromCache = cache_ && cls->Cached && cache_->FileExists(ClassPath(*cls, normal));
  return Adopt(LoadFrom(*cls, normal, fromCache), normal);
}

TGResource* TGResourceLibrary::Adopt(TGResource* r, const std::string& url) {
  // A loaded resource already has this URL, so no notice is sent; an empty new one gets it here.
  r->SetURL(url);
  try {
    Add(r);
  } catch (...) {
    // On a failed Add the library never took the resource, so it is freed here.
    delete r;
    throw;
  }
  return r;
}

TGResource* TGResourceLibrary::LoadFrom(const TGResourceClass& cls, const std::string& url,
                                        bool fromCache) {
  // Looked up by the normalised URL; none before Mount has read the table.
  const TGXMLNode* attributes = attributes_ ? attributes_->Lookup(url) : nullptr;
  std::string path = ClassPath(cls, url);
  if (fromCache) {
    try {
      std::unique_ptr<TGStream> s = cache_->OpenStream(path, fmOpenRead);
      return cls.CreateLoaded(this, url, *s, attributes);
    } catch (const EGException& e) {
      // A damaged entry: read the source instead and prepare the entry again.
      LogFmt("Cache entry \"%s\" is damaged (%s); reading the source", path, e.Message());
      // Deleting it first means that, if rewriting fails too, the next load reads the source.
      cache_->DeleteFile(path);
      std::unique_ptr<TGStream> s = fs_->OpenStream(path, fmOpenRead);
      TGResource* r = cls.CreateLoaded(this, url, *s, attributes);
      try {
        // The stamp is the source's age, as in BuildCache, so the new entry counts as current.
        WriteCacheEntry(path, *r, fs_->FileAge(path));
      } catch (const EGException& again) {
        LogFmt("Cache entry \"%s\" could not be written: %s", path, again.Message());
        if (cache_->FileExists(path)) cache_->DeleteFile(path);
      }
      // A write failure only loses the copy; the loaded resource is still returned.
      return r;
    }
  }
  std::unique_ptr<TGStream> s = fs_->OpenStream(path, fmOpenRead);
  return cls.CreateLoaded(this, url, *s, attributes);
}

TGResource* TGResourceLibrary::NewResource(std::string_view url) {
  std::string normal = NormalizeURL(url);
  CheckURL(normal, TGSourceLocation::current());
  if (Find(normal)) throw EngineErrorFmt("Resource \"%s\" is duplicated", normal);
  const TGResourceClass* cls = ResourceClassOf(normal);
  if (!cls) throw EngineError("Cannot determine resource class by its URL");
  // Make(this) gives an empty instance the library owns, so Clear deletes it.
  return Adopt(cls->Make(this), normal);
}

void TGResourceLibrary::Add(TGResource* resource) {
  if (!resource || resource->URL().empty()) throw EngineError("Invalid resource");
  if (Find(resource->URL())) throw EngineErrorFmt("Resource \"%s\" is duplicated", resource->URL());
  Insert(resource);
  Connect(&Handle<&TGResourceLibrary::URLChanged>, this, &ntURLChanged, resource);
  // A resource freed by someone else leaves the list rather than dangling in it.
  Connect(&Handle<&TGResourceLibrary::ResourceFreeing>, this, &ntFreeing, resource);
}

// Both indexes take the same key: byKey_ for lookup, sorted_ in byte order of the lower-cased key
// for IndexOf and Items.
void TGResourceLibrary::Insert(TGResource* resource) {
  std::string key;
  Key(resource->URL(), key);
  byKey_[key] = resource;
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                             [](const std::pair<std::string, TGResource*>& e,
                                const std::string& k) { return e.first < k; });
  sorted_.insert(it, {key, resource});
}

void TGResourceLibrary::ResourceFreeing(TGObject* sender) {
  for (size_t i = 0; i < sorted_.size(); ++i) {
    if (sorted_[i].second != sender) continue;
    byKey_.erase(sorted_[i].first);
    sorted_.erase(sorted_.begin() + static_cast<ptrdiff_t>(i));
    return;
  }
}

void TGResourceLibrary::URLChanged(TGObject* sender) {
  auto* resource = static_cast<TGResource*>(sender);
  std::string key;
  Key(resource->URL(), key);
  auto clash = byKey_.find(key);
  // A clash only counts with another resource, so a change of case alone re-indexes the same one.
  if (clash != byKey_.end() && clash->second != resource)
    throw EngineErrorFmt("Renaming resource caused duplication. URL: \"%s\"", resource->URL());
  // The URL has already changed, so the old entry is found by pointer rather than by key.
  for (size_t i = 0; i < sorted_.size(); ++i) {
    if (sorted_[i].second != resource) continue;
    byKey_.erase(sorted_[i].first);
    sorted_.erase(sorted_.begin() + static_cast<ptrdiff_t>(i));
    break;
  }
  Insert(resource);
}

std::unique_ptr<TGStream> TGResourceLibrary::OpenStream(std::string_view url, uint32_t mode) {
  if (!fs_) throw EngineError("Resource library not loaded");
  std::string normal = NormalizeURL(url);
  CheckURL(normal, TGSourceLocation::current());
  const TGResourceClass* cls = ResourceClassOf(normal);
  if (!cls)
    throw TGResourceException("Cannot determine resource class by its URL",
                              TGSourceLocation::current());
  std::string path = ClassPath(*cls, normal);
  // A mode with its lowest bit set counts as a write; writes always go to the source, with its
  // folders created first.
  bool writing = (mode & 1) != 0;
  if (writing) fs_->ForceDirectories(PathOf(path));
  // Reads of cached classes prefer the prepared entry; ReloadTick clears cache_ to force the
  // source.
  if (!writing && cache_ && cls->Cached && cache_->FileExists(path))
    return cache_->OpenStream(path, mode);
  return fs_->OpenStream(path, mode);
}

TGResource* TGResourceLibrary::ResourceByAttribute(const TGXMLNode& node,
                                                   std::string_view attribute) {
  if (!node.HasAttribute(attribute)) return nullptr;
  // A URL that fails to load still yields the empty resource IndexOf registered; missing files
  // give null.
  int i = IndexOf(node.GetText(attribute));
  return i < 0 ? nullptr : sorted_[i].second;
}

void TGResourceLibrary::Clear() {
  // Moving the list out first means notices from deleted resources find nothing left to erase.
  auto list = std::move(sorted_);
  sorted_.clear();
  byKey_.clear();
  for (auto& [key, resource] : list) {
    if (resource->Owner() == this) {
      delete resource;
    } else {
      // Resources owned elsewhere stay alive, so their handlers are disconnected to keep them from
      // calling back into this library.
      Disconnect(this, &ntFreeing, resource);
      Disconnect(this, &ntURLChanged, resource);
    }
  }
}

void TGResourceLibrary::SetWatching(bool on) {
  pendingReloads_.clear();
  if (!on) {
    delete watcher_;
    watcher_ = nullptr;
    return;
  }
  auto* native = dynamic_cast<TGNativeFileSystem*>(fs_);
  // Watching needs a native file system; turning it on twice keeps the first watcher.
  if (!native || watcher_) return;
  watcher_ = new TGDirectoryWatcher(this, native->Root());
  auto changed = [this](const std::string& name) {
    std::string url = URLOfPath(name);
    // Only resources already loaded are queued; a change to any other file is ignored.
    if (IsLoaded(url)) QueueReload(NormalizeURL(url));
  };
  watcher_->SetOnModified(changed);
  // Many editors save through a temporary file that they rename over the old one.
  watcher_->OnRenamed = [changed](const std::string&, const std::string& newName) {
    changed(newName);
  };
  watcher_->Start();
}

void TGResourceLibrary::QueueReload(const std::string& url) {
  // pendingReloads_ stays sorted case-insensitively with no repeats, so "Hero.png" and "hero.png"
  // queue once.
  auto it = std::lower_bound(
      pendingReloads_.begin(), pendingReloads_.end(), url,
      [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  if (it == pendingReloads_.end() || !SameText(*it, url)) pendingReloads_.insert(it, url);
}

int TGResourceLibrary::CollectChanges() {
  return watcher_ ? watcher_->DispatchPending() : 0;
}

void TGResourceLibrary::ReloadIfDue(int64_t nowMs) {
  // Allows one ReloadTick per kReloadIntervalMs of the caller's clock; e.g. with an interval of
  // 500 and a last tick at 1000, calls before 1500 return.
  if (!watcher_ || nowMs - lastReloadTick_ < kReloadIntervalMs) return;
  lastReloadTick_ = nowMs;
  ReloadTick();
}

void TGResourceLibrary::ReloadTick() {
  if (!watcher_) return;
  CollectChanges();
  if (pendingReloads_.empty()) return;
  // Moved out so reloads re-queued inside the loop wait for the next tick rather than being
  // retried now.
  std::vector<std::string> work = std::move(pendingReloads_);
  pendingReloads_.clear();
  // Reloads read the sources themselves, never the cache; it comes back however this ends.
  struct CacheAside {
    TGSingleFileSystem*& slot;
    TGSingleFileSystem* saved;
    ~CacheAside() { slot = saved; }
  } aside{cache_, cache_};
  // With cache_ null, OpenStream reads the source files.
  cache_ = nullptr;
  for (const std::string& url : work) {
    TGResource* r = Find(url);
    if (!r) continue;
    // SkipNextReload swallows exactly one change notice and is then reset.
    if (r->SkipNextReload) {
      r->SkipNextReload = false;
      Log(url + " skipped");
      continue;
    }
    try {
      std::unique_ptr<TGStream> s;
      try {
        s = OpenStream(url, fmOpenRead);
      } catch (const EGFileOpenError&) {
        QueueReload(url);  // still being written: next time
        Log(url + " skipped for next time");
        continue;
      }
      r->LoadFromStream(*s, this);
      r->Notify(&ntReloaded);
      Log(url + " reloaded");
    } catch (const EGException& e) {
      LogFmt("%s could not be reloaded: %s", url, e.Message());
    }
  }
}
