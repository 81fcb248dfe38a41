// The bare message of the engine error a call raises, or "(no error)" when it raises none.
#pragma once

#include <functional>
#include <string>

#include "engine/core/error.h"

inline std::string ErrorMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EGException& e) {
    return e.Message();
  }
  return "(no error)";
}
