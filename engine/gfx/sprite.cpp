/*
 * Sprites queue their source rectangle, world matrix, colour and blending on the device's sprite
 * batch. The batch gathers runs that share a texture, blending and greyscale flag. On Flush it
 * transforms every corner on the processor into one vertex buffer and issues a single triangle
 * draw. Symbols hold a private clone of a shared graphic and follow its reload and free
 * notifications. Sprite clones go straight into the batch; other graphics are drawn under
 * temporarily changed device state. Tri meshes copy their vertices into a buffer on the first
 * Render after each change.
 */
#include "engine/gfx/sprite.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/core/files.h"
#include "engine/gfx/buffers.h"
#include "engine/gfx/graphics_device.h"
#include "engine/resource/resource_class.h"

TGSprite::TGSprite(TGObject* owner) : TGGraphic(owner), texture_(new TGManagedTexture(this)) {}

void TGSprite::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGSprite>(target);
  TGGraphic::AssignTo(t);
  // Assigning to itself stops after the base fields, so the texture is not assigned onto itself.
  if (t == this) return;
  texture_->AssignTo(t->texture_);
  // SetRect also zeroes Origin and sets Size, so the target's box follows the rectangle.
  t->SetRect(rect_.Left, rect_.Top, rect_.Right, rect_.Bottom);
}

void TGSprite::LoadFromStream(TGStream& stream, TGResourceLibrary*) {
  TGBitmap bitmap;
  bitmap.LoadFromStream(stream);
  SetBitmap(bitmap);
}

void TGSprite::SaveToStream(TGStream& stream) const {
  // With a URL the picture is written in its file's format, for example ".png" for a ".png" URL.
  std::string ext = URL().empty() ? ".spr" : ExtractFileExt(URL());
  texture_->Bitmap().SaveToStream(stream, ext);
}

void TGSprite::WritePrepared(TGStream& stream) const {
  texture_->Bitmap().SaveToStream(stream, ".spr");
}

void TGSprite::SetRect(float left, float top, float right, float bottom) {
  rect_ = {left, top, right, bottom};
  Origin = {};
  SetSize({right - left, bottom - top, 0});
}

void TGSprite::SetBitmap(const TGBitmap& bitmap) {
  texture_->SetBitmap(bitmap);
  // The picture is only held for uploading from now on (hit tests read single pixels): keep
  // it compressed where that pays. Decoders and ".spr" files in state 2 arrive so already.
  texture_->Data()->Bitmap->SetCompressed(true);
  int32_t w = bitmap.Width(), h = bitmap.Height();
  // The whole picture becomes the rectangle, so Size is w x h and Origin is zero.
  SetRect(0, 0, static_cast<float>(w), static_cast<float>(h));
  if (w > 2048 || h > 1024)
    Log("Warning: " + URL() + " size is larger than 2048x1024 (" + std::to_string(w) + "x" +
        std::to_string(h) + ")");
}

void TGSprite::Render() {
  TGGraphicsDevice& device = *GraphicsDevice();
  TGSpriteBatch& batch = SpriteBatch();
  if (batch.GreyscaleMode)
    batch.AddGrey(rect_, device.GetWorld(), texture_, device.Color(), device.Blending());
  else
    batch.Add(rect_, device.GetWorld(), texture_, device.Color(), device.Blending());
  // Depth 0 means no TGBatchScope is open, so each sprite is drawn at once. Inside a scope the
  // draw waits for a state change in Queue or for the outermost EndBatch.
  if (batch.Depth == 0) batch.Flush();
}

bool TGSprite::DrawQueued(const TGMatrix& world, TGColor color, TGBlending blending) {
  SpriteBatch().DrawSprite(*this, world, blending, color);
  return true;
}

bool TGSprite::HitTest(TGVec3 point) {
  if (!TGGraphic::HitTest(point)) return false;
  // The point, taken relative to Origin, is moved by the rectangle's corner within the picture.
  // Example: Left 32, point.x 4.5 and Origin.x 0 give column ceil(36.5) = 37.
  int32_t x = static_cast<int32_t>(std::ceil(rect_.Left + point.x - Origin.x));
  int32_t y = static_cast<int32_t>(std::ceil(rect_.Top + point.y - Origin.y));
  TGBitmap& bitmap = *texture_->Data()->Bitmap;
  // Alpha is the top byte of the 0xAARRGGBB pixel. Pixels below 10 of 255, such as faint fringes,
  // do not count as hits.
  return (bitmap.GetPixel(x, y) >> 24) >= 10;
}

