// What scripts see of game objects.
#include "game/script/reflection.h"
#include "game/script/script_processor.h"
#include "game/world/game_object.h"

void PublishGameObjectClasses() {
  // Makes repeated calls harmless; PrepareWorldScripting calls this every time.
  if (FindPublishedClass("TGameObject")) return;
  using T = TGameObject;
  // Fields are read and written directly by scripts; properties go through the getter and setter,
  // so for example assigning ID from a script runs SetID, and assigning Left or Angle goes through
  // the setters rather than the raw fields.
  TClassPublisher<T>("TGameObject")
      .Field<&T::HotSpot>("HotSpot")
      .Property<&T::ID, &T::SetID>("ID")
      .Field<&T::BehaviorName>("BehaviorName")
      .Property<&T::Left, &T::SetLeft>("Left")
      .Property<&T::Top, &T::SetTop>("Top")
      .Property<&T::Width, &T::SetWidth>("Width")
      .Property<&T::Height, &T::SetHeight>("Height")
      .Property<&T::Visible, &T::SetVisible>("Visible")
      .Property<&T::GfxURL, &T::SetGfxURL>("GfxURL")
      .Field<&T::IconURL>("IconURL")
      .Field<&T::CursorURL>("CursorURL")
      .Field<&T::AllowMouse>("AllowMouse")
      .Field<&T::ExtentHit>("ExtentHit")
      .Property<&T::Angle, &T::SetAngle>("Angle")
      .Property<&T::Color, &T::SetColor>("Color")
      .Field<&T::GroupID>("GroupID")
      .Field<&T::BackPackBehaviorName>("BackPackBehaviorName")
      .Field<&T::AddToHintList>("AddToHintList")
      .Field<&T::HintListCaption>("HintListCaption")
      .Field<&T::BackPackCursorURL>("BackPackCursorURL")
      .Field<&T::IsTool>("IsTool")
      .Field<&T::Fixed>("Fixed")
      .Field<&T::Hidden>("Hidden")
      .Field<&T::PickingSfxURL>("PickingSfxURL")
      .Field<&T::UsingSfxURL>("UsingSfxURL")
      .Field<&T::IsForUncover>("IsForUncover")
      .Field<&T::Shuffle>("Shuffle")
      .Field<&T::HiddenBy>("HiddenBy")
      .Field<&T::FullCursor>("FullCursor")
      .Field<&T::TakenURL>("TakenURL")
      .Property<&T::IsTaken, &T::SetIsTaken>("IsTaken")
      .Field<&T::AlwaysClickable>("AlwaysClickable")
      .Method<[](T* self, T* dest) { self->AssignTo(dest); }>("AssignTo", {"Dest"})
      .Method<&T::GetStrAttr>("GetStrAttr", {"Name"})
      .Method<[](T* self, const std::string& name, const std::string& value) {
        // Scripts hand in whole strings and the wrapper passes them on as views; an empty value
        // removes the attribute.
        self->SetStrAttr(name, value);
      }>("SetStrAttr", {"Name", "Value"})
      .Method<&T::CreateGfxInstance>("CreateGfxInstance")
      .Method<&T::ReleaseGfxInstance>("ReleaseGfxInstance")
      .Method<&T::Draw>("Draw")
      .Method<&T::DoUpdate>("DoUpdate", {"Interval"})
      .Method<[](T* self, float x, float y) { return self->Hit({x, y}); }>("Hit", {"X", "Y"})
      .Method<&T::RandomizePosition>("RandomizePosition")
      .Method<&T::AdjustExtent>("AdjustExtent")
      .Method<&T::RestartAnimation>("RestartAnimation");
}

void PrepareWorldScripting(TScriptProcessor& processor) {
  PublishGameObjectClasses();
  // A free-standing object with no owner that is never added to the registry; only its ID marks
  // it.
  auto* placeholder = new TGameObject;
  placeholder->SetID("UndefinedObject");
  processor.SetPlaceholder(placeholder);
}
