// Channels: the parts of an animation that all run on its one clock. Each holds named value
// sequences; a movie places something on screen with keyed position, rotation, scale, pivot,
// alpha, colour, blending and filter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/envelopes.h"
#include "engine/anim/var_seq.h"
#include "engine/gfx/matrix.h"

class TGAnimation;
class TGResourceLibrary;

// Debug display switches; tools set them, files never hold them.
inline constexpr uint8_t dfBounds = 1;  // a movie's bounding rectangle
inline constexpr uint8_t dfAxes = 2;    // a movie's axes from its pivot
inline constexpr uint8_t dfMute = 4;    // silences an audio channel

class TGChannel : public TGClonableObject {
 public:
  explicit TGChannel(TGObject* owner = nullptr);
  // Caption, flags, time, and every sequence by position (a clone has the same sequences).
  void AssignTo(TGObject* target) const override;

  // The class name without its "TG" ("LivePicture"); files name channel classes by it.
  virtual std::string_view ClassId() const { return "Channel"; }

  // Back to the state before the first update (emitters drop their particles).
  virtual void Reset() {}
  // The attributes and, for each sequence, the first child element named like it.
  virtual void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node);
  // A new "Channel" node the caller owns.
  virtual TGXMLNode* SaveToXML() const;
  // The content's size at t.
  virtual TGVec3 GetSize(int32_t /*t*/) const { return {}; }
  // Widens [min, max] by the channel's extent at t.
  virtual void AddBounds(int32_t /*t*/, TGVec3& /*min*/, TGVec3& /*max*/) const {}
  virtual TGMatrix GetMatrix(int32_t /*t*/) const { return TGMatrix::Identity(); }
  virtual bool HitTestAt(int32_t /*t*/, float /*x*/, float /*y*/) const { return false; }
  virtual bool HitTest(TGVec3 /*point*/) { return false; }
  virtual void Render() {}
  // After every change of Time.
  virtual void Update() {}
  // Once per frame after the update, by the frame's seconds.
  virtual void Advance(float /*deltaTime*/) {}

  // The largest time of any sequence's last term; 0 without terms.
  int32_t Duration() const;
  // The animation it belongs to, or none.
  TGAnimation* Animation() const;

  int SequenceCount() const { return static_cast<int>(sequences_.size()); }
  TGVarSeq* Sequence(int index) const { return sequences_.at(index); }
  // By element name, or none.
  TGVarSeq* FindSequence(std::string_view name) const;

  std::string Caption;
  bool Visible = true;
  bool Locked = false;
  uint8_t DebugFlags = 0;
  int32_t Time = 0;
  bool Mask = false;

 protected:
  // Creates a sequence owned by the channel and appends it; the order is the file's order.
  template <typename Seq, typename... Args>
  Seq* AddSequence(std::string_view name, Args&&... args) {
    auto* seq = new Seq(this, name, std::forward<Args>(args)...);
    sequences_.push_back(seq);
    return seq;
  }

 private:
  std::vector<TGVarSeq*> sequences_;
};

// Whether a mask channel is being drawn into the scratch texture (no debug displays then).
bool DrawingMask();
// Whether only a mask's debug display is being drawn: channels draw no content then.
bool ContentSuppressed();

class TGMovie : public TGChannel {
 public:
  explicit TGMovie(TGObject* owner = nullptr);

  // The content's pivot point lands on (X, Y); scaled and turned about it.
  TGMatrix GetMatrix(int32_t t) const override;
  void AddBounds(int32_t t, TGVec3& min, TGVec3& max) const override;
  // Inside the four corners, rounded to whole pixels; with the debug display on, also near
  // the pivot. A locked movie is never hit.
  bool HitTestAt(int32_t t, float x, float y) const override;
  // The debug display only: bounds and axes.
  void Render() override;

  // The colour a movie draws its content with at t: Alpha as the alpha byte over Color.
  TGColor ContentColor(int32_t t) const;

  TGBoolSeq* SmoothMove;
  TGRealEnv* X;
  TGRealEnv* Y;
  TGBoolSeq* SmoothRotation;
  TGRealEnv* Angle;
  TGBoolSeq* SmoothScaling;
  TGRealEnv* ScaleX;
  TGRealEnv* ScaleY;
  TGTextureFilterSeq* TextureFilter;
  TGRealEnv* PivotX;
  TGRealEnv* PivotY;
  TGRealEnv* Alpha;
  TGColorEnv* Color;
  TGBlendingSeq* Blending;

 protected:
  void RenderDebug();
};

// The matrix that scales by `scale` and turns by `angle` degrees (clockwise on screen) about
// `centre`, then moves by `move`; the no-rotation path for |angle| <= 0.001.
TGMatrix PlacementMatrix(TGVec2 centre, TGVec2 scale, TGVec2 move, float angle);

// A three-dimensional scene drawn into a rectangle. This engine draws no 3D scenes; the
// channel loads, saves and keeps its keys so animations that hold one still work.
class TGSceneChannel : public TGChannel {
 public:
  explicit TGSceneChannel(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGSceneChannel(owner); }
  std::string_view ClassId() const override { return "SceneChannel"; }
  TGVec3 GetSize(int32_t t) const override { return {Width->GetReal(t), Height->GetReal(t), 0}; }

  TGResourceSeq* SceneURL;
  TGRealEnv* X;
  TGRealEnv* Y;
  TGRealEnv* Width;
  TGRealEnv* Height;
  TGBoolSeq* PreciseHit;
};
