/*
 * Tests for time-keyed value sequences, whose terms each pair a time T with a value and are kept
 * in time order. Stepped sequences hold a term's value until the next term. Envelopes interpolate
 * between terms, either linearly or with Catmull-Rom smoothing, and colour envelopes do so per
 * channel. The tests also cover reading and writing value texts, XML and binary round trips,
 * dropping redundant terms, the errors a bad file raises, and resource terms that follow the
 * lifetime of the objects they point at.
 */
#include "engine/anim/var_seq.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/anim/envelopes.h"
#include "engine/core/stream.h"
#include "engine/gfx/graphic.h"
#include "support/error_message.h"

namespace {

// A sequence read from XML text, as animation files carry them.
template <typename Seq>
void LoadTerms(Seq& seq, std::string_view xml) {
  TGXMLNode node;
  node.LoadFromString(xml);
  // Any error the load raises reaches the caller, where ErrorMessage captures it.
  seq.LoadFromXML(nullptr, node);
}

}  // namespace

TEST(VarSeq, SteppedValuesHoldFromTheirTermUntilTheNext) {
  // The third argument is the value before the first term and the value of an empty sequence: t =
  // -1 yields -7 and index -1.
  TGIntegerSeq seq(nullptr, "Frame", -7);
  seq.SetInteger(1000, 2);
  // The terms are set out of order, yet the term at 0 still gets index 0, so setting keeps the
  // terms sorted by time.
  seq.SetInteger(0, 1);
  struct {
    int32_t t;
    int32_t value;
    int index;
  } cases[] = {{-1, -7, -1}, {0, 1, 0},          {999, 1, 0},
               {1000, 2, 1}, {0x3FFFFFFF, 2, 1}, {INT32_MAX, 2, 1}};
  // The last term holds right up to INT32_MAX, so there is no end time after which its value
  // lapses.
  for (auto c : cases) {
    EXPECT_EQ(seq.GetInteger(c.t), c.value) << c.t;
    EXPECT_EQ(seq.FindTerm(c.t), c.index) << c.t;
  }
  seq.SetInteger(1000, 5);  // replaces
  // Setting at an existing time overwrites in place, so the count stays 2.
  EXPECT_EQ(seq.Count(), 2);
  EXPECT_EQ(seq.GetInteger(1000), 5);
  // FindTermIn searches a half-open range: [1, 1000) misses the term at 1000, [1, 1001) finds it
  // at index 1, and [-5, 1) finds the term at 0.
  EXPECT_EQ(seq.FindTermIn(1, 1000), -1);
  EXPECT_EQ(seq.FindTermIn(1, 1001), 1);
  EXPECT_EQ(seq.FindTermIn(-5, 1), 0);
  // Indexes outside 0..Count()-1 are ignored rather than raising, as the unchanged count shows.
  seq.DeleteTerm(-1);
  seq.DeleteTerm(2);
  EXPECT_EQ(seq.Count(), 2);
  EXPECT_EQ(TGIntegerSeq(nullptr, "Empty", 3).GetInteger(50), 3);
}

TEST(VarSeq, IntegerEnvelopeTruncatesOrRoundsHalfToEven) {
  TGIntegerEnv env(nullptr, "Volume");
  env.SetInteger(0, 0);
  env.SetInteger(1000, 10);
  // Linear from 0 to 10 over 0..1000 gives 4.5 at 450, which truncates to 4 while Round is off.
  EXPECT_EQ(env.GetInteger(450), 4);
  env.Round = true;
  EXPECT_EQ(env.GetInteger(450), 4);  // 4.5 goes to the even neighbour
  // 4.6 rounds up to 5, and 5000 lies past the last term, which holds its 10.
  EXPECT_EQ(env.GetInteger(460), 5);
  EXPECT_EQ(env.GetInteger(5000), 10);
  TGIntegerEnv down(nullptr, "Pan");
  down.SetInteger(0, 0);
  down.SetInteger(1000, -10);
  // -4.5 truncates to -4, not down to -5.
  EXPECT_EQ(down.GetInteger(450), -4);  // toward zero
  // Keys at the far ends of the clock do not overflow the span.
  TGIntegerEnv wide(nullptr, "Wide");
  wide.SetInteger(INT32_MIN, 0);
  wide.SetInteger(INT32_MAX, 100);
  // The span INT32_MAX - INT32_MIN does not fit in 32 bits; 0 lies 2147483648 / 4294967295 of the
  // way along, a hair over half, so the result is 50.
  EXPECT_EQ(wide.GetInteger(0), 50);
}

