// The game's shot mode, for checks and for content authors:
//   quillmere --shot OUT.png [--at MS] [--click X,Y | --key NAME | --wait MS]...
// The game starts as usual (headless unless a video driver was chosen), then runs frames of a
// fixed 1000/90 ms with the random generator seeded with 1, replaying the given input in
// order, one event a frame (a click is a press and, on the next frame, its release; a wait
// lets MS milliseconds of game time go by before the next event, as a player looks before the
// next click; input also waits while the game fades between places), until
// every event ran and MS milliseconds of game time passed. The last frame is written as a
// PNG, and the program ends as a normal close would, saving what a close saves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/math.h"

struct TShotOptions {
  struct TInput {
    enum TKind { ikClick, ikKey, ikWait } Kind;
    TGPoint At;       // ikClick, in the 800 x 600 frame
    uint8_t Key = 0;  // ikKey, a virtual key
    int64_t Ms = 0;   // ikWait
  };
  std::string Out;
  int64_t AtMs = 0;
  std::vector<TInput> Inputs;
};

// Finds the shot options among the program's arguments (other arguments are left to the
// framework). False when there is no --shot; an option with a bad value, or input options
// without --shot, fail with a message that says what to write.
bool ParseShotOptions(const std::vector<std::string>& args, TShotOptions& options);

class TGEventPump;

// Runs the frames of a started game and writes the shot. Failing to write it is an error
// naming the file. While `ready` answers false (the game fades between places and takes no
// input) the next input waits; frames and time go on.
void RunShot(const TShotOptions& options, TGEventPump& pump, std::function<bool()> ready = {});
