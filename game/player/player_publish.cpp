// What scripts see of the player and the objects it hands out: the music playlist, the speech
// queue and speaker positions, the museum collection.
#include "game/player/museum_items.h"
#include "game/player/player.h"
#include "game/player/playlist.h"
#include "game/player/speech.h"
#include "game/script/reflection.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

// Registers TPlayList for scripts. Properties go through getter and setter pairs, while Stopped
// and Enabled are fields that scripts read and write directly. The names listed after each method
// are the parameter names scripts see, in order.
void PublishPlayList() {
  using L = TPlayList;
  // The Volume property's setter calls SetVolume with a fade time of 0, while the SetVolume method
  // exposes the fade time as its second parameter. PlaySequence takes seven arguments: the first
  // track's URL, start, stop and fade, then the second track's URL, start and fade.
  TClassPublisher<L>("TPlayList")
      .Property<&L::Shuffled, &L::SetShuffled>("Shuffled")
      .Field<&L::Stopped>("Stopped")
      .Field<&L::Enabled>("Enabled")
      .Property<&L::Volume, [](L* l, int32_t v) { l->SetVolume(v, 0); }>("Volume")
      .Method<&L::Play>("Play")
      .Method<&L::Stop>("Stop", {"FadeoutTime"})
      .Method<&L::Next>("Next")
      .Method<&L::Prev>("Prev")
      .Method<&L::PlayTrack>("PlayTrack", {"URL"})
      .Method<&L::PlayTrackEx>("PlayTrackEx", {"URL", "FadeTime", "StartPos", "AllowRestart"})
      .Method<&L::PlayExclusively>("PlayExclusively", {"URL", "StartPos"})
      .Method<&L::PlaySequence>("PlaySequence", {"Track1URL", "Track1StartPos", "Track1StopPos", "Fade1Time",
                                                 "Track2URL", "Track2StartPos", "Fade2Time"})
      .Method<&L::ForceSequence>("ForceSequence", {"CrossFadeTime"})
      .Method<&L::AddTrack>("AddTrack", {"URL"})
      .Method<&L::AllowTrack>("AllowTrack", {"URL"})
      .Method<&L::DisallowTrack>("DisallowTrack", {"URL"})
      .Method<&L::DisallowAllTracks>("DisallowAllTracks", {"AllowedTrack"})
      .Method<&L::ClearDisallowedList>("ClearDisallowedList")
      .Method<&L::SetVolume>("SetVolume", {"Value", "FadeTime"})
      .Method<&L::Update>("Update", {"Interval"});
}

// Publishes three classes: the speech queue, the speaker position registry and, in the same
// function, the museum collection.
void PublishSpeech() {
  using Q = TSpeechQueue;
  // Count and IsEmpty are given without setters. Say declares Script with a default, so scripts
  // may pass only Position and Text.
  TClassPublisher<Q>("TSpeechQueue")
      .Property<&Q::Count>("Count")
      .Property<&Q::IsEmpty>("IsEmpty")
      .Method<&Q::Say>("Say", {"Position", "Text", TParamDecl("Script", "")})
      .Method<&Q::Pop>("Pop")
      .Method<&Q::Clear>("Clear");
  using R = TSpeechPositionRegistry;
  // Count has no setter; IndexOf takes the single parameter ID.
  TClassPublisher<R>("TSpeechPositionRegistry")
      .Property<&R::Count>("Count")
      .Method<&R::IndexOf>("IndexOf", {"ID"});
  using M = TMuseumItems;
  // HasItem is bound through a lambda that calls the member on the instance. IsMuseumItem is
  // static, so its lambda ignores the instance and calls TMuseumItems::IsMuseumItem with the name
  // alone.
  TClassPublisher<M>("TMuseumItems")
      .Property<&M::Count>("Count")
      .Method<&M::AddItem>("AddItem", {"Name"})
      .Method<[](M* m, const std::string& name) { return m->HasItem(name); }>("HasItem", {"Name"})
      .Method<[](M*, const std::string& name) { return TMuseumItems::IsMuseumItem(name); }>("IsMuseumItem",
                                                                                           {"Name"});
}

}  // namespace

