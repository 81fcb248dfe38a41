// Receives progress while the resource library caches and preloads at start-up. The base
// does nothing; the game's start-up window shows it.
#pragma once

#include <cstdint>
#include <string_view>

class TGAbstractStartupLog {
 public:
  virtual ~TGAbstractStartupLog() = default;
  virtual void AddMessage(std::string_view /*text*/) {}
  // A resource that failed; subclasses count these in ErrorCount.
  virtual void AddError(std::string_view /*text*/) {}
  virtual void SetPercent(int32_t /*percent*/) {}
  virtual void SetFraction(float /*fraction*/) {}
  int32_t ErrorCount = 0;
};
