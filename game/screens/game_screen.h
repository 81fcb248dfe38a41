// The game screen: the window of play. It shows the player's current location in its game
// area and over it the interface panel (the list of things to find, the tools page, the hint
// button, the scanner, the companion's avatar, the goal line, the menu button); it turns
// clicks into picks, misses and interface clicks, runs the hints, the scanner, the fades
// between locations with the chapter title typed over black, and hosts the speech bubble,
// the flying objects and the game cursor.
//
// One class spread over files by concern:
//   game_screen.cpp          construction, destruction, properties, what the player asks
//   game_screen_publish.cpp  what scripts see ("GameScreen", "Tips")
//   game_screen_frame.cpp    the frame update, mouse-over detection, the cursor, drawing
//   game_screen_input.cpp    mouse and keys, misses, the rapid-click detector, the scanner
//   game_screen_hints.cpp    the hint button, bolts, sparks, highlights
//   game_screen_panel.cpp    fades and the chapter title, tooltip, goal line, backpack pages
//   game_screen_parts.cpp    the flying objects and the game cursor
// Screens of their own that the game screen opens (the menu, the speech bubble, the location
// jump) are reached through screen_hosts.h.
//
// There is one game screen at a time (GameScreen()). It never trusts that what it points at
// survives a handler: objects it remembers (the scanner's, the pressed one, the one under the
// mouse) are dropped when they are freed, and a location switch or an unloaded profile clears
// them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/window.h"
#include "game/player/player_screen.h"

class TFlyingControl;
class TGAnimation;
class TGButton;
class TGGraphic;
class TGLabel;
class TGParticleSystem;
class TGSymbol;
class TGameObject;
class TLocation;
class TPlayer;
struct TScreenHosts;
class TScreenParts;
class TStandInTips;
class TTimeManager;
struct TTimeline;

enum TGameAvatar : uint8_t { gaTamsire = 0, gaCorwel = 1 };

// A graphic drawn at a point with a scale: the lightning bolts.
struct TScaledGraphic {
  TGGraphic* Graphic;  // owned
  TGVec2 At;
  float Scale;
};

class TGameScreen : public TGWindow, public TPlayerScreen {
 public:
  // Copies "GameScreen.win" in, loads the player's game and pushes the game state. The
  // player (not owned) must outlive the screen; freeing the screen unloads the game.
  TGameScreen(TGObject* owner, TPlayer* player);
  ~TGameScreen() override;

  TPlayer* Player() const { return player_; }

  // ---- published properties
  bool DrawingDisabled = false;
  TGameObject* MouseCaptureObject() const { return mouseCapture_; }
  int32_t ActivePageIndex() const { return activePage_; }
  void SetActivePageIndex(int32_t index) { GotoPage(index, false); }
  bool CaptureInBackPack() const { return captureInBackPack_; }
  // Owned by the screen.
  TFlyingControl* FlyingControl() const;
  bool ScannerEnabled = true;
  bool HaveItemOnScanner() const;
  int32_t HintsCount() const;
  // Acts only outside puzzles; clamped to 0..99; enables the hint button above 0.
  void SetHintsCount(int32_t value);
  int32_t AvatarType() const { return avatarType_; }
  void SetAvatarType(int32_t type);
  TGameAvatar GameAvatar() const { return gameAvatar_; }
  void SetGameAvatar(TGameAvatar avatar);
  TGPicture* GameArea() const { return gameArea_; }
  TGPicture* GameInterface() const { return gameInterface_; }
  float CursorX() const;
  float CursorY() const;

  // ---- published methods
  void HighlightObject(TGameObject* object) override;
  // From the hint button to a point; between two points; to an object's centre.
  void ShowLightningBolt(TGVec2 to);
  void ShowLightningBolt(TGVec2 from, TGVec2 to);
  void LightningBolt(TGameObject* object);
  void ShowSpark(TGVec2 at);
  void Spark(TGameObject* object);
  void HideSparks();
  void KillSparks() override;
  void ShowScannerObject(TGameObject* object);
  void CorrectHints() override;
  void HintSound();
  void SndMissObject() { SndMissObjectEx(false); }
  void SndMissObjectEx(bool silent);
  void LevelComplete() { SetAvatarType(1); }
  void Say(const std::string& speaker, const std::string& text, const std::string& script) override;
  void CloseSpeech() override;
  void ShowBrief(const std::string& avatar, const std::string& text, bool flag);
  void ShowPDAMovie(const std::string& url);
  void StartClearingItems() override;
  TGPoint ScreenToClient(TGVec2 point) const;
  bool PtInScreen(TGVec2 point) const;
  void UpdateCursor() override;
  void ODS(const std::string& text);
  void GameObjectMouseDown(TGameObject* object, int32_t button);
  void GameObjectMouseUp(TGameObject* object, int32_t button);
  void GotoPage(int32_t index, bool force) override;
  void FadeToLocation(const std::string& url, bool arg1, bool arg2) override;
  void FadeToMuseum() override;

