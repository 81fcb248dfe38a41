// File contents: each file's page map (the chain of map pages listing its data pages), and
// reading, writing and resizing the bytes in its data pages. Open streams and handles are
// tracked here so a file in use is never deleted under them.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "engine/core/error.h"
#include "engine/core/text.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_format.h"
#include "engine/fs/archive_stream.h"

using namespace sfs;

namespace {

// Once the cache holds more than this many maps it is emptied all at once before the next map goes
// in; no single entry is evicted.
constexpr size_t kMapCacheLimit = 100;
// Also sizes the stack arrays in FileRead (two iovec entries per page, so 512) and the headers_
// scratch buffer.
constexpr int32_t kMaxReadRun = 256;  // pages read in one call

}  // namespace

// Handles

int32_t TSingleFileSystem::OpenFile(std::string_view path, uint32_t mode) {
  // Building the stream throws an EGException when the path cannot be opened in this mode; callers
  // get -1 instead.
  try {
    auto s = std::make_unique<TSFSFileStream>(this, 0, std::string_view(), path, mode);
    // The first empty slot is reused, so a closed handle's number is handed out again before the
    // table grows.
    for (size_t i = 0; i < handles_.size(); ++i)
      if (!handles_[i]) {
        handles_[i] = std::move(s);
        return int32_t(i);
      }
    handles_.push_back(std::move(s));
    return int32_t(handles_.size() - 1);
  } catch (const EGException&) {
    return -1;
  }
}

// Returns null both for a number outside the table and for a slot emptied by CloseFile.
TSFSFileStream* TSingleFileSystem::HandleStream(int32_t handle) {
  if (handle < 0 || handle >= int32_t(handles_.size())) return nullptr;
  return handles_[size_t(handle)].get();
}

void TSingleFileSystem::CloseFile(int32_t handle) {
  if (HandleStream(handle)) {
    // Flushing before the reset gives the stream's buffered writes a chance to reach the archive
    // while the stream still exists.
    handles_[size_t(handle)]->Flush();
    handles_[size_t(handle)].reset();
  }
}

void TSingleFileSystem::SetFileDate(int32_t handle, int32_t dosTime) {
  TSFSFileStream* s = HandleStream(handle);
  if (!s) return;
  // An unknown handle is ignored before the writability check, so it never raises the read-only
  // error.
  RequireWritable("SetFileDate");
  FileRec& r = records_[size_t(s->Raw().RecordID())];
  r.LastWriteTime = LocalDosDateTimeToFileTime(dosTime);
  WriteRecord(s->Raw().RecordID());
}

void TSingleFileSystem::StreamOpened(TSFSUserFileStream* s) {
  streams_.insert(s);
  openFiles_.insert(s->id_);
}

void TSingleFileSystem::StreamClosed(TSFSUserFileStream* s) {
  streams_.erase(s);
  // Erasing through the iterator removes one entry for this id rather than every entry equal to
  // it.
  auto it = openFiles_.find(s->id_);
  if (it != openFiles_.end()) openFiles_.erase(it);
}

// ---------------------------------------------------------------------------------------
// File contents

const TSingleFileSystem::PageMap& TSingleFileSystem::GetMaps(int32_t id) {
  // A hit returns the cached map even if the record was marked damaged after caching. The
  // reference stays valid only until the cache is next cleared or this entry erased.
  auto cached = mapCache_.find(id);
  if (cached != mapCache_.end()) return cached->second;
  if (std::string why = DamageMessage(id); !why.empty()) throw EngineError(why);
  // With no fault string, WalkMaps throws on any problem, so only complete maps are cached.
  PageMap map = WalkMaps(id, nullptr);
  if (mapCache_.size() > kMapCacheLimit) mapCache_.clear();
  return mapCache_[id] = std::move(map);
}

