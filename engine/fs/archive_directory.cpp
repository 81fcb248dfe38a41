// The directory: every folder and file record in memory, looked up by (parent, folded name),
// with the operations on names (create, delete, search) and the date-time conversions the
// records need. Records are 512 bytes in a chain of directory pages.
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_format.h"

using namespace sfs;

namespace {

// The Unix epoch counted in the 100-nanosecond ticks that every FileTime value in this file uses,
// so adding it turns Unix seconds times 10,000,000 into a FileTime, and subtracting it turns a
// FileTime back.
constexpr int64_t kUnixEpochInFileTime = 11644473600LL * 10000000LL;

}  // namespace

int64_t SFSFileTimeNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Seconds become ticks, and nanoseconds are divided by 100 and truncated. For example, 1 s and
  // 250 ns give 10,000,002 ticks before the epoch offset is added.
  return int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kUnixEpochInFileTime;
}

int32_t FileTimeToLocalDosDateTime(int64_t fileTime) {
  // Sub-second ticks are dropped by the integer division, and the result is read as local time.
  time_t t = static_cast<time_t>((fileTime - kUnixEpochInFileTime) / 10000000);
  tm lt{};
  // The DOS year field holds 7 bits above 1980, so only the years 1980 to 2107 (tm_year 80 to 207)
  // fit. Anything outside that range, or a failed conversion, gives -1.
  if (!::localtime_r(&t, &lt) || lt.tm_year < 80 || lt.tm_year > 207) return -1;
  // The fields are packed as year-1980:7, month:4, day:5, hour:5, minute:6, seconds/2:5. For
  // example, 2024-03-15 10:30:45 packs year 44, month 3, day 15, hour 10, minute 30 and second
  // field 22, so the odd second is lost.
  return int32_t(uint32_t(lt.tm_year - 80) << 25 | uint32_t(lt.tm_mon + 1) << 21 |
                 uint32_t(lt.tm_mday) << 16 | uint32_t(lt.tm_hour) << 11 |
                 uint32_t(lt.tm_min) << 5 | uint32_t(lt.tm_sec / 2));
}

