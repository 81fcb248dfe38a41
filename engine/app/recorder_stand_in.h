// Stand-ins for the input recorder and player, which the recording issue replaces. They
// take their file at construction and hold their place in the chain; the player ends at
// once, handing input back to the window.
#pragma once

#include <string>

#include "engine/app/app_plugin.h"

class TGAppRecorder : public TGAppPlugin {
 public:
  explicit TGAppRecorder(std::string file) : FileName(std::move(file)) {}
  void Start() override;
  void Stop() override;
  std::string FileName;
};

class TGAppPlayer : public TGAppPlugin {
 public:
  explicit TGAppPlayer(std::string file) : FileName(std::move(file)) {}
  void Start() override;
  void Stop() override;
  std::string FileName;
};
