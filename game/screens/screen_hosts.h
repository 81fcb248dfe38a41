// The screens the game screen opens that are windows of their own: the speech bubble, the
// in-game menu and the developer's location jump. Each is reached through one small interface,
// so a screen of its own replaces the simple one made here without the game screen changing.
//
// The simple ones are honest and small: the bubble is a framed text that stays for a time that
// grows with its lines, or until the player clicks; the menu is a modal pause that a click or
// Escape closes (and the quit question that a click answers with quitting); the location jump
// says it is not there.
#pragma once

#include <memory>
#include <string>

class TGWidget;
class TGameScreen;
struct TSpeechCue;

// The speech bubble: a child of the game screen, drawn on top of it.
class TSpeechBubbleHost {
 public:
  virtual ~TSpeechBubbleHost() = default;
  virtual bool Visible() const = 0;
  // Fills the bubble with the line and shows it near its speaker.
  virtual void Show(const TSpeechCue& cue) = 0;
  // Hides the bubble (the game screen then pops the line and runs its script).
  virtual void Hide() = 0;
  // The shown line has stayed its display time: the game screen closes it as a click would,
  // and the next queued line shows.
  virtual bool TimeUp() const = 0;
  // The bubble's widget, a child of the screen.
  virtual TGWidget* Widget() const = 0;
};

// The in-game menu: a modal window over the game screen.
class TGameMenuHost {
 public:
  virtual ~TGameMenuHost() = default;
  // The pause: returns when the player closes the menu.
  virtual void OpenModal() = 0;
  // The quit question after a close of the main window; quitting ends the game.
  virtual void AskQuit() = 0;
  virtual void ShowBrief(const std::string& avatar, const std::string& text) = 0;
  virtual void ShowMovie(const std::string& url) = 0;
  // The menu is the application's top window.
  virtual bool OnTop() const = 0;
  virtual void Close() = 0;
};

// The developer's dialog that jumps to any location.
class TLocationJumpHost {
 public:
  virtual ~TLocationJumpHost() = default;
  virtual void OpenModal() = 0;
  virtual bool Visible() const = 0;
};

struct TScreenHosts {
  std::unique_ptr<TSpeechBubbleHost> Bubble;
  std::unique_ptr<TGameMenuHost> Menu;
  std::unique_ptr<TLocationJumpHost> LocationJump;
};

// The simple screens, for `screen`.
std::unique_ptr<TScreenHosts> MakeSimpleScreenHosts(TGameScreen* screen);
