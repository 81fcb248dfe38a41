#include "engine/app/wake_margin.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMostUs = static_cast<int>(TGWakeMargin::kMost * 1e6);
}

void TGWakeMargin::Add(double late) {
  // Early (a counter read before the sleep's own) counts as on time; NaN as the latest.
  double us = late > 0 ? std::round(late * 1e6) : late <= 0 ? 0.0 : double(kMostUs);
  late_[size_t(next_)] = static_cast<uint16_t>(std::min(us, double(kMostUs)));
  next_ = (next_ + 1) % kWindow;
  count_ = std::min(count_ + 1, kWindow);

  // The window's `rank` latest wakes, latest first.
  int rank = 1 + count_ * (kRank - 1) / kWindow;
  std::array<int, kRank> top{};
  top.fill(-1);
  for (int i = 0; i < count_; ++i) {
    int v = late_[size_t(i)];
    if (v <= top[size_t(rank - 1)]) continue;
    int k = rank - 1;
    for (; k > 0 && top[size_t(k - 1)] < v; --k) top[size_t(k)] = top[size_t(k - 1)];
    top[size_t(k)] = v;
  }
  value_ = std::clamp(top[size_t(rank - 1)] * 1e-6 + kCushion, kLeast, kMost);
}