TEST(VarSeq, RealEnvelopeIsLinearOrCatmullRom) {
  TGRealEnv env(nullptr, "X", 3);
  // With no terms the envelope yields its default of 3.
  EXPECT_FLOAT_EQ(env.GetReal(10), 3);
  env.SetReal(0, 0);
  env.SetReal(1000, 1);
  env.SetReal(2000, 0);
  // Before the first term the default applies again, not the first term's 0.
  EXPECT_FLOAT_EQ(env.GetReal(-1), 3);
  EXPECT_FLOAT_EQ(env.GetReal(250), 0.25f);
  // Halfway down from 1 at 1000 to 0 at 2000.
  EXPECT_FLOAT_EQ(env.GetReal(1500), 0.5f);
  EXPECT_FLOAT_EQ(env.GetReal(9000), 0);
  env.AlwaysSmooth = true;
  // Smoothing still passes through the keys exactly.
  EXPECT_FLOAT_EQ(env.GetReal(1000), 1);
  // This is the Catmull-Rom midpoint of 0 and 1, with the first term's 0 repeated as the missing
  // neighbour before it and the 0 at 2000 after it: 0.5 * (0.5 + 1 - 0.375) = 0.5625.
  EXPECT_FLOAT_EQ(env.GetReal(500), 0.5625f);
  // The switch turns smoothing on from its key on.
  env.AlwaysSmooth = false;
  auto sw = std::make_unique<TGBoolSeq>(nullptr, "SmoothMove");
  sw->SetBool(1000, true);
  env.SetSmoothSwitch(sw.get());
  // Before the switch's first key the switch is off, so 500 is linear again.
  EXPECT_FLOAT_EQ(env.GetReal(500), 0.5f);
  // At 1500 the switch is on: 1 and 0, with neighbours 0 and a repeated 0, give the same 0.5625 by
  // symmetry.
  EXPECT_FLOAT_EQ(env.GetReal(1500), 0.5625f);
  sw.reset();  // a freed switch is forgotten
  EXPECT_EQ(env.SmoothSwitch(), nullptr);
  // With neither the switch nor AlwaysSmooth, 1500 falls back to linear.
  EXPECT_FLOAT_EQ(env.GetReal(1500), 0.5f);
}

TEST(VarSeq, ColourEnvelopeInterpolatesEachChannel) {
  TGColorEnv env(nullptr, "Color");
  // An empty colour envelope yields white, as does any time before its first term.
  EXPECT_EQ(env.GetColor(0), 0xFFFFFFu);
  env.SetColor(0, 0x000000);
  env.SetColor(1000, 0xFF0000);
  EXPECT_EQ(env.GetColor(500), 0x7F0000u);  // trunc(0.5 * 255)
  EXPECT_EQ(env.GetColor(-5), 0xFFFFFFu);
  env.SetInteger(2000, -5);         // clamped to black
  env.SetInteger(3000, 0x1FFFFFF);  // clamped to white
  EXPECT_EQ(env.GetColor(2000), 0u);
  EXPECT_EQ(env.GetColor(3000), 0xFFFFFFu);
  // Removes the term at 1000, leaving the terms at 0, 2000 and 3000.
  env.DeleteTerm(1);
  EXPECT_EQ(env.Count(), 3);
  // The per-channel sequences lose their term too, so they stay in step with the colour terms.
  EXPECT_EQ(env.Red().Count(), 3);
  // 1000 now lies between black at 0 and black at 2000.
  EXPECT_EQ(env.GetColor(1000), 0u);
  // A copy replays the terms, channels included.
  TGColorEnv copy(nullptr, "Color");
  copy.Assign(&env);
  EXPECT_EQ(copy.GetColor(2500), env.GetColor(2500));
  // Halfway from black at 2000 to white at 3000 gives 127.5 per channel, truncated to 0x7F.
  EXPECT_EQ(copy.GetColor(2500), 0x7F7F7Fu);
}