// Six vertices per sprite (two separate triangles, no index buffer), enough for a full queue.
TGSpriteBatch::TGSpriteBatch(TGObject* owner)
    : TGObject(owner), vertices_(new TGVertexBuffer(this, kMaxSprites * 6, vfPositionColorTex)) {}

TGSpriteBatch& SpriteBatch() {
  return GraphicsDevice()->Batch();
}

void TGSpriteBatch::Queue(const TGRectF& rect, const TGMatrix& matrix, TGTexture* texture,
                          TGColor color, TGBlending blending, bool grey) {
  // After any Flush texture_ is null, so the first sprite of each run always takes this branch.
  // Flush on an empty queue only resets it.
  if (blending != blending_ || grey != grey_ || count_ >= kMaxSprites || !texture_ ||
      !texture->SameTexture(texture_)) {
    Flush();
    texture_ = texture;
    blending_ = blending;
    grey_ = grey;
  }
  items_[count_++] = Item{rect, matrix, color};
}

void TGSpriteBatch::EndBatch() {
  Assert(Depth > 0);
  // Only the outermost EndBatch flushes. Nested scopes keep adding to the same run.
  if (--Depth == 0) Flush();
}

void TGSpriteBatch::DrawSprite(TGSprite& sprite, const TGMatrix& matrix, TGBlending blending,
                               TGColor color) {
  if (GreyscaleMode)
    AddGrey(sprite.Rect(), matrix, &sprite.Texture(), color, blending);
  else
    Add(sprite.Rect(), matrix, &sprite.Texture(), color, blending);
  if (Depth == 0) Flush();
}

namespace {

bool Whole(float v) {
  // NaN and infinities compare unequal here, so they never count as whole.
  return v == std::nearbyint(v);
}

bool Near(float a, float b) {
  // An absolute tolerance absorbs the float error of products such as m00 * hw below.
  return std::fabs(a - b) < 1e-4f;
}

// Whether the device's view and projection put a unit on a pixel of the viewport, with whole
// units on whole pixels: a point (x, y, z) lands on column x + a, row y + b for whole a, b.
bool UnitIsPixel(const TGGraphicsDevice& device) {
  // Translation sits in row 3, so column 3 must be (0, 0, 0, 1) for w to stay 1. Rows 1 and 2 must
  // not feed x from y or z, or y from x or z.
  const TGMatrix m = device.Matrix(mtView) * device.Matrix(mtProjection);
  const TGRect& r = device.Viewport().Rect;
  const float hw = float(r.Right - r.Left) * 0.5f, hh = float(r.Bottom - r.Top) * 0.5f;
  // Column (clip x + 1) * hw, row (1 - clip y) * hh, with w staying 1.
  if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0 || m.m[3][3] != 1) return false;
  if (m.m[2][0] != 0 || m.m[2][1] != 0 || m.m[1][0] != 0 || m.m[0][1] != 0) return false;
  // Example: an 800 x 600 viewport with an orthographic projection m00 = 2/800, m11 = -2/600, m30
  // = -1 and m31 = 1. That gives m00 * hw = 1, -m11 * hh = 1, a = 0 and b = 0, so it passes.
  if (!Near(m.m[0][0] * hw, 1) || !Near(-m.m[1][1] * hh, 1)) return false;
  const float a = (m.m[3][0] + 1) * hw, b = (1 - m.m[3][1]) * hh;
  return Near(a, std::nearbyint(a)) && Near(b, std::nearbyint(b));
}

}  // namespace