  // ---- window overrides
  void Update(float deltaTime) override;
  void UpdateTree(float deltaTime) override;
  void DrawTree() override;
  void Paint() override;
  void MouseDown(int32_t button) override;
  void MouseUp(int32_t button) override;
  void KeyDown(uint8_t key) override;
  void Activate() override;
  void AppDeactivated() override;

  // ---- the rest of what the player asks
  void ShowGameInterface() override;
  void SetGameAvatar(const std::string& avatar) override;
  bool FlyFromPlace(TGameObject* object, TFlightClass kind,
                    const std::function<void()>& beforeTakeOff) override;
  void FlyToWidget(TGameObject* object, const std::string& widget,
                   std::function<void(TGameObject*)> onArrive) override;
  void DropFromCursor(TGameObject* object) override;
  void FinishAllFlights() override;
  void CancelUnfixedFlights() override;
  bool IsFlying(const TGameObject* object) const override;
  bool PlayComix(const std::string& url, const std::string& url2, int32_t kind,
                 bool skipping) override;
  void PlayBriefing(const std::string& text, const std::string& avatar) override;
  void PlayMapScreen() override;
  bool ShowStageCompletion(const std::string& showWidget, bool replay) override;
  void ShowCredits() override;
  // Closes the screen; the game ends with it.
  void ExitGame() override;
  void Alert(const std::string& text) override;

  // ---- state the tests and the other screens read
  uint8_t FadeState() const { return fadeState_; }
  bool FullFade() const { return fullFade_; }
  uint8_t ChapterState() const { return chapterState_; }
  int32_t ChapterTyped() const { return chapterTyped_; }
  int32_t FadeAlpha() const { return fadeAlpha_; }
  int32_t ToolHintState() const { return toolHintState_; }
  TGameObject* ScannerObject() const { return scannerObject_; }
  bool HintSelecting() const { return hintSelecting_; }
  TGameObject* HintSelected() const { return hintSelected_; }
  bool OverInterface() const { return overInterface_; }
  bool OverItemLabel() const { return overItemLabel_; }
  const std::string& ShownGoal() const { return shownGoal_; }
  int SparkCount() const { return static_cast<int>(sparks_.size()); }
  int BoltCount() const { return static_cast<int>(bolts_.size()); }
  int ClickIntervalCount() const { return clickCount_; }
  float HintCooldown() const;
  // The scanner is broken (the player's flag).
  bool ScannerBroken() const;
  // The screens this one opens (the menu, the bubble, the location jump).
  TScreenHosts& Hosts() const { return *hosts_; }
  // The hint button's press (both hint buttons).
  void HintClick();
  // A press on a list entry or a tool slot, as their widgets report it.
  void ItemLabelMouseDown(TGWidget* label, int32_t button);
  void ToolSlotMouseDown(TGWidget* slot, int32_t button);
  void ShowToolHint(const std::string& text, TGVec2 at);
  void HideToolHint();
  // The scanner breaks for `repairMs` (the rules of the rapid-click detector decide).
  void BreakScanner(int32_t repairMs);
  // The installation's per-frame step, run while the player plays.
  std::function<void()> GameDataStep;

  static constexpr const char* kLayout = "GameScreen.win";
  static constexpr const char* kMuseum = "00_Museum_01.loc";

 private:
  friend class TScreenParts;
  // game_screen.cpp
  // Saves and unloads the game and lets go of the player.
  void LeaveGame();
  void Wire();
  void AvatarClick(TGWidget*);
  void RestoreAvatar();
  void RefreshAvatar();
  void ObjectFreed(TGObject* sender);
  void Watch(TGameObject*& slot, TGameObject* object);
  void LocationLeft();
  TLocation* ShownLocation() const;
  bool PuzzleOpen() const;
  bool InPuzzleLocation() const;
  bool InMuseum() const;
  void RestoreScannerState();

 public:
  // Plays a sound of the resources; one the content lacks is logged and skipped.
  void PlaySound(const std::string& url);

