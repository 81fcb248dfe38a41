// One GL window and device for a test program, headless on SDL's offscreen driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/sdl_window.h"

// One window and device for the whole process, made on first use and kept to the end.
struct GLEnv {
  TGSDLVideo video;
  TGSDLWindow window{"gl tests", 800, 600};
  TGGLPlatformDevice* gl = nullptr;
  TGGraphicsDevice* device = nullptr;

  GLEnv() {
    auto platform = std::make_unique<TGGLPlatformDevice>(window);
    gl = platform.get();
    device = new TGGraphicsDevice(std::move(platform));
    device->Initialize(800, 600, false, false);
  }
};

inline GLEnv& Env() {
  static GLEnv* env = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return new GLEnv();
  }();
  return *env;
}

// Starts a frame on black with the device's default states.
inline TGGraphicsDevice& Frame() {
  TGGraphicsDevice& d = *Env().device;
  EXPECT_TRUE(d.BeginFrame());
  d.SetViewport({{0, 0, 800, 600}, 0, 1});
  d.SetBlending(blAlpha);
  d.SetTextureFilter(0, tfLinear);
  d.SetColor(0xFFFFFFFF);
  d.ClearTo(0xFF000000);
  return d;
}

inline void ReadBack(TGBitmap& shot) {
  Env().gl->ReadBackBuffer(shot);
}
