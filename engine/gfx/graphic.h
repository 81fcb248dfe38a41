// The base of everything that can be drawn, and a graphic made of child graphics.
//
// A graphic knows its box in local space (Origin, Size) and how to emit geometry there
// (Render). Where it lands, its colour, blending and filter are the caller's, through DrawEx.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/gfx/platform_device.h"
#include "engine/resource/resource.h"

class TGGraphic : public TGResource {
 public:
  using TGResource::TGResource;
  TGClonableObject* Create(TGObject* owner) const override { return new TGGraphic(owner); }
  // Copies Origin directly and Size through the target's SetSize.
  void AssignTo(TGObject* target) const override;
  std::string GetDirectory() const override { return "gfx"; }

  // The box is [Origin, Origin + Size]; Size changes only through SetSize.
  TGVec3 Origin;
  const TGVec3& Size() const { return size_; }
  virtual void SetSize(TGVec3 value) { size_ = value; }
  void SetWidth(float value) { SetSize({value, size_.y, size_.z}); }
  void SetHeight(float value) { SetSize({size_.x, value, size_.z}); }

  // Emits the geometry in local space.
  virtual void Render() {}
  // Advances by `deltaTime` seconds.
  virtual void Update(float /*deltaTime*/) {}
  // Base: strictly inside the box in x and y (an edge point is outside); z is ignored.
  virtual bool HitTest(TGVec3 point);
  virtual bool IsFinished() { return false; }
  virtual bool Is3D() { return false; }

  // Draws so that the pivot (fractions of Size) lands on (x, y); angle in degrees,
  // clockwise on screen. Blending and filter 0 keep the caller's; the colour multiplies the
  // device's. The device state is as before afterwards, also when Render throws.
  void DrawEx(TGColor color, TGBlending blending, float x, float y, float pivotX, float pivotY,
              float angle, float scaleX, float scaleY, TGTextureFilter filter);
  void Draw(float x, float y, float pivotX, float pivotY, float angle, float scaleX, float scaleY) {
    DrawEx(0xFFFFFFFF, blKeep, x, y, pivotX, pivotY, angle, scaleX, scaleY, tfKeep);
  }
  // HitTest at the middle of the box's depth.
  bool HitTestPoint(TGVec2 point) { return HitTest({point.x, point.y, Origin.z + 0.5f * size_.z}); }

  // Graphics that only queue themselves for later drawing (sprites) take their final world
  // matrix, colour and blending here and answer true; DrawEx then touches no device state.
  virtual bool DrawQueued(const TGMatrix& /*world*/, TGColor /*color*/, TGBlending /*blending*/) {
    return false;
  }

  // The local matrix DrawEx multiplies into the world.
  TGMatrix DrawMatrix(float x, float y, float pivotX, float pivotY, float angle, float scaleX,
                      float scaleY) const;

 private:
  TGVec3 size_;
};

class TGGraphicCollection : public TGGraphic {
 public:
  explicit TGGraphicCollection(TGObject* owner = nullptr) : TGGraphic(owner) {}
  ~TGGraphicCollection() override;
  TGClonableObject* Create(TGObject* owner) const override {
    return new TGGraphicCollection(owner);
  }
  // Copies the graphic's fields, clears the target, then appends a clone of every child,
  // each owned by the target.
  void AssignTo(TGObject* target) const override;

  bool RemoveFinished = true;

  int Count() const { return static_cast<int>(children_.size()); }
  TGGraphic* Items(int index) const;
  int Add(TGGraphic* child);
  // Unlinks without freeing.
  TGGraphic* Extract(TGGraphic* child);
  // Unlinks; frees the child when this collection owns it.
  void Remove(TGGraphic* child);
  // Remove of every child, last first.
  virtual void Clear();

  // Every child in list order, so later children draw over earlier ones.
  void Render() override;
  // Updates every child, then (with RemoveFinished) removes the finished ones, last first.
  void Update(float deltaTime) override;

 protected:
  // How a finished child leaves; pooled particles override this to go back to their pool.
  virtual void ReleaseFinished(TGGraphic* child) { Remove(child); }

 private:
  // A child freed elsewhere leaves the list at once.
  void ChildDestroying(TGObject* sender);
  std::vector<TGGraphic*> children_;
  // The children still to free while Clear runs.
  std::vector<TGGraphic*>* clearing_ = nullptr;
};
