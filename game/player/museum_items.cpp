/*
 * Keeps the collection as a vector of names sorted by locale-folded text. AddItem admits only
 * names from the fixed table, and lookups compare with locale-aware case folding.
 */
#include "game/player/museum_items.h"

#include <algorithm>
#include <array>

#include "engine/core/text.h"

namespace {

// The museum pieces of the game's content: each chapter's collectible and the pieces its
// scenes hide. A location's object with one of these IDs enters the collection when taken.
constexpr std::array<std::string_view, 14> kMuseumItemNames = {
    "OwlMedallion",   "ShipFigurine_01_02", "BronzeTrident", "Lekythos_01_03",  "Strigil_01_04",
    "Aureus_02_01",   "Fibula_02_02",       "JadeMask_03_01", "CacaoPot_03_02", "PocketWatch_04_01",
    "Cameo_05_01",    "PrayerWheel_06_01",  "Netsuke_07_01",  "Tsuba_07_02"};

// The ordering that Insert's lower_bound uses; it must match the order items_ is kept in.
bool Less(std::string_view a, std::string_view b) {
  return FoldTextLocale(a) < FoldTextLocale(b);
}

}  // namespace

bool TMuseumItems::IsMuseumItem(std::string_view name) {
  return std::any_of(kMuseumItemNames.begin(), kMuseumItemNames.end(),
                     [&](std::string_view n) { return SameTextLocale(n, name); });
}

void TMuseumItems::AddItem(const std::string& name) {
  if (IsMuseumItem(name)) Insert(name);
}

void TMuseumItems::Insert(const std::string& name) {
  auto at = std::lower_bound(items_.begin(), items_.end(), name, [](const std::string& a, const std::string& b) {
    return Less(a, b);
  });
  // A name that equals the one found is not added again: "owlmedallion" after "OwlMedallion" is
  // skipped.
  if (at != items_.end() && SameTextLocale(*at, name)) return;
  items_.insert(at, name);
}

bool TMuseumItems::HasItem(std::string_view name) const {
  // A linear scan with the same comparison Insert uses for duplicates.
  return std::any_of(items_.begin(), items_.end(), [&](const std::string& n) { return SameTextLocale(n, name); });
}

TGXMLNode* TMuseumItems::SaveToXML() const {
  auto* node = new TGXMLNode("MuseumItems");
  for (const std::string& n : items_) {
    auto* item = new TGXMLNode("Item");
    node->AddChild(item);
    item->SetText("Name", n);
  }
  return node;
}

void TMuseumItems::LoadFromXML(const TGXMLNode& node) {
  items_.clear();
  // Stored names are not checked against the table. Insert keeps them sorted and free of
  // duplicates, whatever order the file has.
  for (TGXMLNode* item : node.Children("Item")) Insert(item->GetText("Name"));
}