void TGSpriteBatch::Flush() {
  // Nothing to draw. Clearing texture_ as well makes the next Queue start a new run.
  if (!texture_ || count_ == 0) {
    count_ = 0;
    texture_ = nullptr;
    return;
  }
  // The queue is emptied whatever happens below, so a failure cannot repeat every frame.
  // While it draws, its own state changes must not flush it again.
  struct Flag {
    bool& f;
    explicit Flag(bool& flag) : f(flag) { f = true; }
    ~Flag() { f = false; }
  } flushing(flushing_);
  int count = count_;
  TGTexture* texture = texture_;
  count_ = 0;
  texture_ = nullptr;
  TGGraphicsDevice& device = *GraphicsDevice();
  float tw = static_cast<float>(texture->Width()), th = static_cast<float>(texture->Height());
  // The texture coordinates below divide by these sizes. A zero-sized texture draws nothing, and
  // its queue is already dropped.
  if (tw <= 0 || th <= 0) return;
  using V = TGColorTexVertex;
  auto* out = static_cast<V*>(vertices_->Lock(count * 6, lmWrite));
  bool fullAlpha = true;
  // Every sprite unscaled and unturned at a whole pixel, from whole texels.
  bool texelsOnPixels = true;
  try {
    for (int i = 0; i < count; ++i) {
      const Item& it = items_[i];
      fullAlpha = fullAlpha && (it.color >> 24) == 0xFF;
      const TGMatrix& m = it.matrix;
      // The last two columns are not checked apart from m03, m13 and m33.
      texelsOnPixels = texelsOnPixels && m.m[0][0] == 1 && m.m[1][1] == 1 && m.m[0][1] == 0 &&
                       m.m[1][0] == 0 && m.m[0][3] == 0 && m.m[1][3] == 0 && m.m[3][3] == 1 &&
                       Whole(m.m[3][0]) && Whole(m.m[3][1]) && Whole(it.rect.Left) &&
                       Whole(it.rect.Top) && Whole(it.rect.Right) && Whole(it.rect.Bottom);
      float w = it.rect.Right - it.rect.Left, h = it.rect.Bottom - it.rect.Top;
      // Example: a rectangle whose left edge is at 64 on a 256-wide page gives s0 = 0.25.
      float s0 = it.rect.Left / tw, t0 = it.rect.Top / th;
      float s1 = it.rect.Right / tw, t1 = it.rect.Bottom / th;
      // Corners half a pixel up and left, so texel centres meet pixel centres.
      const float corners[6][4] = {{-0.5f, h - 0.5f, s0, t1},    {w - 0.5f, h - 0.5f, s1, t1},
                                   {-0.5f, -0.5f, s0, t0},       {-0.5f, -0.5f, s0, t0},
                                   {w - 0.5f, h - 0.5f, s1, t1}, {w - 0.5f, -0.5f, s1, t0}};
      for (int k = 0; k < 6; ++k) {
        TGVec3 p = TransformPoint(it.matrix, {corners[k][0], corners[k][1], 0});
        // Positions leave here already in world space, which is why the device's world matrix is
        // reset before the draw.
        out[i * 6 + k] = V{p.x, p.y, p.z, it.color, corners[k][2], corners[k][3]};
      }
    }
  } catch (...) {
    // The buffer is unlocked before the error goes on, so it is not left locked.
    vertices_->Unlock();
    throw;
  }
  vertices_->Unlock();

  TGStateGuard guard(smWorld | smStage0 | smBlending | smVertexBuffer);
  // Lighting is outside the guard's mask, so it is saved here and set back by hand further down.
  bool lighting = device.Lighting();
  device.SetLighting(false);
  device.ResetWorld();
  // blKeep leaves the device's current blending in force.
  if (blending_ != blKeep) device.SetBlending(blending_);
  auto* managed = dynamic_cast<TGManagedTexture*>(texture);
  // The texture's own Greyscale flag is set to the run's setting only around Bind. It is put back
  // afterwards, also when Bind throws.
  bool wasGrey = managed && managed->Greyscale;
  if (managed) managed->Greyscale = grey_;
  try {
    texture->Bind(0);
  } catch (...) {
    if (managed) managed->Greyscale = wasGrey;
    device.SetLighting(lighting);
    throw;
  }
  if (managed) managed->Greyscale = wasGrey;
  // A picture without transparency, drawn at full alpha and unmasked, covers what lies below
  // whether it is blended or not; unblended, the rasteriser need not read every pixel it
  // writes (a full-screen background costs a software rasteriser a third less).
  if (managed && managed->Data()->Opaque && fullAlpha && device.Blending() == blAlpha &&
      device.StageMode(1) == 0)
    device.SetBlending(blOpaque);
  // Mode 3 is texture x current, and for stage 0 current is the vertex colour, so each sprite's
  // colour tints its texels.
  if (!KeepStageMode) device.SetStageMode(0, 3);
  device.SetVertexBuffer(vertices_);
  // The matrix test runs only when every sprite already qualified.
  texelsOnPixels = texelsOnPixels && UnitIsPixel(device);
  if (texelsOnPixels) device.Platform().SetTexelsOnPixels(true);
  try {
    device.DrawTriangles(count * 2);
  } catch (...) {
    if (texelsOnPixels) device.Platform().SetTexelsOnPixels(false);
    throw;
  }
  // SetTexelsOnPixels is a hint, not a state, so it is cleared right after this draw and also when
  // the draw throws.
  if (texelsOnPixels) device.Platform().SetTexelsOnPixels(false);
  device.SetLighting(lighting);
}

