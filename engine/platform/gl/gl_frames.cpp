// Frames that are not drawn again. From BeginScene to EndScene the device's calls into GL are
// recorded rather than made (gl_calls.h); at the end the record is compared with the one of the
// frame drawn last. Equal records draw equal pixels when everything else a draw depends on is
// equal too, so a record holds that as well:
//   - the device's state as the frame begins (the GL state the calls start from, which the
//     device only ever changes, never sends whole);
//   - for each draw, the content stamps of the textures it samples, and the vertex and index
//     bytes it reads that the record's own uploads do not already say.
// Then the frame already holds the pixels. Only records that start by clearing the whole frame
// qualify (others draw over what the frame held), only while nothing else drew into the frame
// since, and a frame that draws into a texture, reads pixels or makes or frees GL objects
// leaves recording at that point and goes on as it would without it.
#include "engine/platform/gl/gl_internal.h"

#include <cstring>
#include <type_traits>

namespace {

template <typename T>
void Put(std::vector<uint8_t>& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

void Put(std::vector<uint8_t>& out, const TGMatrix& m) {
  static_assert(sizeof m == 16 * sizeof(float));
  Put(out, m.m);
}

}  // namespace

void TGGLTexture::Changing() {
  if (!shared_->alive) return;
  // Work recorded before this must reach GL before the content changes.
  shared_->state->Interrupt();
  Stamp = shared_->NextStamp();
}

void TGGLPlatformDevice::TGState::StartRecord() {
  // Field by field: what the GL state the frame's calls start from depends on. Engine objects
  // (textures, buffers) are not here: each draw notes what it read from them.
  std::vector<uint8_t>& o = startState;
  o.clear();
  Put(o, program), Put(o, uniformsDirty);
  Put(o, modes), Put(o, filters), Put(o, texelsOnPixels), Put(o, wraps);
  for (const TGMatrix& m : texMatrices) Put(o, m);
  Put(o, generates);
  for (const TGMatrix& m : genMatrices) Put(o, m);
  Put(o, boundBuffer), Put(o, boundFormat);
  for (const TGMatrix& m : matrices) Put(o, m);
  Put(o, viewport.Rect), Put(o, viewport.MinZ), Put(o, viewport.MaxZ);
  Put(o, material.Diffuse), Put(o, material.Ambient), Put(o, material.Specular);
  Put(o, material.Emissive), Put(o, material.Power);
  Put(o, lighting), Put(o, materialSource), Put(o, factor);
  Put(o, alphaTest), Put(o, alphaFunc), Put(o, alphaRef), Put(o, shade);
  Put(o, srcBlend), Put(o, destBlend), Put(o, blend), Put(o, cull), Put(o, pointSize);
  Put(o, depthWrite), Put(o, depthTest);
  Put(o, depthClear.pending), Put(o, depthClear.fbo), Put(o, depthClear.rect);
  Put(o, depthClear.depth);
  Put(o, frameFbo), Put(o, frameWidth), Put(o, frameHeight);
  recorder.Start(o.data(), o.size());
}

void TGGLPlatformDevice::TGState::Painting() {
  if (recorder.Recording()) return;
  if (target)
    target->Stamp = shared->NextStamp();
  else
    ++frameChanges;
}

bool TGGLPlatformDevice::TGState::ViewportCoversFrame() const {
  const TGRect& r = viewport.Rect;
  return r.Left <= 0 && r.Top <= 0 && r.Right >= frameWidth && r.Bottom >= frameHeight;
}

void TGGLPlatformDevice::TGState::NoteTextures(TGGLTexture* const bound[2]) {
  if (!recorder.Recording()) return;
  const uint64_t stamps[2] = {bound[0] ? bound[0]->Stamp : 0, bound[1] ? bound[1]->Stamp : 0};
  recorder.Note(stamps, sizeof stamps);
}

void TGGLPlatformDevice::TGState::NoteBytes(const TGGLBuffer& buffer, size_t from, size_t to) {
  to = std::min(to, buffer.Size());
  from = std::min(from, to);
  // Bytes this record uploaded are said by its own calls.
  if (buffer.UploadedIn(recorder.Serial()) >= to) return;
  recorder.Note(buffer.Bytes() + from, to - from);
}

void TGGLPlatformDevice::TGState::NoteVertices(size_t first, size_t count) {
  if (!recorder.Recording()) return;
  const auto* buffer = static_cast<const TGGLBuffer*>(vertexBuffer->Handle());
  const auto stride = static_cast<size_t>(VertexStride(vertexBuffer->Format()));
  NoteBytes(*buffer, first * stride, (first + count) * stride);
}

void TGGLPlatformDevice::TGState::NoteIndexed(const TGGLBuffer& indices, size_t first,
                                              size_t count) {
  if (!recorder.Recording()) return;
  NoteBytes(indices, first * 2, (first + count) * 2);
  NoteVertices(0, indices.MaxIndex(first, count) + 1);
}
