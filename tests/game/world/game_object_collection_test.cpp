/*
 * Checks TGameObjectCollection in two modes. Sorted mode orders by ID without regard to case,
 * refuses IDs that differ only in case, and forbids Move. Unsorted mode keeps insertion order and
 * allows Move. Ownership is also covered: a list frees only objects whose owner it is, every list
 * drops an object freed elsewhere, and renaming re-sorts the registry and updates script access.
 * Named passes the owner to the constructor, which decides who frees the object.
 */
#include "game/world/game_object_collection.h"

#include <gtest/gtest.h>

#include "support/error_message.h"
#include "support/world_fixture.h"

namespace {

using CollectionTest = WorldTest;

std::vector<std::string> IDs(const TGameObjectCollection& c) {
  std::vector<std::string> ids;
  for (const auto& e : c) ids.push_back(e->ID());
  return ids;
}

TGameObject* Named(TGObject* owner, const std::string& id) {
  auto* o = new TGameObject(owner);
  o->SetID(id);
  return o;
}

}  // namespace

TEST_F(CollectionTest, SortedListsOrderAndRefuseIDsThatDifferOnlyInCase) {
  TGameObjectCollection sorted(nullptr, true);
  sorted.Add(Named(&sorted, "Rope"));
  sorted.Add(Named(&sorted, "anchor"));
  sorted.Add(Named(&sorted, "Key"));
  // "anchor" sorts before "Key" only because case is ignored.
  EXPECT_EQ(IDs(sorted), (std::vector<std::string>{"anchor", "Key", "Rope"}));
  TGameObject twin;
  twin.SetID("KEY");
  // twin lives on the stack and is refused, so the list never takes it. IndexOfID also ignores
  // case.
  EXPECT_EQ(ErrorMessage([&] { sorted.Add(&twin); }), "String list does not allow duplicates");
  EXPECT_EQ(sorted.IndexOfID("ROPE"), 2);
  EXPECT_EQ(ErrorMessage([&] { sorted.Move(0, 1); }), "Move is not allowed in sorted mode");

  TGameObjectCollection scene(nullptr, false);
  scene.Add(sorted.Items(2));
  scene.Add(sorted.Items(0));
  // Move(1, 0) on the unsorted list puts the later-added anchor first.
  scene.Move(1, 0);
  EXPECT_EQ(IDs(scene), (std::vector<std::string>{"anchor", "Rope"}));
}

TEST_F(CollectionTest, ListsFreeOnlyWhatTheyOwnAndForgetFreedObjects) {
  TGameObjectCollection owner(nullptr, true), scene(nullptr, false);
  TGameObject* key = Named(&owner, "Key");
  TGameObject* rope = Named(&owner, "Rope");
  owner.Add(key);
  owner.Add(rope);
  scene.Add(key);
  scene.Add(rope);
  int changes = 0;
  struct Counter : TGObject {
    int* n;
    void Heard(TGObject*) { ++*n; }
  } counter;
  counter.n = &changes;
  // The counter listens for change notices from the scene list only.
  TGObject::Connect(&TGObject::Handle<&Counter::Heard>, &counter, &ntChanged, &scene);

  // scene.Remove returns the removed index, then -1 once the object is absent. The key stays
  // alive, and its Collections list then holds only its owner.
  EXPECT_EQ(scene.Remove(key), 0);  // only unlinked: the owner still holds it
  EXPECT_EQ(owner.Find("key"), key);
  EXPECT_EQ(key->Collections()->Count(), 1);
  EXPECT_EQ(scene.Remove(key), -1);
  // Deleting rope removes it from both lists. After these steps the scene has sent exactly one
  // change notice.
  delete rope;  // freed elsewhere: leaves every list
  EXPECT_EQ(scene.Count(), 0);
  EXPECT_EQ(owner.Count(), 1);
  EXPECT_EQ(changes, 1);
  // RemoveByID ignores case; because owner owns the key, removing it frees it and leaves no
  // children.
  owner.RemoveByID("KEY");  // owned: freed
  EXPECT_EQ(owner.ChildCount(), 0);
}

TEST_F(CollectionTest, RenamingMovesTheEntryToItsPlaceEverywhereAndInTheScripts) {
  TGameObject* a = MakeObject(R"(ID="Amulet" Left="0" Top="0" Width="1" Height="1")");
  MakeObject(R"(ID="Bell" Left="0" Top="0" Width="1" Height="1")");
  TGameObject* c = MakeObject(R"(ID="Candle" Left="0" Top="0" Width="1" Height="1")");
  TGameObjectCollection scene(nullptr, false);
  scene.Add(c);
  scene.Add(a);
  // Read under the old name first: what the engine remembers of it must follow the rename.
  Run("var amulet = O.Amulet; amulet.Visible");

  a->SetID("Zither");
  // The registry re-sorts under the new ID, and lookups find it only under the new name, in any
  // case.
  EXPECT_EQ(IDs(GameObjectRegistry()), (std::vector<std::string>{"Bell", "Candle", "Zither"}));
  EXPECT_EQ(GameObjectRegistry().Find("zither"), a);
  EXPECT_EQ(GameObjectRegistry().Find("Amulet"), nullptr);
  EXPECT_EQ(IDs(scene), (std::vector<std::string>{"Candle", "Zither"}));
  // Scripts reach it under its new name only.
  EXPECT_TRUE(Run("O.Zither === O.zither && O.Zither === amulet && amulet.ID == 'Zither'").AsBool());
  EXPECT_EQ(Run("O.Amulet.ID").AsText(), "UndefinedObject");
  // Another object already carries the name: the engine's consistency error.
  EXPECT_TRUE(ErrorMessage([&] { c->SetID("BELL"); }).empty());
  EXPECT_EQ(c->ID(), "Candle");
}
