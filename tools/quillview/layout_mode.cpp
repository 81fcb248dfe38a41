/*
 * Shows one ".win" layout as a window that either runs live in the SDL window or is driven
 * headless by replayed input and saved as a PNG. Parse turns the arguments into options and an
 * ordered list of actions, FindRoot splits the layout path into a resource root and a URL, and
 * LoadLayout mounts that root and hands back a private copy of the layout. TLayoutHost is the
 * widget host for the whole run: it keeps the window stack, the mouse and button state and a
 * millisecond clock, and it routes every input to the top window. RunLayoutMode builds the host
 * before showing the window, waits for the show effect, replays the actions, runs frames up to
 * --at, then either takes the shot or loops on LiveTurn.
 */
#include "tools/quillview/layout_mode.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/audio/audio_device.h"
#include "engine/audio/sound.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/gfx/bitmap.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/gfx/sprite.h"
#include "engine/platform/gl/gl_device.h"
#include "engine/platform/keys.h"
#include "engine/platform/sdl_window.h"
#include "engine/resource/resource_library.h"
#include "engine/resource/resource_root.h"
#include "engine/ui/widget_host.h"
#include "engine/ui/widget_registry.h"
#include "engine/ui/widget_trace.h"
#include "engine/ui/window.h"
#include "tools/quillview/viewer.h"

namespace {

// The fixed frame of replayed input and of --at, in milliseconds.
constexpr int64_t kFrameMs = 10;
// The longest show effect replayed input waits for.
constexpr int64_t kShowWaitMs = 60000;

// One replayed input. Only the field that matches Kind is read: At for Click, Key for Press, Text
// for Type.
struct TAction {
  enum TKind { Click, Press, Type } Kind;
  TGPoint At;
  uint8_t Key = 0;
  std::string Text;  // Windows-1252
};

// The layout path starts out as given; FindRoot later replaces it with the URL under root. atMs is
// measured on the host clock, which already counts the show wait and the replayed actions.
struct TLayoutOptions {
  std::string root, layout, shot;
  std::vector<TAction> actions;
  int64_t atMs = 0;
};

int Usage() {
  std::fprintf(stderr,
               "usage: quillview [--root FOLDER_OR_ARCHIVE] LAYOUT.win [--click X,Y]... "
               "[--key NAME]... [--type TEXT] [--at MS] [--shot OUT.png]\n");
  return 2;
}

// VirtualKeyByName returns 0 for an unknown name, so 0 is treated as the failure value.
uint8_t KeyByName(const std::string& name) {
  uint8_t key = VirtualKeyByName(name);
  if (key == 0) ViewerFail("--key " + name + ": no such key; " + kKeyNameHelp);
  return key;
}

// Each value-taking option needs a following argument. Without one it falls through to the usage
// branch and exits with status 2, as does an unknown option or a second layout name. The actions
// keep their command-line order.
TLayoutOptions Parse(int argc, char** argv) {
  TLayoutOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--root" && hasValue) {
      o.root = argv[++i];
    } else if (a == "--shot" && hasValue) {
      o.shot = argv[++i];
    } else if (a == "--click" && hasValue) {
      std::string v = argv[++i];
      std::vector<std::string> xy = SplitString(v, ',');
      TGPoint p;
      if (xy.size() != 2 || !TryParseInt32(xy[0], p.x) || !TryParseInt32(xy[1], p.y))
        ViewerFail("--click takes a point as X,Y in pixels of the 800 x 600 frame, not \"" + v + "\"");
      o.actions.push_back({TAction::Click, p, 0, {}});
    } else if (a == "--key" && hasValue) {
      o.actions.push_back({TAction::Press, {}, KeyByName(argv[++i]), {}});
    } else if (a == "--type" && hasValue) {
      std::string text;
      if (!Utf8ToCp1252(argv[++i], text))
        ViewerFail(std::string("--type \"") + argv[i] +
             "\" has characters a Windows-1252 text cannot hold");
      o.actions.push_back({TAction::Type, {}, 0, text});
    } else if (a == "--at" && hasValue) {
      // A negative --at is rejected; 0 adds no frames after the replay.
      if (!TryParseInt64(argv[++i], o.atMs) || o.atMs < 0)
        ViewerFail(std::string("--at takes milliseconds (0 or more), not \"") + argv[i] + "\"");
    } else if (a.rfind("--", 0) == 0 || !o.layout.empty()) {
      std::exit(Usage());
    } else {
      o.layout = a;
    }
  }
  if (o.layout.empty()) std::exit(Usage());
  return o;
}

