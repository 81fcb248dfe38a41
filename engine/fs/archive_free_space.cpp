// Free space: a PFS bit per page (set = free), a GAM bit per wholly free extent and an SGAM
// bit per extent that is partly used. The bitmaps stay in memory while the archive is open
// and are written back after every change.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_format.h"

using namespace sfs;

namespace {

bool GetBit(const std::vector<uint8_t>& bits, int64_t i) {
  return (bits[size_t(i >> 3)] >> (i & 7)) & 1;
}
void PutBit(std::vector<uint8_t>& bits, int64_t i, bool value) {
  if (value)
    bits[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
  else
    bits[size_t(i >> 3)] &= uint8_t(~(1u << (i & 7)));
}

}  // namespace

bool TSingleFileSystem::IsSystemPage(int32_t p) const {
  if (p < 1) return true;
  int64_t pfsSpan = int64_t(pfsExtents_) * ppe_, gamSpan = int64_t(gamExtents_) * ppe_;
  return (p - 1) % pfsSpan == 0 || (p >= 2 && (p - 2) % gamSpan == 0) ||
         (p >= 3 && (p - 3) % gamSpan == 0);
}

bool TSingleFileSystem::PageFree(int32_t p) const {
  int64_t span = int64_t(pfsExtents_) * ppe_;
  return GetBit(pfs_[size_t((p - 1) / span)].Bits, (p - 1) % span);
}

void TSingleFileSystem::SetPageFree(int32_t p, bool free) {
  int64_t span = int64_t(pfsExtents_) * ppe_;
  Bitmap& b = pfs_[size_t((p - 1) / span)];
  PutBit(b.Bits, (p - 1) % span, free);
  b.Dirty = true;
}

bool TSingleFileSystem::ExtentWhollyFree(int32_t extent) const {
  return GetBit(gam_[size_t(extent / gamExtents_)].Bits, extent % gamExtents_);
}

bool TSingleFileSystem::ExtentShared(int32_t extent) const {
  return GetBit(sgam_[size_t(extent / gamExtents_)].Bits, extent % gamExtents_);
}

void TSingleFileSystem::UpdateExtentBits(int32_t extent) {
  int32_t first = 1 + extent * ppe_, freeCount = 0;
  for (int32_t p = first; p < first + ppe_; ++p) freeCount += PageFree(p) && !IsSystemPage(p);
  Bitmap& g = gam_[size_t(extent / gamExtents_)];
  Bitmap& s = sgam_[size_t(extent / gamExtents_)];
  PutBit(g.Bits, extent % gamExtents_, freeCount == ppe_);
  PutBit(s.Bits, extent % gamExtents_, freeCount > 0 && freeCount < ppe_);
  g.Dirty = s.Dirty = true;
}

void TSingleFileSystem::LoadBitmaps() {
  int64_t pfsSpan = int64_t(pfsExtents_) * ppe_, gamSpan = int64_t(gamExtents_) * ppe_;
  for (size_t n = 0; n < pfs_.size(); ++n) {
    pfs_[n].PageNo = int32_t(1 + int64_t(n) * pfsSpan);
    if (!ReadPage(pfs_[n].PageNo, pkPFS, pfs_[n].Bits))
      throw EngineErrorFmt("TFreeSpaceManager.LoadPFS - can not load page, pageNo = %d",
                           pfs_[n].PageNo);
  }
  for (size_t n = 0; n < gam_.size(); ++n) {
    gam_[n].PageNo = int32_t(2 + int64_t(n) * gamSpan);
    sgam_[n].PageNo = gam_[n].PageNo + 1;
    if (!ReadPage(gam_[n].PageNo, pkGAM, gam_[n].Bits))
      throw EngineErrorFmt("TFreeSpaceManager.LoadGAM - can not load page, pageNo = %d",
                           gam_[n].PageNo);
    if (!ReadPage(sgam_[n].PageNo, pkSGAM, sgam_[n].Bits))
      throw EngineErrorFmt("TFreeSpaceManager.LoadGAM - can not load SGAM page, pageNo = %d",
                           sgam_[n].PageNo);
  }
}

void TSingleFileSystem::AddExtents(int32_t count) {
  int32_t oldExtents = ExtentCount();
  int64_t newExtents = int64_t(oldExtents) + count;
  // A GAM range that starts in a new extent needs its GAM and SGAM pages inside the file.
  for (int64_t k = oldExtents; k < newExtents; ++k)
    if (k % gamExtents_ == 0) newExtents = std::max(newExtents, (1 + k * ppe_ + 2 - 1) / ppe_ + 1);
  if (newExtents <= oldExtents)
    throw EngineError("TFreeSpaceManager.GetPages - AddExtents does not append any extents.");
  if (1 + newExtents * ppe_ > INT32_MAX)
    throw EngineErrorFmt("TFreeSpaceManager.GetPages - archive \"%s\" is full.", path_);
  int32_t oldPageCount = pageCount_;
  pageCount_ = int32_t(1 + newExtents * ppe_);
  GrowFile(oldPageCount);
  std::vector<uint8_t> ones(static_cast<size_t>(payload_), 0xFF), zeros(size_t(payload_), 0);
  for (int64_t k = oldExtents; k < newExtents; ++k) {
    if (k % pfsExtents_ == 0) pfs_.push_back({int32_t(1 + k * ppe_), ones, true});
    if (k % gamExtents_ == 0) {
      gam_.push_back({int32_t(2 + k * ppe_), ones, true});
      sgam_.push_back({int32_t(3 + k * ppe_), zeros, true});
    }
  }
  for (int32_t p = oldPageCount; p < pageCount_; ++p) SetPageFree(p, !IsSystemPage(p));
  for (int64_t k = oldExtents; k < newExtents; ++k) UpdateExtentBits(int32_t(k));
  BitmapsChanged();
  WriteHeader();
}

void TSingleFileSystem::GrowFile(int32_t oldPageCount) {
  size_t size = size_t(int64_t(pageCount_) * pageSize_);
  if (writeBehind_) {
    // The new pages are zeros, as they would read from a grown file.
    dirtyFrom_ = std::min(dirtyFrom_, image_.size());
    image_.resize(size);
    dirtyTo_ = std::max(dirtyTo_, size);
    return;
  }
  if (::ftruncate(fd_, off_t(size)) != 0) {
    pageCount_ = oldPageCount;
    throw EngineErrorFmt("TSingleFileSystem - can not grow \"%s\". %s", path_,
                         std::strerror(errno));
  }
}

std::vector<int32_t> TSingleFileSystem::GetPages(int32_t count, int32_t hint, bool uniform) {
  std::vector<int32_t> taken;
  taken.reserve(size_t(count));
  auto takeFrom = [&](int32_t extent) {
    int32_t first = 1 + extent * ppe_;
    for (int32_t p = first; p < first + ppe_ && int32_t(taken.size()) < count; ++p)
      if (PageFree(p) && !IsSystemPage(p)) {
        SetPageFree(p, false);
        taken.push_back(p);
      }
    UpdateExtentBits(extent);
  };
  // Extents below the cursor have nothing this kind of request could take.
  int32_t& cursor = uniform ? scanWhole_ : scanShared_;
  auto scan = [&](int32_t from) {
    for (int32_t k = from; k < ExtentCount() && int32_t(taken.size()) < count; ++k) {
      if (ExtentWhollyFree(k) || (!uniform && ExtentShared(k))) takeFrom(k);
      bool whole = ExtentWhollyFree(k), shared = ExtentShared(k);
      if (k == cursor && !whole && (uniform || !shared)) ++cursor;
    }
  };
  if (hint >= 1 && hint < pageCount_) takeFrom((hint - 1) / ppe_);
  if (int32_t(taken.size()) < count) scan(cursor);
  // New extents may hold bitmap pages of their own, so a second round can be needed; a
  // round that adds no usable page at all is a fault.
  for (int round = 0; int32_t(taken.size()) < count; ++round) {
    int32_t before = ExtentCount();
    size_t had = taken.size();
    int32_t missing = count - int32_t(taken.size());
    AddExtents((missing + ppe_ - 1) / ppe_);
    scan(before);
    if (taken.size() == had && round > 0)
      throw EngineError("TFreeSpaceManager.GetPages - AddExtents appends too small pages.");
  }
  BitmapsChanged();
  return taken;
}

void TSingleFileSystem::FreePages(const std::vector<int32_t>& pages) {
  std::set<int32_t> extents;
  for (int32_t p : pages) {
    if (p < 1 || p >= pageCount_ || IsSystemPage(p)) continue;
    SetPageFree(p, true);
    extents.insert((p - 1) / ppe_);
  }
  for (int32_t k : extents) UpdateExtentBits(k);
  if (!extents.empty()) {
    scanShared_ = std::min(scanShared_, *extents.begin());
    scanWhole_ = std::min(scanWhole_, *extents.begin());
  }
  BitmapsChanged();
}

// A write-behind archive reaches the disk only when flushed, which writes the bitmaps then:
// until that, writing them after every change would only write them again.
void TSingleFileSystem::BitmapsChanged() {
  if (!writeBehind_) WriteBitmaps();
}

void TSingleFileSystem::WriteBitmaps() {
  for (auto* list : {&pfs_, &gam_, &sgam_}) {
    uint8_t kind = list == &pfs_ ? pkPFS : list == &gam_ ? pkGAM : pkSGAM;
    for (Bitmap& b : *list)
      if (b.Dirty) {
        WritePage(b.PageNo, kind, b.Bits.data());
        b.Dirty = false;
      }
  }
}

void TSingleFileSystem::ReconcileBitmaps() {
  // A page in use that the bitmaps call free would be handed out again and overwritten.
  // Before anything is written, every such page is marked used; nothing is ever freed here.
  // A damaged page map gives what it reaches up to the damage, so one bad file never keeps
  // the archive from opening.
  std::vector<bool> used = PagesInUse(-1);
  std::set<int32_t> extents;
  int32_t mended = 0;
  for (int32_t p = 1; p < pageCount_; ++p)
    if (used[size_t(p)] && !IsSystemPage(p) && PageFree(p)) {
      ++mended;
      SetPageFree(p, false);
      extents.insert((p - 1) / ppe_);
    }
  for (int32_t k : extents) UpdateExtentBits(k);
  if (!extents.empty()) {
    LogFmt("Archive \"%s\": %d pages in use were marked free; the bitmaps are mended", path_,
           mended);
    WriteBitmaps();
  }
}
