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
  std::vector<std::string> problems;
  // Who owns each page, from the chains actually in use.
  std::vector<std::string> owner(static_cast<size_t>(pageCount_));
  auto claim = [&](int32_t p, const std::string& who) {
    if (p < 1 || p >= pageCount_) {
      problems.push_back(Format("%s refers to page %d outside the archive", who, p));
      return;
    }
    if (!owner[size_t(p)].empty())
      problems.push_back(Format("page %d is used by both %s and %s", p, owner[size_t(p)], who));
    else
      owner[size_t(p)] = who;
  };
  for (const Bitmap& b : pfs_) claim(b.PageNo, "the PFS bitmap");
  for (const Bitmap& b : gam_) claim(b.PageNo, "the GAM bitmap");
  for (const Bitmap& b : sgam_) claim(b.PageNo, "the SGAM bitmap");
  for (int32_t p : dirPages_) claim(p, "the directory");
  for (auto& [name, id] : ListAllFiles()) {
    try {
      const PageMap& map = GetMaps(id);
      for (int32_t p : map.MapPages) claim(p, "\"" + name + "\"");
      for (int32_t p : map.DataPages) claim(p, "\"" + name + "\"");
    } catch (const EGException& e) {
      problems.push_back(Format("\"%s\": %s", name, e.Message()));
    }
  }
  // Every page: its header and checksum, and its bitmap bit against its owner.
  std::vector<uint8_t> page(static_cast<size_t>(pageSize_));
  for (int32_t p = 1; p < pageCount_; ++p) {
    bool free = PageFree(p);
    const std::string& who = owner[size_t(p)];
    if (who.empty()) {
      if (!free) problems.push_back(Format("page %d is marked used but belongs to nothing", p));
      continue;
    }
    if (free) problems.push_back(Format("page %d is used by %s but marked free", p, who));
    ReadRaw(int64_t(p) * pageSize_, page.data(), page.size());
    PageHeader h = PageHeader::Read(page.data());
    if (!ChecksumMatches(h, page.data() + kSFSPageHeaderSize, size_t(payload_)))
      problems.push_back(Format("page %d (%s) has a bad checksum", p, who));
    if (h.PageKind < pkDirectory || h.PageKind > pkFileData)
      problems.push_back(Format("page %d (%s) has an unknown kind %d", p, who, h.PageKind));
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
  for (auto& [name, id] : ListAllFiles()) {
    try {
      TSFSFileStream s(this, 0, {}, name, fmOpenRead);
      int64_t size = s.Size(), got = 0;
      for (size_t n; (n = s.Read(buffer.data(), buffer.size())) > 0;) got += int64_t(n);
      if (got != size) problems.push_back(Format("\"%s\": read %d of %d bytes", name, got, size));
    } catch (const EGException& e) {
      problems.push_back(Format("\"%s\": %s", name, e.Message()));
    }
  }
  return problems;
}
