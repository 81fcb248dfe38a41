/*
 * Implements the channel base, movies and the scene channel. A channel's state lives in named
 * sequences that its constructor adds; assigning, loading, saving and Duration all walk that list,
 * and loading reads each sequence from the first child element of its name. TGMovie builds a
 * placement matrix at a given time from its X, Y, Angle, scale and pivot sequences. AddBounds,
 * HitTestAt and RenderDebug use that matrix to place its box. The X, Y, Angle, ScaleX and ScaleY
 * envelopes each take a Smooth bool sequence as their switch.
 */
#include "engine/anim/channel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "engine/anim/anim_xml.h"
#include "engine/anim/animation.h"
#include "engine/gfx/graphics_device.h"

// Channels.

TGChannel::TGChannel(TGObject* owner) : TGClonableObject(owner) {}

void TGChannel::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGChannel>(target);
  if (t == this) return;
  t->Caption = Caption;
  t->Visible = Visible;
  t->Locked = Locked;
  t->DebugFlags = DebugFlags;
  t->Time = Time;
  t->Mask = Mask;
  // Sequences are assigned by position, so source and target must have been built with the same
  // sequences; the Assert checks only the count.
  Assert(t->SequenceCount() == SequenceCount());
  for (int i = 0; i < SequenceCount(); ++i) t->Sequence(i)->Assign(Sequence(i));
}

int32_t TGChannel::Duration() const {
  int32_t d = 0;
  for (const TGVarSeq* seq : sequences_)
    if (seq->Count() > 0) d = std::max(d, seq->LastTime());
  return d;
}

TGAnimation* TGChannel::Animation() const {
  // Null when the owner is not an animation.
  return dynamic_cast<TGAnimation*>(Owner());
}

TGVarSeq* TGChannel::FindSequence(std::string_view name) const {
  for (TGVarSeq* seq : sequences_)
    if (seq->Name == name) return seq;
  return nullptr;
}

void TGChannel::LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) {
  Caption = node.GetText("Caption", "");
  // Visible is required, while Locked and Mask default to false. A sequence with no element keeps
  // its current values.
  Visible = ReadBool(node, "Visible");
  Locked = ReadBool(node, "Locked", false);
  Mask = ReadBool(node, "Mask", false);
  for (TGVarSeq* seq : sequences_) {
    const TGXMLCollection& elements = node.Children(seq->Name);
    if (elements.Count() > 0) seq->LoadFromXML(library, *elements.Node(0));
  }
}

TGXMLNode* TGChannel::SaveToXML() const {
  auto node = std::make_unique<TGXMLNode>("Channel");
  node->SetText("ClassId", ClassId());
  node->SetText("Caption", Caption);
  node->SetBool("Visible", Visible);
  node->SetBool("Locked", Locked);
  node->SetBool("Mask", Mask);
  for (const TGVarSeq* seq : sequences_)
    if (TGXMLNode* child = seq->SaveToXML()) node->AddChild(child);
  return node.release();
}

// Movies.

TGMatrix PlacementMatrix(TGVec2 centre, TGVec2 scale, TGVec2 move, float angle) {
  TGMatrix m;
  m.m[2][2] = m.m[3][3] = 1;
  float qx = centre.x, qy = centre.y;
  // Angles within 0.001 degrees of zero skip the trigonometry and scale about centre; e.g. centre
  // 10, scale 2, move 5 gives translation -5, so the centre lands at 15, which is 10+5.
  if (std::fabs(angle) <= 0.001f) {
    m.m[0][0] = scale.x;
    m.m[1][1] = scale.y;
    m.m[3][0] = move.x + qx - scale.x * qx;
    m.m[3][1] = move.y + qy - scale.y * qy;
  } else {
    // The angle is in degrees and negated. The translation row is chosen so the centre maps to
    // centre plus move, as in the unrotated case.
    float r = -angle * std::numbers::pi_v<float> / 180.0f;
    float co = std::cos(r), si = std::sin(r);
    m.m[0][0] = scale.x * co;
    m.m[0][1] = -scale.x * si;
    m.m[1][0] = scale.y * si;
    m.m[1][1] = scale.y * co;
    m.m[3][0] = move.x + qx - (qx * m.m[0][0] + qy * m.m[1][0]);
    m.m[3][1] = move.y + qy - (qx * m.m[0][1] + qy * m.m[1][1]);
  }
  return m;
}