// Where the resources are and the layout's URL among them. Without --root the layout is a
// file inside a resource folder's "win" folder.
void FindRoot(TLayoutOptions& o) {
  // With --root the layout is already a URL. Once normalized, a leading "win\" is dropped, so
  // "win\menu\main.win" becomes "menu\main.win".
  if (!o.root.empty()) {
    std::string url = NormalizeURL(o.layout);
    if (StartsWithText(url, "win\\")) url = url.substr(4);
    o.layout = url;
    return;
  }
  if (!FileExists(o.layout)) ViewerFail(o.layout + ": no such file; give --root for a URL");
  std::error_code error;
  std::filesystem::path file = std::filesystem::absolute(o.layout, error);
  std::string url = file.filename().string();
  // Walks up from the file's folder until it finds one named "win", case-insensitively, and
  // prepends each folder it passes to the URL. For /data/res/win/menu/main.win the root becomes
  // /data/res and the layout "menu\main.win". The walk stops at the filesystem root, or at once if
  // absolute() failed.
  for (std::filesystem::path folder = file.parent_path();
       folder.has_relative_path() && !error; folder = folder.parent_path()) {
    if (SameText(folder.filename().string(), "win")) {
      o.root = folder.parent_path().string();
      o.layout = url;
      return;
    }
    url = folder.filename().string() + "\\" + url;
  }
  ViewerFail(o.layout + " lies in no resource folder's \"win\" folder; give --root");
}

// The application's part for one stack of windows: the mouse, the frames, modal runs.
class TLayoutHost : public TGWidgetHost {
 public:
  // Registers itself as the widget host for as long as it lives. It must therefore exist before
  // any window is shown, and the destructor clears the registration.
  TLayoutHost(TGGraphicsDevice& device, TGSDLWindow* live) : device_(device), live_(live) {
    SetWidgetHost(this);
  }
  ~TLayoutHost() override { SetWidgetHost(nullptr); }

  std::vector<TGWindow*> Stack;
  TGPoint Mouse;
  uint8_t Buttons = 0;
  int64_t ClockMs = 0;
  bool Quit = false;

  TGWindow* Top() const { return Stack.empty() ? nullptr : Stack.back(); }
  void MoveMouse(TGPoint p) {
    Mouse = p;
    if (TGWindow* w = Top()) w->MouseMove();
  }
  void Press(int32_t button) {
    // The buttons are bits of one byte, so only button numbers 0 to 7 are tracked; MouseButtonDown
    // checks the same range.
    Buttons |= static_cast<uint8_t>(1u << button);
    if (TGWindow* w = Top()) w->MouseDown(button);
  }
  void Release(int32_t button) {
    Buttons &= static_cast<uint8_t>(~(1u << button));
    if (TGWindow* w = Top()) w->MouseUp(button);
  }
  void Key(uint8_t key, bool down) {
    if (TGWindow* w = Top()) down ? w->KeyDown(key) : w->KeyUp(key);
  }
  void Type(uint8_t ch) {
    if (TGWindow* w = Top()) w->KeyPress(ch);
  }

  // Updates every window, bottom first, by `ms`.
  void Frame(int64_t ms) {
    // Copies the stack into widget references before updating, because an update can show or free
    // windows and change Stack. A window freed part-way turns its reference null and is skipped.
    ClockMs += ms;
    std::vector<TGWidgetRef> windows(Stack.begin(), Stack.end());
    for (const TGWidgetRef& w : windows)
      if (w) w->UpdateTree(static_cast<float>(ms) / 1000);
    // The run ends once only the bottom window is left and it has hidden itself.
    if (Stack.size() == 1 && !Stack[0]->Visible) Quit = true;
  }
  void Draw() {
    if (!device_.BeginFrame()) return;
    device_.Clear();
    for (TGWindow* w : Stack)
      if (w->Visible && w->WasUpdated) w->DrawTree();
    device_.EndFrame();
  }
  // One turn of the live loop: the window's events, a frame by the time that passed, drawing.
  void LiveTurn();