int64_t LocalDosDateTimeToFileTime(int32_t dosTime) {
  uint32_t d = static_cast<uint32_t>(dosTime);
  tm lt{};
  lt.tm_year = int((d >> 25) & 0x7F) + 80;
  lt.tm_mon = int((d >> 21) & 0xF) - 1;
  lt.tm_mday = int((d >> 16) & 0x1F);
  lt.tm_hour = int((d >> 11) & 0x1F);
  lt.tm_min = int((d >> 5) & 0x3F);
  // Seconds are stored halved, so any decoded value is even.
  lt.tm_sec = int(d & 0x1F) * 2;
  // A value of -1 lets mktime decide whether daylight saving applies to that local time.
  lt.tm_isdst = -1;
  // Field values that are out of range are normalised by mktime rather than rejected.
  time_t t = ::mktime(&lt);
  return int64_t(t) * 10000000 + kUnixEpochInFileTime;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  // An empty mask, "*" and "*.*" match every name, including names without a dot.
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  // Iterative wildcard match with one backtrack point for the last "*".
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  // Letters are compared case-insensitively only within ASCII. Bytes at or above 0x80 must be
  // equal, so UTF-8 sequences match only exactly.
  auto same = [](char a, char b) {
    return a == b || (uint8_t(a) < 0x80 && uint8_t(b) < 0x80 &&
                      std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)));
  };
  while (n < name.size()) {
    // '?' consumes exactly one byte of the name, so a multi-byte UTF-8 character needs one '?' per
    // byte.
    if (m < mask.size() && (mask[m] == '?' || same(mask[m], name[n]))) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      // The position of the star is remembered, and the star first matches nothing.
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      // On a mismatch after a star, the star swallows one more name byte and matching resumes just
      // after it. For example, with "a*c" against "abbc" the star takes "b", then "bb", and then
      // 'c' matches.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// ---------------------------------------------------------------------------------------
// Records

std::string TSingleFileSystem::FoldName(std::string_view name) {
  // A new string is built, so the name is untouched. Bytes 'A' to 'Z' and 0xC0 to 0xDE, except
  // 0xD7, gain 0x20, and every other byte stays as it is. For example, "ReadMe" folds to "readme".
  std::string key(name);
  for (char& c : key) {
    uint8_t u = uint8_t(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) c = char(u + 0x20);
  }
  return key;
}

void TSingleFileSystem::LoadDirectory() {
  // Pages already read are recorded here, so a chain that loops back, or a page that is out of
  // range or reserved for the system, ends the load with an error.
  std::set<int32_t> seen;
  std::vector<uint8_t> payload;
  records_.clear();
  records_.reserve(size_t(dirItemCount_));
  for (size_t i = 0; i < dirPages_.size(); ++i) {
    // Only the first entry is known on entry. Each page's header supplies the number of the next
    // page, which is stored in the following slot.
    int32_t p = dirPages_[i], next = -1;
    if (p < 1 || p >= pageCount_ || IsSystemPage(p) || !seen.insert(p).second ||
        !ReadPage(p, pkDirectory, payload, &next))
      throw EngineErrorFmt("TDIRManager.Load - can not load page, pageNo = %d", p);
    // The chain must have exactly as many pages as dirPages_ has slots. A link past the last page
    // is also an error.
    if (i + 1 < dirPages_.size())
      dirPages_[i + 1] = next;
    else if (next != -1)
      throw EngineErrorFmt("TDIRManager.Load - can not load page, pageNo = %d", next);
    // Reading stops at dirItemCount_, so the unused slots on the last page are ignored.
    for (int32_t r = 0; r < recordsPerPage_ && int32_t(records_.size()) < dirItemCount_; ++r) {
      // Each record is kSFSRecordSize bytes. Its fixed fields sit at offsets 0 to 43, its three
      // flag bytes at 220 to 222, and its name at 224.
      const uint8_t* b = payload.data() + r * kSFSRecordSize;
      FileRec rec;
      rec.FirstMapPageNo = GetI32(b);
      rec.FileSize = GetI64(b + 4);
      rec.CreationTime = GetI64(b + 12);
      rec.LastWriteTime = GetI64(b + 20);
      rec.LastAccessTime = GetI64(b + 28);
      rec.Attributes = GetI32(b + 36);
      rec.ParentID = GetI32(b + 40);
      rec.Folder = b[220] != 0;
      rec.Deleted = b[221] != 0;
      rec.OwnPassword = b[222] != 0;
      const char* name = reinterpret_cast<const char*>(b + 224);
      // A name that fills all 260 bytes without a terminator is read as empty. Unless the record
      // is deleted, it is also marked damaged and kept out of the tree.
      size_t len = strnlen(name, 260);
      rec.Name.assign(name, len == 260 ? 0 : len);
      if (len == 260 && !rec.Deleted)
        damaged_[int32_t(records_.size())] = {"it has an unterminated name", false};
      rec.Key = FoldName(rec.Name);
      records_.push_back(std::move(rec));
    }
  }
  // Validation builds index_, children_ and deletedSlots_ from the records just loaded.
  ValidateDirectory();
}

// One bad record costs that record, never the archive: a record whose own name or parent is
// unusable is left out of the tree (with whatever lies below it), and a file whose size or
// page map is impossible stays in the tree, reads as its error and can be replaced or
// deleted. Nothing about a damaged record is changed until it is replaced or deleted.
void TSingleFileSystem::ValidateDirectory() {
  // The checks below run before the depth pass, so every record left out here also cuts off
  // whatever hangs below it.
  int32_t count = int32_t(records_.size());
  index_.reserve(records_.size());
  auto damage = [&](int32_t id, const char* why, bool inTree) {
    damaged_.emplace(id, Damage{why, inTree});
  };
  for (int32_t id = 0; id < count; ++id) {
    const FileRec& r = records_[size_t(id)];
    // Deleted slots are collected for reuse by AddItem and never take part in the tree.
    if (r.Deleted) {
      deletedSlots_.insert(id);
      continue;
    }
    // Records already marked damaged by LoadDirectory keep their first reason.
    if (damaged_.count(id)) continue;
    // Damage to the name or the parent leaves the record out (inTree false). Damage to the size or
    // the page map keeps it in the index, so it can still be found and then replaced or deleted.
    if (r.Name.empty() || r.Name == "." || r.Name == ".." ||
        r.Name.find_first_of("\\/") != std::string::npos)
      damage(id, "invalid name", false);
    else if (r.ParentID < -1 || r.ParentID >= count || r.ParentID == id)
      damage(id, "invalid parent", false);
    else if (r.ParentID >= 0 &&
             (records_[size_t(r.ParentID)].Deleted || !records_[size_t(r.ParentID)].Folder))
      damage(id, "its parent is not a folder", false);
    else if (!r.Folder && (r.FileSize < 0 || r.FileSize > int64_t(pageCount_) * payload_))
      damage(id, "invalid size", true);
    else if (!r.Folder && r.FirstMapPageNo != -1 &&
             (r.FirstMapPageNo < 1 || r.FirstMapPageNo >= pageCount_))
      damage(id, "invalid page map", true);
  }
  // Every parent chain is walked once: a record whose depth is known ends the walk, so the
  // whole directory costs one pass however deep it is. A walk that meets its own trail has
  // found a cycle; one that meets a record left out leaves out everything on it.
  enum : int32_t { kUnknown = 0, kOnTrail = -1, kLeftOut = -2 };
  // Depth 1 means a child of the root (ParentID -1). The three negative or zero markers cannot
  // collide with real depths, which start at 1.
  std::vector<int32_t> depth(size_t(count), kUnknown);
  for (auto& [id, d] : damaged_)
    if (!d.InTree) depth[size_t(id)] = kLeftOut;
  std::vector<int32_t> trail;
  for (int32_t id = 0; id < count; ++id) {
    if (records_[size_t(id)].Deleted || depth[size_t(id)] != kUnknown) continue;
    trail.clear();
    int32_t p = id;
    // The walk climbs parents until it reaches the root or a record whose state is already
    // decided, and marks each step as on the trail.
    for (; p != -1 && depth[size_t(p)] == kUnknown; p = records_[size_t(p)].ParentID) {
      depth[size_t(p)] = kOnTrail;
      trail.push_back(p);
    }
    // Meeting a record that is still on the trail means the walk has returned to itself. For
    // example, with 3→4 and 4→3, the trail [3,4] stops at 3, and both records are damaged.
    if (p != -1 && depth[size_t(p)] == kOnTrail) {
      // The trail from p on is the cycle; what led into it is lost with it.
      for (auto it = std::find(trail.begin(), trail.end(), p); it != trail.end(); ++it)
        damage(*it, "its parent links form a cycle", false);
      for (int32_t t : trail) depth[size_t(t)] = kLeftOut;
      continue;
    }
    // Depths are handed out from the known ancestor downwards. For example, if the parent is at
    // depth 2 and the trail is [9,7] (child first), then 7 gets 3 and 9 gets 4. A left-out
    // ancestor leaves the whole trail out instead.
    int32_t d = p == -1 ? 0 : depth[size_t(p)];
    for (auto it = trail.rbegin(); it != trail.rend(); ++it)
      depth[size_t(*it)] = d == kLeftOut ? kLeftOut : ++d;
  }
  // Into the index level by level, so a folder whose name is taken twice leaves out its
  // contents as well; the record written first keeps the name.
  std::vector<std::vector<int32_t>> levels;
  for (int32_t id = 0; id < count; ++id) {
    int32_t d = depth[size_t(id)];
    // Left-out records, with depth -2, are never indexed.
    if (d <= 0) continue;
    if (size_t(d) > levels.size()) levels.resize(size_t(d));
    levels[size_t(d - 1)].push_back(id);
  }
  std::vector<bool> placed(size_t(count), false);
  for (const std::vector<int32_t>& level : levels)
    for (int32_t id : level) {
      const FileRec& r = records_[size_t(id)];
      // A record whose parent lost a name clash is skipped silently. Its parent is at the previous
      // level, so it has already been decided.
      if (r.ParentID != -1 && !placed[size_t(r.ParentID)]) continue;
      // Lower ids come first within a level, so the record with the lower id keeps a name that is
      // duplicated under one folder.
      if (!index_.emplace(IndexKey(r.ParentID, r.Key), id).second) {
        damage(id, "its name appears twice in one folder", false);
        continue;
      }
      placed[size_t(id)] = true;
      AddChild(id);
    }
}

std::string TSingleFileSystem::DamageMessage(int32_t id) const {
  auto it = damaged_.find(id);
  // An empty string means the record is not damaged.
  if (it == damaged_.end()) return {};
  return Format("TDIRManager.Load - record %d is corrupted: %s.", id, it->second.Why);
}

// A record counts as in the tree only if the index maps its own (parent, key) to this very id, and
// not to a duplicate that won.
bool TSingleFileSystem::InTree(int32_t id) const {
  const FileRec& r = records_[size_t(id)];
  if (r.Deleted) return false;
  auto it = index_.find(IndexKey(r.ParentID, r.Key));
  return it != index_.end() && it->second == id;
}

void TSingleFileSystem::WriteRecord(int32_t id) {
  // Every write rebuilds the whole directory page that holds the record, from the in-memory
  // records that share it.
  int32_t pageIndex = id / recordsPerPage_;
  // Slots past the end of records_ stay zero.
  std::vector<uint8_t> payload(static_cast<size_t>(payload_), 0);
  std::vector<uint8_t> stored;
  int32_t first = pageIndex * recordsPerPage_;
  for (int32_t i = first; i < first + recordsPerPage_ && i < int32_t(records_.size()); ++i) {
    const FileRec& r = records_[size_t(i)];
    uint8_t* b = payload.data() + (i - first) * kSFSRecordSize;
    if (damaged_.count(i)) {
      // A damaged record keeps its bytes as they are on disk, which nothing has changed.
      if (stored.empty() && !ReadPage(dirPages_[size_t(pageIndex)], pkDirectory, stored))
        throw EngineErrorFmt("TDIRManager.Load - can not load page, pageNo = %d",
                             dirPages_[size_t(pageIndex)]);
      std::memcpy(b, stored.data() + (i - first) * kSFSRecordSize, kSFSRecordSize);
      continue;
    }
    PutI32(b, r.FirstMapPageNo);
    PutI64(b + 4, r.FileSize);
    PutI64(b + 12, r.CreationTime);
    PutI64(b + 20, r.LastWriteTime);
    PutI64(b + 28, r.LastAccessTime);
    PutI32(b + 36, r.Attributes);
    PutI32(b + 40, r.ParentID);
    b[220] = r.Folder;
    b[221] = r.Deleted;
    b[222] = r.OwnPassword;
    // The name is copied without a terminator. The rest of the zeroed slot supplies it.
    std::memcpy(b + 224, r.Name.data(), std::min<size_t>(r.Name.size(), kSFSMaxNameBytes));
  }
  // The page's header keeps its link to the next directory page, or -1 if it is the last.
  int32_t next = pageIndex + 1 < int32_t(dirPages_.size()) ? dirPages_[size_t(pageIndex + 1)] : -1;
  WritePage(dirPages_[size_t(pageIndex)], pkDirectory, payload.data(), next);
}

int32_t TSingleFileSystem::AddItem(FileRec rec) {
  rec.Key = FoldName(rec.Name);
  int32_t id;
  // A deleted record's slot is taken again, so replacing files never grows the directory.
  if (!deletedSlots_.empty()) {
    // The slot is taken from the front of deletedSlots_. Its old contents are replaced whole,
    // including Deleted.
    id = *deletedSlots_.begin();
    deletedSlots_.erase(deletedSlots_.begin());
    records_[size_t(id)] = std::move(rec);
  } else {
    id = int32_t(records_.size());
    // The directory pages are full, so a new page is allocated, preferably right after the current
    // last one.
    if (dirItemCount_ == int32_t(dirPages_.size()) * recordsPerPage_) {
      int32_t hint = dirPages_.empty() ? 1 : dirPages_.back() + 1;
      int32_t page = GetPages(1, hint, dirPages_.size() > 8).front();
      dirPages_.push_back(page);
      // The new page is appended first, so rewriting the previous last page writes a header that
      // links to it.
      if (dirPages_.size() > 1) WriteRecord(id - 1);  // relinks the previous last page
    }
    records_.push_back(std::move(rec));
    ++dirItemCount_;
  }
  // The record is indexed before it is written. The header is then saved with the new count.
  IndexItem(id);
  WriteRecord(id);
  WriteHeader();
  return id;
}

void TSingleFileSystem::IndexItem(int32_t id) {
  const FileRec& r = records_[size_t(id)];
  // An existing entry for the same (parent, key) is overwritten.
  index_[IndexKey(r.ParentID, r.Key)] = id;
  AddChild(id);
}

void TSingleFileSystem::UnindexItem(int32_t id) {
  const FileRec& r = records_[size_t(id)];
  index_.erase(IndexKey(r.ParentID, r.Key));
  // The last child takes the leaving one's place, so emptying a large folder stays linear.
  std::vector<int32_t>& list = children_[r.ParentID];
  // The leaving id is swapped with the last id and then popped. For example, removing 5 from
  // [5,7,9] gives [9,7], and childSlot_ of 9 becomes 0.
  int32_t slot = childSlot_[size_t(id)];
  list[size_t(slot)] = list.back();
  childSlot_[size_t(list.back())] = slot;
  list.pop_back();
}

void TSingleFileSystem::AddChild(int32_t id) {
  std::vector<int32_t>& list = children_[records_[size_t(id)].ParentID];
  // childSlot_ grows as records_ grows and holds each id's position in its parent's list.
  if (childSlot_.size() < records_.size()) childSlot_.resize(records_.size());
  childSlot_[size_t(id)] = int32_t(list.size());
  list.push_back(id);
}

std::vector<std::string> TSingleFileSystem::SplitPath(std::string_view path) const {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      // Empty segments are dropped, so "a//b\" gives ["a","b"] and an empty path gives nothing.
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

int32_t TSingleFileSystem::FindChild(int32_t parent, const std::string& cp1252Name) const {
  auto it = index_.find(IndexKey(parent, FoldName(cp1252Name)));
  // -2 means not found. -1 is kept for the root.
  return it == index_.end() ? -2 : it->second;
}

int32_t TSingleFileSystem::Resolve(std::string_view path) const {
  // An empty path resolves to the root, -1. Only indexed records are found, so left-out damaged
  // records never resolve.
  int32_t id = -1;
  for (const std::string& part : SplitPath(path)) {
    // A path that continues past a file fails, as does a segment that has no Windows-1252 form.
    if (id >= 0 && !records_[size_t(id)].Folder) return -2;
    std::string name;
    if (!Utf8ToCp1252(part, name)) return -2;
    id = FindChild(id, name);
    if (id == -2) return -2;
  }
  return id;
}

std::vector<int32_t> TSingleFileSystem::Children(int32_t parent) const {
  auto it = children_.find(parent);
  if (it == children_.end()) return {};
  // A copy is sorted by folded key, so the order does not depend on case or on the order of
  // insertion.
  std::vector<int32_t> out = it->second;
  std::sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
    return records_[size_t(a)].Key < records_[size_t(b)].Key;
  });
  return out;
}