TGSymbol::~TGSymbol() {
  delete instance_;
  instance_ = nullptr;
}

void TGSymbol::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGSymbol>(target);
  TGGraphic::AssignTo(t);
  if (t == this) return;
  // SetTransform marks the cached inverse as stale. SetGraphic gives the target its own clone
  // rather than sharing this instance.
  t->SetTransform(transform_);
  t->Color = Color;
  t->Filter = Filter;
  t->Blending = Blending;
  t->Greyscale = Greyscale;
  t->SetGraphic(graphic_);
  t->ParticlesEnabled = ParticlesEnabled;
}

void TGSymbol::SetGraphic(TGGraphic* graphic) {
  // Changing fires even when the same graphic is set again.
  Notify(&ntChanging);
  if (graphic == graphic_) return;
  // Stops listening to the old graphic, so its reloads no longer reclone this symbol.
  if (graphic_) {
    Disconnect(this, &ntReloaded, graphic_);
    Disconnect(this, &ntFreeing, graphic_);
  }
  FreeInstance();
  graphic_ = graphic;
  if (!graphic_) {
    Origin = {};
    SetSize({});
    return;
  }
  Connect(&Handle<&TGSymbol::GraphicReloaded>, this, &ntReloaded, graphic_);
  // The shared graphic may go before the symbol (a library cleared at shutdown).
  Connect(&Handle<&TGSymbol::GraphicFreeing>, this, &ntFreeing, graphic_);
  Reclone();
}

TGParticleSystem* TGSymbol::Particles() const {
  // Created when first needed, owned by the symbol. The member is mutable, which lets this const
  // getter create it.
  if (!particles_) particles_ = new TGParticleSystem(const_cast<TGSymbol*>(this));
  return particles_;
}

void TGSymbol::FreeInstance() {
  if (!instance_) return;
  // While the scope lives, the dying instance's particles go to this symbol's system. With
  // ParticlesEnabled off, no system is passed.
  TGParticleSystemScope heir(ParticlesEnabled ? Particles() : nullptr);
  delete instance_;
  instance_ = nullptr;
  // sprite_ points at the same object as instance_, so both are cleared together.
  sprite_ = nullptr;
}

void TGSymbol::Reclone() {
  FreeInstance();
  // The clone is made without an owner and is deleted by this symbol in FreeInstance and the
  // destructor.
  instance_ = static_cast<TGGraphic*>(graphic_->Clone(nullptr));
  // sprite_ is set only when the clone is a TGSprite, and that selects the direct batch path in
  // Render.
  sprite_ = dynamic_cast<TGSprite*>(instance_);
  Origin = graphic_->Origin;
  SetSize(graphic_->Size());
}

void TGSymbol::GraphicReloaded(TGObject*) {
  if (graphic_) Reclone();
}

void TGSymbol::GraphicFreeing(TGObject*) {
  // Only the pointer is forgotten. The clone keeps drawing, and nothing is disconnected from a
  // graphic that is going away.
  graphic_ = nullptr;
}

