// Pictures as graphics: the sprite resource, the batch that draws runs of sprites from one
// atlas page in a single call, the placed instance of any graphic (symbol), and small
// textured triangle lists.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/gfx/buffers.h"
#include "engine/gfx/graphic.h"
#include "engine/gfx/matrix.h"
#include "engine/gfx/particle_system.h"
#include "engine/gfx/texture.h"

// A picture file (".png", ".jpg", ".jp2") or a rectangle of one.
class TGSprite : public TGGraphic {
 public:
  explicit TGSprite(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGSprite(owner); }
  // Graphic fields, the texture (sharing its picture) and the source rectangle.
  void AssignTo(TGObject* target) const override;
  int IconIndex() const override { return 4; }

  // The picture by its first bytes, whatever the file is called.
  void LoadFromStream(TGStream& stream, TGResourceLibrary* library) override;
  // The picture in the format of the URL's extension (".spr" without a URL).
  void SaveToStream(TGStream& stream) const override;
  // The ".spr" form the picture cache keeps.
  void WritePrepared(TGStream& stream) const override;

  // Stores the source rectangle; Origin becomes zero and Size its extent.
  void SetRect(float left, float top, float right, float bottom);
  const TGRectF& Rect() const { return rect_; }
  // Takes the picture and its whole rectangle; logs a warning above 2048 x 1024.
  void SetBitmap(const TGBitmap& bitmap);
  TGManagedTexture& Texture() const { return *texture_; }

  // Queues the sprite on the batch with the device's world matrix, colour and blending.
  void Render() override;
  bool DrawQueued(const TGMatrix& world, TGColor color, TGBlending blending) override;
  // The box test, then the picture's alpha there must be at least 10.
  bool HitTest(TGVec3 point) override;

 private:
  TGManagedTexture* texture_;
  TGRectF rect_;
};

// Collects consecutive sprites with the same texture, blending and greyscale setting and
// draws up to 100 of them in one call, their vertices transformed on the processor.
class TGSpriteBatch : public TGObject {
 public:
  static constexpr int kMaxSprites = 100;
  explicit TGSpriteBatch(TGObject* owner);

  void Add(const TGRectF& rect, const TGMatrix& matrix, TGTexture* texture, TGColor color,
           TGBlending blending) {
    Queue(rect, matrix, texture, color, blending, false);
  }
  void AddGrey(const TGRectF& rect, const TGMatrix& matrix, TGTexture* texture, TGColor color,
               TGBlending blending) {
    Queue(rect, matrix, texture, color, blending, true);
  }
  void Flush();
  // Sprites queued between these draw together; the outermost End flushes.
  void BeginBatch() { ++Depth; }
  void EndBatch();
  // Queues a sprite with an explicit matrix, blending and colour; flushes unless batching.
  void DrawSprite(TGSprite& sprite, const TGMatrix& matrix, TGBlending blending, TGColor color);
  int Queued() const { return count_; }
  bool Flushing() const { return flushing_; }

  // 0 when not batching.
  int Depth = 0;
  // Sprites draw their greyscale copies while set.
  bool GreyscaleMode = false;
  // Leaves stage 0's mode as the caller set it.
  bool KeepStageMode = false;

 private:
  void Queue(const TGRectF& rect, const TGMatrix& matrix, TGTexture* texture, TGColor color,
             TGBlending blending, bool grey);
  struct Item {
    TGRectF rect;
    TGMatrix matrix;
    TGColor color;
  };
  std::array<Item, kMaxSprites> items_;
  int count_ = 0;
  TGTexture* texture_ = nullptr;
  TGBlending blending_ = 0;
  bool grey_ = false;
  TGVertexBuffer* vertices_;
  bool flushing_ = false;
};

// The device's batch.
TGSpriteBatch& SpriteBatch();

// Brackets drawing so that the sprites inside it share draw calls.
class TGBatchScope {
 public:
  TGBatchScope() { SpriteBatch().BeginBatch(); }
  ~TGBatchScope() {
    try {
      SpriteBatch().EndBatch();
    } catch (const EGException&) {
      // A failing flush while unwinding must not end the program; the frame is lost anyway.
    }
  }
  TGBatchScope(const TGBatchScope&) = delete;
  TGBatchScope& operator=(const TGBatchScope&) = delete;
};

inline constexpr TGNotificationTag ntChanging{"Changing"};