std::string TSingleFileSystem::IndexKey(int32_t parent, std::string_view key) {
  // The parent's four bytes in host order form a fixed-length prefix, so no two (parent, key)
  // pairs can give the same string.
  std::string k(sizeof parent, '\0');
  std::memcpy(k.data(), &parent, sizeof parent);
  k += key;
  return k;
}

std::string TSingleFileSystem::FullName(int32_t id) const {
  std::string name;
  // Names are prepended while climbing to the root, joined by backslashes and converted to UTF-8.
  for (int32_t p = id; p != -1; p = records_[size_t(p)].ParentID)
    name = Cp1252ToUtf8(records_[size_t(p)].Name) + (name.empty() ? "" : "\\") + name;
  return name;
}

namespace {

// The checks run in this order: a dot name, a name outside Windows-1252, a name that is too long
// in stored bytes, and a control character. Separators cannot reach this point, because SplitPath
// removes them.
std::string StoredName(std::string_view part, std::string_view path) {
  std::string name;
  if (part == "." || part == "..")
    throw EngineErrorFmt("TSingleFileSystem - invalid name \"%s\" in path \"%s\".", part, path);
  if (!Utf8ToCp1252(part, name))
    throw EngineErrorFmt(
        "TSingleFileSystem - the name \"%s\" can not be stored: it holds characters outside "
        "Windows-1252.",
        part);
  if (name.size() > size_t(kSFSMaxNameBytes))
    throw EngineErrorFmt("TSingleFileSystem - the name \"%s\" is longer than %d characters.", part,
                         kSFSMaxNameBytes);
  for (char c : name)
    if (uint8_t(c) < 0x20)
      throw EngineErrorFmt("TSingleFileSystem - the name \"%s\" holds a control character.", part);
  return name;
}

}  // namespace

