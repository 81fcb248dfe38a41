/*
 * Checks location loading from .loc files written to a temporary folder and mounted into a
 * resource library. The tests cover objects, scripts, meta properties and flow channels, saving
 * and reloading, error messages naming the file and object, script order, activation and updates,
 * the goal stack's response to cursor changes, and TGoalStack on its own. The fixture writes files
 * under loc/. LoadAll builds a fresh library each call and collects every location's script into
 * script_, which tests then add to the script engine themselves.
 */
#include "game/world/location.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/files.h"
#include "engine/fs/file_system.h"
#include "engine/resource/resource_library.h"
#include "game/flow/flow_states.h"
#include "support/error_message.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"

namespace {

class LocationTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    RegisterLocationClasses();
    // LoadLocations reads this folder, so it must exist before any file is written.
    ForceFolders(dir_ / "loc");
  }
  void TearDown() override {
    // The library goes before the base teardown.
    library_.reset();
    WorldTest::TearDown();
  }
  void Write(const std::string& file, const std::string& text) {
    std::ofstream(dir_ / ("loc/" + file), std::ios::binary) << text;
  }
  std::vector<TLocation*> LoadAll() {
    library_ = std::make_unique<TGResourceLibrary>();
    library_->NoCaching = library_->NoPreloading = true;
    library_->Mount(new TGNativeFileSystem(nullptr, dir_.Path()), nullptr, 0);
    // script_ is cleared because LoadLocations appends to it.
    script_.clear();
    return LoadLocations(*library_, nullptr, script_);
  }
  std::string LoadError() {
    return ErrorMessage([&] { LoadAll(); });
  }
  TempDir dir_;
  std::unique_ptr<TGResourceLibrary> library_;
  std::string script_;
};

// The double-escaped ChapterText reaches the location as "&lf;&amp;" after XML decoding, and reads
// as a newline and "&". The comma string in Notes becomes an array of three values.
const char* kAthens = R"(<Location MasterObject="Owl" ChapterText="Gods &amp;lf;&amp;amp; heroes">
  <Script><![CDATA[function Greet() { return 'hello'; }]]></Script>
  <Script><![CDATA[ function Twice(x) { return 2 * x; }]]></Script>
  <MetaProperties><Found Type="3" Value="2"/><Notes Type="9" Value="coin, 3,true"/></MetaProperties>
  <Object ID="Owl" Left="10" Top="10" Width="20" Height="20" ExtentHit="1" AllowMouse="1"/>
  <Object ID="Shield" Left="0" Top="0" Width="100" Height="100" ExtentHit="1"/>
  <FlowControl><FlowChannel Name="Main"/><FlowChannel Name="Parallel"><FlowState ClassName="TPauseState" Status="0" Interval="40"/></FlowChannel></FlowControl>
</Location>)";

}  // namespace

TEST_F(LocationTest, AFileLoadsWithItsObjectsScriptsMetaPropertiesAndFlow) {
  Write("01_Athens.loc", kAthens);
  std::vector<TLocation*> all = LoadAll();
  ASSERT_EQ(all.size(), 1u);
  TLocation& athens = *all[0];
  // With no ID attribute, the ID is the file name without its extension.
  EXPECT_EQ(athens.ID(), "01_Athens");
  EXPECT_EQ(athens.URL(), "01_Athens.loc");
  EXPECT_EQ(athens.Goal(), "Find everything in the item list.");
  EXPECT_EQ(athens.ChapterText, "Gods \n& heroes");
  EXPECT_EQ(athens.MasterObject(), GameObjectRegistry().Find("owl"));
  EXPECT_EQ(athens.FC->Channel("Parallel")->Count(), 1);
  Scripts().AddCode(script_);
  EXPECT_EQ(Run("Greet() + Twice(2)").AsText(), "hello4");
  // Worked sum: found (2) + Notes length (3) + Shield width (100) = 105. The meta property Found
  // is reached as lower-case "found".
  EXPECT_EQ(Run("var a = this['01_Athens']; a.found + a.Notes.length + O.shield.Width").Int(), 105);
  EXPECT_EQ(Run("this['01_Athens'].Notes[0]").AsText(), "coin");

  // Hit tests from the top of the drawing order; objects that take no mouse only when named.
  EXPECT_EQ(athens.HitObject({15, 15}, {}), GameObjectRegistry().Find("Owl"));
  EXPECT_EQ(athens.HitObject({50, 50}, {}), nullptr);
  EXPECT_EQ(athens.HitObject({50, 50}, {"Shield"}), GameObjectRegistry().Find("Shield"));
}

