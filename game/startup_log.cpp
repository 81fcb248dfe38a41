#include "game/startup_log.h"

#include <cmath>

#include "engine/app/app.h"
#include "engine/platform/clock.h"
#include "engine/platform/event_pump.h"

void TStartupLog::SetFraction(float fraction) {
  CachingSeen = true;
  // Caching is the whole bar unless preloading follows and takes the last quarter.
  bool noPreloading = !App() || App()->Params.NoPreloading;
  ShowPercent(static_cast<int32_t>(std::nearbyint(fraction * (noPreloading ? 100 : 75))));
}

void TStartupLog::SetPercent(int32_t percent) {
  bool cached = App() && !App()->Params.NoCaching && CachingSeen;
  ShowPercent(cached ? percent / 4 + 75 : percent);
}

void TStartupLog::ShowPercent(int32_t percent) {
  uint32_t now = Clock().TickCount();
  if (Form.FirstCallTick == 0) {
    // 0 marks "no call yet", so a clock that reads 0 counts as 1.
    Form.FirstCallTick = now ? now : 1;
  } else if (!Form.Visible && now - Form.FirstCallTick >= 250) {
    Form.Visible = true;
    Form.Window = std::make_unique<TGProgressWindow>(
        402, 146, 117, 69, static_cast<int32_t>(100 * Form.PixelsPerPercent), 20);
  }
  Form.Percent = percent;
  Form.ProgressWidth = static_cast<int32_t>(percent * Form.PixelsPerPercent);
  if (Form.Window) Form.Window->SetBarWidth(Form.ProgressWidth);
  if (EventPump()) EventPump()->ProcessMessages();
}
