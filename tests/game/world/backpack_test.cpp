/*
 * Checks the backpack's item and tool lists on top of the world fixture. A links object records
 * each game notification as a word in one log string. Each fixture test installs that recorder in
 * SetUp and removes it in TearDown, so the world never keeps a pointer to a destroyed member.
 * Objects are built from attribute strings. Item and Tool add a one-by-one rectangle at the
 * origin, and Tool also adds the IsTool flag. Tests call RecordObject with a found flag, then read
 * slot captions, counts, the log, and the XML the backpack saves and loads.
 */
#include "game/world/backpack.h"

#include <gtest/gtest.h>

#include "game/world/world_links.h"
#include "support/error_message.h"
#include "support/world_fixture.h"

namespace {

// Only the three notifications these tests check are recorded. Each is written as a word followed
// by a space, so a whole sequence compares as one string such as "group Coins all ".
class ReportLinks : public TGameLinks {
 public:
  void GroupCollected(const std::string& group) override { log += "group " + group + " "; }
  void AllItemsCollected() override { log += "all "; }
  void CancelUnfixedFlights() override { log += "cancel "; }
  std::string log;
};

class BackPackTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    SetGameLinks(&links);
  }
  // The links must be unregistered before the fixture and its links member go away.
  void TearDown() override {
    SetGameLinks(nullptr);
    WorldTest::TearDown();
  }
  // Extra attributes are appended raw, so callers pass them already quoted, for example
  // R"(GroupID="G")".
  TGameObject* Item(const std::string& id, const std::string& extra = "") {
    return MakeObject("ID=\"" + id + "\" Left=\"0\" Top=\"0\" Width=\"1\" Height=\"1\" " + extra);
  }
  TGameObject* Tool(const std::string& id, const std::string& extra = "") {
    return Item(id, "IsTool=\"True\" " + extra);
  }
  ReportLinks links;
  TBackPack bp;
};

}  // namespace

TEST_F(BackPackTest, AGroupIsOneSlotWhoseCaptionCountsWhatIsLeft) {
  TGameObject* coins[3];
  // Three coins share GroupID "Coins", and the lyre shares only their HintListCaption. Four
  // objects should therefore give two slots.
  for (int i = 0; i < 3; ++i) coins[i] = Item("Coin" + std::to_string(i), R"(GroupID="Coins" HintListCaption="Coin")");
  TGameObject* single = Item("Lyre", R"(HintListCaption="Coin")");
  for (TGameObject* o : {coins[0], coins[1], coins[2], single}) bp.RecordObject(o, false);
  ASSERT_EQ(bp.ItemCount(), 2);
  TBackPackItemArray* group = bp.ItemList->Slot(0);
  TBackPackItemArray* alone = bp.ItemList->Slot(1);
  // Expected group caption after 0, 1, 2 and 3 coins are found: the count of what is left, the
  // singular caption when one coin is left, and the plain group name when all are found.
  const char* captions[] = {"Coins (3)", "Coins (2)", "Coin", "Coins"};
  EXPECT_EQ(group->Caption(), captions[0]);
  EXPECT_EQ(alone->Caption(), "Coin");
  for (int found = 1; found <= 3; ++found) {
    bp.RecordObject(coins[found - 1], true);
    EXPECT_EQ(group->Caption(), captions[found]) << found << " found";
  }
  bp.RecordObject(single, true);
  EXPECT_EQ(alone->Caption(), "Coin");
  // The group notice fires once, when the last coin is found. "all" fires only after the lyre,
  // because until then the list was still open.
  EXPECT_EQ(links.log, "group Coins all ");
}