TEST(VarSeq, ValueTextsReadByTheirShape) {
  TGVarSeq seq(nullptr, "Any", {});
  struct {
    const char* text;
    TGVariant expected;
  } cases[] = {
      {"12", TGVariant::Integer(12)},        {"$10", TGVariant::Integer(16)},
      {"1,5", TGVariant::Single(1.5f)},      {"-0.25", TGVariant::Single(-0.25f)},
      {"true", TGVariant::Boolean(true)},    {"False", TGVariant::Boolean(false)},
      {"hello", TGVariant::String("hello")}, {"", TGVariant::String("")},
  };
  // For a generic sequence the text's shape picks the kind: digits give an integer, a leading $
  // gives hexadecimal ($10 is 16), a decimal point or comma gives a single, true or false in any
  // case gives a boolean, and anything else, even the empty text, gives a string.
  for (const auto& c : cases) {
    TGVariant v = seq.ValueFromText(nullptr, c.text);
    EXPECT_EQ(v.kind(), c.expected.kind()) << c.text;
    EXPECT_TRUE(v == c.expected) << c.text;
  }
  // Singles are written with three decimals and a point, and booleans as True or False.
  EXPECT_EQ(seq.ValueToText(TGVariant::Single(1.5f)), "1.500");
  EXPECT_EQ(seq.ValueToText(TGVariant::Integer(12)), "12");
  EXPECT_EQ(seq.ValueToText(TGVariant::Boolean(true)), "True");
  // Texts are plain texts for string sequences.
  TGStringSeq text(nullptr, "Data");
  // A string sequence keeps "12" as text instead of reading it as a number.
  EXPECT_EQ(text.ValueFromText(nullptr, "12").kind(), TGVariant::vtString);
}

TEST(VarSeq, XMLKeepsLineBreaksAndAmpersands) {
  TGWideStringSeq seq(nullptr, "Data");
  // The value mixes CR LF, a bare ampersand and a text that looks like the line-feed escape.
  seq.SetWideString(0, "one\r\ntwo & &lf; three");
  seq.SetWideString(250, "four");
  // The caller owns the returned node.
  std::unique_ptr<TGXMLNode> node(seq.SaveToXML());
  ASSERT_NE(node, nullptr);
  // The node is named after the sequence and has one Term child per term.
  EXPECT_EQ(node->Name, "Data");
  // CR and LF become &cr; and &lf;, and every & is escaped, so the literal "&lf;" becomes
  // "&amp;lf;" and cannot be read back as a line feed.
  EXPECT_EQ(node->Children("Term").Node(0)->GetText("Value"),
            "one&cr;&lf;two &amp; &amp;lf; three");
  TGWideStringSeq back(nullptr, "Data");
  TGXMLNode reread;
  // Going through the saved text checks the escaping end to end, not just the node in memory.
  reread.LoadFromString(node->SaveToString());
  back.LoadFromXML(nullptr, reread);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetWideString(0), "one\r\ntwo & &lf; three");
  EXPECT_EQ(back.GetTerm(1).T, 250);
  // An empty sequence saves no node at all.
  EXPECT_EQ(TGWideStringSeq(nullptr, "Data").SaveToXML(), nullptr);
}

TEST(VarSeq, BinaryFormRoundTrips) {
  TGRealEnv env(nullptr, "X");
  env.SetReal(0, 1.25f);
  env.SetReal(40, -3);
  TGBlendingSeq blend(nullptr, "Blending");
  blend.SetInteger(10, 5);
  TGMemoryStream stream;
  TGWriter writer(stream);
  // Both sequences go into one stream and must be read back in the same order.
  env.WriteToStream(writer);
  blend.WriteToStream(writer);
  // Envelope values travel as tagged singles: tag 15 and four bytes.
  EXPECT_EQ(static_cast<uint8_t>(stream.Data()[4]), 15);

  stream.SetPosition(0);
  TGReader reader(stream);
  TGRealEnv env2(nullptr, "X");
  env2.SetReal(7, 7);  // replaced, not added to
  // Reading drops the term at 7, leaving exactly the two terms read.
  env2.ReadFromStream(nullptr, reader);
  TGBlendingSeq blend2(nullptr, "Blending");
  blend2.ReadFromStream(nullptr, reader);
  ASSERT_EQ(env2.Count(), 2);
  // Midway between 1.25 at 0 and -3 at 40: (1.25 - 3) / 2 = -0.875.
  EXPECT_FLOAT_EQ(env2.GetReal(20), -0.875f);
  // The stored 5 reads back as blAdditive.
  EXPECT_EQ(blend2.GetBlending(10), blAdditive);

  // A stream that ends early is a stream error and leaves the envelope alone.
  TGMemoryStream cut(stream.Data().substr(0, 8));
  TGReader cutReader(cut);
  // The read must raise an error rather than return.
  EXPECT_NE(ErrorMessage([&] { env2.ReadFromStream(nullptr, cutReader); }), "(no error)");
  // The two terms from the earlier read survive the failed one.
  EXPECT_EQ(env2.Count(), 2);
}

