// The interactive part of quillview: one picture at a time in the window, stepped through
// with the keyboard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/gfx/graphics_device.h"
#include "engine/platform/sdl_window.h"

class TGSprite;

// Bad input ends every quillview mode the same way: "quillview: WHAT" on one line of stderr
// (line breaks in WHAT become spaces) and exit status 1.
[[noreturn]] void ViewerFail(std::string what);

// The window and graphics device every mode draws with: the game's 800 x 600 frame, cleared to
// black. A shot draws offscreen unless the caller chose a video driver, and without a display
// the window is headless too. Members are made in order and freed in reverse.
class TGViewerWindow {
 public:
  static constexpr int32_t Width = 800, Height = 600;
  TGViewerWindow(const std::string& title, bool shot);

 private:
  // Only here to choose the video driver before SDL starts, being the first member.
  [[maybe_unused]] bool driverChosen_;

 public:
  TGSDLVideo Video;
  TGSDLWindow Window;
  std::unique_ptr<TGGraphicsDevice> Device;
};

// What shows through where a picture is transparent.
enum class TGViewBackground { Black, Checkerboard };

// The checkerboard's squares: 16 pixels, light and dark grey.
inline constexpr int32_t kCheckerSquare = 16;
inline constexpr uint32_t kCheckerLight = 0xFF9C9C9C, kCheckerDark = 0xFF646464;

// A tile of the checkerboard: two squares by two.
std::unique_ptr<TGSprite> MakeCheckerboardTile();

// Draws `picture` the way the game draws a picture: natural size, top-left at (0, 0) of the
// frame, alpha-blended (half-transparent pixels mix with what is behind, pixels of alpha 0
// and 1 are not drawn), point-filtered, over black, or over the checkerboard when its tile is
// given. Does nothing while the device is lost.
void DrawPicture(TGGraphicsDevice& device, TGSprite& picture, TGSprite* checkerboard = nullptr);

class TGViewer {
 public:
  // `names` label the pictures in the window's title, one each; the sprites stay the
  // caller's.
  TGViewer(TGSDLWindow& window, TGGraphicsDevice& device, std::vector<TGSprite*> pictures,
           std::vector<std::string> names);
  ~TGViewer();

  // Handles the window's pending events, then draws and presents the current picture.
  // Right, Down and Page Down step forward, Left, Up and Page Up back, both wrapping round;
  // B switches the background between the checkerboard (the start) and black; Escape or
  // closing the window ends. False once the user has asked to quit.
  bool Tick();
  size_t Current() const { return current_; }
  TGViewBackground Background() const { return background_; }
  std::string Title() const;

 private:
  TGSDLWindow& window_;
  TGGraphicsDevice& device_;
  std::vector<TGSprite*> pictures_;
  std::vector<std::string> names_;
  size_t current_ = 0;
  TGViewBackground background_ = TGViewBackground::Checkerboard;
  std::unique_ptr<TGSprite> checkerboard_;
  bool quit_ = false;
};
