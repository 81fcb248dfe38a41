/*
 * Holds the installed game and animation links and the world's resource library in file-local
 * pointers; each links pointer starts at, and falls back to, a default object whose methods do
 * nothing, so GameLinks() and AnimationLinks() never return a dangling or null reference.
 */
#include "game/world/world_links.h"

namespace {
TGameLinks gDefaultGame;
TAnimationLinks gDefaultAnimation;
TGameLinks* gGame = &gDefaultGame;
TAnimationLinks* gAnimation = &gDefaultAnimation;
// Unlike the links, the library has no default: WorldLibrary() returns null until SetWorldLibrary
// is called.
TGResourceLibrary* gLibrary = nullptr;
}  // namespace

TGameLinks& GameLinks() {
  return *gGame;
}
void SetGameLinks(TGameLinks* links) {
  gGame = links ? links : &gDefaultGame;
}
TAnimationLinks& AnimationLinks() {
  return *gAnimation;
}
void SetAnimationLinks(TAnimationLinks* links) {
  gAnimation = links ? links : &gDefaultAnimation;
}
TGResourceLibrary* WorldLibrary() {
  return gLibrary;
}
void SetWorldLibrary(TGResourceLibrary* library) {
  gLibrary = library;
}
