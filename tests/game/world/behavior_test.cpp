/*
 * Checks the location and backpack behaviours that objects pick by name. PlayLinks stands in for
 * the player, cursor and flight control and logs each engine call in links.log. A script variable
 * log, reset in SetUp, collects what snippets write. Press calls MouseDown on the object's
 * location behaviour. Each test then compares the engine log and the script log (Log())
 * separately, which shows whether a call went to the engine, to a snippet, or to neither.
 */
#include "game/world/behaviors.h"

#include <gtest/gtest.h>

#include "game/world/world_links.h"
#include "support/world_fixture.h"

namespace {

// The player and the flying-object control, recorded. Flights are accepted unless `refuse`.
class PlayLinks : public TGameLinks {
 public:
  // held is what the behaviours see in the player's hand; master is the location's master object.
  TGameObject* HeldObject() override { return held; }
  TGameObject* MasterObject() override { return master; }
  void AssignToCursor(TGameObject* o) override { log += "cursor " + o->ID() + " "; }
  void MoveToBackPack(TGameObject* o) override { log += "backpack " + o->ID() + " "; }
  void Say(const std::string& p, const std::string& t, const std::string&) override { log += p + ": " + t + " "; }
  void PlaySound(const std::string& url) override { log += "sound " + url + " "; }
  void AddHint() override { log += "hint+1 "; }
  // The flight class is recorded even on refusal. beforeTakeOff runs only for an accepted flight,
  // so the tests can see which work waits for takeoff.
  bool FlyFromPlace(TGameObject* o, TFlightClass kind, const std::function<void()>& beforeTakeOff) override {
    flight = kind;
    if (refuse) {
      log += "refused ";
      return false;
    }
    beforeTakeOff();
    log += "fly " + o->ID() + " ";
    return true;
  }
  // arrive is called at once, so landing work such as moving into the backpack happens
  // synchronously inside the press.
  void FlyToWidget(TGameObject* o, const std::string& widget, std::function<void(TGameObject*)> arrive) override {
    log += "fly " + o->ID() + " to " + widget + " ";
    arrive(o);
  }
  std::string log;
  TGameObject* held = nullptr;
  TGameObject* master = nullptr;
  bool refuse = false;
  TFlightClass flight = TFlightClass::ObjectEx;
};

class BehaviorTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    SetGameLinks(&links);
    // A fresh script log for each test; snippets append to it with +=.
    Run("var log = ''");
  }
  void TearDown() override {
    SetGameLinks(nullptr);
    WorldTest::TearDown();
  }
  TGameObject* Object(const std::string& id, const std::string& extra) {
    return MakeObject("ID=\"" + id + "\" Left=\"0\" Top=\"0\" Width=\"1\" Height=\"1\" AllowMouse=\"True\" " + extra);
  }
  void Press(TGameObject* o) { LocationBehaviorOf(o)->MouseDown(o, 0); }
  std::string Log() { return Run("log").AsText(); }
  PlayLinks links;
};

}  // namespace

// Registry order is fixed: six location and two backpack behaviours. Each behaviour reports the
// attributes it reads as one comma list; "Pickable Hint" reads none. Find matches names exactly,
// so the lower-case "pickable" finds nothing.
TEST(Behaviors, RegistriesHoldOneOfEachByExactName) {
  struct Case {
    const char* name;
    const char* attributes;
  } locations[] = {
      {"", "OnLocationMouseDown,OnMouseEnter,OnMouseLeave"},
      {"Interactable", "LocationDescription,LocationDescriptionPosition,OnLocationMouseDown,OnMouseEnter,OnMouseLeave"},
      {"Pickable", "LocationCondition,LocationAction,OnObjectPick,OnMouseEnter,OnMouseLeave"},
      {"Lumet", "LocationCondition,LocationAction,OnObjectPick,OnMouseEnter,OnMouseLeave"},
      {"Pickable Hint", ""},
      {"Museum Item", "OnObjectPick"},
  };
  ASSERT_EQ(LocationBehaviors().Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(LocationBehaviors().Items(i)->GetName(), locations[i].name);
    EXPECT_EQ(LocationBehaviors().Items(i)->GetAttributeNames(), locations[i].attributes);
  }
  ASSERT_EQ(BackPackBehaviors().Count(), 2);
  EXPECT_EQ(BackPackBehaviors().Items(0)->GetName(), "");
  EXPECT_EQ(BackPackBehaviors().Items(1)->GetName(), "Actable");
  EXPECT_EQ(LocationBehaviors().Find("pickable"), nullptr);
  EXPECT_EQ(BackPackBehaviors().Find("Nope"), nullptr);
}