TEST_F(BackPackTest, ASlotKeepsOneEntryPerObjectAndCountsStateChanges) {
  TGameObject* a = Item("A", R"(GroupID="G")");
  TGameObject* b = Item("B", R"(GroupID="G")");
  TGameObject* stranger = Item("C");
  TBackPackItemArray slot;
  // A bare slot has nothing to match against, so TryAdd refuses; Add is needed to seed it.
  EXPECT_FALSE(slot.TryAdd(true, a));  // an empty slot takes nothing
  slot.Add(true, a);
  EXPECT_TRUE(slot.TryAdd(true, a));
  EXPECT_TRUE(slot.TryAdd(false, b));
  EXPECT_FALSE(slot.TryAdd(false, stranger));
  EXPECT_EQ(slot.Count(), 2);
  EXPECT_EQ(slot.FoundCount(), 1);
  // Adding an object already in the slot updates its found state instead of adding a second entry.
  // The found count drops from 1 to 0 while Count stays 2.
  EXPECT_TRUE(slot.TryAdd(false, a));
  EXPECT_EQ(slot.FoundCount(), 0);
  EXPECT_EQ(slot.NotFoundCount(), 2);
  EXPECT_TRUE(slot.RemoveByID("B"));
  EXPECT_EQ(slot.Count(), 1);
  // An index past the end yields nullptr rather than an error.
  EXPECT_EQ(slot.Item(5), nullptr);
}

TEST_F(BackPackTest, ACompleteListIsReportedAtEveryPickThatLeavesItComplete) {
  TGameObject* key = Tool("Key");
  // Key is a tool and the item list is empty, so this pick already leaves the list complete and
  // logs "all".
  bp.RecordObject(key, true);  // an empty list is complete
  EXPECT_EQ(links.log, "all ");
  TGameObject* owl = Item("Owl");
  bp.RecordObject(owl, false);
  EXPECT_FALSE(bp.IsComplete());
  links.log.clear();
  bp.RecordObject(owl, true);
  // Once the owl is found, each later pick, the owl's and the Hammer tool's, reports completeness
  // again: two "all" entries.
  bp.RecordObject(Tool("Hammer"), true);
  EXPECT_EQ(links.log, "all all ");
  EXPECT_EQ(bp.ToolCount(), 2);
  EXPECT_TRUE(owl->IsTaken());
}

TEST_F(BackPackTest, WhatNoListCanHoldIsRefusedAndChangesNothing) {
  TGameObject* collectible = Item("Figurine");
  // A non-tool object that was never listed as unfound is refused. It stays untaken and nothing is
  // logged.
  EXPECT_FALSE(bp.RecordObject(collectible, true));
  EXPECT_FALSE(collectible->IsTaken());
  EXPECT_EQ(links.log, "");
  // Twelve entries fit; a thirteenth item is left out, while a member of a listed group joins.
  for (int i = 0; i < kMaxItemSlots; ++i) EXPECT_TRUE(bp.RecordObject(Item("I" + std::to_string(i), i == 0 ? R"(GroupID="G")" : ""), false));
  EXPECT_FALSE(bp.RecordObject(Item("Extra"), false));
  EXPECT_TRUE(bp.RecordObject(Item("Mate", R"(GroupID="G")"), false));
  EXPECT_EQ(bp.ItemCount(), kMaxItemSlots);
  // Ten tools, counting those on their way into the backpack.
  EXPECT_TRUE(bp.HasRoomForTool(kMaxTools - 1));
  EXPECT_FALSE(bp.HasRoomForTool(kMaxTools));
  for (int i = 0; i < kMaxTools; ++i) bp.RecordObject(Tool("T" + std::to_string(i)), true);
  EXPECT_FALSE(bp.HasRoomForTool(0));
}

TEST_F(BackPackTest, ResettingToolsKeepsFixedOnesAndCancelsFlights) {
  bp.RecordObject(Tool("Lamp", R"(Fixed="True")"), true);
  bp.RecordObject(Tool("Key"), true);
  bp.RecordObject(Item("Owl"), false);
  links.log.clear();
  // With only the middle flag set, the unfixed Key tool is dropped, the fixed Lamp and the Owl
  // item stay, and flights are cancelled.
  bp.ResetLists(false, true, false);
  ASSERT_EQ(bp.ToolCount(), 1);
  EXPECT_EQ(bp.FirstTool(0)->ID(), "Lamp");
  EXPECT_EQ(bp.ItemCount(), 1);
  EXPECT_EQ(links.log, "cancel ");
  bp.ResetLists(true, true, true);
  EXPECT_EQ(bp.ToolCount() + bp.ItemCount(), 0);
}

