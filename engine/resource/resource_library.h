// The resource library: every asset of the game by URL.
//
// A URL ("UI\GameScreen\PickupObj.ogg") is a relative path under the resource root, compared
// without regard to case; its extension selects the resource class and the class its top
// folder. Resources load on first request and stay until shutdown. Pictures are prepared
// once into a cache archive in the data folder, and "Attributes.xml" at the root gives
// per-resource settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/xml_node.h"
#include "engine/resource/resource.h"
#include "engine/resource/resource_class.h"
#include "engine/resource/startup_log.h"

class TGFileSystem;
class TGSingleFileSystem;
class TGDirectoryWatcher;

// "Attributes.xml": "Resource" elements with a "URL" attribute and, as first child element,
// the settings node handed to the resource's ApplyAttributes.
class TGAttributeTable : public TGObject {
 public:
  // Reads the file from the root of `fs`; a missing file gives an empty table.
  TGAttributeTable(TGObject* owner, TGFileSystem* fs);
  std::string FileName = "Attributes.xml";
  TGXMLNode* Root;
  // The settings node for a URL, or none.
  const TGXMLNode* Lookup(std::string_view url) const;

 private:
  std::unordered_map<std::string, const TGXMLNode*> index_;
};

class TGResourceLibrary : public TGObject {
 public:
  explicit TGResourceLibrary(TGObject* owner = nullptr);
  ~TGResourceLibrary() override;

  // Takes `fs` (the library owns it from now on), builds the picture cache unless switched
  // off, reads "Attributes.xml" and preloads unless switched off. A second mount or a
  // mount without file system is the assertion error. `requiredCacheSpace` in bytes; 0 skips
  // the free-space check.
  void Mount(TGFileSystem* fs, TGAbstractStartupLog* log, int64_t requiredCacheSpace);

  // The index of the resource, loading it on first request; -1 when the URL names nothing
  // (no class, or no file). A resource that fails to load is registered empty so later
  // requests return it at once, and the failure goes to OnLoadError (or to the log).
  int IndexOf(std::string_view url);
  // Fails with "Resource \"%s\" not found" when IndexOf gives -1.
  TGResource* Get(std::string_view url);
  template <typename T>
  T* Get(std::string_view url) {
    return AssignTarget<T>(Get(url));
  }
  bool IsLoaded(std::string_view url) const;
  int Count() const { return static_cast<int>(sorted_.size()); }
  TGResource* Items(int index) const;

  TGResource* Load(std::string_view url);
  // A new, empty resource of the URL's class, registered under it.
  TGResource* NewResource(std::string_view url);
  // Registers an existing resource under its URL.
  void Add(TGResource* resource);
  // The resource's file: from the cache for cached classes that have an entry, else from
  // the file system. Writing modes create the folders first.
  std::unique_ptr<TGStream> OpenStream(std::string_view url, uint32_t mode);
  // The cache archive's path: CacheFolder, "/", and the file name of the root with ".sfs".
  std::string CachePath() const;
  // The resource named by a node's attribute, or none when it is missing or does not load.
  TGResource* ResourceByAttribute(const TGXMLNode& node, std::string_view attribute);
  // Frees every resource in list order.
  void Clear();

  // Watches a folder root for changed files and reloads their resources, a developer's aid
  // (the application turns it on with "-watch" or the "WatchResources" switch). An archive
  // root cannot be watched: Watching() stays false.
  void SetWatching(bool on);
  bool Watching() const { return watcher_ != nullptr; }
  // Called every frame with the time in milliseconds: every 500 ms, a reload tick.
  void ReloadIfDue(int64_t nowMs);
  // Takes what the watcher heard into the pending reloads (a tick does it first), then
  // reloads each pending resource from its source. A file that cannot be opened yet (still
  // being written) stays pending for the next tick.
  void ReloadTick();
  // Takes what the watcher heard into the pending reloads; returns how many changes came.
  int CollectChanges();
  // Sorted without regard to case, each URL once.
  const std::vector<std::string>& PendingReloads() const { return pendingReloads_; }
  static constexpr int64_t kReloadIntervalMs = 500;

  // The resource's folder path in the file system ("gfx\ui\a.png").
  static std::string ClassPath(const TGResourceClass& cls, std::string_view url);

  TGFileSystem* FileSystem() const { return fs_; }
  TGSingleFileSystem* Cache() const { return cache_; }
  TGAttributeTable* Attributes() const { return attributes_; }

  bool NoPreloading = false;
  bool NoCaching = false;
  // Where the cache archive lives (the data root's "Cache" folder).
  std::string CacheFolder;
  // Where "BadGraphics.txt" is written (the working directory by default).
  std::string BadGraphicsPath = "BadGraphics.txt";
  std::function<void(const std::string& url, const std::string& message)> OnLoadError;

 private:
  // The key under which a URL is kept: normalised, ASCII lower case.
  static void Key(std::string_view url, std::string& out);
  TGResource* Find(std::string_view url) const;
  void Insert(TGResource* resource);
  void URLChanged(TGObject* sender);
  void ResourceFreeing(TGObject* sender);
  void ReportLoadError(const std::string& url, const TGResourceClass& cls,
                       const std::string& message);
  void BuildCache(TGAbstractStartupLog* log);
  void WriteCacheEntry(const std::string& path, TGResource& resource, int32_t stamp);
  void Preload(TGAbstractStartupLog* log);
  void QueueReload(const std::string& url);
  TGResource* LoadFrom(const TGResourceClass& cls, const std::string& url, bool fromCache);
  // Registers a new resource under `url`, freeing it when that fails.
  TGResource* Adopt(TGResource* resource, const std::string& url);
  static void CheckURL(std::string_view url, TGSourceLocation where);

  TGFileSystem* fs_ = nullptr;
  TGSingleFileSystem* cache_ = nullptr;
  TGAttributeTable* attributes_ = nullptr;
  // Look-up by key, and the list in key order for Items.
  std::unordered_map<std::string, TGResource*> byKey_;
  std::vector<std::pair<std::string, TGResource*>> sorted_;
  mutable std::string scratch_;
  TGAbstractStartupLog* preloadLog_ = nullptr;
  // Reloading.
  TGDirectoryWatcher* watcher_ = nullptr;
  std::vector<std::string> pendingReloads_;
  int64_t lastReloadTick_ = INT64_MIN / 2;
};

// Appends one line to "BadGraphics.txt" (created when missing).
void AppendBadGraphicsLine(const std::string& file, std::string_view line);