TGMovie::TGMovie(TGObject* owner)
    : TGChannel(owner),
      SmoothMove(AddSequence<TGBoolSeq>("SmoothMove", false)),
      X(AddSequence<TGRealEnv>("X", 0.0f)),
      Y(AddSequence<TGRealEnv>("Y", 0.0f)),
      SmoothRotation(AddSequence<TGBoolSeq>("SmoothRotation", false)),
      Angle(AddSequence<TGRealEnv>("Angle", 0.0f)),
      SmoothScaling(AddSequence<TGBoolSeq>("SmoothScaling", false)),
      ScaleX(AddSequence<TGRealEnv>("ScaleX", 1.0f)),
      ScaleY(AddSequence<TGRealEnv>("ScaleY", 1.0f)),
      TextureFilter(AddSequence<TGTextureFilterSeq>("TextureFilter", 0)),
      PivotX(AddSequence<TGRealEnv>("PivotX", 0.0f)),
      PivotY(AddSequence<TGRealEnv>("PivotY", 0.0f)),
      Alpha(AddSequence<TGRealEnv>("Alpha", 1.0f)),
      Color(AddSequence<TGColorEnv>("Color", 0xFFFFFFu)),
      Blending(AddSequence<TGBlendingSeq>("Blending", 0)) {
  X->SetSmoothSwitch(SmoothMove);
  Y->SetSmoothSwitch(SmoothMove);
  Angle->SetSmoothSwitch(SmoothRotation);
  ScaleX->SetSmoothSwitch(SmoothScaling);
  ScaleY->SetSmoothSwitch(SmoothScaling);
}

TGMatrix TGMovie::GetMatrix(int32_t t) const {
  TGVec3 size = GetSize(t);
  // The pivot is a fraction of the size, e.g. 200x100 with PivotX 0.5 and PivotY 1 gives
  // (100,100); moving by X,Y minus the pivot puts the pivot at (X,Y).
  TGVec2 pivot{size.x * PivotX->GetReal(t), size.y * PivotY->GetReal(t)};
  TGVec2 move = TGVec2{X->GetReal(t), Y->GetReal(t)} - pivot;
  return PlacementMatrix(pivot, {ScaleX->GetReal(t), ScaleY->GetReal(t)}, move, Angle->GetReal(t));
}

