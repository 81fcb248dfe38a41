/*
 * Draws one fixed picture many times into an offscreen target with SDL's 2D renderer, as a point
 * of comparison for the engine's device. The constructor builds a hidden window, a renderer, the
 * target and the picture texture, and it throws if any of them cannot be made. DrawFrame clears
 * the target and queues one textured copy per position. Finish reads a pixel back so that the
 * queued work has completed.
 */
#include "engine/platform/sdl_renderer_baseline.h"

#include <SDL2/SDL.h>

#include "engine/core/error.h"

TGSDLRendererQuads::TGSDLRendererQuads(int32_t w, int32_t h, const uint32_t* pixels, int32_t tw,
                                       int32_t th)
    : tw_(tw), th_(th) {
  // SDL counts subsystem starts, and the destructor's SDL_QuitSubSystem balances this one.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw EngineErrorFmt("SDL video: %s", SDL_GetError());
  window_ = SDL_CreateWindow("renderer baseline", 0, 0, w, h, SDL_WINDOW_HIDDEN);
  if (window_)
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) throw EngineErrorFmt("SDL renderer: %s", SDL_GetError());
  target_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  picture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, tw, th);
  if (!target_ || !picture_) throw EngineErrorFmt("SDL renderer textures: %s", SDL_GetError());
  // The pitch is tw * 4 because the pixels are tightly packed 32-bit values.
  SDL_UpdateTexture(picture_, nullptr, pixels, tw * 4);
  SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_BLEND);
  // The same filtering as the device's sprites draw with by default.
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeLinear);
}

TGSDLRendererQuads::~TGSDLRendererQuads() {
  if (picture_) SDL_DestroyTexture(picture_);
  if (target_) SDL_DestroyTexture(target_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void TGSDLRendererQuads::DrawFrame(const std::vector<std::pair<float, float>>& positions) {
  // The target is set on every frame and never reset, so all drawing stays offscreen.
  SDL_SetRenderTarget(renderer_, target_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  for (auto [x, y] : positions) {
    // Each copy is drawn at the picture's own size, and the float rectangle keeps fractional
    // positions.
    SDL_FRect dst{x, y, static_cast<float>(tw_), static_cast<float>(th_)};
    SDL_RenderCopyF(renderer_, picture_, nullptr, &dst);
  }
}

void TGSDLRendererQuads::Finish() {
  uint32_t pixel = 0;
  SDL_Rect one{0, 0, 1, 1};
  // The result of the read is ignored; the read serves only to wait for the renderer.
  SDL_RenderReadPixels(renderer_, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
}

const char* TGSDLRendererQuads::RendererName() const {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  // Falls back to "unknown" when SDL gives no name.
  return info.name ? info.name : "unknown";
}
