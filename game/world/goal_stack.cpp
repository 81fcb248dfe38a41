/*
 * Keeps a location's goal texts as a stack, where the newest entry is the one shown and pushes and
 * pops match entries by their kind.
 */
#include "game/world/goal_stack.h"

void TGoalStack::Push(const std::string& text, int32_t kind, bool allowDuplicates) {
  // For example, pushing "Try another tool here." with kind 3 twice in a row keeps one entry,
  // while kind -1 is always pushed.
  if (kind >= 0 && !allowDuplicates && !entries_.empty() && entries_.back().Kind == kind) return;
  entries_.push_back({text, kind});
}

void TGoalStack::Pop(int32_t kind) {
  if (entries_.empty()) return;
  if (kind >= 0 && entries_.back().Kind != kind) return;
  entries_.pop_back();
}

void TGoalStack::PopEx(int32_t endKind) {
  while (!entries_.empty()) {
    // The kind is read before the pop, so the matching entry is removed too; on no match the stack
    // ends empty.
    bool end = entries_.back().Kind == endKind;
    entries_.pop_back();
    if (end) return;
  }
}

void TGoalStack::FullPop(int32_t kind) {
  std::erase_if(entries_, [&](const Entry& e) { return e.Kind == kind; });
}

std::string TGoalStack::BaseGoal() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->Kind == -1) return it->Text;
  return CurrentGoal();
}

void TGoalStack::AssignTo(TGObject* target) const {
  AssignTarget<TGoalStack>(target)->entries_ = entries_;
}