// With a fault string, the first problem is stored there instead of thrown, and the pages gathered
// up to that point are returned. Check, PagesInUse and FreeFileContent rely on that partial map.
TSingleFileSystem::PageMap TSingleFileSystem::WalkMaps(int32_t id, std::string* fault) {
  const FileRec& r = records_[size_t(id)];
  PageMap map;
  auto fail = [&](std::string why) {
    if (!fault) throw EngineError(why);
    *fault = std::move(why);
  };
  if (r.FirstMapPageNo < 1 || r.FirstMapPageNo >= pageCount_ || IsSystemPage(r.FirstMapPageNo)) {
    fail("TUserFilePageMapManager.GetMaps - Invalid parameter FileRec.FirstMapPageNo");
    return map;
  }
  // An impossible size says nothing about the pages; the chain and its entries then end
  // where the writer ended them, at -1.
  bool sized = r.FileSize >= 0 && r.FileSize <= int64_t(pageCount_) * payload_;
  // Example: payload_ 4000, FileSize 10000 gives 3 data pages, and with mapEntries_ 1000 one map
  // page. FileSize 0 gives 0 data pages but still 1 map page.
  int64_t dataCount = sized ? (r.FileSize + payload_ - 1) / payload_ : INT64_MAX;
  int64_t mapCount =
      sized ? std::max<int64_t>(1, (dataCount + mapEntries_ - 1) / mapEntries_) : INT64_MAX;
  // Catches chains that loop back and pages listed twice, whether as map or data pages.
  std::set<int32_t> seen;
  std::vector<uint8_t> payload;
  int32_t p = r.FirstMapPageNo;
  try {
    for (int64_t m = 0; m < mapCount; ++m) {
      // Only the first map page is required; after it, a -1 link ends an unsized chain.
      if (!sized && m > 0 && p == -1) break;
      if (p < 1 || p >= pageCount_ || IsSystemPage(p) || !seen.insert(p).second) {
        fail("TUserFilePageMapManager.GetMaps - Invalid page No in map chain.");
        return map;
      }
      int32_t next = -1;
      if (!ReadPage(p, pkFileMap, payload, &next)) {
        fail("TUserFilePageMapManager.GetMaps - Error on reading map page.");
        return map;
      }
      map.MapPages.push_back(p);
      // When sized, entries past dataCount in the last map page are not read at all.
      for (int32_t e = 0; e < mapEntries_ && int64_t(map.DataPages.size()) < dataCount; ++e) {
        int32_t d = GetI32(&payload[size_t(e) * 4]);
        if (!sized && d == -1) return map;
        if (d < 1 || d >= pageCount_ || IsSystemPage(d) || !seen.insert(d).second) {
          fail(Format("TUserFilePageMapManager.GetMaps - Invalid data page No %d in map page %d.",
                      d, p));
          return map;
        }
        map.DataPages.push_back(d);
      }
      // A sized chain that ends early leaves p at -1, which fails the page check on the next
      // round.
      p = next;
    }
  } catch (const EGException& e) {
    // ReadPage may throw for a page it cannot read; in fault mode the message is kept and the
    // partial map returned.
    if (!fault) throw;
    *fault = e.Message();  // a page that could not be read at all
  }
  return map;
}

// On success the map is also left in the cache.
bool TSingleFileSystem::ContentSound(int32_t id) {
  if (damaged_.count(id)) return false;
  try {
    GetMaps(id);
    return true;
  } catch (const EGException&) {
    return false;
  }
}

std::vector<bool> TSingleFileSystem::PagesInUse(int32_t except) {
  std::vector<bool> used(size_t(pageCount_), false);
  auto mark = [&](int32_t p) {
    if (p >= 1 && p < pageCount_) used[size_t(p)] = true;
  };
  // System pages count as used whether or not any chain reaches them.
  for (int32_t p = 1; p < pageCount_; ++p)
    if (IsSystemPage(p)) used[size_t(p)] = true;
  for (int32_t p : dirPages_) mark(p);
  for (int32_t id = 0; id < int32_t(records_.size()); ++id) {
    const FileRec& r = records_[size_t(id)];
    if (id == except || r.Deleted || r.Folder || r.FirstMapPageNo == -1) continue;
    std::string fault;
    PageMap map = WalkMaps(id, &fault);
    // Marked even when the walk failed before reaching it, since MapPages is then empty. The
    // bounds check in mark drops invalid numbers.
    mark(r.FirstMapPageNo);
    for (int32_t p : map.MapPages) mark(p);
    for (int32_t p : map.DataPages) mark(p);
  }
  return used;
}

int32_t TSingleFileSystem::NewFirstMapPage() {
  // An empty file still has its first map page.
  int32_t page = GetPages(1, 1, false).front();
  // Every 0xFF-filled 4-byte entry reads as -1, which ends an unsized walk at the first entry.
  std::vector<uint8_t> empty(static_cast<size_t>(payload_), 0xFF);
  WritePage(page, pkFileMap, empty.data());
  return page;
}