void TSingleFileSystem::CheckDepth(const std::vector<std::string>& parts, std::string_view path) {
  if (int32_t(parts.size()) > kSFSMaxDepth)
    throw EngineErrorFmt(
        "TSingleFileSystem - the path \"%s\" is %d levels deep; an archive holds at most %d "
        "levels. Use a shallower path",
        path, int32_t(parts.size()), kSFSMaxDepth);
}

bool TSingleFileSystem::ForceDirectories(std::string_view path) {
  RequireWritable("ForceDirectories");
  std::vector<std::string> parts = SplitPath(path);
  CheckDepth(parts, path);
  // Each missing level is written to disk as it is made. If a later level fails or throws, the
  // folders made before it stay.
  int32_t id = -1;
  for (const std::string& part : parts) {
    std::string name = StoredName(part, path);
    int32_t child = FindChild(id, name);
    if (child == -2) {
      FileRec rec;
      rec.Name = name;
      rec.ParentID = id;
      rec.Folder = true;
      rec.Attributes = faDirectory;
      rec.CreationTime = rec.LastWriteTime = rec.LastAccessTime = SFSFileTimeNow();
      child = AddItem(std::move(rec));
    } else if (!records_[size_t(child)].Folder) {
      // A file in the way of the path makes the call fail.
      return false;
    }
    id = child;
  }
  return true;
}