void TGSymbol::SetTransform(const TGMatrix& m) {
  transform_ = m;
  inverseValid_ = false;
}

void TGSymbol::SetPlacement(float x, float y, float pivotX, float pivotY, float angle, float scaleX,
                            float scaleY) {
  SetTransform(DrawMatrix(x, y, pivotX, pivotY, angle, scaleX, scaleY));
}

void TGSymbol::Render() {
  TGGraphicsDevice& device = *GraphicsDevice();
  TGSpriteBatch& batch = SpriteBatch();
  if (TGSprite* sprite = sprite_) {
    // The symbol's blending wins unless it is blKeep.
    TGBlending blending = Blending != blKeep ? Blending : device.Blending();
    bool grey = batch.GreyscaleMode;
    // Greyscale mode is swapped for this draw and put back afterwards, also when the draw throws.
    batch.GreyscaleMode = Greyscale;
    try {
      // Row-vector order: the symbol's transform applies first, then the caller's world.
      batch.DrawSprite(*sprite, transform_ * device.GetWorld(), blending,
                       ModulateColor(device.Color(), Color));
    } catch (...) {
      batch.GreyscaleMode = grey;
      throw;
    }
    batch.GreyscaleMode = grey;
  } else if (instance_) {
    bool colour = Color != 0xFFFFFFFF, blend = Blending != blKeep, filter = Filter != tfKeep;
    bool moved = !(transform_ == TGMatrix::Identity());
    std::optional<TGStateGuard> guard;
    // Device state is saved and changed only when some field differs from its default, so plain
    // symbols pay nothing extra.
    if (colour || blend || filter || moved) {
      guard.emplace(smWorld | smMaterial | smStage0 | smBlending);
      if (moved) device.MultiplyWorld(transform_);
      if (blend) device.SetBlending(Blending);
      if (colour) device.SetColor(ModulateColor(device.Color(), Color));
      if (filter) device.SetTextureFilter(0, Filter);
    }
    bool grey = batch.GreyscaleMode;
    batch.GreyscaleMode = Greyscale;
    try {
      instance_->Render();
    } catch (...) {
      batch.GreyscaleMode = grey;
      throw;
    }
    batch.GreyscaleMode = grey;
  }
  // The guard has already ended with its block, so particles draw in the caller's space, without
  // the symbol's transform.
  if (ParticlesEnabled && particles_) particles_->Render();
}

void TGSymbol::Update(float deltaTime) {
  if (instance_) instance_->Update(deltaTime);
  if (ParticlesEnabled && particles_) particles_->Update(deltaTime);
}

bool TGSymbol::HitTest(TGVec3 point) {
  // A transform without an inverse squeezes the graphic onto a line or a point: nothing to hit.
  if (!instance_) return false;
  // The inverse is computed only on the first hit test after SetTransform, and whether one exists
  // is cached with it.
  if (!inverseValid_) {
    invertible_ = InvertMatrix(transform_, inverse_);
    inverseValid_ = true;
  }
  if (!invertible_) return false;
  // The point is carried into the instance's own space before its test.
  return instance_->HitTest(TransformPoint(inverse_, point));
}

bool InvertMatrix(const TGMatrix& m, TGMatrix& inverse) {
  // Affine in x and y (the engine's 2D transforms): invert the 2 x 2 part and the offset.
  float a = m.m[0][0], b = m.m[0][1], c = m.m[1][0], d = m.m[1][1];
  // Only the 2 x 2 part and the x, y offset are inverted. The remaining cells start from the
  // identity, with z handled separately.
  float det = a * d - b * c;
  // Scaled this far down, the inverse would overflow rather than mean anything.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return false;
  TGMatrix& r = inverse;
  r = TGMatrix::Identity();
  r.m[0][0] = d / det;
  r.m[0][1] = -b / det;
  r.m[1][0] = -c / det;
  r.m[1][1] = a / det;
  float tx = m.m[3][0], ty = m.m[3][1];
  // The offset becomes -t times the inverted 2 x 2. Example: scale 2 with offset (10, 0) gives r00
  // = 0.5 and r30 = -5, so the point (10, 0) maps back to 0.
  r.m[3][0] = -(tx * r.m[0][0] + ty * r.m[1][0]);
  r.m[3][1] = -(tx * r.m[0][1] + ty * r.m[1][1]);
  // A z scale of 0 cannot be inverted and is treated as 1, so a flat z still passes.
  r.m[2][2] = m.m[2][2] != 0 ? 1 / m.m[2][2] : 1;
  r.m[3][2] = -m.m[3][2] * r.m[2][2];
  return true;
}