// A placed, privately cloned instance of a graphic, with its own transform, colour,
// blending, filter and greyscale flag. Widgets and game objects hold their pictures so.
// Its particle system catches the particles of an instance it replaces, so they fly on.
class TGSymbol : public TGGraphic {
 public:
  explicit TGSymbol(TGObject* owner = nullptr) : TGGraphic(owner) {}
  ~TGSymbol() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGSymbol(owner); }
  void AssignTo(TGObject* target) const override;

  // Fires Changing; frees the old instance and clones the new graphic, following it when
  // the resource is reloaded. Origin and Size follow the graphic.
  void SetGraphic(TGGraphic* graphic);
  TGGraphic* Graphic() const { return graphic_; }
  TGGraphic* Instance() const { return instance_; }
  void SetTransform(const TGMatrix& m);
  const TGMatrix& Transform() const { return transform_; }
  // The same matrix DrawEx would use.
  void SetPlacement(float x, float y, float pivotX, float pivotY, float angle, float scaleX,
                    float scaleY);

  void Render() override;
  void Update(float deltaTime) override;
  bool HitTest(TGVec3 point) override;
  bool IsFinished() override { return instance_ ? instance_->IsFinished() : true; }
  // Owned; drawn after the instance in the caller's space, and updated after it, while
  // ParticlesEnabled. Made when first needed: most symbols never hold a particle, and scenes
  // make hundreds of symbols at once.
  TGParticleSystem* Particles() const;

  TGColor Color = 0xFFFFFFFF;
  TGTextureFilter Filter = tfKeep;
  TGBlending Blending = blKeep;
  bool Greyscale = false;
  bool ParticlesEnabled = true;

 private:
  void GraphicReloaded(TGObject*);
  void GraphicFreeing(TGObject*);
  void Reclone();
  // Frees the instance; its particles land in this symbol's system when enabled.
  void FreeInstance();
  mutable TGParticleSystem* particles_ = nullptr;
  TGMatrix transform_ = TGMatrix::Identity();
  // Worked out on the first hit test after a change: particles move their symbols every
  // frame and are never hit-tested.
  mutable TGMatrix inverse_ = TGMatrix::Identity();
  mutable bool invertible_ = true;
  mutable bool inverseValid_ = true;
  TGGraphic* instance_ = nullptr;
  // The instance when it is a sprite (the common case, drawn straight into the batch).
  TGSprite* sprite_ = nullptr;
  TGGraphic* graphic_ = nullptr;
};

// The inverse of an affine matrix into `inverse`; false, leaving it unspecified, when the
// matrix has none (a scale of 0 in x or y).
bool InvertMatrix(const TGMatrix& m, TGMatrix& inverse);

// A textured triangle list: 32-byte vertices (position, normal, u, v).
class TGTriMesh : public TGGraphic {
 public:
  struct Vertex {
    TGVec3 Position, Normal;
    float U = 0, V = 0;
  };
  explicit TGTriMesh(TGObject* owner = nullptr);
  ~TGTriMesh() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGTriMesh(owner); }

  void AddVertex(TGVec3 position, float u, float v) {
    AddVertexWithNormal(position, {0, 0, -1}, u, v);
  }
  void AddVertexWithNormal(TGVec3 position, TGVec3 normal, float u, float v);
  void SetVertex(int index, const Vertex& vertex);
  const Vertex& GetVertex(int index) const { return vertices_.at(index); }
  void SetVertexCount(int count);
  int VertexCount() const { return static_cast<int>(vertices_.size()); }
  TGManagedTexture& Texture();
  // Takes the texture (owned from now on) and frees the one held before, unless it is the same.
  void SetTexture(TGManagedTexture* texture);

  void Render() override;

 protected:
  virtual void DrawPrimitives();

 private:
  void Changed();
  std::vector<Vertex> vertices_;
  TGVertexBuffer* buffer_ = nullptr;
  TGManagedTexture* texture_ = nullptr;
};

// Draws its vertices as independent triangles.
class TGTriList : public TGTriMesh {
 public:
  using TGTriMesh::TGTriMesh;
  TGClonableObject* Create(TGObject* owner) const override { return new TGTriList(owner); }

 protected:
  void DrawPrimitives() override;
};

// Registers the picture classes with the resource library (".png", ".jpg", ".jp2").
void RegisterSpriteResourceClasses();
