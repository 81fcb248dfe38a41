// Animations (".ani"): a graphic made of channels that all run on one clock. Users hold a
// clone through a symbol, so each has its own clock.
//
// ".ani" files come from content authors and tools; a broken one (an unknown channel class, a
// value that is no number, a picture that does not exist) fails to load with an error naming
// the file, the channel and the element. Nothing in a file can make the clock hang.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/channel.h"
#include "engine/anim/math_script.h"
#include "engine/gfx/graphic.h"

class TGAnimation : public TGGraphic, public TGMathExecutor {
 public:
  explicit TGAnimation(TGObject* owner = nullptr);
  ~TGAnimation() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGAnimation(owner); }
  // Graphic fields, clones of every channel (the target's own are freed), looping, speed and
  // its expression, the internal loop. The clock starts again at 0.
  void AssignTo(TGObject* target) const override;
  std::vector<std::string> GetExtensions() const override { return {".ani"}; }

  void LoadFromXML(TGResourceLibrary* library, const TGXMLNode& node) override;
  TGXMLNode* SaveToXML() const override;
  bool UsesResource(const TGObject* resource) const override;

  // Wraps the clock (looping, then the internal loop) and tells every channel the time as
  // given, unwrapped.
  void SetTime(int32_t t);
  int32_t Time() const { return time_; }
  // The largest duration of any channel.
  int32_t Duration() const;

  // Advances the clock by deltaTime x Speed (x the speed expression) seconds, carrying the
  // part of a millisecond that does not make a whole one into the next update, then
  // advances every channel by deltaTime.
  void Update(float deltaTime) override;
  void Render() override;
  // The box test, then any visible channel that is not a mask.
  bool HitTest(TGVec3 point) override;
  bool IsFinished() override { return !Looped && time_ >= Duration(); }
  // Origin and Size become the box every channel covers at some millisecond.
  void FitBounds();

  int ChannelCount() const { return static_cast<int>(channels_.size()); }
  TGChannel* Channel(int index) const { return channels_.at(index); }
  // Takes ownership and appends.
  void AddChannel(TGChannel* channel);
  // Frees every channel.
  void ClearChannels();

  float Speed = 1;
  bool Looped = false;
  bool InternalLoopActive = false;
  int32_t InternalLoopFrom = 0;
  int32_t InternalLoopTo = 0;
  // The speed expression (a formula multiplying Speed); empty for none. A text that does not
  // compile fails and leaves the expression as it was.
  const std::string& SpeedExpression() const { return speedScript_->Text(); }
  void SetSpeedExpression(std::string_view text) { speedScript_->SetText(text); }

  // Formulas of the animation read "T" (the clock as a fraction of the duration, 0 without
  // one) and "Env".
  bool MathValue(TGMathName name, std::span<const double> params, double& result) override;

 protected:
  // Hooks for animations with their own channel kinds (widget effects).
  virtual void DoChannelAppended(TGChannel* /*channel*/) {}
  virtual void DoBeforeChannelDraw(TGChannel* /*channel*/) {}
  // Also when drawing the channel failed.
  virtual void DoAfterChannelDraw(TGChannel* /*channel*/) {}

 private:
  void DrawChannel(TGChannel* channel);
  void DrawMasked(TGChannel* movie, TGChannel* mask);
  void ChannelDestroying(TGObject* sender);
  // Wrapped by looping and the internal loop.
  int32_t WrapTime(int64_t t) const;

  std::vector<TGChannel*> channels_;
  int32_t time_ = 0;
  // The fraction of a millisecond the clock still owes.
  double carry_ = 0;
  TGMathScript* speedScript_;
};

// The channel classes files can name.
struct TGChannelClass {
  std::string ClassId;
  TGChannel* (*Make)(TGObject* owner) = nullptr;
};
// Registering a ClassId again replaces the entry.
void RegisterChannelClass(const TGChannelClass& cls);
// Exact, case-sensitive; none when unregistered.
const TGChannelClass* FindChannelClass(std::string_view classId);
// Fails with "Unknown movie class: %s".
TGChannel* CreateChannel(std::string_view classId, TGObject* owner);

// Registers the animation layer's channel classes and the ".ani" resource class.
void RegisterAnimationClasses();