  TGPoint MousePosition() const override { return Mouse; }
  bool MouseButtonDown(int32_t b) const override { return b >= 0 && b < 8 && (Buttons >> b) & 1; }
  int32_t ScreenWidth() const override { return TGViewerWindow::Width; }
  int32_t ScreenHeight() const override { return TGViewerWindow::Height; }
  // Deactivates the window below and pushes the new one. The first window returns at once and
  // stays as the bottom of the stack. Any later window runs a nested loop of ProcessMessage calls
  // until it hides, is freed or the run quits. It is then removed if it still exists, and the new
  // top is activated.
  void RunModal(TGWindow* window) override {
    if (TGWindow* below = Top()) below->Deactivate();
    TGWidgetRef self(window);
    Stack.push_back(window);
    if (Stack.size() == 1) return;
    while (self && self->Visible && !Quit) ProcessMessage();
    if (self) WindowFreed(window);
    if (TGWindow* top = Top()) top->Activate();
  }
  // Headless, each message in a nested modal run is one 10 ms frame, so a modal window opened by
  // replayed input still advances the clock.
  void ProcessMessage() override {
    if (live_)
      LiveTurn();
    else
      Frame(kFrameMs);
  }
  bool Terminating() const override { return Quit; }
  bool WindowIsUpdated(const TGWindow* window) const override {
    return std::find(Stack.begin(), Stack.end(), window) != Stack.end();
  }
  void WindowFreed(TGWindow* window) override {
    Stack.erase(std::remove(Stack.begin(), Stack.end(), window), Stack.end());
  }

 private:
  TGGraphicsDevice& device_;
  TGSDLWindow* live_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

void TLayoutHost::LiveTurn() {
  TGPlatformEvent e;
  // Drains every pending event before the frame, stopping early once a quit was asked for.
  while (!Quit && live_->Poll(e)) {
    switch (e.Kind) {
      case TGEventKind::Quit:
      case TGEventKind::CloseQuery:
        Quit = true;
        break;
      case TGEventKind::MouseMove:
        MoveMouse({static_cast<int32_t>(e.X), static_cast<int32_t>(e.Y)});
        break;
      case TGEventKind::MouseDown:
        Press(e.Button);
        break;
      case TGEventKind::MouseUp:
        Release(e.Button);
        break;
      case TGEventKind::DblClick:
        if (TGWindow* w = Top()) w->DblClick();
        break;
      case TGEventKind::WheelUp:
        if (TGWindow* w = Top()) w->MouseWheelUp();
        break;
      case TGEventKind::WheelDown:
        if (TGWindow* w = Top()) w->MouseWheelDown();
        break;
      case TGEventKind::KeyDown:
        Key(static_cast<uint8_t>(e.Key), true);
        break;
      case TGEventKind::KeyUp:
        Key(static_cast<uint8_t>(e.Key), false);
        break;
      case TGEventKind::KeyPress:
        Type(static_cast<uint8_t>(e.Key));
        break;
      default:
        break;
    }
  }
  auto now = std::chrono::steady_clock::now();
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
  last_ = now;
  // The real time since the last turn, clamped to 1 to 50 ms, so a 200 ms stall updates by only 50
  // ms and a turn never updates by 0.
  Frame(std::clamp<int64_t>(ms, 1, 50));
  Draw();
  device_.Present();
  if (AudioDevice()) AudioDevice()->Poll();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Each action ends with frames so widgets can react before the next one. A click takes three
// frames (30 ms), a key press one, and typed text one frame per character: "abc" takes 30 ms.
void Replay(TLayoutHost& host, const TAction& a) {
  switch (a.Kind) {
    case TAction::Click:
      host.MoveMouse(a.At);
      host.Frame(kFrameMs);
      host.Press(mbLeft);
      host.Frame(kFrameMs);
      host.Release(mbLeft);
      host.Frame(kFrameMs);
      break;
    case TAction::Press:
      host.Key(a.Key, true);
      // As the platform does: these keys also type their character.
      if (a.Key == VK_RETURN || a.Key == VK_ESCAPE || a.Key == VK_TAB || a.Key == VK_BACK)
        host.Type(a.Key);
      host.Key(a.Key, false);
      host.Frame(kFrameMs);
      break;
    case TAction::Type:
      for (char c : a.Text) {
        host.Type(static_cast<uint8_t>(c));
        host.Frame(kFrameMs);
      }
      break;
  }
}

TGWindow* LoadLayout(TGResourceLibrary& library, const TLayoutOptions& o, TGObject& owner) {
  // Keeps only the first load error reported, so the message names the resource that failed first.
  library.NoCaching = library.NoPreloading = true;
  if (!MountResourceRoot(library, o.root)) ViewerFail("no folder or archive at " + o.root);
  std::string loadError;
  library.OnLoadError = [&loadError](const std::string& url, const std::string& message) {
    if (loadError.empty()) loadError = url + ": " + message;
  };
  TGWindow* layout = nullptr;
  try {
    layout = library.Get<TGWindow>(o.layout);
  } catch (const std::exception& e) {
    ViewerFail(o.layout + ": " + ExceptionMessage(e));
  }
  if (!loadError.empty()) ViewerFail(loadError);
  // A copy, as a screen makes of its template.
  auto* window = new TGWindow(&owner);
  window->Assign(layout);
  return window;
}

}  // namespace

// The first argument that is not an option decides. Every "--" argument is taken to carry a value
// and is skipped with it, so "--root r main.win" is a layout command and "--shot a.png pic.png" is
// not.
bool IsLayoutCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      ++i;  // every option takes a value
      continue;
    }
    return SameText(ExtractFileExt(a), ".win");
  }
  return false;
}

