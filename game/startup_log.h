// The start-up progress log: turns the resource library's caching fraction and preloading
// percent into one progress bar, shown only when start-up takes longer than 250 ms.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/app/app_params.h"
#include "engine/platform/progress_window.h"

class TStartupLog : public TGAbstractStartupLog {
 public:
  void SetPercent(int32_t percent) override;
  void SetFraction(float fraction) override;

  bool CachingSeen = false;

  // The progress window: 402 x 146, the bar at (117, 69), 20 pixels high, growing to the
  // right. It appears once start-up has taken a quarter of a second and goes with the log.
  struct TForm {
    bool Visible = false;
    int32_t Percent = 0;
    // The progress picture's natural width / 100.
    float PixelsPerPercent = 1.68f;
    int32_t ProgressWidth = 0;
    // 0 until the first progress call.
    uint32_t FirstCallTick = 0;
    std::unique_ptr<TGProgressWindow> Window;
  } Form;

 private:
  void ShowPercent(int32_t percent);
};
