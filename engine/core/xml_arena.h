// The memory of one loaded XML document. Loading makes hundreds of nodes, child lists and
// attribute records at once and usually frees them all at once, so they are carved from a
// few large chunks instead of one heap block each: the parser's copy of the text (names
// and texts of attributes stay where the parser left them), the nodes, their lists and
// their attribute records.
//
// Nothing in an arena is freed on its own. The arena counts the objects made in it and the
// nodes that hold on to it; it goes when the count reaches zero, so a node taken out of a
// loaded tree keeps working after the rest is gone. Under AddressSanitizer a freed object's
// block is poisoned, so a use after free is still found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

class TGXMLArena {
 public:
  // A new arena whose first chunk holds at least `firstChunk` bytes. The caller holds the
  // one reference it starts with.
  static TGXMLArena* Create(size_t firstChunk);
  TGXMLArena(const TGXMLArena&) = delete;
  TGXMLArena& operator=(const TGXMLArena&) = delete;

  void* Allocate(size_t size, size_t align = alignof(std::max_align_t)) {
    uintptr_t p = (reinterpret_cast<uintptr_t>(next_) + align - 1) & ~(uintptr_t(align) - 1);
    if (p + size > reinterpret_cast<uintptr_t>(end_)) return AllocateInNewChunk(size, align);
    next_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }
  template <typename T>
  T* AllocateArray(size_t count) {
    return static_cast<T*>(Allocate(count * sizeof(T), alignof(T)));
  }

  // A run of records whose count is not known beforehand, written straight into the arena:
  // Open gives the room left in the current chunk, Widen moves the `used` records written so
  // far to a chunk with more room, Close ends the run after the last record. Nothing else may
  // be allocated in between.
  template <typename T>
  T* Open(size_t& room) {
    auto* first = static_cast<T*>(Allocate(0, alignof(T)));
    room = static_cast<size_t>(end_ - reinterpret_cast<char*>(first)) / sizeof(T);
    return first;
  }
  template <typename T>
  T* Widen(T* first, size_t used, size_t& room) {
    next_ = reinterpret_cast<char*>(first);
    AddChunk((used * 2 + 8) * sizeof(T) + alignof(T));
    T* moved = Open<T>(room);
    std::memcpy(static_cast<void*>(moved), first, used * sizeof(T));
    return moved;
  }
  template <typename T>
  void Close(T* end) {
    next_ = reinterpret_cast<char*>(end);
  }

  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) Destroy();
  }

 private:
  struct Chunk {
    Chunk* next;
    size_t size;
  };
  TGXMLArena() = default;
  ~TGXMLArena() = default;
  friend class TGArenaAllocated;
  void* AllocateInNewChunk(size_t size, size_t align);
  void AddChunk(size_t minimum);
  void Destroy();

  Chunk* chunks_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t refs_ = 1;
  size_t lastChunkSize_ = 0;
};

// Base of the classes that the loader makes in an arena and everyone else with plain `new`.
// Each block starts with a header naming its arena (none for the heap), so `delete` returns
// it to the right place; an object made in an arena holds a reference to it until deleted.
class TGArenaAllocated {
 public:
  static void* operator new(size_t size);
  static void* operator new(size_t size, TGXMLArena& arena) {
    auto* h = static_cast<Header*>(arena.Allocate(sizeof(Header) + size, alignof(Header)));
    h->arena = &arena;
    h->size = size;
    arena.AddRef();
    return h + 1;
  }
  static void operator delete(void* p);
  // Only used when a constructor called through the arena form above throws.
  static void operator delete(void* p, TGXMLArena& arena);

  // The arena this object was made in, or none.
  static TGXMLArena* ArenaOf(const void* object);

 private:
  struct alignas(std::max_align_t) Header {
    TGXMLArena* arena;
    size_t size;
  };
};

// A growable array of trivially copyable items for objects the loader makes: it may start
// in an arena (the loader sizes it) and moves to the heap once it must grow.
template <typename T>
class TGArenaVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  TGArenaVector() = default;
  ~TGArenaVector() { FreeStorage(); }
  TGArenaVector(const TGArenaVector&) = delete;
  TGArenaVector& operator=(const TGArenaVector&) = delete;

  T* begin() const { return data_; }
  T* end() const { return data_ + count_; }
  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T& operator[](size_t i) const { return data_[i]; }
  T& back() const { return data_[count_ - 1]; }

  // Takes `count` items that already lie in an arena (written there by the loader).
  void Adopt(T* data, uint32_t count) {
    FreeStorage();
    data_ = data;
    count_ = capacity_ = count;
  }
  // Appends; grows into `arena` when given (while loading), else on the heap.
  T& Push(const T& item, TGXMLArena* arena = nullptr) {
    if (count_ == capacity_) Grow(arena);
    data_[count_] = item;
    return data_[count_++];
  }
  void Erase(uint32_t i) {
    std::memmove(static_cast<void*>(data_ + i), data_ + i + 1, (count_ - i - 1) * sizeof(T));
    --count_;
  }
  // Empties the array and gives its storage back.
  void Reset() {
    FreeStorage();
    data_ = nullptr;
    count_ = capacity_ = 0;
  }

 private:
  void Grow(TGXMLArena* arena) {
    uint32_t capacity = capacity_ < 4 ? 4 : capacity_ * 2;
    T* data = arena ? arena->AllocateArray<T>(capacity)
                    : static_cast<T*>(::operator new(capacity * sizeof(T)));
    if (count_) std::memcpy(static_cast<void*>(data), data_, count_ * sizeof(T));
    FreeStorage();
    data_ = data;
    capacity_ = capacity;
    onHeap_ = arena == nullptr;
  }
  void FreeStorage() {
    if (onHeap_) ::operator delete(data_);
    onHeap_ = false;
  }

  T* data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  bool onHeap_ = false;
};
