#include "engine/gfx/graphic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/gfx/graphics_device.h"

void TGGraphic::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGGraphic>(target);
  t->Origin = Origin;
  t->SetSize(size_);
}

bool TGGraphic::HitTest(TGVec3 point) {
  float lx = point.x - Origin.x, ly = point.y - Origin.y;
  return lx > 0 && lx < size_.x && ly > 0 && ly < size_.y;
}

TGMatrix TGGraphic::DrawMatrix(float x, float y, float pivotX, float pivotY, float angle,
                               float scaleX, float scaleY) const {
  // The pivot in whole local pixels, so point-filtered pictures stay on the pixel grid.
  float qx = std::trunc(Origin.x + size_.x * pivotX);
  float qy = std::trunc(Origin.y + size_.y * pivotY);
  float tx = x - qx, ty = y - qy;
  TGMatrix m;
  m.m[2][2] = m.m[3][3] = 1;
  if (std::fabs(angle) <= 0.001f) {
    m.m[0][0] = scaleX;
    m.m[1][1] = scaleY;
    m.m[3][0] = tx + qx - scaleX * qx;
    m.m[3][1] = ty + qy - scaleY * qy;
  } else {
    float r = -angle * std::numbers::pi_v<float> / 180.0f;
    float co = std::cos(r), si = std::sin(r);
    m.m[0][0] = scaleX * co;
    m.m[0][1] = -scaleX * si;
    m.m[1][0] = scaleY * si;
    m.m[1][1] = scaleY * co;
    m.m[3][0] = tx + qx - (qx * m.m[0][0] + qy * m.m[1][0]);
    m.m[3][1] = ty + qy - (qx * m.m[0][1] + qy * m.m[1][1]);
  }
  return m;
}

void TGGraphic::DrawEx(TGColor color, TGBlending blending, float x, float y, float pivotX,
                       float pivotY, float angle, float scaleX, float scaleY,
                       TGTextureFilter filter) {
  TGGraphicsDevice& device = *GraphicsDevice();
  TGMatrix local = DrawMatrix(x, y, pivotX, pivotY, angle, scaleX, scaleY);
  if (filter == tfKeep &&
      DrawQueued(local * device.GetWorld(),
                 color == 0xFFFFFFFF ? device.Color() : ModulateColor(device.Color(), color),
                 blending != blKeep ? blending : device.Blending()))
    return;
  TGStateGuard guard(smWorld | smMaterial | smStage0 | smBlending);
  device.MultiplyWorld(local);
  if (blending != blKeep) device.SetBlending(blending);
  // White modulates nothing, and filter 0 keeps the caller's: neither needs the device.
  if (color != 0xFFFFFFFF) device.SetColor(ModulateColor(device.Color(), color));
  if (filter != tfKeep) device.SetTextureFilter(0, filter);
  Render();
}

TGGraphicCollection::~TGGraphicCollection() {
  Clear();
}

void TGGraphicCollection::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGGraphicCollection>(target);
  TGGraphic::AssignTo(t);
  if (t == this) return;
  t->RemoveFinished = RemoveFinished;
  t->Clear();
  for (TGGraphic* child : children_) t->Add(static_cast<TGGraphic*>(child->Clone(t)));
}

TGGraphic* TGGraphicCollection::Items(int index) const {
  Assert(index >= 0 && index < Count());
  return children_[index];
}

int TGGraphicCollection::Add(TGGraphic* child) {
  Assert(child != nullptr);
  children_.push_back(child);
  Connect(&Handle<&TGGraphicCollection::ChildDestroying>, this, &ntDestroying, child);
  return Count() - 1;
}

TGGraphic* TGGraphicCollection::Extract(TGGraphic* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return child;
  children_.erase(it);
  if (std::find(children_.begin(), children_.end(), child) == children_.end())
    Disconnect(this, &ntDestroying, child);
  return child;
}

void TGGraphicCollection::Remove(TGGraphic* child) {
  if (std::find(children_.begin(), children_.end(), child) == children_.end()) return;
  Extract(child);
  if (child->Owner() == this) {
    std::erase(children_, child);  // never keep a freed child listed twice
    delete child;
  }
}

void TGGraphicCollection::Clear() {
  if (children_.empty()) return;
  // Unlink the whole list at once and free the owned children last first, each once. A
  // particle system clears thousands at a time, so nothing here may look through the list
  // per child.
  std::vector<TGGraphic*> pending;
  pending.swap(children_);
  std::vector<TGGraphic*> sorted(pending);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    std::vector<TGGraphic*> once;
    for (TGGraphic* child : pending)
      if (std::find(once.begin(), once.end(), child) == once.end()) once.push_back(child);
    pending.swap(once);
  }
  // A child that frees another one while it goes takes that one off the list too.
  clearing_ = &pending;
  while (!pending.empty()) {
    TGGraphic* child = pending.back();
    pending.pop_back();
    Disconnect(this, &ntDestroying, child);
    if (child->Owner() == this) delete child;
  }
  clearing_ = nullptr;
}

void TGGraphicCollection::ChildDestroying(TGObject* sender) {
  std::erase(children_, sender);
  if (clearing_) std::erase(*clearing_, sender);
}

void TGGraphicCollection::Render() {
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->Render();
}

void TGGraphicCollection::Update(float deltaTime) {
  // Children may leave the list while it is walked: re-read its size at every step.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->Update(deltaTime);
  if (!RemoveFinished) return;
  for (size_t i = children_.size(); i-- > 0;) {
    if (i >= children_.size()) continue;
    TGGraphic* child = children_[i];
    if (child->IsFinished()) ReleaseFinished(child);
  }
}
