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

constexpr int64_t kUnixEpochInFileTime = 11644473600LL * 10000000LL;

}  // namespace

int64_t SFSFileTimeNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + kUnixEpochInFileTime;
}

int32_t FileTimeToLocalDosDateTime(int64_t fileTime) {
  time_t t = static_cast<time_t>((fileTime - kUnixEpochInFileTime) / 10000000);
  tm lt{};
  if (!::localtime_r(&t, &lt) || lt.tm_year < 80 || lt.tm_year > 207) return -1;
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
  lt.tm_sec = int(d & 0x1F) * 2;
  lt.tm_isdst = -1;
  time_t t = ::mktime(&lt);
  return int64_t(t) * 10000000 + kUnixEpochInFileTime;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  // Iterative wildcard match with one backtrack point for the last "*".
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  auto same = [](char a, char b) {
    return a == b || (uint8_t(a) < 0x80 && uint8_t(b) < 0x80 &&
                      std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)));
  };
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || same(mask[m], name[n]))) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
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
  std::string key(name);
  for (char& c : key) {
    uint8_t u = uint8_t(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) c = char(u + 0x20);
  }
  return key;
}

void TSingleFileSystem::LoadDirectory() {
  std::set<int32_t> seen;
  std::vector<uint8_t> payload;
  records_.clear();
  records_.reserve(size_t(dirItemCount_));
  for (size_t i = 0; i < dirPages_.size(); ++i) {
    int32_t p = dirPages_[i], next = -1;
    if (p < 1 || p >= pageCount_ || IsSystemPage(p) || !seen.insert(p).second ||
        !ReadPage(p, pkDirectory, payload, &next))
      throw EngineErrorFmt("TDIRManager.Load - can not load page, pageNo = %d", p);
    if (i + 1 < dirPages_.size())
      dirPages_[i + 1] = next;
    else if (next != -1)
      throw EngineErrorFmt("TDIRManager.Load - can not load page, pageNo = %d", next);
    for (int32_t r = 0; r < recordsPerPage_ && int32_t(records_.size()) < dirItemCount_; ++r) {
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
      size_t len = strnlen(name, 260);
      rec.Name.assign(name, len == 260 ? 0 : len);
      if (len == 260 && !rec.Deleted)
        throw EngineErrorFmt("TDIRManager.Load - record %d has an unterminated name.",
                             int32_t(records_.size()));
      rec.Key = FoldName(rec.Name);
      records_.push_back(std::move(rec));
    }
  }
  ValidateDirectory();
}

void TSingleFileSystem::ValidateDirectory() {
  int32_t count = int32_t(records_.size());
  index_.reserve(records_.size());
  auto bad = [&](int32_t id, const char* why) {
    return EngineErrorFmt("TDIRManager.Load - record %d is corrupted: %s.", id, why);
  };
  for (int32_t id = 0; id < count; ++id) {
    const FileRec& r = records_[size_t(id)];
    if (r.Deleted) {
      deletedSlots_.insert(id);
      continue;
    }
    if (r.Name.empty() || r.Name == "." || r.Name == ".." ||
        r.Name.find_first_of("\\/") != std::string::npos)
      throw bad(id, "invalid name");
    if (r.ParentID < -1 || r.ParentID >= count || r.ParentID == id) throw bad(id, "invalid parent");
    if (r.ParentID >= 0 &&
        (records_[size_t(r.ParentID)].Deleted || !records_[size_t(r.ParentID)].Folder))
      throw bad(id, "its parent is not a folder");
    if (!r.Folder) {
      if (r.FileSize < 0 || r.FileSize > int64_t(pageCount_) * payload_)
        throw bad(id, "invalid size");
      if (r.FirstMapPageNo != -1 && (r.FirstMapPageNo < 1 || r.FirstMapPageNo >= pageCount_))
        throw bad(id, "invalid page map");
    }
    // A parent chain longer than the record count is a cycle.
    int32_t steps = 0;
    for (int32_t p = r.ParentID; p != -1; p = records_[size_t(p)].ParentID)
      if (++steps > count) throw bad(id, "its parent links form a cycle");
    if (!index_.emplace(IndexKey(r.ParentID, r.Key), id).second)
      throw bad(id, "its name appears twice in one folder");
    children_[r.ParentID].push_back(id);
  }
}