TEST_F(LocationTest, SavingKeepsWhatLoadingNeedsBack) {
  Write("Athens_01.loc", kAthens);
  TLocation& athens = *LoadAll()[0];
  // A pushed kind-3 goal is not saved, so the reloaded goal is the default again.
  athens.GoalStack->Push("A tool is needed for this area.", 3, false);
  athens.BriefText = "a & b\r\nc";
  // Null, an empty value and a nested array must each survive the round trip as distinct values.
  athens.MetaProperties->Set("Found", TScriptValue::Null());
  athens.MetaProperties->Add("Pairs", Run("[[1, 'x'], {}]"));  // nested: kept as it is
  athens.MetaProperties->Add("Nothing", TScriptValue());
  std::string saved = athens.SaveToString();
  EXPECT_EQ(saved.find("A tool is needed"), std::string::npos);

  TLocation copy;
  copy.SetURL("Athens_01.loc");
  copy.LoadFromString(nullptr, saved);
  EXPECT_EQ(copy.Goal(), "Find everything in the item list.");
  EXPECT_EQ(copy.BriefText, "a & b\r\nc");
  EXPECT_TRUE(copy.MetaProperties->Get("Found").IsNull());
  EXPECT_TRUE(copy.MetaProperties->Get("Nothing").IsEmpty());
  EXPECT_EQ(copy.MetaProperties->Get("Pairs").AsText(), R"([[1,"x"],{}])");
  EXPECT_EQ(copy.MetaProperties->Get("Notes").AsText(), R"(["coin",3,true])");
  EXPECT_EQ(copy.ScriptText(), athens.ScriptText());

  // Malformed UTF-8 in an array, old form or JSON, reads as U+FFFD and survives a save.
  TLocation bad;
  bad.LoadFromString(nullptr, "<Location><MetaProperties><Old Type=\"9\" Value=\"ab\xC0" "cd,2\"/>"
                              "<New Type=\"9\" Value=\"[&quot;\xFF&quot;]\" Format=\"JSON\"/>"
                              "</MetaProperties></Location>");
  TLocation badCopy;
  badCopy.LoadFromString(nullptr, bad.SaveToString());
  EXPECT_EQ(badCopy.MetaProperties->Get("Old").AsText(), "[\"ab\xEF\xBF\xBD" "cd\",2]");
  EXPECT_EQ(badCopy.MetaProperties->Get("New").AsText(), "[\"\xEF\xBF\xBD\"]");

  // A script holding the end of a CDATA section is saved in split sections and reads back.
  TLocation again;
  again.LoadFromString(nullptr, R"(<Location><Script>var s = ']]&gt;';</Script></Location>)");
  ASSERT_EQ(again.ScriptText(), "var s = ']]>';");
  std::string resaved = again.SaveToString();
  // "]]>" inside a script is split across two CDATA sections so the first section does not end
  // early.
  EXPECT_NE(resaved.find("<Script><![CDATA[var s = ']]]]><![CDATA[>';]]></Script>"), std::string::npos);
  TLocation last;
  last.LoadFromString(nullptr, resaved);
  EXPECT_EQ(last.ScriptText(), "var s = ']]>';");
}