int32_t TSingleFileSystem::CreateFileRecord(std::string_view path) {
  std::vector<std::string> parts = SplitPath(path);
  if (parts.empty())
    throw EngineErrorFmt("TSFSUserFileStream.Create - unable to open file \"%s\"", path);
  CheckDepth(parts, path);
  std::string name = StoredName(parts.back(), path);
  std::string folder;
  // The parent path gets a trailing backslash. For a top-level name it is empty, which resolves to
  // the root.
  for (size_t i = 0; i + 1 < parts.size(); ++i) folder += parts[i] + "\\";
  if (!ForceDirectories(folder))
    throw EngineErrorFmt("TSFSUserFileStream.Create - unable to open file \"%s\"", path);
  int32_t parent = Resolve(folder);
  int32_t id = FindChild(parent, name);
  if (id >= 0) {
    if (records_[size_t(id)].Folder)
      throw EngineErrorFmt(
          "TSFSUserFileStream.Create - unable to open file \"%s\": a folder has that name", path);
    if (IsOpen(id))
      throw EngineErrorFmt(
          "TSFSUserFileStream.Create - unable to open file \"%s\": it is open; close it first",
          path);
    // A sound file is reused by truncating it to zero. Its record and creation time are kept.
    if (ContentSound(id)) {
      FileSetSize(id, 0);
      return id;
    }
    // A damaged file is replaced by a new, empty one in the same record.
    FreeFileContent(id);
    FileRec& r = records_[size_t(id)];
    // The damage entry must go before the write. Otherwise WriteRecord would copy back the old
    // bytes from disk.
    damaged_.erase(id);
    r.FirstMapPageNo = NewFirstMapPage();
    r.LastWriteTime = r.LastAccessTime = SFSFileTimeNow();
    WriteRecord(id);
    // The new file starts with one map page and no data pages.
    StoreMaps(id, PageMap{{r.FirstMapPageNo}, {}});
    return id;
  }
  FileRec rec;
  rec.Name = name;
  rec.ParentID = parent;
  rec.Attributes = faArchive;
  rec.CreationTime = rec.LastWriteTime = rec.LastAccessTime = SFSFileTimeNow();
  rec.FirstMapPageNo = NewFirstMapPage();
  id = AddItem(std::move(rec));
  StoreMaps(id, PageMap{{records_[size_t(id)].FirstMapPageNo}, {}});
  return id;
}