void TSingleFileSystem::WriteRecord(int32_t id) {
  int32_t pageIndex = id / recordsPerPage_;
  std::vector<uint8_t> payload(static_cast<size_t>(payload_), 0);
  int32_t first = pageIndex * recordsPerPage_;
  for (int32_t i = first; i < first + recordsPerPage_ && i < int32_t(records_.size()); ++i) {
    const FileRec& r = records_[size_t(i)];
    uint8_t* b = payload.data() + (i - first) * kSFSRecordSize;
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
    std::memcpy(b + 224, r.Name.data(), std::min<size_t>(r.Name.size(), kSFSMaxNameBytes));
  }
  int32_t next = pageIndex + 1 < int32_t(dirPages_.size()) ? dirPages_[size_t(pageIndex + 1)] : -1;
  WritePage(dirPages_[size_t(pageIndex)], pkDirectory, payload.data(), next);
}

int32_t TSingleFileSystem::AddItem(FileRec rec) {
  rec.Key = FoldName(rec.Name);
  int32_t id;
  // A deleted record's slot is taken again, so replacing files never grows the directory.
  if (!deletedSlots_.empty()) {
    id = *deletedSlots_.begin();
    deletedSlots_.erase(deletedSlots_.begin());
    records_[size_t(id)] = std::move(rec);
  } else {
    id = int32_t(records_.size());
    if (dirItemCount_ == int32_t(dirPages_.size()) * recordsPerPage_) {
      int32_t hint = dirPages_.empty() ? 1 : dirPages_.back() + 1;
      int32_t page = GetPages(1, hint, dirPages_.size() > 8).front();
      dirPages_.push_back(page);
      if (dirPages_.size() > 1) WriteRecord(id - 1);  // relinks the previous last page
    }
    records_.push_back(std::move(rec));
    ++dirItemCount_;
  }
  IndexItem(id);
  WriteRecord(id);
  WriteHeader();
  return id;
}

void TSingleFileSystem::IndexItem(int32_t id) {
  const FileRec& r = records_[size_t(id)];
  index_[IndexKey(r.ParentID, r.Key)] = id;
  children_[r.ParentID].push_back(id);
}

void TSingleFileSystem::UnindexItem(int32_t id) {
  const FileRec& r = records_[size_t(id)];
  index_.erase(IndexKey(r.ParentID, r.Key));
  std::vector<int32_t>& list = children_[r.ParentID];
  list.erase(std::find(list.begin(), list.end(), id));
}

std::vector<std::string> TSingleFileSystem::SplitPath(std::string_view path) const {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

int32_t TSingleFileSystem::FindChild(int32_t parent, const std::string& cp1252Name) const {
  auto it = index_.find(IndexKey(parent, FoldName(cp1252Name)));
  return it == index_.end() ? -2 : it->second;
}

int32_t TSingleFileSystem::Resolve(std::string_view path) const {
  int32_t id = -1;
  for (const std::string& part : SplitPath(path)) {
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
  std::vector<int32_t> out = it->second;
  std::sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
    return records_[size_t(a)].Key < records_[size_t(b)].Key;
  });
  return out;
}

std::string TSingleFileSystem::IndexKey(int32_t parent, std::string_view key) {
  std::string k(sizeof parent, '\0');
  std::memcpy(k.data(), &parent, sizeof parent);
  k += key;
  return k;
}

std::string TSingleFileSystem::FullName(int32_t id) const {
  std::string name;
  for (int32_t p = id; p != -1; p = records_[size_t(p)].ParentID)
    name = Cp1252ToUtf8(records_[size_t(p)].Name) + (name.empty() ? "" : "\\") + name;
  return name;
}