// Parse and FindRoot fail or exit before any window or device is created.
int RunLayoutMode(int argc, char** argv) {
  TLayoutOptions o = Parse(argc, argv);
  FindRoot(o);
  try {
    bool shot = !o.shot.empty();
    TGViewerWindow view("quillview - " + o.layout, shot);
    TGSDLWindow& sdlWindow = view.Window;
    TGGraphicsDevice* device = view.Device.get();
    // Sounds are heard in the live window; a shot is silent.
    auto audio = std::make_unique<TGAudioDevice>(shot ? TGAudioMode::NoSound : TGAudioMode::Output);

    // Resource classes are registered before the library loads the layout, whose widgets may refer
    // to sprites, fonts, animations and sounds.
    RegisterSpriteResourceClasses();
    RegisterFontResourceClasses();
    RegisterAnimationClasses();
    RegisterAudioResourceClasses();
    RegisterWidgetClasses();
    auto library = std::make_unique<TGResourceLibrary>(nullptr);
    TGObject windows;
    TGWindow* window = LoadLayout(*library, o, windows);
    TraceWidgetEvents(window, [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });

    TLayoutHost host(*device, shot ? nullptr : &sdlWindow);
    window->ShowModal();  // the first window: it stays as the bottom of the stack
    host.Frame(kFrameMs);
    // A window takes no input while its show effect plays: input waits for it, as a person
    // would, so a click given on the command line is never lost to the fade-in.
    TGWidgetRef shown = window;
    // Waits at most 60 000 ms of clock time. A window freed during the wait ends it through the
    // null reference.
    while (shown && shown->ShowState() == wsShowing && host.ClockMs < kShowWaitMs)
      host.Frame(kFrameMs);
    for (const TAction& a : o.actions) Replay(host, a);
    while (host.ClockMs < o.atMs) host.Frame(kFrameMs);

    if (shot) {
      host.Draw();
      TGBitmap picture;
      device->Platform().ReadBackBuffer(picture);
      try {
        picture.SaveToFile(o.shot);
      } catch (const std::exception& e) {
        ViewerFail(o.shot + ": " + ExceptionMessage(e));
      }
    } else {
      sdlWindow.Show();
      while (!host.Quit) host.LiveTurn();
    }
    // The window copy is deleted before the library that owns its template.
    delete window;
    library.reset();
    return 0;
  } catch (const std::exception& e) {
    ViewerFail(ExceptionMessage(e));
  }
}