bool TSingleFileSystem::FileExists(std::string_view path) {
  int32_t id = Resolve(path);
  return id >= 0 && !records_[size_t(id)].Folder;
}

bool TSingleFileSystem::DirectoryExists(std::string_view path) {
  int32_t id = Resolve(path);
  // The root counts as an existing directory.
  return id == -1 || (id >= 0 && records_[size_t(id)].Folder);
}

int32_t TSingleFileSystem::FileAge(std::string_view path) {
  int32_t id = Resolve(path);
  // A missing path, a folder, or a time outside the DOS range all give -1.
  if (id < 0 || records_[size_t(id)].Folder) return -1;
  return FileTimeToLocalDosDateTime(records_[size_t(id)].LastWriteTime);
}

bool TSingleFileSystem::IsOpen(int32_t id) const {
  return openFiles_.count(id) > 0;
}

bool TSingleFileSystem::DeleteFile(std::string_view path) {
  RequireWritable("DeleteFile");
  int32_t id = Resolve(path);
  // A file that is open is left alone, and the call reports failure.
  if (id < 0 || records_[size_t(id)].Folder || IsOpen(id)) return false;
  FreeFileContent(id);
  MarkDeleted(id);
  return true;
}

void TSingleFileSystem::MarkDeleted(int32_t id) {
  FileRec& r = records_[size_t(id)];
  UnindexItem(id);
  // The damage entry is cleared so that WriteRecord stores the deleted flag rather than the bytes
  // that were on disk before.
  damaged_.erase(id);
  r.Deleted = true;
  r.LastWriteTime = r.LastAccessTime = SFSFileTimeNow();
  WriteRecord(id);
  deletedSlots_.insert(id);  // the record is reused by the next new entry
}

