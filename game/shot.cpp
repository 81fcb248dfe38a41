#include "game/shot.h"

#include <algorithm>
#include <cmath>

#include "engine/app/app_framework.h"
#include "engine/audio/audio_device.h"
#include "engine/core/error.h"
#include "engine/core/random.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/graphics_device.h"
#include "engine/platform/event_pump.h"
#include "engine/platform/keys.h"

bool ParseShotOptions(const std::vector<std::string>& args, TShotOptions& o) {
  bool shot = false, input = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool isOption =
        a == "--shot" || a == "--at" || a == "--click" || a == "--key" || a == "--wait";
    if (!isOption) continue;
    if (i + 1 >= args.size())
      throw EngineErrorFmt(
          "%s needs a value; see quillmere --shot OUT.png [--at MS] [--click X,Y | --key NAME | "
          "--wait MS]...",
          a);
    const std::string& v = args[++i];
    if (a == "--shot") {
      shot = true;
      o.Out = v;
    } else if (a == "--at") {
      if (!TryParseInt64(v, o.AtMs) || o.AtMs < 0)
        throw EngineErrorFmt("--at takes milliseconds of game time (0 or more), not \"%s\"", v);
    } else if (a == "--click") {
      input = true;
      std::vector<std::string> xy = SplitString(v, ',');
      TGPoint p;
      if (xy.size() != 2 || !TryParseInt32(xy[0], p.x) || !TryParseInt32(xy[1], p.y) || p.x < 0 ||
          p.y < 0 || p.x >= 800 || p.y >= 600)
        throw EngineErrorFmt("--click takes a point X,Y inside the 800 x 600 frame, not \"%s\"", v);
      o.Inputs.push_back({TShotOptions::TInput::ikClick, p, 0});
    } else if (a == "--wait") {
      input = true;
      int64_t ms = 0;
      if (!TryParseInt64(v, ms) || ms < 0)
        throw EngineErrorFmt("--wait takes milliseconds of game time (0 or more), not \"%s\"", v);
      o.Inputs.push_back({TShotOptions::TInput::ikWait, {}, 0, ms});
    } else {
      input = true;
      uint8_t key = VirtualKeyByName(v);
      if (key == 0) throw EngineErrorFmt("--key %s: no such key; %s", v, kKeyNameHelp);
      o.Inputs.push_back({TShotOptions::TInput::ikKey, {}, key});
    }
  }
  if (!shot && (input || o.AtMs > 0))
    throw EngineError(
        "--at, --click, --key and --wait replay input for a shot; add --shot OUT.png");
  return shot;
}

namespace {

void Post(TGEventPump& pump, TGEventKind kind, int32_t key = 0, int32_t button = 0,
          TGPoint at = {}) {
  TGPlatformEvent e;
  e.Kind = kind;
  e.Key = key;
  e.Button = button;
  e.X = static_cast<float>(at.x);
  e.Y = static_cast<float>(at.y);
  pump.Post(e);
}

// Produces the shot's frames in place of the frame pacer: every idle moment of the pump, the
// outer loop's or a modal window's nested one, is the next fixed step with its input, so a menu
// opened by the replayed input is closed by the input that follows it.
class TShotDriver : public TGApplicationListener {
 public:
  TShotDriver(const TShotOptions& o, TGEventPump& pump, TGApplicationListener* inner,
              std::function<bool()> ready)
      : o_(o),
        pump_(pump),
        inner_(inner),
        ready_(std::move(ready)),
        chain_(AppFramework()->Plugins.front()) {}
  void ApplicationActivate() override {
    if (inner_) inner_->ApplicationActivate();
  }
  void ApplicationDeactivate() override {
    if (inner_) inner_->ApplicationDeactivate();
  }
  void ApplicationIdle() override { Frame(); }
  TGBitmap Picture;
  bool Done = false;

 private:
  void Frame() {
    if (Done) {
      pump_.Terminate();
      return;
    }
    int64_t frame = frame_;
    int64_t time = std::llround(double(frame + 1) * 1000.0 / 90.0);
    if (releasing_) {
      if (releaseKey_)
        Post(pump_, TGEventKind::KeyUp, releaseKey_);
      else
        Post(pump_, TGEventKind::MouseUp, 0, mbLeft, releaseAt_);
      releasing_ = false;
    } else if (next_ < o_.Inputs.size() && time >= waitUntil_ && (!ready_ || ready_())) {
      const TShotOptions::TInput& in = o_.Inputs[next_++];
      if (in.Kind == TShotOptions::TInput::ikWait) {
        // Counted from this frame: the next event comes on the first frame the wait reaches.
        waitUntil_ = time + in.Ms;
      } else if (in.Kind == TShotOptions::TInput::ikClick) {
        Post(pump_, TGEventKind::MouseMove, 0, 0, in.At);
        Post(pump_, TGEventKind::MouseDown, 0, mbLeft, in.At);
        releaseAt_ = in.At;
        releaseKey_ = 0;
        releasing_ = true;
      } else {
        Post(pump_, TGEventKind::KeyDown, in.Key);
        releaseKey_ = in.Key;
        releasing_ = true;
      }
    }
    // The input may open a modal window whose loop runs the next frames itself; this frame
    // is then stale.
    pump_.ProcessMessages();
    if (pump_.Terminated() || frame_ != frame) return;
    if (AudioDevice()) AudioDevice()->Poll();
    bool drawn = false;
    chain_->Draw(drawn, time);
    if (!drawn) chain_->Idle(time);
    ++frame_;
    if (!releasing_ && next_ == o_.Inputs.size() && time >= std::max(o_.AtMs, waitUntil_)) {
      GraphicsDevice()->Platform().ReadBackBuffer(Picture);
      Done = true;
      pump_.Terminate();
    }
  }
  const TShotOptions& o_;
  TGEventPump& pump_;
  TGApplicationListener* inner_;
  std::function<bool()> ready_;
  TGAppPlugin* chain_;
  int64_t frame_ = 0;
  size_t next_ = 0;
  bool releasing_ = false;  // the last event was a press: its release comes next frame
  TGPoint releaseAt_;
  int32_t releaseKey_ = 0;
  int64_t waitUntil_ = 0;  // game time the next event waits for
};

}  // namespace

void RunShot(const TShotOptions& o, TGEventPump& pump, std::function<bool()> ready) {
  RandSeed = 1;
  // A normal run has the focus; a headless window never gets it.
  Post(pump, TGEventKind::Activate);
  pump.ProcessMessages();

  TShotDriver driver(o, pump, pump.Listener, std::move(ready));
  TGApplicationListener* inner = pump.Listener;
  pump.Listener = &driver;
  while (!pump.Terminated()) pump.HandleMessage();
  if (pump.Listener == &driver) pump.Listener = inner;
  // The game may have ended before the shot was due: the last frame is the shot then.
  if (!driver.Done) GraphicsDevice()->Platform().ReadBackBuffer(driver.Picture);
  TGBitmap& picture = driver.Picture;
  try {
    picture.SaveToFile(o.Out);
  } catch (const std::exception& e) {
    throw EngineErrorFmt("The shot could not be written to \"%s\": %s", o.Out,
                         dynamic_cast<const EGException*>(&e)
                             ? static_cast<const EGException&>(e).Message()
                             : std::string(e.what()));
  }
}
