#include "game/shot.h"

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
    bool isOption = a == "--shot" || a == "--at" || a == "--click" || a == "--key";
    if (!isOption) continue;
    if (i + 1 >= args.size())
      throw EngineErrorFmt(
          "%s needs a value; see quillmere --shot OUT.png [--at MS] [--click X,Y]... [--key "
          "NAME]...",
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
    } else {
      input = true;
      uint8_t key = VirtualKeyByName(v);
      if (key == 0) throw EngineErrorFmt("--key %s: no such key; %s", v, kKeyNameHelp);
      o.Inputs.push_back({TShotOptions::TInput::ikKey, {}, key});
    }
  }
  if (!shot && (input || o.AtMs > 0))
    throw EngineError("--at, --click and --key replay input for a shot; add --shot OUT.png");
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

}  // namespace

void RunShot(const TShotOptions& o, TGEventPump& pump) {
  RandSeed = 1;
  // A normal run has the focus; a headless window never gets it.
  Post(pump, TGEventKind::Activate);
  pump.ProcessMessages();

  TGAppPlugin* chain = AppFramework()->Plugins.front();
  int64_t frame = 0;
  size_t next = 0;
  bool releasing = false;  // the last event was a press: its release comes this frame
  TGPoint releaseAt;
  int32_t releaseKey = 0;
  for (;;) {
    int64_t time = std::llround(double(frame + 1) * 1000.0 / 90.0);
    if (releasing) {
      if (releaseKey)
        Post(pump, TGEventKind::KeyUp, releaseKey);
      else
        Post(pump, TGEventKind::MouseUp, 0, mbLeft, releaseAt);
      releasing = false;
    } else if (next < o.Inputs.size()) {
      const TShotOptions::TInput& in = o.Inputs[next++];
      if (in.Kind == TShotOptions::TInput::ikClick) {
        Post(pump, TGEventKind::MouseMove, 0, 0, in.At);
        Post(pump, TGEventKind::MouseDown, 0, mbLeft, in.At);
        releaseAt = in.At;
        releaseKey = 0;
      } else {
        Post(pump, TGEventKind::KeyDown, in.Key);
        releaseKey = in.Key;
      }
      releasing = true;
    }
    pump.ProcessMessages();
    if (pump.Terminated()) break;
    if (AudioDevice()) AudioDevice()->Poll();
    bool drawn = false;
    chain->Draw(drawn, time);
    if (!drawn) chain->Idle(time);
    ++frame;
    if (!releasing && next == o.Inputs.size() && time >= o.AtMs) break;
  }
  TGBitmap picture;
  GraphicsDevice()->Platform().ReadBackBuffer(picture);
  try {
    picture.SaveToFile(o.Out);
  } catch (const std::exception& e) {
    throw EngineErrorFmt("The shot could not be written to \"%s\": %s", o.Out,
                         dynamic_cast<const EGException*>(&e)
                             ? static_cast<const EGException&>(e).Message()
                             : std::string(e.what()));
  }
}
