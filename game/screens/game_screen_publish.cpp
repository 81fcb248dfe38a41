// What scripts see of the game screen ("GameScreen"), its tips window ("Tips") and the
// pictures it hands out.
#include "engine/ui/picture.h"
#include "game/player/screen_stand_in.h"
#include "game/screens/flying_control.h"
#include "game/screens/game_screen.h"
#include "game/script/reflection.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"

namespace {

// Publishes the widget class and, under it, the picture class. The early return on a published
// "TGWidget" means a repeat call publishes neither class a second time.
void PublishWidgets() {
  if (FindPublishedClass("TGWidget")) return;
  using W = TGWidget;
  TClassPublisher<W> widget("TGWidget");
  widget.Field<&W::Name>("Name")
      .Field<&W::Visible>("Visible")
      .Property<&W::Left, &W::SetLeft>("Left")
      .Property<&W::Top, &W::SetTop>("Top")
      .Property<&W::Width, &W::SetWidth>("Width")
      .Property<&W::Height, &W::SetHeight>("Height")
      .Property<&W::Enabled, &W::SetEnabled>("Enabled");
  // The published widget class is handed on as the picture class's base, so scripts find Name,
  // Visible, Left and the other widget members on every TGPicture as well.
  const TPublishedClass* base = widget.Class();
  { TClassPublisher<TGPicture>("TGPicture", base); }
}

// Publishes TGameScreen. PublishGameScreen calls it only while no class of that name is published.
void PublishScreenClass() {
  using S = TGameScreen;
  // The GameAvatar setter maps 1 to gaCorwel and every other number to gaTamsire. The GameArea and
  // GameInterface getters cast to TGPicture*, so scripts see both as pictures with the widget
  // members.
  TClassPublisher<S>("TGameScreen")
      .Field<&S::DrawingDisabled>("DrawingDisabled")
      .Property<&S::MouseCaptureObject>("MouseCaptureObject")
      .Property<&S::ActivePageIndex, &S::SetActivePageIndex>("ActivePageIndex")
      .Property<&S::CaptureInBackPack>("CaptureInBackPack")
      .Property<&S::FlyingControl>("FlyingControl")
      .Field<&S::ScannerEnabled>("ScannerEnabled")
      .Property<&S::HaveItemOnScanner>("HaveItemOnScanner")
      .Property<&S::HintsCount, &S::SetHintsCount>("HintsCount")
      .Property<&S::AvatarType, &S::SetAvatarType>("AvatarType")
      .Property<[](S* s) { return int32_t(s->GameAvatar()); },
                [](S* s, int32_t v) { s->SetGameAvatar(v == 1 ? gaCorwel : gaTamsire); }>(
          "GameAvatar")
      .Property<[](S* s) { return static_cast<TGPicture*>(s->GameArea()); }>("GameArea")
      .Property<[](S* s) { return static_cast<TGPicture*>(s->GameInterface()); }>("GameInterface")
      .Property<&S::CursorX>("CursorX")
      .Property<&S::CursorY>("CursorY")
      .Method<[](S* s, const std::string& url, bool a1, bool a2) {
        // Arg1 and Arg2 carry defaults, so they count as optional in Required(). A script may call
        // FadeToLocation with the URL alone, and both flags are then false.
        s->FadeToLocation(url, a1, a2);
      }>("FadeToLocation", {"URL", TParamDecl("Arg1", false), TParamDecl("Arg2", false)})
      .Method<[](S* s) { s->FadeToMuseum(); }>("FadeToMuseum")
      .Method<[](S* s, int32_t index, bool force) { s->GotoPage(index, force); }>(
          "GotoPage", {"Index", TParamDecl("Force", false)})
      .Method<[](S* s, TGameObject* o) { s->HighlightObject(o); }>("HighlightObject", {"Object"})
      // A bolt from the hint button to a point, between two points, or to an object.
      .Method<[](S* s, float x, float y) {
        // Three methods share the name "ShowLightningBolt" and take 2, 4 and 1 arguments. Their
        // counts never overlap, so each call's argument count picks exactly one of them through
        // ForArguments.
        s->ShowLightningBolt(TGVec2{x, y});
      }>("ShowLightningBolt", {"X", "Y"})
      .Method<[](S* s, float x1, float y1, float x2, float y2) {
        // The first two floats make the start point and the last two make the end point.
        s->ShowLightningBolt(TGVec2{x1, y1}, TGVec2{x2, y2});
      }>("ShowLightningBolt", {"FromX", "FromY", "ToX", "ToY"})
      .Method<[](S* s, TGameObject* o) { s->LightningBolt(o); }>("ShowLightningBolt", {"Object"})
      .Method<[](S* s, TGameObject* o) { s->LightningBolt(o); }>("LightningBolt", {"Object"})
      // A spark at a point or at an object.
      .Method<[](S* s, float x, float y) {
        // Both "ShowSpark" methods call into the screen, one with a point (2 arguments) and one
        // with an object (1 argument). "Spark" is the object form under a second name, as
        // "LightningBolt" is for the bolt.
        s->ShowSpark(TGVec2{x, y});
      }>("ShowSpark", {"X", "Y"})
      .Method<[](S* s, TGameObject* o) { s->Spark(o); }>("ShowSpark", {"Object"})
      .Method<[](S* s, TGameObject* o) { s->Spark(o); }>("Spark", {"Object"})
      .Method<&S::HideSparks>("HideSparks")
      .Method<[](S* s) { s->KillSparks(); }>("KillSparks")
      .Method<&S::ShowScannerObject>("ShowScannerObject", {"Object"})
      .Method<[](S* s) { s->CorrectHints(); }>("CorrectHints")
      .Method<&S::HintSound>("HintSound")
      .Method<&S::SndMissObject>("SndMissObject")
      .Method<&S::SndMissObjectEx>("SndMissObjectEx", {"Silent"})
      .Method<&S::LevelComplete>("LevelComplete")
      .Method<[](S* s, const std::string& speaker, const std::string& text,
                 const std::string& script) { s->Say(speaker, text, script); }>(
          "Say", {"Speaker", "Text", TParamDecl("Script", "")})
      .Method<[](S* s) { s->CloseSpeech(); }>("CloseSpeech")
      .Method<&S::ShowBrief>("ShowBrief", {"Avatar", "Text", TParamDecl("Flag", false)})
      .Method<&S::ShowPDAMovie>("ShowPDAMovie", {"URL"})
      .Method<[](S* s) { s->StartClearingItems(); }>("StartClearingItems")
      .Method<[](S* s, float x, float y) {
        // The point test's result goes back to the script as the method's return value.
        return s->PtInScreen(TGVec2{x, y});
      }>("PtInScreen", {"X", "Y"})
      .Method<[](S* s) { s->UpdateCursor(); }>("UpdateCursor")
      .Method<&S::ODS>("ODS", {"Text"})
      .Method<&S::GameObjectMouseDown>("GameObjectMouseDown", {"Object", TParamDecl("Button", 0)})
      .Method<&S::GameObjectMouseUp>("GameObjectMouseUp", {"Object", TParamDecl("Button", 0)});
}

}  // namespace

// Publishes the script-visible classes, then registers the two globals. The screen and tips
// classes are looked up by name before publishing, so calling this again for another screen only
// registers that screen's objects.
void PublishGameScreen(TScriptProcessor& processor, TGameScreen* screen, TStandInTips* tips) {
  PublishWidgets();
  PublishFlyingControl();
  if (!FindPublishedClass("TGameScreen")) PublishScreenClass();
  if (!FindPublishedClass("TTipsWindow")) {
    using T = TStandInTips;
    // Scripts get Push(URL) and Clear() on the tips window and no properties.
    TClassPublisher<T>("TTipsWindow").Method<&T::Push>("Push", {"URL"}).Method<&T::Clear>("Clear");
  }
  // A null screen or null tips pointer leaves that global unregistered.
  if (screen) processor.RegisterObject("GameScreen", screen, nullptr, true);
  if (tips) processor.RegisterObject("Tips", tips, nullptr, true);
}