TEST(VarSeq, OptimizeDropsOnlyRedundantInteriorTerms) {
  TGIntegerSeq seq(nullptr, "N");
  // This gives terms at 0, 100, 200 and 300 with the values 1, 1, 1 and 2.
  for (int v : {1, 1, 1, 2}) seq.SetInteger(seq.Count() * 100, v);
  // An interior term goes only when it equals both neighbours: 100 has a 1 on each side and goes,
  // 200 faces a 2 and stays, and the end terms are kept.
  seq.Optimize();
  ASSERT_EQ(seq.Count(), 3);
  EXPECT_EQ(seq.GetTerm(1).T, 200);

  TGRealEnv env(nullptr, "Alpha");
  float values[] = {0, 0.005f, 0.01f, 0.5f, 0.504f, 1};
  // This gives terms at 0, 100, ... 500.
  for (float v : values) env.SetReal(env.Count() * 100, v);
  // Loose optimisation compares neighbours within a tolerance instead of exactly.
  env.OptimizeLoose();
  // 0.005 lies within 0.0075 of both neighbours, 0.01 not of 0.5; 0.504 not of 1.
  ASSERT_EQ(env.Count(), 5);
  // The term at 100 is the one dropped.
  EXPECT_EQ(env.GetTerm(1).T, 200);
}

TEST(VarSeq, BadValueTextsFailOnLoadNamingTheSequenceAndTerm) {
  struct {
    std::unique_ptr<TGVarSeq> seq;
    const char* xml;
    const char* message;
  } cases[] = {
      {std::make_unique<TGRealEnv>(nullptr, "X"),
       R"(<X><Term T="0" Value="1"/><Term T="5" Value="abc"/></X>)",
       "Term 2 of \"X\": 'abc' is not a valid floating point value"},
      {std::make_unique<TGBlendingSeq>(nullptr, "Blending"),
       R"(<Blending><Term T="0" Value="9"/></Blending>)",
       "Term 1 of \"Blending\": 9 is not a valid Blending (0..5)"},
      {std::make_unique<TGBoolSeq>(nullptr, "Active"),
       R"(<Active><Term T="0" Value="yes"/></Active>)",
       "Term 1 of \"Active\": 'yes' is not a valid boolean value"},
      {std::make_unique<TGIntegerSeq>(nullptr, "N"), R"(<N><Term T="x" Value="1"/></N>)",
       "Term 1 of \"N\": Attribute \"T\" is \"x\", which is not a whole number"},
      {std::make_unique<TGColorEnv>(nullptr, "Color"), R"(<Color><Term T="0"/></Color>)",
       "Term 1 of \"Color\": Attribute \"Value\" not found"},
  };
  // Each case loads its XML, and the caught message names the 1-based term and the quoted
  // sequence, then the cause.
  for (auto& c : cases) EXPECT_EQ(ErrorMessage([&] { LoadTerms(*c.seq, c.xml); }), c.message);
}

TEST(VarSeq, ResourceTermsBecomeNullWhenTheResourceGoes) {
  auto a = std::make_unique<TGGraphic>(nullptr);
  auto b = std::make_unique<TGGraphic>(nullptr);
  a->SetURL("a.png");
  TGResourceSeq seq(nullptr, "GfxURL");
  seq.SetResource(0, a.get());
  // The key at 1000 replaces what was in effect there (a), but the key at 0 still holds it.
  seq.SetResource(1000, b.get());
  EXPECT_TRUE(seq.Uses(a.get()));
  // A resource term's text is its URL.
  EXPECT_EQ(seq.ValueToText(seq.GetValue(0)), "a.png");
  TGResourceSeq copy(nullptr, "GfxURL");
  // The copy is tracked as well, as the nulls after the reset show.
  copy.Assign(&seq);
  a.reset();
  // Freeing a nulls every term that held it, in the copy too, so the value in effect at 500 is
  // null.
  EXPECT_EQ(seq.GetResource(500), nullptr);
  EXPECT_EQ(copy.GetResource(500), nullptr);
  EXPECT_EQ(seq.GetResource(1000), b.get());
  // A null resource is written as empty text.
  EXPECT_EQ(seq.ValueToText(seq.GetValue(0)), "");
  // Deleting the last term that held a resource lets it go without harm.
  seq.DeleteTerm(1);
  b.reset();
  // Only the term at 0 is left, and it holds null, so 1000 yields null too.
  EXPECT_EQ(seq.GetResource(1000), nullptr);
  // A URL with no resource behind it raises an error instead of yielding null.
  EXPECT_EQ(ErrorMessage([&] { seq.ValueFromText(nullptr, "missing.png"); }),
            "Resource \"missing.png\" not found");
  // Blank text reads as a null resource.
  EXPECT_TRUE(seq.ValueFromText(nullptr, " ").IsNull());
}
