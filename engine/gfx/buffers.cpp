/*
 * Vertex and index buffers keep their size and layout in fields and make the platform memory only
 * when Handle is first called. Every setter goes through Changing, which drops that memory so the
 * next Handle builds it again from the new values. Lock and Unlock bracket one use of it. Creation
 * needs the graphics device, and destruction tells the device, when there is one, to forget the
 * buffer.
 */
#include "engine/gfx/buffers.h"

#include "engine/core/error.h"
#include "engine/gfx/graphics_device.h"

// Bytes per vertex, which Handle and Lock use to size memory: 100 vfPositionColorTex vertices take
// 100 × 24 = 2400 bytes.
int32_t VertexStride(uint32_t format) {
  switch (format) {
    case vfPosition:
      return 12;
    case vfPositionNormal:
      return 24;
    case vfPositionColorTex:
      return 24;
    case vfPositionColor:
      return 16;
    case vfPositionTex:
      return 20;
    case vfPositionNormalTex:
      return 32;
    case vfPositionColorSpecularTex4:
      return 64;
    default:
      return 0;
  }
}

namespace {

TGGraphicsDevice& DeviceForBuffers() {
  TGGraphicsDevice* device = GraphicsDevice();
  if (!device)
    throw EngineError("A vertex or index buffer was used before the graphics device was made");
  return *device;
}

}  // namespace

TGVertexBuffer::TGVertexBuffer(TGObject* owner, int32_t capacity, uint32_t format, bool readable)
    : TGObject(owner),
      capacity_(capacity),
      stride_(VertexStride(format)),
      format_(format),
      readable_(readable) {}

// Skipped when the device is already gone, so a buffer destroyed after the device raises nothing
// here.
TGVertexBuffer::~TGVertexBuffer() {
  if (TGGraphicsDevice* device = GraphicsDevice()) device->ForgetVertexBuffer(this);
}

// The assertion runs before any field changes, so a locked buffer keeps its values. Dropping the
// memory makes the next Handle build it with the new size and layout.
void TGVertexBuffer::Changing() {
  Assert(!locked_);
  buffer_.reset();
}

void TGVertexBuffer::SetCapacity(int32_t capacity) {
  Changing();
  capacity_ = capacity;
}

void TGVertexBuffer::SetStride(int32_t stride) {
  Changing();
  stride_ = stride;
}

void TGVertexBuffer::SetFormat(uint32_t format) {
  Changing();
  format_ = format;
  stride_ = VertexStride(format);
}

void TGVertexBuffer::SetReadable(bool readable) {
  Changing();
  readable_ = readable;
}

// Each side is widened to size_t before multiplying, so a large capacity times stride cannot
// overflow int32.
TGPlatformBuffer* TGVertexBuffer::Handle() {
  if (!buffer_)
    buffer_ = DeviceForBuffers().Platform().CreateVertexBuffer(
        static_cast<size_t>(capacity_) * static_cast<size_t>(stride_), format_, readable_);
  return buffer_.get();
}

void* TGVertexBuffer::Lock(int32_t count, int mode) {
  if (locked_) throw EngineError("Vertex buffer is already locked");
  if (mode != lmWrite && !readable_) throw EngineError("Vertex buffer invalid access mode");
  // Handing out fewer than asked would let the caller write past the end.
  if (count > capacity_)
    throw EngineErrorFmt("Vertex buffer holds %d vertices; cannot lock %d", capacity_, count);
  if (count <= 0) count = capacity_;
  // The platform's second argument is true only for lmRead on a readable buffer; lmReadWrite
  // passes false. locked_ is set only after the platform lock returns, so a throwing lock leaves
  // the buffer unlocked.
  void* p = Handle()->Lock(static_cast<size_t>(count) * static_cast<size_t>(stride_),
                           mode == lmRead && readable_);
  locked_ = true;
  return p;
}

void TGVertexBuffer::Unlock() {
  Assert(locked_);
  // buffer_ exists here, because Lock made it through Handle and Changing cannot drop it while
  // locked.
  locked_ = false;
  buffer_->Unlock();
}

TGIndexBuffer::TGIndexBuffer(TGObject* owner, int32_t capacity, bool readable)
    : TGObject(owner), capacity_(capacity), readable_(readable) {}

TGIndexBuffer::~TGIndexBuffer() {
  if (TGGraphicsDevice* device = GraphicsDevice()) device->ForgetIndexBuffer(this);
}

void TGIndexBuffer::Changing() {
  Assert(!locked_);
  buffer_.reset();
}

void TGIndexBuffer::SetCapacity(int32_t capacity) {
  Changing();
  capacity_ = capacity;
}

void TGIndexBuffer::SetReadable(bool readable) {
  Changing();
  readable_ = readable;
}

TGPlatformBuffer* TGIndexBuffer::Handle() {
  if (!buffer_)
    buffer_ = DeviceForBuffers().Platform().CreateIndexBuffer(static_cast<size_t>(capacity_) * 2,
                                                              readable_);
  return buffer_.get();
}

uint16_t* TGIndexBuffer::Lock(int32_t count, int mode) {
  if (locked_) throw EngineError("Index buffer is already locked");
  if (mode != lmWrite && !readable_) throw EngineError("Index buffer invalid access mode");
  if (count > capacity_)
    throw EngineErrorFmt("Index buffer holds %d indices; cannot lock %d", capacity_, count);
  if (count <= 0) count = capacity_;
  void* p = Handle()->Lock(static_cast<size_t>(count) * 2, mode == lmRead && readable_);
  locked_ = true;
  return static_cast<uint16_t*>(p);
}

void TGIndexBuffer::Unlock() {
  Assert(locked_);
  locked_ = false;
  buffer_->Unlock();
}