TEST_F(BehaviorTest, InteractableSpeaksWithAnEmptyHandAndRunsItsSnippetWithATool) {
  TGameObject* statue = Object("Statue", R"(BehaviorName="Interactable" LocationDescription="Marble." OnLocationMouseDown="log += Sender.ID")");
  // With an empty hand, Interactable speaks its description through Say as "Quenna" and skips the
  // snippet. With a held object it runs OnLocationMouseDown with Sender set.
  Press(statue);
  EXPECT_EQ(links.log, "Quenna: Marble. ");
  EXPECT_EQ(Log(), "");
  links.held = Object("Key", "");
  Press(statue);
  EXPECT_EQ(Log(), "Statue");
  // Mouse enter and leave, for any behaviour.
  TGameObject* lamp = Object("Lamp", R"(OnMouseEnter="log += ' in ' + Sender.ID" OnMouseLeave="log += ' out'")");
  // Enter and leave snippets run for any behaviour, here the default unnamed one.
  LocationBehaviorOf(lamp)->MouseEnter(lamp);
  LocationBehaviorOf(lamp)->MouseLeave(lamp);
  EXPECT_EQ(Log(), "Statue in Lamp out");
}

TEST_F(BehaviorTest, APickRunsItsSnippetsAndTakesItsPictureOnlyOnceTheFlightIsAccepted) {
  TGameObject* vase = Object("Vase", R"(BehaviorName="Pickable" GfxURL="Vase.png" TakenURL="VaseTaken.png")"
                                     R"( LocationCondition="allowed" OnObjectPick="log += 'pick '" LocationAction="log += 'action ' + Sender.ID")");
  Run("var allowed = false");
  // A false LocationCondition stops the press before any setup: no flight is requested and Sender
  // is never assigned.
  Press(vase);
  EXPECT_EQ(links.log, "");
  EXPECT_TRUE(Run("typeof Sender == 'undefined'").AsBool());  // not even Sender is set

  Run("allowed = true");
  links.refuse = true;  // no room for another tool
  // A refused flight runs no snippet and keeps the picture, so both happen only inside
  // beforeTakeOff.
  Press(vase);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(vase->GfxURL(), "Vase.png");

  links.refuse = false;
  Press(vase);
  EXPECT_EQ(Log(), "pick action Vase");
  EXPECT_EQ(vase->GfxURL(), "VaseTaken.png");
  // A plain pickable object flies in the Object class.
  EXPECT_EQ(links.flight, TFlightClass::Object);

  // A taken object flies again without its pick snippet or a new picture.
  vase->SetIsTaken(true);
  vase->SetGfxURL("Vase.png");
  Run("log = ''");
  // A taken object skips OnObjectPick and the taken picture, but LocationAction still runs.
  Press(vase);
  EXPECT_EQ(Log(), "action Vase");
  EXPECT_EQ(vase->GfxURL(), "Vase.png");

  // Nothing with a tool in hand.
  links.held = vase;
  links.log.clear();
  // Any object in hand, even the vase itself, makes the press do nothing.
  Press(vase);
  EXPECT_EQ(links.log, "");
}

TEST_F(BehaviorTest, TheFlightFitsWhatIsPicked) {
  TGameObject* master = Object("Owl", R"(BehaviorName="Pickable")");
  TGameObject* lumet = Object("Lumet", R"(BehaviorName="Lumet")");
  links.master = master;
  // The object that the links report as master flies as MasterObject; the Lumet behaviour chooses
  // the Lumet class.
  Press(master);
  EXPECT_EQ(links.flight, TFlightClass::MasterObject);
  Press(lumet);
  EXPECT_EQ(links.flight, TFlightClass::Lumet);

  TGameObject* bolt = Object("Bolt", R"(BehaviorName="Pickable Hint")");
  TGameObject* cameo = Object("Cameo", R"(BehaviorName="Museum Item" OnObjectPick="log += 'cameo ' + Sender.ID")");
  links.log.clear();
  Press(bolt);
  Press(cameo);
  // Expected order: hint item flies to the hint widget, then a hint is added; museum item flies to
  // the menu widget, then moves to the backpack. Only the museum item runs OnObjectPick.
  EXPECT_EQ(links.log, "fly Bolt to GameInterface\\Hint hint+1 fly Cameo to GameInterface\\Menu backpack Cameo ");
  EXPECT_EQ(Log(), "cameo Cameo");
}

