/*
 * Draws a textured quad at each given position into an offscreen renderbuffer with plain OpenGL
 * 3.3, on a second context on the window. The constructor loads the entry points through SDL and
 * builds shader, texture, vertex array, buffer and framebuffer once. It then leaves them bound, so
 * DrawFrame only refills the buffer and issues one draw, and Finish blocks until the GPU is done.
 * The destructor deletes the objects and hands the window its own context back.
 */
#include "engine/platform/gl/gl_baseline.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include "engine/core/error.h"
#include "engine/platform/sdl_window.h"

namespace {

// Throws naming the first entry point SDL cannot find.
template <typename F>
void Load(F& fn, const char* name) {
  fn = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  if (!fn) throw EngineErrorFmt("OpenGL function %s is missing", name);
}

struct Vertex {
  float x, y, u, v;
};

}  // namespace

// clang-format off
#define QUILL_PLAIN_GL_FUNCTIONS(X)                                                 \
  X(Viewport) X(ClearColor) X(Clear) X(Enable) X(BlendFunc) X(GenTextures)  \
  X(DeleteTextures) X(BindTexture) X(TexImage2D) X(TexParameteri) X(GenBuffers)     \
  X(DeleteBuffers) X(BindBuffer) X(BufferData) X(CreateShader) X(ShaderSource)      \
  X(CompileShader) X(CreateProgram) X(AttachShader) X(LinkProgram) X(DeleteShader)  \
  X(DeleteProgram) X(UseProgram) X(GetUniformLocation) X(Uniform2f)                 \
  X(EnableVertexAttribArray) X(VertexAttribPointer) X(GenVertexArrays)              \
  X(DeleteVertexArrays) X(BindVertexArray) X(GenFramebuffers) X(DeleteFramebuffers) \
  X(BindFramebuffer) X(GenRenderbuffers) X(DeleteRenderbuffers) X(BindRenderbuffer) \
  X(RenderbufferStorage) X(FramebufferRenderbuffer) X(DrawArrays) X(Finish)         \
  X(ActiveTexture) X(BindSampler)
// clang-format on

struct TGGLPlainQuads::TGState {
// Each pointer takes the type of the declared prototype, so calls are checked against it.
#define QUILL_FN(name) decltype(&::gl##name) name = nullptr;
  QUILL_PLAIN_GL_FUNCTIONS(QUILL_FN)
#undef QUILL_FN
  TGSDLWindow* window = nullptr;
  void* context = nullptr;
  GLuint program = 0, vao = 0, vbo = 0, texture = 0, fbo = 0, color = 0;
  int32_t w = 0, h = 0, tw = 0, th = 0;
  std::vector<Vertex> vertices;
};

TGGLPlainQuads::TGGLPlainQuads(TGSDLWindow& window, int32_t w, int32_t h, const uint32_t* pixels,
                               int32_t tw, int32_t th)
    : s_(std::make_unique<TGState>()) {
  s_->window = &window;
  s_->context = window.CreateExtraContext();
  if (!s_->context) throw EngineError("No second OpenGL context for the plain GL baseline");
  try {
    Build(w, h, pixels, tw, th);
  } catch (...) {
    // A failed build frees the extra context and makes the window's current again before the error
    // leaves.
    TGSDLWindow::FreeExtraContext(s_->context);
    window.MakeCurrent();
    throw;
  }
}

void TGGLPlainQuads::Build(int32_t w, int32_t h, const uint32_t* pixels, int32_t tw, int32_t th) {
  TGState& s = *s_;
#define QUILL_LOAD(name) Load(s.name, "gl" #name);
  QUILL_PLAIN_GL_FUNCTIONS(QUILL_LOAD)
#undef QUILL_LOAD
  s.w = w, s.h = h, s.tw = tw, s.th = th;

  // Maps pixels to clip space with y flipped: with w = 800, x = 0 goes to -1, 400 to 0 and 800 to
  // 1; y = 0 is the top edge (+1).
  const char* vs = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
uniform vec2 uSize;
out vec2 vUV;
void main() {
  gl_Position = vec4(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, 0.0, 1.0);
  vUV = aUV;
})";
  const char* fs = R"(#version 330 core
