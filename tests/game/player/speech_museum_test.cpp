/*
 * Covers three small player stores: the speech queue, the registry of speaker positions, and the
 * list of museum items. The queue and the museum list are also checked through an XML save and
 * load round trip.
 */
#include <gtest/gtest.h>

#include "game/player/museum_items.h"
#include "game/player/speech.h"

// Say ignores a line whose speaker and text are already queued, Pop keeps the popped cue as
// LastCue, and Clear empties the queue and blanks LastCue.
TEST(SpeechQueue, LinesGoOutOldestFirstOnceEachAndSurviveSaving) {
  TSpeechQueue q;
  q.Say("Quenna", "Look!", "");
  q.Say("Dorvik", "Look!", "seen = 1");
  q.Say("Quenna", "Look!", "again");  // the same line of the same speaker is queued once
  EXPECT_EQ(q.Count(), 2);
  TGXMLNode node("SpeechQueue");
  q.SaveToXML(node);
  TSpeechCue cue;
  ASSERT_TRUE(q.Peek(cue));
  EXPECT_EQ(cue.Position, "Quenna");
  q.Pop();
  EXPECT_EQ(q.LastCue.Text, "Look!");
  q.Clear();
  EXPECT_FALSE(q.Peek(cue));
  EXPECT_EQ(q.LastCue.Text, "");

  TGXMLNode read;
  read.LoadFromString(node.SaveToString() + "");
  read.AddChild(new TGXMLNode("Speech"))->SetText("Text", "No speaker");
  // Loading keeps the added entry that has no speaker, so three cues come back.
  q.LoadFromXML(read);
  ASSERT_EQ(q.Count(), 3);
  EXPECT_EQ(q.Items(1).Script, "seen = 1");
  EXPECT_EQ(q.Items(2).Position, "Quenna");
}

TEST(SpeechPositions, ASpeakerNobodyRegisteredHasNoPlace) {
  TSpeechPositionRegistry r;
  int owner = 0;
  r.Register(&owner, "Dorvik", 14, 10, 20);
  r.Register(nullptr, "Quenna", 7, 100, 400);
  EXPECT_EQ(r.Find("Nobody"), nullptr);
  EXPECT_EQ(r.IndexOf("Nobody"), -1);
  ASSERT_NE(r.Find("Dorvik"), nullptr);
  // The orientation passed in was 14; 14 mod 8 is 6.
  EXPECT_EQ(r.Find("Dorvik")->Orientation, 6);  // 0..7 only
  // Only entries registered with this owner go; the one registered with a null owner stays.
  r.RemoveOwner(&owner);
  EXPECT_EQ(r.Count(), 1);
  EXPECT_EQ(r.Items(0).ID, "Quenna");
}

// AddItem refuses a name like Amphora and counts both spellings of the figurine once, while
// loading accepts a name that AddItem never saw.
TEST(MuseumItems, OnlyMuseumPiecesEnterOnceEachButLoadingKeepsEveryName) {
  TMuseumItems m;
  m.AddItem("shipfigurine_01_02");
  m.AddItem("ShipFigurine_01_02");
  m.AddItem("Amphora");
  ASSERT_EQ(m.Count(), 1);
  EXPECT_TRUE(m.HasItem("SHIPFIGURINE_01_02"));
  EXPECT_FALSE(m.HasItem("Amphora"));
  std::unique_ptr<TGXMLNode> saved(m.SaveToXML());
  saved->AddChild(new TGXMLNode("Item"))->SetText("Name", "Retired_09_09");
  TMuseumItems loaded;
  loaded.LoadFromXML(*saved);
  EXPECT_EQ(loaded.Count(), 2);
  EXPECT_TRUE(loaded.HasItem("Retired_09_09"));
}
