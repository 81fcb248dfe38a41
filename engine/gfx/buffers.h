// Vertex and index buffers. The platform memory is made on first use and made again after a
// change of size or layout; locking hands out the memory for one batch of writes.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/object.h"
#include "engine/gfx/platform_device.h"

// Vertex formats the engine uses, with their strides.
inline constexpr uint32_t vfPosition = 2;                      // 12 bytes
inline constexpr uint32_t vfPositionNormal = 18;               // 24
inline constexpr uint32_t vfPositionColorTex = 322;            // 24
inline constexpr uint32_t vfPositionColor = 66;                // 16
inline constexpr uint32_t vfPositionTex = 258;                 // 20
inline constexpr uint32_t vfPositionNormalTex = 274;           // 32
inline constexpr uint32_t vfPositionColorSpecularTex4 = 1602;  // 64
// The stride of a format; 0 for a format the engine does not use.
int32_t VertexStride(uint32_t format);

// One vertex of vfPositionColorTex, the format sprites and textured quads are drawn from.
struct TGColorTexVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(TGColorTexVertex) == 24);

// Lock modes: 0 read, 1 read and write, 2 write.
inline constexpr int lmRead = 0, lmReadWrite = 1, lmWrite = 2;

class TGVertexBuffer : public TGObject {
 public:
  TGVertexBuffer(TGObject* owner, int32_t capacity, uint32_t format, bool readable = false);
  ~TGVertexBuffer() override;
  // `count` vertices from the start (0: all). "Vertex buffer is already locked";
  // "Vertex buffer invalid access mode" for reading a buffer that is not readable; more than
  // the capacity is an error too.
  void* Lock(int32_t count, int mode);
  void Unlock();

  int32_t Capacity() const { return capacity_; }
  int32_t Stride() const { return stride_; }
  uint32_t Format() const { return format_; }
  bool Readable() const { return readable_; }
  bool Locked() const { return locked_; }
  // Each fails while locked (the assertion error) and drops the platform memory.
  void SetCapacity(int32_t capacity);
  void SetStride(int32_t stride);
  void SetFormat(uint32_t format);  // also sets the stride
  void SetReadable(bool readable);
  TGPlatformBuffer* Handle();

 private:
  void Changing();
  int32_t capacity_;
  int32_t stride_;
  uint32_t format_;
  bool readable_;
  bool locked_ = false;
  std::unique_ptr<TGPlatformBuffer> buffer_;
};

// 16-bit indices.
class TGIndexBuffer : public TGObject {
 public:
  TGIndexBuffer(TGObject* owner, int32_t capacity, bool readable = false);
  ~TGIndexBuffer() override;
  uint16_t* Lock(int32_t count, int mode);
  void Unlock();
  int32_t Capacity() const { return capacity_; }
  bool Readable() const { return readable_; }
  bool Locked() const { return locked_; }
  void SetCapacity(int32_t capacity);
  void SetReadable(bool readable);
  TGPlatformBuffer* Handle();

 private:
  void Changing();
  int32_t capacity_;
  bool readable_;
  bool locked_ = false;
  std::unique_ptr<TGPlatformBuffer> buffer_;
};