TEST_F(LocationTest, BrokenFilesNameTheFileAndTheObject) {
  struct Case {
    const char* xml;
    const char* message;
  };
  for (const Case& c : {
           // Errors carry the file path as "loc\a.loc". Objects are counted from 1. Truncated XML
           // is checked only by its message prefix.
           Case{R"(<Location Class="TNowhere"/>)", "Location \"loc\\a.loc\": Wrong location class name: TNowhere"},
           Case{R"(<Location><Object ID="Urn" Left="0" Top="0" Width="1" Height="1"/><Object ID="Jar" Left="0" Width="1" Height="1"/></Location>)",
                "Location \"loc\\a.loc\": Object 2 \"Jar\": Attribute \"Top\" not found"},
           Case{R"(<Location><MetaProperties><When Type="13" Value=""/></MetaProperties></Location>)",
                "Location \"loc\\a.loc\": Meta property \"When\": Unsupported type: Unknown"},
           Case{R"(<Location><Object ID="Urn")", nullptr},
       }) {
    Write("a.loc", c.xml);
    std::string m = LoadError();
    if (c.message)
      EXPECT_EQ(m, c.message);
    else
      EXPECT_TRUE(m.rfind("Location \"loc\\a.loc\": Invalid XML", 0) == 0) << m;
    // Clearing the registry keeps Urn from one case from clashing with the next.
    GameObjectRegistry().Clear();
  }
  Write("a.loc", R"(<Location><Object ID="Urn" Left="0" Top="0" Width="1" Height="1"/></Location>)");
  Write("b.loc", R"(<Location><Object ID="URN" Left="0" Top="0" Width="1" Height="1"/></Location>)");
  // IDs clash across files regardless of case, and the error names the later file, b.loc.
  EXPECT_EQ(LoadError(), "Location \"loc\\b.loc\": Game object with ID \"URN\" is already registered");
}

TEST_F(LocationTest, ScriptsJoinInFileNameOrder) {
  for (const char* name : {"c.loc", "a.loc", "d.loc", "b.loc"})
    Write(name, std::string("<Location><Script>function Who() { return '") + name + "'; }</Script></Location>");
  LoadAll();
  Scripts().AddCode(script_);
  // Files are read in name order whatever order they were written, so d.loc's Who, defined last,
  // wins.
  EXPECT_EQ(Run("Who()").AsText(), "d.loc");
}

TEST_F(LocationTest, ActivationAndUpdatesRunTheSnippetsAndRefillTheIdleState) {
  Write("a.loc", R"(<Location ID="Delphi" OnLoad="loads = (typeof loads == 'number' ? loads : 0) + 1" )"
                 R"x(OnActivate="FC.Main.AddScript('queued = true')" OnUpdate="last = UpdateInterval"/>)x");
  TLocation& delphi = *LoadAll()[0];
  delphi.Activate();
  delphi.Activate();
  // OnLoad runs once across two activations, while VisitCount counts both.
  EXPECT_EQ(Run("loads").Int(), 1);
  EXPECT_EQ(delphi.VisitCount(), 2);
  delphi.Update(16);
  EXPECT_EQ(Run("last").Int(), 16);
  EXPECT_TRUE(Run("queued").AsBool());
  // The script queued by OnActivate runs within the first update and leaves the main channel.
  EXPECT_TRUE(delphi.FC->MainChannel()->IsEmpty());  // the queued script ran and left
  delphi.Update(16);
  // On the next update the empty main channel is refilled with one running TBasicGameState.
  ASSERT_EQ(delphi.FC->MainChannel()->Count(), 1);
  EXPECT_EQ(std::string(delphi.FC->MainChannel()->Peek()->FlowClassName()), "TBasicGameState");
  EXPECT_EQ(delphi.FC->MainChannel()->Peek()->Status, ssRunning);
}