namespace {

// The four corners of a w x h box under m.
void Corners(const TGMatrix& m, TGVec3 size, TGVec2 out[4]) {
  const TGVec3 local[4] = {{0, 0, 0}, {0, size.y, 0}, {size.x, size.y, 0}, {size.x, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    TGVec3 p = TransformPoint(m, local[i]);
    out[i] = {p.x, p.y};
  }
}

}  // namespace

void TGMovie::AddBounds(int32_t t, TGVec3& min, TGVec3& max) const {
  TGVec2 corners[4];
  Corners(GetMatrix(t), GetSize(t), corners);
  for (const TGVec2& c : corners) {
    min.x = std::min(min.x, c.x);
    min.y = std::min(min.y, c.y);
    max.x = std::max(max.x, c.x);
    max.y = std::max(max.y, c.y);
  }
}

bool TGMovie::HitTestAt(int32_t t, float x, float y) const {
  if (Locked) return false;
  TGVec2 corners[4];
  Corners(GetMatrix(t), GetSize(t), corners);
  // Corners and point are rounded to whole units before the polygon test.
  for (TGVec2& c : corners) c = {std::round(c.x), std::round(c.y)};
  TGVec2 point{std::round(x), std::round(y)};
  if (PointInPolygon(corners, point)) return true;
  // With debug flags set, a point within 10 times the larger absolute scale of (X,Y) also hits;
  // e.g. scale 2 gives a reach of 20.
  if (DebugFlags == 0) return false;
  float reach = 10 * std::max(std::fabs(ScaleX->GetReal(t)), std::fabs(ScaleY->GetReal(t)));
  return Length(TGVec2{x, y} - TGVec2{X->GetReal(t), Y->GetReal(t)}) <= reach;
}

// Alpha becomes the top byte, above the colour bits from Color.
TGColor TGMovie::ContentColor(int32_t t) const {
  // Alpha outside 0..1 is clamped rather than failing every frame.
  return static_cast<TGColor>(UnitByte(Alpha->GetReal(t))) << 24 | Color->GetColor(t);
}

void TGMovie::Render() {
  // A plain movie draws only its debug overlay.
  RenderDebug();
}

void TGMovie::RenderDebug() {
  // Draws nothing for a locked movie, while a mask is drawn into the scratch texture, or when
  // neither the bounds nor the axes flag is set.
  if (Locked || DrawingMask() || (DebugFlags & (dfBounds | dfAxes)) == 0) return;
  TGGraphicsDevice& device = *GraphicsDevice();
  TGVec3 size = GetSize(Time);
  // Bounds are skipped when the absolute width plus height is under 2; the rectangle reaches half
  // a unit beyond the box.
  if (DebugFlags & dfBounds && std::fabs(size.x) + std::fabs(size.y) >= 2) {
    TGStateGuard guard(smWorld);
    device.MultiplyWorld(GetMatrix(Time));
    device.DrawRect(0xA000FF00, -0.5f, -0.5f, size.x + 0.5f, size.y + 0.5f);
  }
  if (DebugFlags & dfAxes) {
    // Arrows of 50 pixels along the movie's x and y from its pivot, in screen-space lengths.
    TGMatrix m = GetMatrix(Time) * device.GetWorld();
    TGVec3 pivot{size.x * PivotX->GetReal(Time), size.y * PivotY->GetReal(Time), 0};
    TGVec3 origin = TransformPoint(m, pivot);
    TGStateGuard guard(smWorld);
    device.ResetWorld();
    auto arrow = [&](TGVec3 axis, TGColor color) {
      TGVec3 tip3 = TransformPoint(m, pivot + axis);
      TGVec2 dir = Normalize(TGVec2{tip3.x - origin.x, tip3.y - origin.y});
      // An axis squeezed to a point gives a zero direction and draws no arrow.
      if (dir.x == 0 && dir.y == 0) return;
      TGVec2 from{origin.x, origin.y}, tip = from + dir * 50;
      device.DrawLine(color, from.x, from.y, tip.x, tip.y);
      TGVec2 back = dir * -15;
      // The head's corners are the point 15 back from the tip, rotated by 15 and by -15 about the
      // tip.
      TGVec2 a = RotatePoint(tip + back, tip, 15), b = RotatePoint(tip + back, tip, -15);
      device.FillTriangle(color, tip, a, b);
    };
    arrow({1, 0, 0}, 0xFFFFFF00);
    arrow({0, 1, 0}, 0xFFFF0000);
  }
}

// Scenes.

TGSceneChannel::TGSceneChannel(TGObject* owner)
    : TGChannel(owner),
      SceneURL(AddSequence<TGResourceSeq>("SceneURL")),
      X(AddSequence<TGRealEnv>("X", 0.0f)),
      Y(AddSequence<TGRealEnv>("Y", 0.0f)),
      Width(AddSequence<TGRealEnv>("Width", 256.0f)),
      Height(AddSequence<TGRealEnv>("Height", 192.0f)),
      PreciseHit(AddSequence<TGBoolSeq>("PreciseHit", false)) {}