TEST_F(BehaviorTest, AToolWorksOnItsTargetsAndSaysWhyNotElsewhere) {
  TGameObject* key = Object("Key", R"(BackPackBehaviorName="Actable" BackPackTargetObject="Door1,Door2")"
                                   R"( BackPackAction="log += 'open ' + Target.ID + ' with ' + Sender.ID" BackPackClick="log += 'click '")"
                                   R"( UsingSfx="Key.ogg" OnBackPackMouseDown="log += 'held '")");
  TGameObject* door2 = Object("Door2", "");
  TGameObject* wall = Object("Wall", "");
  TGameObject* later = MakeObject(R"(ID="Door1" Left="0" Top="0" Width="1" Height="1" AlwaysClickable="True")");
  TGameObject* quiet = Object("Statue", "");
  quiet->RefusalSilenced = true;
  TGameObject* stairs = Object("Stairs", R"(CursorURL="Cursors\WalkUp.ani")");
  TBackPackGameObjectBehavior* actable = BackPackBehaviorOf(key);

  // Pressing the tool in the backpack puts it on the cursor and runs OnBackPackMouseDown.
  actable->MouseDown(key, 0);
  EXPECT_EQ(links.log, "cursor Key ");
  EXPECT_EQ(Log(), "held ");
  // Targets come from the comma list in BackPackTargetObject, matched against the target's ID.
  EXPECT_TRUE(actable->IsTarget(key, door2));
  EXPECT_FALSE(actable->IsTarget(key, wall));

  links.log.clear();
  Run("log = ''");
  // On a target, BackPackClick runs before BackPackAction, with Sender and Target set, and
  // UsingSfx plays.
  EXPECT_TRUE(actable->UseOn(key, door2));
  EXPECT_EQ(Log(), "click open Door2 with Key");
  EXPECT_EQ(links.log, "sound Key.ogg ");

  links.log.clear();
  // Each use plays the sound first. The wall gets the "another tool" line. Door1, though listed as
  // a target, gets the "later" line. RefusalSilenced leaves the statue with the sound only.
  actable->UseOn(key, wall);
  actable->UseOn(key, later);
  actable->UseOn(key, quiet);
  EXPECT_EQ(links.log, "sound Key.ogg Quenna: Try another tool here. sound Key.ogg Quenna: This tool can be used here later. "
                       "sound Key.ogg ");

  // A passage to another location stops the whole press, before anything runs.
  links.log.clear();
  Run("log = ''; Target = null");
  // The stairs' walk cursor makes UseOn return false before any sound, speech or Target
  // assignment.
  EXPECT_FALSE(actable->UseOn(key, stairs));
  EXPECT_EQ(links.log, "");
  EXPECT_TRUE(Run("Target == null").AsBool());

  // A manual handler replaces everything; a refusal has its own words and speaker.
  key->SetStrAttr("BackPackManualHandler", "log += 'manual'");
  // With BackPackManualHandler set, only that snippet runs.
  actable->UseOn(key, wall);
  EXPECT_EQ(Log(), "manual");
  key->SetStrAttr("BackPackManualHandler", "");
  key->SetStrAttr("BackPackCondition", "false");
  key->SetStrAttr("BackPackRefuseMsg", "Not now.");
  key->SetStrAttr("BackPackRefuseMsgPosition", "Dorvik");
  links.log.clear();
  // A false BackPackCondition refuses even a real target, after the sound.
  // BackPackRefuseMsgPosition names the speaker.
  actable->UseOn(key, door2);
  EXPECT_EQ(links.log, "sound Key.ogg Dorvik: Not now. ");
}