TEST_F(LocationTest, CursorChangesTakeToolAndMagnifierMessagesAway) {
  Write("Ephesus.loc", R"(<Location ID="Ephesus" Goal="base">
  <Object ID="Lens" Left="0" Top="0" Width="9" Height="9" CursorURL="cursors\zoom.ani"/>
  <Object ID="Door" Left="0" Top="0" Width="9" Height="9" CursorURL="Cursors\Hand.ani"/>
</Location>)");
  TLocation& l = *LoadAll()[0];
  TGameObject* lens = GameObjectRegistry().Find("Lens");
  TGameObject* door = GameObjectRegistry().Find("Door");
  const std::string tool = "A tool is needed for this area.", zoom = "Click to magnify.";
  // Scripts reach the hook by its name, with the modes as numbers.
  Run("Ephesus.DoOnCursorChange(0, 8, null, O.Lens)");
  EXPECT_EQ(l.Goal(), zoom);

  struct Case {
    TGameCursorState from, to;
    TGameObject* object;
    bool manual;  // the location shows the magnifier's message itself (the last case)
    std::vector<std::string> goals;  // oldest first
  } cases[] = {
      // Leaving a hot spot, whatever the tool, takes its message and the magnifier's away
      // and brings no magnifier back.
      {gcsActBlue, gcsPointer, nullptr, false, {"base"}},
      {gcsGameObjectHotSpot, gcsGameObject, nullptr, false, {"base"}},
      {gcsGameObjectHotSpotWrong, gcsGameCursor, lens, false, {"base"}},
      // Elsewhere only the magnifier's message goes, and an object with the magnifier for its
      // own cursor shows it again.
      {gcsGameObject, gcsPointer, nullptr, false, {"base", tool}},
      {gcsPointer, gcsGameCursor, lens, false, {"base", tool, zoom}},
      {gcsPointer, gcsGameCursor, door, false, {"base", tool}},
      {gcsWalk, gcsGameCursor, lens, true, {"base", tool}},
  };
  // Each case rebuilds the same stack: base, then the tool message as kind 3, then the magnifier
  // message as kind 4.
  for (const Case& c : cases) {
    l.GoalStack->Clear();
    l.GoalStack->Push("base", -1, true);
    l.GoalStack->Push(tool, 3, false);
    l.GoalStack->Push(zoom, 4, false);
    // Only the last case sets ManualMagnifyHint, so the flag added here cannot affect earlier
    // cases.
    if (c.manual) l.MetaProperties->Add("ManualMagnifyHint", true);
    l.DoOnCursorChange(c.from, c.to, nullptr, c.object);
    std::vector<std::string> goals;
    for (int i = 0; i < l.GoalStack->Count(); ++i) goals.push_back(l.GoalStack->Items(i).Text);
    EXPECT_EQ(goals, c.goals) << int(c.from) << " -> " << int(c.to);
  }
}

TEST(GoalStack, PushesAndPopsMatchOnKinds) {
  TGoalStack g;
  g.Push("base", -1, true);
  g.Push("Try another tool here.", 3, false);
  g.Push("Try another tool here.", 3, false);
  // The same text and kind pushed again with false is not repeated; with true it is.
  EXPECT_EQ(g.Count(), 2);
  g.Push("Try another tool here.", 3, true);
  EXPECT_EQ(g.Count(), 3);
  g.Push("Here it is!", 1, false);
  // Pop(3) does nothing while kind 1 is on top.
  g.Pop(3);  // not the current kind
  EXPECT_EQ(g.CurrentGoal(), "Here it is!");
  g.PopEx(3);
  // PopEx(3) takes the count from four to two, and FullPop(3) then leaves base current.
  EXPECT_EQ(g.Count(), 2);
  g.FullPop(3);
  EXPECT_EQ(g.CurrentGoal(), "base");
  g.Pop(-5);
  // After Pop(-5) the test expects kind -1 with an empty goal.
  EXPECT_EQ(g.CurrentKind(), -1);
  EXPECT_EQ(g.CurrentGoal(), "");
}