void TSingleFileSystem::StoreMaps(int32_t id, PageMap map) {
  if (mapCache_.size() > kMapCacheLimit) mapCache_.clear();
  mapCache_[id] = std::move(map);
}

void TSingleFileSystem::FileRead(int32_t id, int64_t pos, void* buffer, size_t count) {
  if (count == 0) return;
  const FileRec& r = records_[size_t(id)];
  Assert(pos >= 0 && pos + int64_t(count) <= r.FileSize);
  const PageMap& map = GetMaps(id);
  if (map.DataPages.empty())
    throw EngineError("TSingleFileSystem.FileRead - no pages were found by UFM.");
  const int32_t* pages = map.DataPages.data() + pos / payload_;
  // Example: payload_ 4000, pos 3990, count 20 start at index 0 and end at (4009)/4000 = 1, so 2
  // pages with skip 3990.
  size_t pageCount = size_t((pos + int64_t(count) - 1) / payload_ - pos / payload_ + 1);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t skip = size_t(pos % payload_);
  size_t left = count;
  // A mapped file, or the image of a write-behind archive, is read in place.
  const uint8_t* mapped = map_ ? map_ : writeBehind_ ? image_.data() : nullptr;
  if (mapped) {
    for (size_t i = 0; i < pageCount; ++i) {
      const uint8_t* page = mapped + size_t(pages[i]) * size_t(pageSize_);
      const uint8_t* body = page + kSFSPageHeaderSize;
      size_t n = std::min<size_t>(left, size_t(payload_) - skip);
      // A page goes straight into the caller's buffer only when it is wanted from byte 0 to its
      // end; otherwise VerifyPage checks it and the slice is copied.
      bool whole = n == size_t(payload_);
      if (!VerifyPage(page, body, size_t(payload_), pkFileData, whole ? out : nullptr))
        throw EngineErrorFmt("TSingleFileSystem.FileRead - can not load page, pageNo = %d",
                             pages[i]);
      if (!whole) std::memcpy(out, body + skip, n);
      out += n;
      left -= n;
      skip = 0;
    }
    return;
  }
  headers_.resize(size_t(kMaxReadRun) * kSFSPageHeaderSize);
  // Two scratch pages suffice because within a run only the first page (skipped start) and the
  // last page (short end) can be partial.
  partial_.resize(2 * size_t(payload_));
  for (size_t i = 0; i < pageCount;) {
    // A run of consecutive pages is one call: headers land aside, whole payloads straight in
    // the caller's buffer, and only a partial first or last page goes through a scratch page.
    size_t run = 1;
    // Runs grow only while page numbers are physically consecutive, so one offset covers the whole
    // run.
    while (i + run < pageCount && run < size_t(kMaxReadRun) &&
           pages[i + run] == pages[i] + int32_t(run))
      ++run;
    iovec iov[2 * kMaxReadRun];
    uint8_t* body[kMaxReadRun];
    size_t scratch = 0, want = 0, taken = left;
    for (size_t k = 0; k < run; ++k) {
      // `taken` counts requested bytes not yet given a destination, so out + (left - taken) is
      // this page's place in the buffer. Example: skip 0, left 10000, payload_ 4000 puts pages 0
      // and 1 in place and page 2 in scratch.
      bool whole = (k > 0 || skip == 0) && taken >= size_t(payload_);
      body[k] = whole ? out + (left - taken) : partial_.data() + size_t(payload_) * scratch++;
      taken -= std::min(taken, size_t(payload_) - (k == 0 ? skip : 0));
      iov[2 * k] = {headers_.data() + k * kSFSPageHeaderSize, size_t(kSFSPageHeaderSize)};
      iov[2 * k + 1] = {body[k], size_t(payload_)};
      want += size_t(pageSize_);
    }
    off_t at = off_t(int64_t(pages[i]) * pageSize_);
    ssize_t got;
    // The read is retried only when interrupted; a short read is treated as failure, not
    // continued.
    do got = ::preadv(fd_, iov, int(2 * run), at);
    while (got < 0 && errno == EINTR);
    if (got != ssize_t(want))
      throw EngineErrorFmt("TSingleFileSystem - can not read \"%s\" at offset %d. %s", path_,
                           int64_t(at), got < 0 ? std::strerror(errno) : "Unexpected end");
    for (size_t k = 0; k < run; ++k) {
      if (!VerifyPage(headers_.data() + k * kSFSPageHeaderSize, body[k], size_t(payload_),
                      pkFileData))
        throw EngineErrorFmt("TSingleFileSystem.FileRead - can not load page, pageNo = %d",
                             pages[i + k]);
      size_t n = std::min<size_t>(left, size_t(payload_) - skip);
      // A whole page was read to exactly the current `out`, so equal pointers mean its bytes are
      // already in place.
      if (body[k] != out) std::memcpy(out, body[k] + skip, n);
      out += n;
      left -= n;
      skip = 0;
    }
    i += run;
  }
}

