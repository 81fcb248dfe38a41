/*
 * Tests how engine objects reach scripts and how failures cross between the two sides. TProbe is
 * published with a plain field, a read-write property, a read-only property, methods with a
 * default argument, a method that throws, a method that runs a nested script, and two forms of
 * Pick. BridgeTest registers the probe as the global "Probe" and creates an object "Key" that
 * scripts reach as O.Key. The tests check name matching, the exact error texts with their snippet
 * and line, wrappers of freed objects, wrapper counts that return to a baseline, the time budget,
 * dynamic properties, and the stored form of values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/script/api_doc.h"
#include "game/script/reflection.h"
#include "game/script/script_processor.h"
#include "support/error_message.h"
#include "support/world_fixture.h"

namespace {

// A published class of the test's own: a method that calls back into the scripts (as a modal
// window does), one that fails, and one that wants a game object.
class TProbe : public TGObject {
 public:
  using TGObject::TGObject;
  // B falls back to 7 when a script leaves it out, so Echo('x') gives "x:7"; a fractional number
  // is cut down, so 2.9 arrives as 2.
  std::string Echo(const std::string& a, int32_t b) { return a + ":" + std::to_string(b); }
  // The inner code runs under the name "inner", which is the name later shown in the location of
  // its errors.
  TScriptValue Nested(const std::string& code) { return ScriptProcessor()->Execute(code, "inner"); }
  // The script sees this exception as a catchable error whose message is the formatted text.
  void Fail(const std::string& why) { throw EngineErrorFmt("Probe failed: %s", why); }
  // A null object gives "none", so Take(null, 2) would return "none2".
  std::string Take(TGameObject* o, int32_t n) { return (o ? o->ID() : "none") + std::to_string(n); }
  int32_t Count = 0;
  TGameObject* Held = nullptr;
  TGameObject* GetHeld() const { return Held; }
  void SetHeld(TGameObject* o) { Held = o; }
};

// Publishing is global, and every test's SetUp calls this, so the lookup makes the class get
// published once only.
void PublishProbe() {
  if (FindPublishedClass("TProbe")) return;
  // Held has both a getter and a setter, while HeldNow has only the getter, which is why assigning
  // to HeldNow raises "read-only". The two Pick forms are chosen by argument count: one argument
  // goes to the lambda (4 gives 8), and two go to Take.
  TClassPublisher<TProbe>("TProbe")
      .Field<&TProbe::Count>("Count")
      .Property<&TProbe::GetHeld, &TProbe::SetHeld>("Held")
      .Property<&TProbe::GetHeld>("HeldNow")
      .Method<&TProbe::Echo>("Echo", {"A", TParamDecl("B", 7)})
      .Method<&TProbe::Nested>("Nested", {"Code"})
      .Method<&TProbe::Fail>("Fail", {"Why"})
      .Method<&TProbe::Take>("Take", {"Object", "N"})
      // One name, two forms told apart by the number of arguments.
      .Method<[](TProbe*, int32_t n) { return n * 2; }>("Pick", {"N"})
      .Method<&TProbe::Take>("Pick", {"Object", "N"});
}

class BridgeTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    PublishProbe();
    // The probe is registered under the global name "Probe" with no dynamic properties.
    Scripts().RegisterObject("Probe", &probe_, nullptr, true);
    // Left 1 and Width 3 make the rectangle's Right edge 4; after the test sets Left to 10, Right
    // becomes 13.
    key_ = MakeObject(R"(ID="Key" Left="1" Top="2" Width="3" Height="4")");
  }
  // Runs the snippet and returns the message of the exception it throws.
  std::string Error(const std::string& code) {
    return ErrorMessage([&] { Run(code); });
  }
  TProbe probe_;
  TGameObject* key_ = nullptr;
};

}  // namespace

// Members of a published class match only in their exact case, while the IDs under O match in any
// case. An unknown ID gives an object whose ID reads "UndefinedObject".
TEST_F(BridgeTest, PublishedNamesAreExactObjectIDsAreNot) {
  EXPECT_EQ(Run("O.Key.Width").Int(), 3);
  Run("O.key.Visible = false; O.KEY.Left = 10");
  EXPECT_FALSE(key_->Visible());
  EXPECT_EQ(key_->Rect().Right, 13);
  EXPECT_TRUE(Run("O.Key.visible === undefined").AsBool());
  EXPECT_EQ(Run("O.NoSuchThing.ID").AsText(), "UndefinedObject");
  EXPECT_EQ(Run("Probe.Echo('x')").AsText(), "x:7");
  EXPECT_EQ(Run("Probe.Echo('x', 2.9)").AsText(), "x:2");
  EXPECT_TRUE(Run("Probe.echo === undefined").AsBool());
  // The game sets its globals through the API, whatever the ID holds.
  Scripts().SetGlobal("Sender", key_);
  EXPECT_TRUE(Run("Sender === O.Key && Sender === O.kEy").AsBool());
  EXPECT_EQ(Scripts().GetGlobal("Sender").Object(), key_);
}

TEST_F(BridgeTest, WrongValuesRaiseInsteadOfBeingDropped) {
  struct Case {
    const char* code;
    const char* message;
  };
  // Each message names the member, the type it expected and the kind of value it got, then adds
  // the snippet location; the two leading newlines in one case move its line to 3.
  for (const Case& c : {
           Case{"O.Key.Visible = [1, 2]",
                "Property TGameObject.Visible must be a boolean, not a script object [snippet, line 1]"},
           Case{"O.Key.ID = O.Key", "Property TGameObject.ID must be a text, not an engine object (TGameObject) [snippet, line 1]"},
           Case{"Probe.Held = Probe", "Property TProbe.Held must be a TGameObject, not an engine object (TProbe) [snippet, line 1]"},
           Case{"Probe.HeldNow = O.Key", "Property TProbe.HeldNow is read-only [snippet, line 1]"},
           Case{"\n\nProbe.Take(Probe, 1)",
                "Argument 1 (Object) of TProbe.Take must be a TGameObject, not an engine object (TProbe) [snippet, line 3]"},
           Case{"Probe.Take(O.Key)", "TProbe.Take takes 2 argument(s), not 1 [snippet, line 1]"},
           Case{"Probe.Echo()", "TProbe.Echo takes 1 to 2 argument(s), not 0 [snippet, line 1]"},
           Case{"Probe.Pick()", "TProbe.Pick takes 1 or 2 argument(s), not 0 [snippet, line 1]"},
           Case{"Probe.Pick(O.Key)",
                "Argument 1 (N) of TProbe.Pick must be a number, not an engine object (TGameObject) [snippet, line 1]"},
           Case{"O.Key.Width = 'wide'", "Type mismatch: \"wide\" is not a number [snippet, line 1]"},
           Case{"Probe.Nope.x", "TypeError: cannot read property 'x' of undefined [snippet, line 1]"},
           Case{"var = 1", "SyntaxError: invalid variable declaration (line 1) [snippet, line 1]"},
       })
    EXPECT_EQ(Error(c.code), c.message) << c.code;
  // After all those failures, values of the right type still go through.
  Run("Probe.Held = O.Key");
  EXPECT_EQ(probe_.Held, key_);
  EXPECT_EQ(Run("Probe.Take(O.Key, 5)").AsText(), "Key5");
  EXPECT_EQ(Run("Probe.Pick(4)").Int(), 8);
  EXPECT_EQ(Run("Probe.Pick(O.Key, 3)").AsText(), "Key3");
  // The API page lists each form.
  EXPECT_NE(ScriptApiMarkdown().find("| `Pick(N: Integer)` | Integer |\n"
                                     "| `Pick(Object: TGameObject, N: Integer)` | String |\n"),
            std::string::npos);
}

TEST_F(BridgeTest, ErrorsTravelBothWaysThroughNestedScripts) {
  // An engine error reaches the script as an error it can catch, with the engine's message.
  EXPECT_EQ(Run("try { Probe.Fail('no room'); 'went on' } catch (e) { e.message }").AsText(),
            "Probe failed: no room");
  EXPECT_EQ(Error("1;\nProbe.Fail('twice')"), "Probe failed: twice [snippet, line 2]");
  // A script inside an engine call inside a script: results and errors come back out.
  EXPECT_EQ(Run("Probe.Nested('O.Key.Height * 2') + 1").Int(), 9);
  EXPECT_EQ(Error("Probe.Nested('\\n\\nnot_defined')"),
            "ReferenceError: identifier 'not_defined' undefined [inner, line 3] [snippet, line 1]");
  // The nesting depth is back to 0 after an inner error passes through two levels.
  EXPECT_EQ(Scripts().Depth(), 0);
}

// The wrapper is kept in a script variable across the delete. Using it afterwards raises the
// freed-object message, while a fresh lookup of O.Key finds nothing.
TEST_F(BridgeTest, AFreedObjectsWrapperRaisesAClearError) {
  // Used before it is freed, so the engine knows the wrapper and the member by heart.
  EXPECT_TRUE(Run("var kept = O.Key; kept.Visible && O.Key.Visible").AsBool());
  delete key_;
  EXPECT_EQ(Error("kept.Visible"),
            "The TGameObject \"Key\" has been freed; scripts can no longer use it [snippet, line 1]");
  EXPECT_EQ(Run("O.Key.ID").AsText(), "UndefinedObject");
}

// Wrappers of freed objects must not pile up over a long session: the engine keeps nothing
// for an object once it is freed and the scripts have let go of its wrapper.
TEST_F(BridgeTest, FreedObjectsLeaveNothingBehindInTheScriptEngine) {
  // The three counters are formatted as one string, so a mismatch shows which counter differs.
  auto counts = [&] {
    auto c = Scripts().WrapperCounts();
    return std::to_string(c.Records) + " records, " + std::to_string(c.Known) + " known, " +
           std::to_string(c.Stashed) + " stashed";
  };
  TDynProperties meta;
  meta.Add("Counter", 1);
  // Every class involved has its prototype already.
  Run("O.Key.ID; Probe.Count");
  // The baseline is taken after the warm-up line, so creating the prototypes is not counted.
  const std::string start = counts();
  // Three rounds show that the counts come back to the baseline every time instead of growing.
  for (int round = 0; round < 3; ++round) {
    std::vector<TGameObject*> objects;
    std::vector<TProbe*> probes;
    for (int i = 0; i < 40; ++i) {
      objects.push_back(MakeObject("ID=\"Temp" + std::to_string(i) +
                                   "\" Left=\"0\" Top=\"0\" Width=\"1\" Height=\"1\""));
      // Probes with dynamic properties reach the scripts as proxies.
      probes.push_back(new TProbe);
      // Odd-numbered probes get dynamic properties and reach the scripts as proxies, while
      // even-numbered ones stay plain; the empty name gives the probe no global of its own.
      Scripts().RegisterObject("", probes.back(), i % 2 ? &meta : nullptr, true);
    }
    Scripts().SetGlobal("Sender", objects[5]);
    EXPECT_TRUE(Run("var all = []; for (var i = 0; i < 40; i++) all.push(O['Temp' + i]);"
                    "Sender === O.Temp5 && all[5] === O.temp5")
                    .AsBool());
    for (int i = 0; i < 40; ++i) {
      // Probe i is pushed into all at index 40 + i, and Count set in the script must show up in
      // the C++ field.
      Scripts().SetGlobal("Sender", probes[i]);
      EXPECT_EQ(Run("all.push(Sender); Sender.Count = " + std::to_string(i) + "; Sender.Echo('p', 1)")
                    .AsText(),
                "p:1");
      EXPECT_EQ(probes[i]->Count, i);
    }
    // Sender is now probes[39], which sits at all[79], so the second comparison holds; all[43] is
    // probes[3].
    EXPECT_TRUE(Run("all[40 + 3] === Sender || all[79] === Sender").AsBool());
    // Only kept still holds anything: Temp3 and all[41], which is probes[1], an odd-numbered probe
    // and so a proxy.
    Run("var kept = [O.Temp3, all[41]]; all = null; Sender = null");
    for (TGameObject* o : objects) delete o;
    for (TProbe* p : probes) delete p;
    EXPECT_EQ(Error("kept[0].Visible"),
              "The TGameObject \"Temp3\" has been freed; scripts can no longer use it [snippet, line 1]");
    EXPECT_NE(Error("kept[1].Count").find("TProbe has been freed"), std::string::npos);
    // Once kept is released as well, every counter must be back at its baseline.
    Run("kept = null");
    EXPECT_EQ(counts(), start) << "round " << round;
  }
  // What lives keeps its one wrapper.
  Scripts().SetGlobal("Sender", key_);
  EXPECT_TRUE(Run("Sender === O.Key").AsBool());
}

TEST_F(BridgeTest, ARunawayScriptStopsAfterItsBudget) {
  Scripts().TimeBudgetMs = 100;
  EXPECT_EQ(Error("var i = 0;\nwhile (true) { try { i++ } catch (e) {} }"),
            "The script ran longer than 100 ms and was stopped (an endless loop?) [snippet, line 2]");
  // The next snippet runs normally.
  EXPECT_EQ(Run("i > 0").AsBool(), true);
}

// Dynamic property names match in any case, and arrays are stored as JSON text. Plain objects and
// engine objects are refused, and unknown names raise an error when set from a script or through
// Set, while Get returns null for them.
TEST_F(BridgeTest, DynamicPropertiesKeepArraysAndRefuseWhatCannotBeSaved) {
  TDynProperties meta;
  meta.Add("Counter", 1);
  meta.Add("Items", TScriptValue::Null());
  Scripts().RegisterObject("Shelf", &probe_, &meta, true);
  // Counter goes from 1 to 2.
  Run("Shelf.counter = Shelf.COUNTER + 1; Shelf.Items = ['a', [2, true]]");
  EXPECT_EQ(meta.Get("Counter").Int(), 2);
  // A push through the property changes the stored array itself.
  Run("Shelf.Items.push(null)");
  EXPECT_EQ(meta.Get("items").AsText(), R"(["a",[2,true],null])");
  EXPECT_EQ(Run("Shelf.Count").Int(), 0);  // published names come first
  EXPECT_EQ(Error("Shelf.Items = {a: 1}"), "Not implemented [snippet, line 1]");
  EXPECT_EQ(Error("Shelf.Items = O.Key"), "Not implemented [snippet, line 1]");
  EXPECT_EQ(Error("Shelf.Missing = 1"), "Shelf has no property \"Missing\" to set [snippet, line 1]");
  EXPECT_EQ(ErrorMessage([&] { meta.Set("Missing", 1); }), "Dynamic property \"Missing\" not found");
  EXPECT_TRUE(meta.Get("Missing").IsNull());
}

// ToStored gives each value a fixed type code and a text, and FromStored must rebuild an equal
// value from that pair. Code 9 reads the old comma-separated form, trimming spaces and reading
// each element as data. Code 13 is refused.
TEST(StoredValues, EveryValueComesBackAndOldArraysAreNeverRunAsCode) {
  struct Case {
    TScriptValue value;
    int32_t type;
    const char* text;
  };
  for (const Case& c : {Case{TScriptValue(), 0, ""}, Case{TScriptValue::Null(), 1, ""},
                        Case{TScriptValue(true), 11, "True"}, Case{TScriptValue(-5), 3, "-5"},
                        Case{TScriptValue(0.25), 5, "0.25"}, Case{TScriptValue("x,y"), 8, "x,y"}}) {
    int32_t type;
    std::string text;
    TDynProperties::ToStored(c.value, type, text);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(TDynProperties::FromStored(type, text, false, nullptr), c.value);
  }
  // The old comma-separated form: elements as data, whatever they look like.
  EXPECT_EQ(TDynProperties::FromStored(9, "Key, 2,true,Player.Alert(1)", false, nullptr).AsText(),
            R"x(["Key",2,true,"Player.Alert(1)"])x");
  EXPECT_EQ(ErrorMessage([] { TDynProperties::FromStored(13, "", false, nullptr); }),
            "Unsupported type: Unknown");
}
