/*
 * Exercises the resource base class through a minimal subclass. URLs are normalised to single
 * backslashes with their case kept, and setting an equal URL sends no second notification.
 * Reference slots empty themselves when their target is deleted. The base XML load and save throw,
 * naming the class.
 */
#include "engine/resource/resource.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"

namespace {

// Create returns a fresh TestResource so the class can be cloned, and the two TGRef slots give
// SetReference somewhere to bind.
class TestResource : public TGResource {
 public:
  using TGResource::TGResource;
  TGClonableObject* Create(TGObject* owner) const override { return new TestResource(owner); }
  TGRef<TGResource> first, second;
};

struct Counter : TGObject {
  int n = 0;
  void Hit(TGObject*) { ++n; }
};

}  // namespace

TEST(ResourceURL, Normalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ui/x//A.PNG", "ui\\x\\A.PNG"},
      {"UI\\x\\a.png", "UI\\x\\a.png"},
      {"\\\\lead/\\/x", "\\lead\\x"},
      {"", ""},
  };
  // Mixed and doubled separators, including leading ones, collapse to single backslashes; the
  // empty URL stays empty.
  for (const Case& c : cases) EXPECT_EQ(NormalizeURL(c.in), c.out) << c.in;
}

TEST(Resource, URLChangeIsNotifiedOnlyWhenItChanges) {
  TestResource r;
  Counter c;
  TGObject::Connect(&TGObject::Handle<&Counter::Hit>, &c, &ntURLChanged, &r);
  r.SetURL("a/b.cfg");
  EXPECT_EQ(r.URL(), "a\\b.cfg");
  r.SetURL("a\\b.cfg");
  EXPECT_EQ(c.n, 1);
}

TEST(Resource, ReferenceSlotsNeverDangle) {
  TestResource holder;
  auto* target = new TestResource();
  auto* other = new TestResource();
  holder.SetReference(holder.first, static_cast<TGResource*>(target));
  holder.SetReference(holder.second, static_cast<TGResource*>(target));
  EXPECT_TRUE(holder.UsesResource(target));
  EXPECT_EQ(holder.ReferenceCount(), 2);
  holder.SetReference(holder.second, static_cast<TGResource*>(other));
  // first still holds target, so deleting it must clear first; second was moved to other just
  // before and must survive.
  delete target;
  EXPECT_EQ(holder.first.get(), nullptr);
  EXPECT_EQ(holder.second.get(), other);
  delete other;
  EXPECT_EQ(holder.second.get(), nullptr);
  EXPECT_FALSE(holder.UsesResource(nullptr));
}

TEST(Resource, BaseOperationsNameTheClass) {
  TestResource r;
  TGXMLNode node("X");
  try {
    r.LoadFromXML(nullptr, node);
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Not implemented for class (anonymous namespace)::TestResource");
  }
  EXPECT_THROW(r.SaveToXML(), EGException);
}
