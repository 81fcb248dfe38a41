// Show and hide effects: animations whose "LiveWidget" channels draw a widget with the
// channel's motion, scale, colour and fade instead of its plain place.
//
// An effect is authored as the widget at rest: each channel is drawn through the inverse of
// its own transform at the rest moment (the end of a show effect, the start of a hide
// effect), so a show ends, and a hide begins, with the widget exactly where it stands.
#pragma once

#include <cstdint>

#include "engine/anim/animation.h"
#include "engine/anim/channel.h"
#include "engine/ui/widget.h"

inline constexpr uint8_t ekShow = 0, ekHide = 1;

class TGWidgetEffect : public TGAnimation {
 public:
  explicit TGWidgetEffect(TGObject* owner = nullptr) : TGAnimation(owner) {}
  TGClonableObject* Create(TGObject* owner) const override { return new TGWidgetEffect(owner); }
  // The animation and the kind; the widget is the target's own.
  void AssignTo(TGObject* target) const override;

  // Every live-widget channel draws `widget` from now on; the effect plays once.
  void Bind(TGWidget* widget, uint8_t kind);
  TGWidget* Widget() const { return widget_; }
  uint8_t Kind = ekShow;

 protected:
  void DoChannelAppended(TGChannel* channel) override;
  // Saves the device state and applies the inverse of the channel's transform at rest.
  void DoBeforeChannelDraw(TGChannel* channel) override;
  void DoAfterChannelDraw(TGChannel* channel) override;

 private:
  TGWidgetRef widget_;
};

class TGLiveWidget : public TGMovie {
 public:
  explicit TGLiveWidget(TGObject* owner = nullptr) : TGMovie(owner) {}
  TGClonableObject* Create(TGObject* owner) const override { return new TGLiveWidget(owner); }
  std::string_view ClassId() const override { return "LiveWidget"; }

  // The widget with the channel's blending, colour, alpha and transform at its time.
  void Render() override;
  // The widget's own update, by no time.
  void Update() override;
  // The widget's size; the assertion error without a widget.
  TGVec3 GetSize(int32_t t) const override;

  TGWidget* Widget() const { return widget_; }
  void SetWidget(TGWidget* widget) { widget_ = widget; }

 private:
  TGWidgetRef widget_;
};
