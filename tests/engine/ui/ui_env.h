// Widgets without an application: a host whose mouse, buttons and frames the test drives,
// a null graphics device, and layouts made from XML strings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/core/text.h"
#include "engine/core/xml_node.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/null/null_device.h"
#include "engine/gfx/sprite.h"
#include "engine/ui/widget_host.h"
#include "engine/ui/widget_registry.h"
#include "engine/ui/widget_trace.h"
#include "engine/ui/window.h"

// The host's stack is a list of windows; a "message" is one frame that updates them all.
class FakeHost : public TGWidgetHost {
 public:
  FakeHost() { SetWidgetHost(this); }
  ~FakeHost() override { SetWidgetHost(nullptr); }

  TGPoint mouse;
  uint8_t buttons = 0;
  std::vector<TGWindow*> stack;
  bool terminating = false;
  float step = 0.01f;
  int frames = 0;
  // Frames a wait may take before the test calls it a hang.
  int frameLimit = 1000;

  TGPoint MousePosition() const override { return mouse; }
  bool MouseButtonDown(int32_t b) const override { return (buttons >> b) & 1; }
  int32_t ScreenWidth() const override { return 800; }
  int32_t ScreenHeight() const override { return 600; }
  void RunModal(TGWindow* window) override {
    stack.push_back(window);
    TGWidgetRef self(window);
    while (self && self->Visible && !terminating) ProcessMessage();
    if (self) WindowFreed(window);
  }
  void ProcessMessage() override {
    if (++frames > frameLimit) {
      terminating = true;
      ADD_FAILURE() << "a wait did not end";
      return;
    }
    std::vector<TGWidgetRef> windows(stack.begin(), stack.end());
    for (const TGWidgetRef& w : windows)
      if (w) w->UpdateTree(step);
  }
  bool Terminating() const override { return terminating; }
  bool WindowIsUpdated(const TGWindow* w) const override {
    return std::find(stack.begin(), stack.end(), w) != stack.end();
  }
  void WindowFreed(TGWindow* w) override {
    stack.erase(std::remove(stack.begin(), stack.end(), w), stack.end());
  }
};

class UITest : public ::testing::Test {
 protected:
  UITest() {
    RegisterWidgetClasses();
    RegisterAnimationClasses();
    auto platform = std::make_unique<TGNullPlatformDevice>();
    null_ = platform.get();
    device_ = std::make_unique<TGGraphicsDevice>(std::move(platform));
    device_->Initialize(800, 600, false, false);
  }

  FakeHost host;

  TGNullPlatformDevice& Null() { return *null_; }

  // A window loaded from a layout's XML text.
  static std::unique_ptr<TGWindow> Layout(const std::string& xml) {
    TGXMLNode node;
    node.LoadFromString(xml);
    auto window = std::make_unique<TGWindow>();
    window->LoadFromXML(nullptr, node);
    return window;
  }

  // One frame of the window: the update that works out hover and drag.
  void Frame(TGWindow& w) { w.UpdateTree(host.step); }
  void MoveTo(TGWindow& w, int x, int y) {
    host.mouse = {x, y};
    w.MouseMove();
    Frame(w);
  }
  void Press(TGWindow& w, int32_t button = mbLeft) {
    host.buttons |= uint8_t(1u << button);
    w.MouseDown(button);
  }
  void Release(TGWindow& w, int32_t button = mbLeft) {
    host.buttons &= uint8_t(~(1u << button));
    w.MouseUp(button);
  }
  void ClickAt(TGWindow& w, int x, int y, int32_t button = mbLeft) {
    MoveTo(w, x, y);
    Press(w, button);
    Release(w, button);
  }

  // A font of the printable ASCII characters, each `advance` wide; lines `height` high.
  std::unique_ptr<TGFont> MonoFont(float advance = 10, float height = 20) {
    if (!sheet_) {
      TGBitmap b;
      b.SetSize(1000, 20);
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 1000; ++x) b.SetPixel(x, y, 0xFFFFFFFF);
      sheet_ = std::make_unique<TGSprite>();
      sheet_->SetBitmap(b);
    }
    auto font = std::make_unique<TGFont>();
    font->Height = height;
    font->SetSprite(sheet_.get());
    for (char16_t c = 32; c < 127; ++c) {
      TGGlyph g;
      g.Char = c;
      g.Left = float(c - 32) * 10;
      g.Right = g.Left + advance;
      g.Bottom = 20;
      font->AddGlyph(g);
    }
    return font;
  }

  // Every widget event of the tree, as quillview prints them.
  std::vector<std::string> events;
  void Trace(TGWidget& root) {
    TraceWidgetEvents(&root, [this](const std::string& line) { events.push_back(line); });
  }
  std::vector<std::string> TakeEvents() { return std::exchange(events, {}); }

 private:
  TGNullPlatformDevice* null_;
  std::unique_ptr<TGGraphicsDevice> device_;
  std::unique_ptr<TGSprite> sheet_;
};

// A widget element: `extra` is added inside the start tag, `children` between the tags.
inline std::string W(const std::string& cls, const std::string& name, double l, double t, double w,
                     double h, const std::string& extra = {}, const std::string& children = {}) {
  auto n = [](double v) { return FloatToText(v); };
  return "<Widget ClassName=\"" + cls + "\" Name=\"" + name + "\" Left=\"" + n(l) + "\" Top=\"" +
         n(t) + "\" Width=\"" + n(w) + "\" Height=\"" + n(h) + "\" " + extra + ">" + children +
         "</Widget>";
}
