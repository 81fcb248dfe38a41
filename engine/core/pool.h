// Fixed-size block pools for classes made and freed in large numbers (XML nodes and their
// lists). Blocks are carved from 64 KiB chunks and recycled through a free list per thread;
// chunks are kept for reuse. Under AddressSanitizer the pool steps aside so every object
// gets its own allocation and use-after-free stays detectable.
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUILL_NO_POOLS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILL_NO_POOLS 1
#endif
#endif

class TGBlockPool {
 public:
  explicit TGBlockPool(size_t blockSize);
  void* Allocate();
  void Free(void* block);

 private:
  struct Node {
    Node* next;
  };
  size_t blockSize_;
  Node* free_ = nullptr;
};

// Derive from TGPooled<T> (after the real bases) to allocate T from a pool of its size.
// A class derived further from T must not inherit these operators: it is larger.
template <typename T>
struct TGPooled {
#ifndef QUILL_NO_POOLS
  static void* operator new(size_t size) {
    if (size != sizeof(T)) return ::operator new(size);
    return Pool().Allocate();
  }
  static void operator delete(void* p, size_t size) {
    if (size != sizeof(T)) return ::operator delete(p);
    Pool().Free(p);
  }

 private:
  static TGBlockPool& Pool() {
    thread_local TGBlockPool pool(sizeof(T));
    return pool;
  }
#endif
};
