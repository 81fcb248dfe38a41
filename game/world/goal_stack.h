// The goal texts of a location: the newest entry is the goal shown; each has a kind (-1 the
// location's base goal, 3 tool messages, ...) that pushes and pops match on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/object.h"

class TGoalStack : public TGObject {
 public:
  using TGObject::TGObject;
  // Adds the entry unless AData >= 0, duplicates are not allowed and the current entry has the
  // same kind.
  void Push(const std::string& text, int32_t kind, bool allowDuplicates);
  // Removes the current entry when AData < 0 or it has that kind.
  void Pop(int32_t kind);
  // Removes entries from the newest back to and including the first of `endKind`.
  void PopEx(int32_t endKind);
  // Removes every entry of the kind.
  void FullPop(int32_t kind);
  void Clear() { entries_.clear(); }
  // Empty and -1 for an empty stack.
  std::string CurrentGoal() const { return entries_.empty() ? std::string() : entries_.back().Text; }
  int32_t CurrentKind() const { return entries_.empty() ? -1 : entries_.back().Kind; }
  // The newest entry of kind -1 (the base goal), else the current goal.
  std::string BaseGoal() const;
  int Count() const { return static_cast<int>(entries_.size()); }
  void AssignTo(TGObject* target) const override;

  struct Entry {
    std::string Text;
    int32_t Kind;
  };
  const Entry& Items(int i) const { return entries_.at(i); }
  void ReplaceText(int i, const std::string& text) { entries_.at(i).Text = text; }

 private:
  std::vector<Entry> entries_;
};
