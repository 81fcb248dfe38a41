/*
 * Hands out fixed-size blocks from a free list linked through the blocks themselves, and carves a
 * fresh chunk into blocks whenever that list is empty.
 */
#include "engine/core/pool.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr size_t kChunkSize = 64 * 1024;
}

// The block size is rounded up to a multiple of max_align_t's alignment and to at least one link
// pointer, so a free block can hold its link; at 16-byte alignment, 20 becomes 32.
TGBlockPool::TGBlockPool(size_t blockSize)
    : blockSize_(std::max((blockSize + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                              alignof(std::max_align_t),
                          sizeof(Node))) {}

void* TGBlockPool::Allocate() {
  if (!free_) {
    // Chunks are never given back: the pool keeps what its peak needed.
    size_t count = std::max<size_t>(kChunkSize / blockSize_, 1);
    char* chunk = static_cast<char*>(::operator new(count* blockSize_));
    // Freeing from the last block down leaves the first block at the head, so a new chunk's blocks
    // come out in address order.
    for (size_t i = count; i-- > 0;) Free(chunk + i * blockSize_);
  }
  Node* n = free_;
  free_ = n->next;
  return n;
}

void TGBlockPool::Free(void* block) {
  Node* n = static_cast<Node*>(block);
  n->next = free_;
  free_ = n;
}
