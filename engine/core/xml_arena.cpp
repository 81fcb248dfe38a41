/*
 * Implements the out-of-line parts of the arena: adding and chaining chunks, freeing them all, and
 * the header-prefixed `new` and `delete` of arena-allocated objects. A heap object's header names
 * no arena, so its block goes back to the heap. An arena object's block is poisoned, and one arena
 * reference is dropped for it. When the last reference goes, `Destroy` frees every chunk and then
 * the arena itself.
 */
#include "engine/core/xml_arena.h"

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#define QUILL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILL_ASAN 1
#endif
#endif

#ifdef QUILL_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
// Chunks grow with the document up to this size; larger requests get a chunk of their own.
constexpr size_t kMinChunk = 4 * 1024;
constexpr size_t kMaxChunk = 1024 * 1024;
}  // namespace

TGXMLArena* TGXMLArena::Create(size_t firstChunk) {
  auto* arena = new TGXMLArena();
  arena->AddChunk(std::max(firstChunk, kMinChunk));
  return arena;
}

void TGXMLArena::AddChunk(size_t minimum) {
  // Room for the request, the Chunk record and alignment slack, or double the largest chunk so far
  // capped at kMaxChunk, whichever is more.
  size_t size = std::max(minimum + sizeof(Chunk) + alignof(std::max_align_t),
                         std::min(lastChunkSize_ * 2, kMaxChunk));
  auto* chunk = static_cast<Chunk*>(::operator new(size));
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  lastChunkSize_ = std::max(lastChunkSize_, size);
  // Allocation restarts just past the Chunk record; whatever was left in the previous chunk is
  // never used again.
  next_ = reinterpret_cast<char*>(chunk + 1);
  end_ = reinterpret_cast<char*>(chunk) + size;
}

void* TGXMLArena::AllocateInNewChunk(size_t size, size_t align) {
  // Adding `align` leaves room for alignment padding, so the retried Allocate fits in the fresh
  // chunk.
  AddChunk(size + align);
  return Allocate(size, align);
}

void TGXMLArena::Destroy() {
  for (Chunk* c = chunks_; c;) {
    Chunk* next = c->next;
    // Freed objects were poisoned, so each chunk is unpoisoned before the heap gets it back.
    UNPOISON(c, c->size);
    ::operator delete(c);
    c = next;
  }
  delete this;
}

void* TGArenaAllocated::operator new(size_t size) {
  // Header is aligned to max_align_t, so the object after it keeps that alignment.
  auto* h = static_cast<Header*>(::operator new(sizeof(Header) + size));
  h->arena = nullptr;
  h->size = size;
  return h + 1;
}

void TGArenaAllocated::operator delete(void* p) {
  if (!p) return;
  Header* h = static_cast<Header*>(p) - 1;
  TGXMLArena* arena = h->arena;
  if (!arena) {
    ::operator delete(h);
    return;
  }
  // The block stays in the chunk and is only marked unusable; this Release may be the last
  // reference and free the arena.
  POISON(h, sizeof(Header) + h->size);
  arena->Release();
}

void TGArenaAllocated::operator delete(void* p, TGXMLArena& /*arena*/) {
  operator delete(p);
}

TGXMLArena* TGArenaAllocated::ArenaOf(const void* object) {
  return (static_cast<const Header*>(object) - 1)->arena;
}