 private:
  // Empties the scanner whatever its state.
  void ClearScanner();
  // game_screen_frame.cpp
  void DetectMouseOver(bool selecting);
  void DrawScannerObject();
  void DrawBlack(int32_t alpha);
  // game_screen_input.cpp
  void Miss(bool silent);
  bool RapidClickDetector();
  void RepairStep(int32_t ms);
  void ShowBrokenScannerMessage();
  void EndHintSelecting();
  void BrokenMessageEnded(TTimeline* timeline, bool& restart);
  // game_screen_hints.cpp
  void GiveHint(TGameObject* object);
  TGAnimation* CloneAnimation(const std::string& url);
  void UpdateEffects(float deltaTime);
  void DrawEffects();
  // game_screen_panel.cpp
  void AdvanceFade(float deltaTime, int32_t ms);
  void EndFade();
  void ShowWholeTitle();
  void AdvanceToolHint(int32_t ms);
  void ApplyToolHint();
  void RefreshGoal();
  void RefreshBackPackPage();
  void FillLabel(TGLabel* label, int entry);

  TPlayer* player_;
  std::unique_ptr<TScreenParts> parts_;
  std::unique_ptr<TScreenHosts> hosts_;
  TStandInTips* tips_ = nullptr;
  TTimeManager* timeManager_;
  TGParticleSystem* particles_;

  TGPicture* gameArea_;
  TGPicture* gameInterface_;
  TGPicture* pageControl_;
  TGPicture* itemsPage_;
  TGPicture* toolsPage_;
  std::array<TGLabel*, 12> itemLabels_{};
  TGLabel* secretItem_;
  std::array<TGPicture*, 10> toolSlots_{};
  TGButton* hint_;
  TGButton* hintPuzzle_;
  TGButton* itemsButton_;
  TGButton* toolsButton_;
  TGButton* menu_;
  TGPicture* scanner_;
  TGPicture* scannerActive_;
  TGPicture* scannerBroken_;
  TGPicture* goal_;
  TGPicture* avatarQuenna_;
  TGPicture* avatarCorwel_;
  TGPicture* avatarGreave_;
  TGPicture* toolHint_;
  TGLabel* chapterText_;
  TGPicture* puzzleArea_;

  int32_t activePage_ = 0;
  bool captureInBackPack_ = false;
  int32_t avatarType_ = 0;
  int32_t avatarTime_ = 0;
  TGameAvatar gameAvatar_ = gaTamsire;

  uint8_t fadeState_ = 0;
  bool fullFade_ = false;
  uint8_t chapterState_ = 0;
  std::string fadeTarget_;
  bool fadeArg1_ = false, fadeArg2_ = false;
  float fadeLevel_ = 255;
  int32_t fadeAlpha_ = 255;
  std::string chapterTextValue_;
  int32_t chapterLength_ = 0, chapterTyped_ = 0, chapterTime_ = 0;
  float chapterAlpha_ = 255;
  // The location faded to shows a title: set when the switch happens, for the end of the fade.
  std::string fadedTo_;

  int32_t toolHintState_ = 0;
  int32_t toolHintTime_ = 0;
  float toolHintAlpha_ = 0;
  std::string toolHintText_;
  TGVec2 toolHintPoint_{};

  TGameObject* scannerObject_ = nullptr;
  TGSymbol* scannerSymbol_;
  bool hintSelecting_ = false;
  TGameObject* hintSelected_ = nullptr;
  std::string savedGoal_;
  std::string shownGoal_;
  bool overItemLabel_ = false;
  bool overInterface_ = false;
  TGameObject* mouseCapture_ = nullptr;
  TGameObject* pressedObject_ = nullptr;
  std::vector<TGAnimation*> sparks_;  // owned
  std::vector<TScaledGraphic> bolts_;
  TGAnimation* itemsClear_ = nullptr;  // owned
  // What the list labels (the twelve and the secret one) and the tool counts show, so only a
  // change is laid out again.
  std::array<std::string, 13> labelTexts_;
  std::array<std::string, 10> toolTexts_;

  std::array<int32_t, 5> clickIntervals_{};
  int32_t clickCount_ = 0;
  int32_t sinceLastMiss_ = 0;
  // The location the screen last showed, to notice a switch.
  TLocation* lastShown_ = nullptr;
  bool stateDone_ = false;
};

// The game screen that exists, or none.
TGameScreen* GameScreen();

class TScriptProcessor;
// Publishes the screen's class (once) and registers the screen as "GameScreen" and the tips
// window as "Tips".
void PublishGameScreen(TScriptProcessor& processor, TGameScreen* screen, TStandInTips* tips);