namespace {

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

bool TSingleFileSystem::ForceDirectories(std::string_view path) {
  RequireWritable("ForceDirectories");
  int32_t id = -1;
  for (const std::string& part : SplitPath(path)) {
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
  std::string name = StoredName(parts.back(), path);
  std::string folder;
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
    FileSetSize(id, 0);
    return id;
  }
  FileRec rec;
  rec.Name = name;
  rec.ParentID = parent;
  rec.Attributes = faArchive;
  rec.CreationTime = rec.LastWriteTime = rec.LastAccessTime = SFSFileTimeNow();
  // An empty file still has its first map page.
  rec.FirstMapPageNo = GetPages(1, 1, false).front();
  std::vector<uint8_t> empty(static_cast<size_t>(payload_), 0xFF);
  WritePage(rec.FirstMapPageNo, pkFileMap, empty.data());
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
  return id == -1 || (id >= 0 && records_[size_t(id)].Folder);
}

int32_t TSingleFileSystem::FileAge(std::string_view path) {
  int32_t id = Resolve(path);
  if (id < 0 || records_[size_t(id)].Folder) return -1;
  return FileTimeToLocalDosDateTime(records_[size_t(id)].LastWriteTime);
}

bool TSingleFileSystem::IsOpen(int32_t id) const {
  return openFiles_.count(id) > 0;
}

bool TSingleFileSystem::DeleteFile(std::string_view path) {
  RequireWritable("DeleteFile");
  int32_t id = Resolve(path);
  if (id < 0 || records_[size_t(id)].Folder || IsOpen(id)) return false;
  FreeFileContent(id);
  MarkDeleted(id);
  return true;
}

void TSingleFileSystem::MarkDeleted(int32_t id) {
  FileRec& r = records_[size_t(id)];
  UnindexItem(id);
  r.Deleted = true;
  r.LastWriteTime = r.LastAccessTime = SFSFileTimeNow();
  WriteRecord(id);
  deletedSlots_.insert(id);  // the record is reused by the next new entry
}

bool TSingleFileSystem::RemoveDir(std::string_view path) {
  RequireWritable("RemoveDir");
  int32_t id = Resolve(path);
  if (id < 0 || !records_[size_t(id)].Folder || !Children(id).empty()) return false;
  MarkDeleted(id);
  return true;
}

bool TSingleFileSystem::DeleteTree(std::string_view path) {
  RequireWritable("DeleteTree");
  int32_t id = Resolve(path);
  if (id == -2 || (id >= 0 && !records_[size_t(id)].Folder)) return false;
  // Nothing goes unless everything can go: an open file keeps the whole tree.
  std::vector<int32_t> order;
  std::function<void(int32_t)> collect = [&](int32_t folder) {
    for (int32_t c : Children(folder)) {
      if (records_[size_t(c)].Folder) collect(c);
      order.push_back(c);
    }
  };
  collect(id);
  for (int32_t c : order)
    if (IsOpen(c)) return false;
  if (id >= 0) order.push_back(id);
  for (int32_t c : order) {
    if (!records_[size_t(c)].Folder) FreeFileContent(c);
    MarkDeleted(c);
  }
  return !order.empty();
}

int32_t TSingleFileSystem::SetFileAttributes(std::string_view path, int32_t attributes) {
  RequireWritable("SetFileAttributes");
  int32_t id = Resolve(path);
  if (id < 0) return -1;
  FileRec& r = records_[size_t(id)];
  r.Attributes = r.Folder ? (attributes | faDirectory) : (attributes & ~faDirectory);
  WriteRecord(id);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Search

int32_t TSingleFileSystem::FindFirst(std::string_view mask, int32_t attributes,
                                     TSFSSearchRec& rec) {
  size_t cut = mask.find_last_of("\\/");
  std::string_view folder =
      cut == std::string_view::npos ? std::string_view() : mask.substr(0, cut);
  rec.Mask = std::string(cut == std::string_view::npos ? mask : mask.substr(cut + 1));
  rec.Attributes = attributes;
  rec.Pending.clear();
  rec.Next = 0;
  int32_t id = Resolve(folder);
  if (id == -2 || (id >= 0 && !records_[size_t(id)].Folder)) return 18;
  rec.Pending = Children(id);
  return FindNext(rec);
}

int32_t TSingleFileSystem::FindNext(TSFSSearchRec& rec) {
  while (rec.Next < rec.Pending.size()) {
    int32_t id = rec.Pending[rec.Next++];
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
    rec.Time = FileTimeToLocalDosDateTime(r.LastWriteTime);
    return 0;
  }
  return 18;
}

void TSingleFileSystem::FindClose(TSFSSearchRec& rec) {
  rec.Pending.clear();
  rec.Next = 0;
}

std::vector<std::pair<std::string, int32_t>> TSingleFileSystem::ListAllFiles() {
  std::vector<std::pair<std::string, int32_t>> out;
  std::function<void(int32_t, const std::string&)> walk = [&](int32_t folder,
                                                              const std::string& prefix) {
    for (int32_t c : Children(folder)) {
      std::string name = prefix + Cp1252ToUtf8(records_[size_t(c)].Name);
      if (records_[size_t(c)].Folder)
        walk(c, name + "\\");
      else
        out.emplace_back(name, c);
    }
  };
  walk(-1, "");
  return out;
}
