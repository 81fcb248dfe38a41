// quillview's animation mode:
//   quillview [--root FOLDER_OR_ARCHIVE] ANIM.ani [--at MS] [--shot OUT.png]
// The animation is drawn the way the game shows it, through a symbol of its own, with its box
// centred in the 800 x 600 frame on black. --shot advances the clock to MS milliseconds in
// frames of 1000/90 ms (the last one shortened to land on MS), drawing every frame as the game
// would, with the random generator seeded with 1, so a shot is the same on every run. Without
// --shot it plays in the window, looping: Space pauses, the arrow keys step a frame back or
// forward, Escape ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TGAnimation;
class TGGraphicsDevice;
class TGSDLWindow;
class TGSymbol;

// Whether the command line names an animation (an argument ending in ".ani").
bool IsAnimationCommand(int argc, char** argv);
int RunAnimationMode(int argc, char** argv);

// The frame length the game runs at, in milliseconds.
inline constexpr double kFrameMs = 1000.0 / 90.0;

// Where quillview draws an animation: its box centred in a frame of w x h.
void PlaceAnimation(TGSymbol& symbol, int32_t w, int32_t h);
// Sets a symbol's animation to time 0, then advances it to `ms` in steps of kFrameMs, the
// last one shortened; `drawFrame` runs before every step, as the game draws before it
// updates.
void AdvanceTo(TGSymbol& symbol, int32_t ms, const std::function<void()>& drawFrame);
// Draws the symbol on the clear colour; nothing while the device is lost.
void DrawAnimationFrame(TGGraphicsDevice& device, TGSymbol& symbol);

// The window: plays the animation looping; Space pauses, Left and Right step one frame back
// or forward (and pause), Escape or closing the window ends.
class TGAnimationViewer {
 public:
  // The animation stays the caller's; the viewer shows a copy of its own.
  TGAnimationViewer(TGSDLWindow& window, TGGraphicsDevice& device, TGAnimation& animation,
                    std::string name);
  ~TGAnimationViewer();

  // Handles the pending events, advances by `seconds` unless paused, draws and presents.
  // False once the user has asked to quit.
  bool Tick(float seconds);
  bool Paused() const { return paused_; }
  // The shown animation's clock.
  int32_t Time() const;
  std::string Title() const;

 private:
  void Restart();
  void Step(int frames);

  TGSDLWindow& window_;
  TGGraphicsDevice& device_;
  TGAnimation& animation_;
  std::string name_;
  TGSymbol* symbol_;
  bool paused_ = false;
  bool quit_ = false;
};