void TSingleFileSystem::ResizePageMap(int32_t id, int64_t newSize) {
  PageMap map = GetMaps(id);
  int64_t oldData = int64_t(map.DataPages.size());
  // Example: newSize 0 gives 0 data pages but still 1 map page, so a file never loses its first
  // map page.
  int64_t newData = (newSize + payload_ - 1) / payload_;
  int64_t newMaps = std::max<int64_t>(1, (newData + mapEntries_ - 1) / mapEntries_);
  int64_t oldMaps = int64_t(map.MapPages.size());
  if (newData == oldData && newMaps == oldMaps) return;
  if (newData > oldData || newMaps > oldMaps) {
    int64_t need =
        std::max<int64_t>(0, newData - oldData) + std::max<int64_t>(0, newMaps - oldMaps);
    if (need > INT32_MAX)
      throw EngineErrorFmt("TSingleFileSystem - file too large for \"%s\".", path_);
    // The page after the file's current last page is passed as a starting point for the new pages.
    int32_t last = map.DataPages.empty() ? map.MapPages.back() : map.DataPages.back();
    int64_t owned = oldData + oldMaps;
    std::vector<int32_t> pages = GetPages(int32_t(need), last + 1, owned + need > ppe_);
    size_t k = 0;
    while (int64_t(map.DataPages.size()) < newData) map.DataPages.push_back(pages[k++]);
    while (int64_t(map.MapPages.size()) < newMaps) map.MapPages.push_back(pages[k++]);
  }
  std::vector<int32_t> release;
  if (newData < oldData) {
    release.assign(map.DataPages.begin() + newData, map.DataPages.end());
    map.DataPages.resize(size_t(newData));
  }
  if (newMaps < oldMaps) {
    release.insert(release.end(), map.MapPages.begin() + newMaps, map.MapPages.end());
    map.MapPages.resize(size_t(newMaps));
  }
  // Rewrite the map pages from the one before the first change onwards.
  int64_t firstChange = std::min(oldData, newData) / mapEntries_;
  int64_t from = std::max<int64_t>(0, std::min({firstChange, oldMaps - 1, newMaps - 1}));
  std::vector<uint8_t> payload(static_cast<size_t>(payload_));
  for (int64_t m = from; m < newMaps; ++m) {
    std::fill(payload.begin(), payload.end(), 0xFF);
    for (int64_t e = 0; e < mapEntries_; ++e) {
      int64_t d = m * mapEntries_ + e;
      if (d >= newData) break;
      PutI32(&payload[size_t(e) * 4], map.DataPages[size_t(d)]);
    }
    int32_t next = m + 1 < newMaps ? map.MapPages[size_t(m + 1)] : -1;
    WritePage(map.MapPages[size_t(m)], pkFileMap, payload.data(), next);
  }
  // The record is changed only in memory; FileWrite and FileSetSize write it afterwards.
  records_[size_t(id)].FirstMapPageNo = map.MapPages.front();
  StoreMaps(id, std::move(map));
  // Pages are freed only after the rewritten map no longer lists them.
  FreePages(release);
}

