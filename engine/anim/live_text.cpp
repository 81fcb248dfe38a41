/*
 * Keeps a text object in step with the keys at Time. Without a font it empties the text. Otherwise
 * it passes on the string, alignments, font and box, but only those that differ from what the text
 * already holds, and then asks for the layout. Render draws the text with the movie's colour,
 * blending, placement and filter evaluated at Time, and then the debug display. GetSize reads the
 * keys at t rather than the text's state.
 */
#include "engine/anim/live_text.h"

#include <cmath>

TGLiveText::TGLiveText(TGObject* owner)
    : TGMovie(owner),
      FontURL(AddSequence<TGResourceSeq>("FontURL")),
      Align(AddSequence<TGTextAlignSeq>("Align", 0)),
      VAlign(AddSequence<TGTextVAlignSeq>("VAlign", 0)),
      Data(AddSequence<TGWideStringSeq>("Data")),
      Width(AddSequence<TGRealSeq>("Width", 100.0f)),
      Height(AddSequence<TGRealSeq>("Height", 100.0f)),
      text_(new TGText(this)) {}

void TGLiveText::Update() {
  const int32_t t = Time;
  auto* font = dynamic_cast<TGFont*>(FontURL->GetResource(t));
  if (!font) {
    text_->SetText(std::u16string_view());
    // Emptying shown_ makes the next update that has a font hand over the string again, even if it
    // is unchanged.
    shown_.clear();
    return;
  }
  const std::string& data = Data->GetText(t);
  // The keyed string is compared before any conversion, so an unchanged string is not converted
  // again.
  if (data != shown_) {
    text_->SetText(std::string_view(data));
    shown_ = data;
  }
  auto align = static_cast<TGTextAlign>(Align->GetAlign(t));
  if (align != text_->Align()) text_->SetAlign(align);
  auto valign = static_cast<TGTextVAlign>(VAlign->GetVAlign(t));
  if (valign != text_->VAlign()) text_->SetVAlign(valign);
  if (font != text_->Font()) text_->SetFont(font);
  float w = Width->GetReal(t), h = Height->GetReal(t);
  // Differences of 0.001 or less are ignored: a keyed width of 100.0004 against a current 100
  // causes no resize.
  if (std::fabs(w - text_->Size().x) > 0.001f || std::fabs(h - text_->Size().y) > 0.001f)
    text_->SetSize({w, h, 0});
  // Called every update, after all the setters, so the layout reflects this update's settings.
  text_->GetLayout();
}

void TGLiveText::Render() {
  const int32_t t = Time;
  if (!ContentSuppressed() && text_->Font())
    text_->DrawEx(ContentColor(t), Blending->GetBlending(t), X->GetReal(t), Y->GetReal(t),
                  PivotX->GetReal(t), PivotY->GetReal(t), Angle->GetReal(t), ScaleX->GetReal(t),
                  ScaleY->GetReal(t), TextureFilter->GetFilter(t));
  RenderDebug();
}

TGVec3 TGLiveText::GetSize(int32_t t) const {
  // The font keyed at t decides, not the font the text last received.
  if (!dynamic_cast<TGFont*>(FontURL->GetResource(t))) return {};
  return {Width->GetReal(t), Height->GetReal(t), 0};
}
