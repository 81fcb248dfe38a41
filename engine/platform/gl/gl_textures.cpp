// Textures and vertex and index buffers on GL.
#include "engine/platform/gl/gl_internal.h"

// Does nothing once the shared context is no longer alive. Otherwise it tells the device state the
// texture is gone, then deletes its GL names. The live count drops by one for the texture, plus
// two when Framebuffer() made a framebuffer and its depth renderbuffer.
TGGLTexture::~TGGLTexture() {
  if (!shared_->alive) return;
  shared_->state->TextureGone(this);
  const TGGLFunctions& gl = shared_->gl;
  if (Fbo) gl.DeleteFramebuffers(1, &Fbo);
  if (Depth) gl.DeleteRenderbuffers(1, &Depth);
  gl.DeleteTextures(1, &Name);
  gLiveObjects -= (Fbo ? 2 : 0) + 1;
}

// The pitch is in bytes and becomes the row length in pixels, so it must be a multiple of 4. For
// example, a 100-pixel-wide rectangle taken from a 256-pixel-wide image passes pitch 1024, which
// gives a row length of 256.
void TGGLTexture::Upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels,
                         int32_t pitch) {
  Assert(x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= Width && y + h <= Height &&
         pitch % 4 == 0);
  if (!shared_->alive || w == 0 || h == 0) return;
  Changing();
  const TGGLFunctions& gl = shared_->gl;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, Name);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
  // 0xAARRGGBB little-endian is B, G, R, A in memory; row 0 is the picture's top row, which
  // is also where texture coordinate 0 samples.
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  // The row length is unpack state that persists across calls, so it is reset here; otherwise
  // later uploads would read their rows with this stride.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Made on the first call and cached in Fbo. It returns 0 when the context is gone or the
// framebuffer is incomplete; in that case both names are deleted and the count restored, so a
// later call starts over. The new framebuffer is left bound.
GLuint TGGLTexture::Framebuffer() {
  if (Fbo || !shared_->alive) return Fbo;
  const TGGLFunctions& gl = shared_->gl;
  gl.GenFramebuffers(1, &Fbo);
  gl.GenRenderbuffers(1, &Depth);
  gLiveObjects += 2;
  gl.BindRenderbuffer(GL_RENDERBUFFER, Depth);
  // The depth buffer has the same size as the texture.
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, Width, Height);
  gl.BindFramebuffer(GL_FRAMEBUFFER, Fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Name, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Depth);
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    gl.DeleteFramebuffers(1, &Fbo);
    gl.DeleteRenderbuffers(1, &Depth);
    gLiveObjects -= 2;
    Fbo = Depth = 0;
  }
  return Fbo;
}

// Uses one framebuffer kept in the device state and created on first use, attaching the texture
// only for the clear.
void TGGLTexture::Clear() {
  if (!shared_->alive) return;
  Changing();
  TGGLPlatformDevice::TGState& s = *shared_->state;
  const TGGLFunctions& gl = shared_->gl;
  // Attached to a framebuffer for the clear only: pages are cleared once, when made, and
  // keep no framebuffer (nor its depth buffer) of their own.
  if (!s.clearFbo) {
    gl.GenFramebuffers(1, &s.clearFbo);
    ++gLiveObjects;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.clearFbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Name, 0);
  // glClear honours the scissor box, so the scissor test is switched off to clear the whole
  // texture and switched back on afterwards.
  gl.Disable(GL_SCISSOR_TEST);
  gl.ClearColor(0, 0, 0, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Enable(GL_SCISSOR_TEST);
  // Detaching leaves the shared framebuffer free of this texture for the next Clear.
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.CurrentFramebuffer());
}

// Rejects sizes that are zero, negative or above MaxTextureSize. The format argument is not used,
// and storage is always RGBA8.
TGPlatformResult TGGLPlatformDevice::CreateTexture(int32_t width, int32_t height, TGTextureFormat,
                                                   bool renderTarget,
                                                   std::unique_ptr<TGPlatformTexture>& texture) {
  const TGGLFunctions& gl = s_->gl;
  if (width <= 0 || height <= 0 || width > MaxTextureSize() || height > MaxTextureSize())
    return TGPlatformResult::InvalidCall;
  // Drains older errors so that the check after TexImage2D sees only this allocation.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  auto t = std::make_unique<TGGLTexture>(s_->shared, width, height);
  gl.GenTextures(1, &t->Name);
  ++gLiveObjects;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, t->Name);
  // With only level 0 allowed, the texture is complete without mipmaps.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  GLenum error = gl.GetError();
  // On either error return, t is destroyed here and its destructor deletes the name.
  if (error == GL_OUT_OF_MEMORY) return TGPlatformResult::OutOfVideoMemory;
  if (error != GL_NO_ERROR) return TGPlatformResult::InvalidCall;
  bool drawable = !renderTarget || t->Framebuffer();
  // Framebuffer() leaves its own framebuffer bound; this puts back the one the state says is
  // current.
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_->CurrentFramebuffer());
  if (!drawable) return TGPlatformResult::InvalidCall;
  texture = std::move(t);
  return TGPlatformResult::Ok;
}

int32_t TGGLPlatformDevice::MaxTextureSize() {
  return s_->maxTextureSize;  // a fixed property of the context, asked once
}

// The last parameter is ignored, as it is in CreateIndexBuffer.
std::unique_ptr<TGPlatformBuffer> TGGLPlatformDevice::CreateVertexBuffer(size_t bytes,
                                                                         uint32_t format, bool) {
  s_->boundBuffer = 0;
  return std::make_unique<TGGLBuffer>(s_->shared, GL_ARRAY_BUFFER, bytes, format);
}

std::unique_ptr<TGPlatformBuffer> TGGLPlatformDevice::CreateIndexBuffer(size_t bytes, bool) {
  return std::make_unique<TGGLBuffer>(s_->shared, GL_ELEMENT_ARRAY_BUFFER, bytes);
}