TGTriMesh::TGTriMesh(TGObject* owner) : TGGraphic(owner) {
  Changed();
}

TGTriMesh::~TGTriMesh() = default;

void TGTriMesh::AddVertexWithNormal(TGVec3 position, TGVec3 normal, float u, float v) {
  vertices_.push_back({position, normal, u, v});
  Changed();
}

void TGTriMesh::SetVertex(int index, const Vertex& vertex) {
  // at() throws std::out_of_range for a bad index instead of writing past the end.
  vertices_.at(index) = vertex;
  Changed();
}

void TGTriMesh::SetVertexCount(int count) {
  // Negative counts clamp to zero. New vertices are default-constructed.
  vertices_.resize(count < 0 ? 0 : count);
  Changed();
}

TGManagedTexture& TGTriMesh::Texture() {
  if (!texture_) texture_ = new TGManagedTexture(this);
  return *texture_;
}

void TGTriMesh::SetTexture(TGManagedTexture* texture) {
  if (texture == texture_) return;
  delete texture_;
  texture_ = texture;
  // The mesh becomes the texture's owner. The same pointer again is neither freed nor re-owned.
  if (texture_) texture_->SetOwner(this);
}

void TGTriMesh::Changed() {
  // Every edit drops the vertex buffer, so the next Render rebuilds it from scratch and the bounds
  // are recomputed over all vertices.
  delete buffer_;
  buffer_ = nullptr;
  constexpr float kBig = 3.4e38f;
  TGVec3 lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
  for (const Vertex& v : vertices_) {
    lo = {std::min(lo.x, v.Position.x), std::min(lo.y, v.Position.y), std::min(lo.z, v.Position.z)};
    hi = {std::max(hi.x, v.Position.x), std::max(hi.y, v.Position.y), std::max(hi.z, v.Position.z)};
  }
  // Size is the largest corner, so the box matches the extent only from the origin.
  Origin = lo;
  SetSize(hi);
}

void TGTriMesh::Render() {
  TGGraphicsDevice& device = *GraphicsDevice();
  TGStateGuard guard(smStage0 | smVertexBuffer);
  if (!buffer_ && !vertices_.empty()) {
    buffer_ = new TGVertexBuffer(this, VertexCount(), vfPositionNormalTex);
    static_assert(sizeof(Vertex) == 32);
    void* p = buffer_->Lock(0, lmWrite);
    // The copy relies on Vertex being exactly the 32-byte layout of vfPositionNormalTex, which the
    // static_assert checks.
    std::memcpy(p, vertices_.data(), vertices_.size() * sizeof(Vertex));
    buffer_->Unlock();
  }
  // A mesh with no vertices has no buffer and draws nothing.
  if (!buffer_) return;
  device.SetVertexBuffer(buffer_);
  Texture().Bind(0);
  device.SetStageMode(0, 3);
  // DrawPrimitives draws nothing in the base class. TGTriList draws independent triangles.
  DrawPrimitives();
}

void TGTriMesh::DrawPrimitives() {}

void TGTriList::DrawPrimitives() {
  // Leftover vertices are ignored. Example: 7 vertices draw 2 triangles.
  GraphicsDevice()->DrawTriangles(VertexCount() / 3);
}

void RegisterSpriteResourceClasses() {
  // Files with these extensions load as TGSprite, and the class is registered as cached.
  RegisterResourceClass({"TGSprite",
                         "gfx",
                         {".png", ".jp2", ".jpg"},
                         [](TGObject* owner) -> TGResource* { return new TGSprite(owner); },
                         /*Cached=*/true});
}