TEST_F(BackPackTest, AFreedObjectLeavesItsSlot) {
  TGameObject* a = Tool("A", R"(BackPackCursorURL="Tools\A.png")");
  bp.RecordObject(a, true);
  EXPECT_EQ(bp.ToolList->Slot(0)->SlotGraphicURL(), "Tools\\A.png");
  // The slot must drop the freed object. Its graphic URL then reads empty instead of the freed
  // tool's.
  GameObjectRegistry().Remove(a);  // the registry owns it: removing frees it
  EXPECT_EQ(bp.ToolList->Slot(0)->Count(), 0);
  EXPECT_EQ(bp.ToolList->Slot(0)->SlotGraphicURL(), "");
}

TEST_F(BackPackTest, SavingAndLoadingKeepFirstObjectsAndTakenStates) {
  TGameObject* c1 = Item("C1", R"(GroupID="G")");
  TGameObject* c2 = Item("C2", R"(GroupID="G")");
  TGameObject* owl = Item("Owl");
  TGameObject* key = Tool("Key");
  for (TGameObject* o : {c1, c2, owl}) bp.RecordObject(o, false);
  bp.RecordObject(owl, true);
  bp.RecordObject(key, true);
  std::unique_ptr<TGXMLNode> node(bp.SaveToXML());
  // The group is written by its first object C1 only; C2 is not saved. The substring starts at
  // "<BackPack" to skip whatever precedes it in the saved text.
  EXPECT_EQ(node->SaveToString().substr(node->SaveToString().find("<BackPack")),
            "<BackPack>\r\n  <Item OID=\"C1\"/>\r\n  <Item OID=\"Owl\"/>\r\n  <Tool OID=\"Key\"/>\r\n</BackPack>\r\n");

  TBackPack loaded;
  loaded.LoadFromXML(*node);
  EXPECT_EQ(loaded.ItemCount(), 2);
  // Taken state lives on the registered objects, so after loading, the C1 group counts as not
  // taken while the owl stays taken.
  EXPECT_EQ(loaded.NotTakenCount(), 1);
  EXPECT_TRUE(owl->IsTaken());
  EXPECT_TRUE(loaded.ToolsContain(key));
}

TEST_F(BackPackTest, LoadingChecksWhatTheElementNames) {
  Item("Owl");
  struct Case {
    const char* xml;
    const char* error;  // empty: loads
    int items;
  } cases[] = {
      {R"(<BackPack><Item OID="Owl"/><Item OID="Gone"/><Tool OID="Lost"/></BackPack>)", "", 1},
      {R"(<BackPack><Item/></BackPack>)", "Attribute \"OID\" not found", 0},
      {"<BackPack/>", "", 0},
  };
  for (const Case& c : cases) {
    TGXMLNode node;
    node.LoadFromString(c.xml);
    TBackPack b;
    // An empty expected error marks a case that must load. The first case shows that OIDs naming
    // unregistered objects are skipped, leaving one item.
    if (*c.error) {
      EXPECT_EQ(ErrorMessage([&] { b.LoadFromXML(node); }), c.error) << c.xml;
    } else {
      b.LoadFromXML(node);
      EXPECT_EQ(b.ItemCount(), c.items) << c.xml;
    }
  }
  std::string many = "<BackPack>";
  // Thirteen registered, ungrouped items need thirteen slots. Loading fails with a message naming
  // both the listed count and the limit.
  for (int i = 0; i < 13; ++i) many += "<Item OID=\"" + Item("M" + std::to_string(i))->ID() + "\"/>";
  TGXMLNode node;
  node.LoadFromString(many + "</BackPack>");
  EXPECT_EQ(ErrorMessage([&] { bp.LoadFromXML(node); }), "The backpack lists 13 items; at most 12 fit in the item list");
}

TEST(BackPackStack, PushPopAndTop) {
  TBackPackStack stack;
  auto* a = new TBackPack;
  auto* b = new TBackPack;
  stack.Push(a);
  stack.Push(b);
  EXPECT_EQ(stack.Top(), b);
  // Pop removes and returns the top. The unique_ptr frees the popped backpack at the end of the
  // test.
  std::unique_ptr<TBackPack> popped(stack.Pop());
  EXPECT_EQ(popped.get(), b);
  EXPECT_EQ(stack.Count(), 1);
  EXPECT_EQ(stack.Top(), a);
}