void TSingleFileSystem::FileWrite(int32_t id, int64_t pos, const void* buffer, size_t count) {
  RequireWritable("FileWrite");
  if (count == 0) return;
  FileRec& rec = records_[size_t(id)];
  int64_t oldSize = rec.FileSize, end = pos + int64_t(count);
  if (end > oldSize) {
    ResizePageMap(id, end);
    // Bytes between the old end and `pos` read as zeros.
    if (pos > oldSize) FileZeroRange(id, oldSize, pos);
  }
  const PageMap& map = GetMaps(id);
  // The page numbers are copied out of the cached map before the loop.
  std::vector<int32_t> pages(map.DataPages.begin() + pos / payload_,
                             map.DataPages.begin() + (end - 1) / payload_ + 1);
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> payload(static_cast<size_t>(payload_));
  int64_t at = pos;
  for (int32_t page : pages) {
    int64_t pageStart = at - at % payload_;
    int64_t off = at - pageStart;
    size_t n = size_t(std::min<int64_t>(end - at, payload_ - off));
    // Example: payload_ 4000, oldSize 5000, pos 4500, count 100 give pageStart 4000, off 500, keep
    // 1000. The old bytes are read, then 500..600 is overwritten.
    if (off > 0 || int64_t(n) < payload_) {
      // A partial page keeps the bytes of the file around it, and nothing past its end.
      std::fill(payload.begin(), payload.end(), 0);
      // The record still holds the old size here, so reading up to oldSize stays within FileRead's
      // assertion.
      int64_t keep = std::min<int64_t>(oldSize, pageStart + payload_) - pageStart;
      if (keep > 0) FileRead(id, pageStart, payload.data(), size_t(keep));
    }
    std::memcpy(payload.data() + off, in, n);
    WritePage(page, pkFileData, payload.data());
    in += n;
    at += int64_t(n);
  }
  // The size grows only after every page is written.
  if (end > rec.FileSize) rec.FileSize = end;
  rec.LastWriteTime = SFSFileTimeNow();
  WriteRecord(id);
}

void TSingleFileSystem::FileZeroRange(int32_t id, int64_t from, int64_t to) {
  // The caller has grown the map to cover `to`; the record still says the old size.
  const PageMap map = GetMaps(id);
  std::vector<uint8_t> payload(static_cast<size_t>(payload_));
  for (int64_t at = from; at < to;) {
    int64_t pageStart = at - at % payload_;
    std::fill(payload.begin(), payload.end(), 0);
    // Example: FileSize 5000, range 5000..9000, payload_ 4000 keeps 1000 bytes of page 1. Page 2
    // gets keep -3000 and is written all zeros.
    int64_t keep =
        std::min<int64_t>(records_[size_t(id)].FileSize, pageStart + payload_) - pageStart;
    if (keep > 0) FileRead(id, pageStart, payload.data(), size_t(keep));
    WritePage(map.DataPages[size_t(pageStart / payload_)], pkFileData, payload.data());
    at = pageStart + payload_;
  }
}

void TSingleFileSystem::FileSetSize(int32_t id, int64_t size) {
  RequireWritable("FileSetSize");
  FileRec& rec = records_[size_t(id)];
  if (size < 0) throw EngineError("TSFSFileStream.SetSize - invalid size.");
  if (size == rec.FileSize) return;
  int64_t oldSize = rec.FileSize;
  ResizePageMap(id, size);
  // Only growth zeroes pages; shrinking just drops whole pages past the new end.
  if (size > oldSize) FileZeroRange(id, oldSize, size);
  rec.FileSize = size;
  rec.LastWriteTime = SFSFileTimeNow();
  WriteRecord(id);
}

void TSingleFileSystem::FreeFileContent(int32_t id) {
  FileRec& r = records_[size_t(id)];
  if (r.FirstMapPageNo != -1) {
    std::vector<int32_t> pages;
    if (ContentSound(id)) {
      const PageMap& map = GetMaps(id);
      pages = map.DataPages;
      pages.insert(pages.end(), map.MapPages.begin(), map.MapPages.end());
    } else {
      // A damaged map may list pages of other files: what it reaches goes free only when
      // nothing else uses it. What it no longer reaches stays marked used.
      std::string fault;
      PageMap map = WalkMaps(id, &fault);
      pages = map.DataPages;
      pages.insert(pages.end(), map.MapPages.begin(), map.MapPages.end());
      // Added because a walk that fails at the first page returns no map pages. The filter below
      // still drops it if another file uses it.
      pages.push_back(r.FirstMapPageNo);
      std::vector<bool> used = PagesInUse(id);
      std::erase_if(pages, [&](int32_t p) { return p < 1 || p >= pageCount_ || used[size_t(p)]; });
    }
    FreePages(pages);
  }
  // Dropping the cached map keeps a later GetMaps from returning the freed pages. The record
  // itself is not written here.
  mapCache_.erase(id);
  r.FirstMapPageNo = -1;
  r.FileSize = 0;
}