in vec2 vUV;
uniform sampler2D uTex;
out vec4 oColor;
void main() { oColor = texture(uTex, vUV); })";
  GLuint shaders[2] = {s.CreateShader(GL_VERTEX_SHADER), s.CreateShader(GL_FRAGMENT_SHADER)};
  s.ShaderSource(shaders[0], 1, &vs, nullptr);
  s.ShaderSource(shaders[1], 1, &fs, nullptr);
  s.program = s.CreateProgram();
  for (GLuint sh : shaders) {
    s.CompileShader(sh);
    s.AttachShader(s.program, sh);
  }
  s.LinkProgram(s.program);
  // Deleting after linking is allowed: GL frees the shaders only once the program is deleted.
  for (GLuint sh : shaders) s.DeleteShader(sh);
  s.UseProgram(s.program);
  s.Uniform2f(s.GetUniformLocation(s.program, "uSize"), float(w), float(h));

  s.GenTextures(1, &s.texture);
  s.ActiveTexture(GL_TEXTURE0);
  // No sampler object on unit 0, so the texture's own filter parameters apply.
  s.BindSampler(0, 0);
  s.BindTexture(GL_TEXTURE_2D, s.texture);
  // On a little-endian machine each 0xAARRGGBB word lies in memory as B, G, R, A bytes, which
  // GL_BGRA reads directly.
  s.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  s.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  s.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  s.GenVertexArrays(1, &s.vao);
  s.BindVertexArray(s.vao);
  s.GenBuffers(1, &s.vbo);
  s.BindBuffer(GL_ARRAY_BUFFER, s.vbo);
  s.EnableVertexAttribArray(0);
  // Stride 16 bytes: position at offset 0, texture coordinates at offset 8.
  s.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  s.EnableVertexAttribArray(1);
  s.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(2 * sizeof(float)));

  s.GenFramebuffers(1, &s.fbo);
  s.GenRenderbuffers(1, &s.color);
  s.BindRenderbuffer(GL_RENDERBUFFER, s.color);
  // An RGB8 renderbuffer of w x h is the draw target, so frames never reach the window.
  s.RenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, w, h);
  s.BindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  s.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.color);
  s.Viewport(0, 0, w, h);
  s.Enable(GL_BLEND);
  s.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Objects are deleted while this context is still current, before it is freed.
TGGLPlainQuads::~TGGLPlainQuads() {
  TGState& s = *s_;
  s.DeleteFramebuffers(1, &s.fbo);
  s.DeleteRenderbuffers(1, &s.color);
  s.DeleteBuffers(1, &s.vbo);
  s.DeleteVertexArrays(1, &s.vao);
  s.DeleteTextures(1, &s.texture);
  s.DeleteProgram(s.program);
  TGSDLWindow::FreeExtraContext(s.context);
  s.window->MakeCurrent();
}

void TGGLPlainQuads::DrawFrame(const std::vector<std::pair<float, float>>& positions) {
  TGState& s = *s_;
  // Clearing keeps the vector's capacity, so steady frames do not reallocate.
  s.vertices.clear();
  float w = float(s.tw), h = float(s.th);
  for (auto [x, y] : positions) {
    // a, b, c, d are the top-left, top-right, bottom-left and bottom-right corners; two triangles
    // give six vertices per quad, e.g. 1000 positions make 6000 vertices, 96000 bytes.
    Vertex a{x, y, 0, 0}, b{x + w, y, 1, 0}, c{x, y + h, 0, 1}, d{x + w, y + h, 1, 1};
    s.vertices.insert(s.vertices.end(), {c, d, a, a, d, b});
  }
  s.BindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  s.ClearColor(0, 0, 0, 1);
  s.Clear(GL_COLOR_BUFFER_BIT);
  // The whole buffer is re-specified every frame; the vertex array and buffer bound in Build are
  // still bound.
  s.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.vertices.size() * sizeof(Vertex)),
               s.vertices.data(), GL_STREAM_DRAW);
  s.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(s.vertices.size()));
}

void TGGLPlainQuads::Finish() {
  // Blocks until GL is done, so a timed frame includes the GPU's work.
  s_->Finish();
}
