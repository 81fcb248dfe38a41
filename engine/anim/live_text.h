// A movie that shows a string laid out in a box with a font, all keyed: the font, the
// alignments, the string and the box.
#pragma once

#include "engine/anim/channel.h"
#include "engine/gfx/text.h"

class TGLiveText : public TGMovie {
 public:
  explicit TGLiveText(TGObject* owner = nullptr);
  TGClonableObject* Create(TGObject* owner) const override { return new TGLiveText(owner); }
  std::string_view ClassId() const override { return "LiveText"; }

  // Brings the text up to the keys at Time; without a font the text is empty.
  void Update() override;
  void Render() override;
  // The box when a font is keyed; zero without one.
  TGVec3 GetSize(int32_t t) const override;

  TGText& Text() const { return *text_; }

  TGResourceSeq* FontURL;
  TGTextAlignSeq* Align;
  TGTextVAlignSeq* VAlign;
  TGWideStringSeq* Data;
  TGRealSeq* Width;
  TGRealSeq* Height;

 private:
  TGText* text_;
  // The string last given to the text, as keyed, so an unchanged key costs no conversion.
  std::string shown_;
};
