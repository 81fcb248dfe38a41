// The archive's self-check: every page's header and checksum, the bitmaps against the pages
// the directory and the page maps actually use, and a full read of every file.
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/text.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_format.h"
#include "engine/fs/archive_stream.h"

using namespace sfs;

std::vector<std::string> TSingleFileSystem::Check() {
  // The bitmap pages are checked as they stand in the file; a write-behind archive has them
  // in memory until it is flushed.
  if (!readOnly_) WriteBitmaps();
  std::vector<std::string> problems;
  // Who owns each page, from the chains actually in use: a record number, or one of these.
  // Names are made only for what is reported, so a check costs the same however deep the
  // tree is.
  enum : int32_t { kNobody = -1, kPFS = -2, kGAM = -3, kSGAM = -4, kDirectory = -5 };
  std::vector<int32_t> owner(static_cast<size_t>(pageCount_), kNobody);
  auto who = [&](int32_t o) -> std::string {
    switch (o) {
      case kPFS:
        return "the PFS bitmap";
      case kGAM:
        return "the GAM bitmap";
      case kSGAM:
        return "the SGAM bitmap";
      case kDirectory:
        return "the directory";
      default:
        return InTree(o) ? "\"" + FullName(o) + "\"" : Format("record %d", o);
    }
  };
  auto claim = [&](int32_t p, int32_t by) {
    if (p < 1 || p >= pageCount_)
      problems.push_back(Format("%s refers to page %d outside the archive", who(by), p));
    else if (owner[size_t(p)] != kNobody)
      problems.push_back(
          Format("page %d is used by both %s and %s", p, who(owner[size_t(p)]), who(by)));
    else
      owner[size_t(p)] = by;
  };
  for (const Bitmap& b : pfs_) claim(b.PageNo, kPFS);
  for (const Bitmap& b : gam_) claim(b.PageNo, kGAM);
  for (const Bitmap& b : sgam_) claim(b.PageNo, kSGAM);
  for (int32_t p : dirPages_) claim(p, kDirectory);
  // Damaged maps claim what they reach before the damage; the damage itself is reported
  // below, where the file fails to read.
  int32_t unreachable = 0;
  for (int32_t id = 0; id < int32_t(records_.size()); ++id) {
    const FileRec& r = records_[size_t(id)];
    if (r.Deleted) continue;
    auto damage = damaged_.find(id);
    if (damage != damaged_.end() && !damage->second.InTree)
      problems.push_back(Format("record %d (\"%s\") is corrupted: %s; it is left out of the tree",
                                id, Cp1252ToUtf8(r.Name), damage->second.Why));
    else if (damage == damaged_.end() && !InTree(id))
      ++unreachable;
    if (r.Folder || r.FirstMapPageNo == -1) continue;
    std::string fault;
    PageMap map = WalkMaps(id, &fault);
    for (int32_t p : map.MapPages) claim(p, id);
    for (int32_t p : map.DataPages) claim(p, id);
  }
  if (unreachable > 0)
    problems.push_back(
        Format("%d entries lie below damaged folders and cannot be reached", unreachable));
  std::vector<std::pair<std::string, int32_t>> files = ListAllFiles();
  // Every page: its header and checksum, and its bitmap bit against its owner.
  std::vector<uint8_t> page(static_cast<size_t>(pageSize_));
  for (int32_t p = 1; p < pageCount_; ++p) {
    bool free = PageFree(p);
    int32_t o = owner[size_t(p)];
    if (o == kNobody) {
      if (!free) problems.push_back(Format("page %d is marked used but belongs to nothing", p));
      continue;
    }
    if (free) problems.push_back(Format("page %d is used by %s but marked free", p, who(o)));
    ReadRaw(int64_t(p) * pageSize_, page.data(), page.size());
    PageHeader h = PageHeader::Read(page.data());
    if (!ChecksumMatches(h, page.data() + kSFSPageHeaderSize, size_t(payload_)))
      problems.push_back(Format("page %d (%s) has a bad checksum", p, who(o)));
    if (h.PageKind < pkDirectory || h.PageKind > pkFileData)
      problems.push_back(Format("page %d (%s) has an unknown kind %d", p, who(o), h.PageKind));
  }
  for (int32_t k = 0; k < ExtentCount(); ++k) {
    int32_t freeCount = 0;
    for (int32_t p = 1 + k * ppe_; p < 1 + (k + 1) * ppe_; ++p)
      freeCount += PageFree(p) && !IsSystemPage(p);
    if (ExtentWhollyFree(k) != (freeCount == ppe_) ||
        ExtentShared(k) != (freeCount > 0 && freeCount < ppe_))
      problems.push_back(Format("extent %d: GAM and SGAM bits disagree with its pages", k));
  }
  // Every file reads completely.
  std::vector<char> buffer(1 << 20);
  for (auto& [name, id] : files) {
    try {
      TSFSFileStream s(this, id);
      int64_t size = s.Size(), got = 0;
      for (size_t n; (n = s.Read(buffer.data(), buffer.size())) > 0;) got += int64_t(n);
      if (got != size) problems.push_back(Format("\"%s\": read %d of %d bytes", name, got, size));
    } catch (const EGException& e) {
      problems.push_back(Format("\"%s\": %s", name, e.Message()));
    }
  }
  return problems;
}