bool TSingleFileSystem::RemoveDir(std::string_view path) {
  RequireWritable("RemoveDir");
  int32_t id = Resolve(path);
  // Only empty folders are removed.
  if (id < 0 || !records_[size_t(id)].Folder || !Children(id).empty()) return false;
  MarkDeleted(id);
  return true;
}

bool TSingleFileSystem::DeleteTree(std::string_view path) {
  RequireWritable("DeleteTree");
  int32_t id = Resolve(path);
  // The root is allowed. Its contents go, but the root record (-1) itself does not.
  if (id == -2 || (id >= 0 && !records_[size_t(id)].Folder)) return false;
  // Nothing goes unless everything can go: an open file keeps the whole tree. Children come
  // before their folder, so every record is deleted from a folder that still exists.
  std::vector<int32_t> order;
  std::vector<int32_t> folders{id};
  // The tree is walked breadth first, so every child is listed after its folder. Reversing the
  // list then puts every child before its folder.
  for (size_t i = 0; i < folders.size(); ++i)
    for (int32_t c : children_[folders[i]]) {
      if (records_[size_t(c)].Folder) folders.push_back(c);
      order.push_back(c);
    }
  std::reverse(order.begin(), order.end());
  for (int32_t c : order)
    if (IsOpen(c)) return false;
  // The folder itself is deleted last, after all its contents.
  if (id >= 0) order.push_back(id);
  for (int32_t c : order) {
    if (!records_[size_t(c)].Folder) FreeFileContent(c);
    MarkDeleted(c);
  }
  // Emptying an already empty root reports false.
  return !order.empty();
}

