/*
 * Ties show and hide effects to a widget and draws it through their live-widget channels. Bind and
 * DoChannelAppended hand the widget to each TGLiveWidget channel, whether it was there at binding
 * or appended later. Around each channel draw, the effect pushes the device state and undoes the
 * channel's rest transform, then pops the state, so Render adds only the motion away from rest.
 */
#include "engine/ui/widget_effect.h"

#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"

void TGWidgetEffect::AssignTo(TGObject* target) const {
  auto* t = AssignTarget<TGWidgetEffect>(target);
  TGAnimation::AssignTo(t);
  if (t != this) t->Kind = Kind;
}

void TGWidgetEffect::Bind(TGWidget* widget, uint8_t kind) {
  widget_ = widget;
  Kind = kind;
  // Plays once, so the effect reaches its end and the show or hide can complete.
  Looped = false;
  for (int i = 0; i < ChannelCount(); ++i)
    if (auto* live = dynamic_cast<TGLiveWidget*>(Channel(i))) live->SetWidget(widget);
}

void TGWidgetEffect::DoChannelAppended(TGChannel* channel) {
  if (auto* live = dynamic_cast<TGLiveWidget*>(channel)) live->SetWidget(widget_);
}

void TGWidgetEffect::DoBeforeChannelDraw(TGChannel* channel) {
  TGGraphicsDevice& device = *GraphicsDevice();
  device.PushState(smWorld | smMaterial | smBlending);
  // A show rests at its last time (Duration()) and a hide at time 0.
  int32_t rest = Kind == ekShow ? Duration() : 0;
  TGMatrix inverse;
  // A channel squashed flat at rest has no inverse; it is drawn as it is.
  if (InvertMatrix(channel->GetMatrix(rest), inverse)) device.MultiplyWorld(inverse);
}

void TGWidgetEffect::DoAfterChannelDraw(TGChannel*) {
  GraphicsDevice()->PopState();
}

void TGLiveWidget::Render() {
  if (!ContentSuppressed()) {
    TGWidget* widget = widget_;
    Assert(widget != nullptr);
    TGGraphicsDevice& device = *GraphicsDevice();
    TGStateGuard state(smWorld | smMaterial | smBlending);
    if (TGBlending blending = Blending->GetBlending(Time); blending != blKeep)
      device.SetBlending(blending);
    device.SetColor(ModulateColor(device.Color(), ContentColor(Time)));
    device.MultiplyWorld(GetMatrix(Time));
    widget->DrawWidget();
  }
  RenderDebug();
}

void TGLiveWidget::Update() {
  if (TGWidget* widget = widget_) widget->Update(0);
}

TGVec3 TGLiveWidget::GetSize(int32_t) const {
  TGWidget* widget = widget_;
  Assert(widget != nullptr);
  return {widget->Width(), widget->Height(), 0};
}