// Registers TPlayer together with the classes its properties hand out; a second call does nothing.
void PublishPlayerClass() {
  // Once TPlayer is published, the whole function is skipped, so the helper classes below are not
  // registered a second time either.
  if (FindPublishedClass("TPlayer")) return;
  // The play list and speech classes are published ahead of TPlayer, whose PlayList, SpeechQueue,
  // SpeechPositionRegistry and MuseumItems properties return objects of those types.
  PublishPlayList();
  PublishSpeech();
  using P = TPlayer;
  // Properties such as CurrentLocation and Cursor are given no setter, while IgnoreBriefSaving,
  // LastLocationURL and the visibility and availability flags are fields scripts change directly;
  // setting IgnoreBriefSaving makes the brief record LastLocationURL as the saved location. Say,
  // PlaySfx, MoveToBackPack, AssignToCursor and ResetCursor are bound through lambdas with a fixed
  // argument list. SwitchToLocation's ClearIgnoreBriefSaving defaults to false, so scripts may
  // pass two arguments. Save throws unless the profile is loaded and every puzzle is closed.
  TClassPublisher<P>("TPlayer")
      .Property<&P::CurrentLocation>("CurrentLocation")
      .Property<&P::Cursor>("Cursor")
      .Property<&P::SpeechPositionRegistry>("SpeechPositionRegistry")
      .Property<&P::SpeechQueue>("SpeechQueue")
      .Property<&P::PlayList>("PlayList")
      .Property<&P::MuseumItems>("MuseumItems")
      .Field<&P::IgnoreBriefSaving>("IgnoreBriefSaving")
      .Field<&P::LastLocationURL>("LastLocationURL")
      .Field<&P::QuennaVisible>("QuennaVisible")
      .Field<&P::DorvikVisible>("DorvikVisible")
      .Field<&P::TalvoVisible>("TalvoVisible")
      .Field<&P::ThornvaleAvail>("ThornvaleAvail")
      .Field<&P::KallidraAvail>("KallidraAvail")
      .Field<&P::CorwelAvail>("CorwelAvail")
      .Method<&P::GoToLocation>("GoToLocation", {"LocationURL"})
      .Method<&P::GoToLocationEx>("GoToLocationEx", {"LocationURL", "ClearBackPack"})
      .Method<&P::GoToLocationEx2>("GoToLocationEx2", {"LocationURL", "ClearBackPack", "ClearIgnoreBriefSaving"})
      .Method<&P::SwitchToLocation>("SwitchToLocation",
                                    {"LocationURL", "ClearBackPack", TParamDecl("ClearIgnoreBriefSaving", false)})
      .Method<&P::SetAfterloadLocation>("SetAfterloadLocation", {"URL"})
      .Method<&P::GoToPuzzle>("GoToPuzzle", {"PuzzleClassName"})
      .Method<[](P* p, const std::string& position, const std::string& text) { p->Say(position, text); }>(
          "Say", {"PositionID", "Text"})
      .Method<&P::PlayComix>("PlayComix", {"URL", "Fading"})
      .Method<&P::PlayComixEx>("PlayComixEx", {"URL", "Fading", "Skipping"})
      .Method<&P::PlayComixExEx>("PlayComixExEx", {"URL", "URL2", "Fading", "Skipping"})
      .Method<&P::PlayBriefing>("PlayBriefing", {"ABriefText", "AAvatar"})
      .Method<&P::PlayMapScreen>("PlayMapScreen")
      .Method<&P::MoveToLevel>("MoveToLevel", {"AIndex"})
      .Method<&P::ShowStageCompletionScreen>("ShowStageCompletionScreen", {"ShowWidget"})
      .Method<&P::ShowCredits>("ShowCredits")
      .Method<&P::ExitGame>("ExitGame")
      .Method<&P::FinishGame>("FinishGame")
      .Method<[](P* p, const std::string& url) { p->PlaySfx(url); }>("PlaySfx", {"URL"})
      .Method<&P::StartLoopedSfx>("StartLoopedSfx", {"URL"})
      .Method<&P::StopLoopedSfx>("StopLoopedSfx")
      .Method<[](P* p, TGameObject* o) { p->MoveToBackPack(o); }>("MoveToBackPack", {"GameObject"})
      .Method<&P::MoveToBackPackEx>("MoveToBackPackEx", {"GameObject"})
      .Method<&P::RemoveFromBackPack>("RemoveFromBackPack", {"GameObject"})
      .Method<[](P* p, TGameObject* o) { p->AssignToCursor(o); }>("AssignToCursor", {"GameObject"})
      .Method<[](P* p, bool back) { p->ResetCursor(back); }>("ResetCursor", {"ReturnToBackPack"})
      .Method<&P::ResetCursorToMuseum>("ResetCursorToMuseum")
      .Method<&P::InBackPack>("InBackPack", {"GameObject"})
      .Method<&P::InLocation>("InLocation", {"GameObject"})
      .Method<&P::InDisposal>("InDisposal", {"GameObject"})
      .Method<&P::IsEverythingCollected>("IsEverythingCollected")
      .Method<&P::NotTakenCount>("NotTakenCount")
      .Method<&P::OnlyHiddenObjectsLeft>("OnlyHiddenObjectsLeft")
      .Method<&P::AnalyzeLocation>("AnalyzeLocation")
      .Method<&P::AnalyzeMasterHotSpot>("AnalyzeMasterHotSpot")
      .Method<&P::DoBeforeObjectPick>("DoBeforeObjectPick", {"ObjectName"})
      .Method<&P::DoAfterObjectPick>("DoAfterObjectPick", {"ObjectName"})
      .Method<&P::DoAfterObjectPickEx>("DoAfterObjectPickEx", {"ObjectName"})
      .Method<&P::DoGroupCollected>("DoGroupCollected", {"GroupName"})
      .Method<&P::PushState>("PushState", {"AState"})
      .Method<&P::PopState>("PopState", {"AState"})
      .Method<&P::IncrementSessionPlaytime>("IncrementSessionPlaytime", {"Time"})
      .Method<&P::Alert>("Alert", {"V"})
      .Method<&P::FileAlert>("FileAlert", {"V"})
      .Method<&P::Load>("Load")
      .Method<&P::Save>("Save")
      .Method<&P::Unload>("Unload")
      .Method<&P::SaveBriefInfo>("SaveBriefInfo")
      .Method<&P::DeleteProfileFile>("DeleteProfileFile")
      .Method<&P::Activate>("Activate")
      .Method<&P::SaveProfileStatistics>("SaveProfileStatistics");
}
