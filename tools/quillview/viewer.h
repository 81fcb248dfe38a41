// The interactive part of quillview: one picture at a time in the window, stepped through
// with the keyboard.
#pragma once

#include <string>
#include <vector>

class TGGraphicsDevice;
class TGSDLWindow;
class TGSprite;

// Draws `picture` the way quillview shows it: natural size, top-left at (0, 0) of the frame,
// on the device's clear colour, opaque, point-filtered. Does nothing while the device is
// lost.
void DrawPicture(TGGraphicsDevice& device, TGSprite& picture);

class TGViewer {
 public:
  // `names` label the pictures in the window's title, one each; the sprites stay the
  // caller's.
  TGViewer(TGSDLWindow& window, TGGraphicsDevice& device, std::vector<TGSprite*> pictures,
           std::vector<std::string> names);

  // Handles the window's pending events, then draws and presents the current picture.
  // Right, Down and Page Down step forward, Left, Up and Page Up back, both wrapping round;
  // Escape or closing the window ends. False once the user has asked to quit.
  bool Tick();
  size_t Current() const { return current_; }
  std::string Title() const;

 private:
  TGSDLWindow& window_;
  TGGraphicsDevice& device_;
  std::vector<TGSprite*> pictures_;
  std::vector<std::string> names_;
  size_t current_ = 0;
  bool quit_ = false;
};