int32_t TSingleFileSystem::SetFileAttributes(std::string_view path, int32_t attributes) {
  RequireWritable("SetFileAttributes");
  int32_t id = Resolve(path);
  if (id < 0) return -1;
  FileRec& r = records_[size_t(id)];
  // The directory bit always follows the record's kind, whatever the caller passes.
  r.Attributes = r.Folder ? (attributes | faDirectory) : (attributes & ~faDirectory);
  WriteRecord(id);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Search

int32_t TSingleFileSystem::FindFirst(std::string_view mask, int32_t attributes,
                                     TSFSSearchRec& rec) {
  // Everything before the last separator names the folder to list. The rest is the mask. For
  // example, "a\b\*.txt" lists "a\b" with the mask "*.txt".
  size_t cut = mask.find_last_of("\\/");
  std::string_view folder =
      cut == std::string_view::npos ? std::string_view() : mask.substr(0, cut);
  rec.Mask = std::string(cut == std::string_view::npos ? mask : mask.substr(cut + 1));
  rec.Attributes = attributes;
  rec.Pending.clear();
  rec.Next = 0;
  int32_t id = Resolve(folder);
  // A missing folder or a file gives 18, the same result FindNext gives when no entry is left.
  if (id == -2 || (id >= 0 && !records_[size_t(id)].Folder)) return 18;
  // The list of ids is fixed when the search starts, so entries added later are not seen.
  rec.Pending = Children(id);
  return FindNext(rec);
}

int32_t TSingleFileSystem::FindNext(TSFSSearchRec& rec) {
  while (rec.Next < rec.Pending.size()) {
    int32_t id = rec.Pending[rec.Next++];
    // Each id is checked again, because records may have been deleted or reused between calls.
    if (id < 0 || id >= int32_t(records_.size())) continue;
    const FileRec& r = records_[size_t(id)];
    if (r.Deleted) continue;
    int32_t attr = r.Folder ? (r.Attributes | faDirectory) : r.Attributes;
    // Hidden, system and folder entries only when the caller asks for them.
    if (attr & ~rec.Attributes & (faHidden | faSysFile | faDirectory)) continue;
    std::string name = Cp1252ToUtf8(r.Name);
    if (!MatchesMask(name, rec.Mask)) continue;
    rec.Name = name;
    rec.Size = r.Folder ? 0 : r.FileSize;
    rec.Attr = attr;
    rec.CreationTime = r.CreationTime;
    rec.LastWriteTime = r.LastWriteTime;
    rec.LastAccessTime = r.LastAccessTime;
    // Time is -1 when the last-write time falls outside the DOS range.
    rec.Time = FileTimeToLocalDosDateTime(r.LastWriteTime);
    return 0;
  }
  return 18;
}

void TSingleFileSystem::FindClose(TSFSSearchRec& rec) {
  rec.Pending.clear();
  rec.Next = 0;
}

void TSingleFileSystem::WalkTree(
    int32_t top, const std::function<void(int32_t id, const std::string& name)>& visit) const {
  // Depth first with a stack of its own, so no tree is too deep for it; one name buffer
  // grows and shrinks along the way, so each entry costs the length of its own name.
  struct Frame {
    // Each frame holds a snapshot of a folder's sorted children, the next one to visit, and the
    // length of the path prefix shared by them.
    std::vector<int32_t> children;
    size_t next = 0;
    size_t nameLength = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({Children(top), 0, 0});
  std::string name;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.children.size()) {
      stack.pop_back();
      continue;
    }
    int32_t c = f.children[f.next++];
    // The name is cut back to this folder's prefix before the child's name is added. For example,
    // "A\" plus "b" gives "A\b".
    name.resize(f.nameLength);
    name += Cp1252ToUtf8(records_[size_t(c)].Name);
    visit(c, name);
    if (records_[size_t(c)].Folder) {
      name += '\\';
      // The frame reference f is not used after this push, which may move the frames.
      stack.push_back({Children(c), 0, name.size()});
    }
  }
}

std::vector<std::pair<std::string, int32_t>> TSingleFileSystem::ListAllFiles() {
  std::vector<std::pair<std::string, int32_t>> out;
  // Files only, as backslash paths relative to the root. The order is depth first, and within each
  // folder it is by folded name.
  WalkTree(-1, [&](int32_t id, const std::string& name) {
    if (!records_[size_t(id)].Folder) out.emplace_back(name, id);
  });
  return out;
}
