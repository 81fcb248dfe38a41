/*
 * Reads the process's processor time, processor count and heap use through POSIX and glibc calls.
 * TGCpuMeter turns processor-time samples into a load percentage. The figures become text lines,
 * drawn with the font FindDebugFont picks.
 */
#include "engine/app/debug_overlay.h"

#include <malloc.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "engine/app/app.h"
#include "engine/core/text.h"
#include "engine/gfx/font.h"
#include "engine/gfx/graphics_device.h"
#include "engine/resource/resource_library.h"

std::vector<std::string> DebugOverlayLines(const TGDebugFigures& f) {
  std::vector<std::string> lines = {
      Format("FPS: %d", int32_t(std::nearbyint(f.Fps))),
      Format("CPU: %d%%", f.CpuPercent),
      Format("Video: %.2f Mb", double(f.VideoBytes) / 1048576.0),
      Format("Heap: %s Kb", FormatHeapSize(f.HeapBytes)),
      Format("Mouse: %d,%d", f.MouseX, f.MouseY),
      Format("Poly: %d", f.Polygons),
      Format("DIP calls: %d", f.DrawCalls),
      Format("Particles: %d", f.Particles),
  };
  if (f.SpeedIndex != 0) lines.push_back(Format("Speed: x%.2f", double(SpeedFactor(f.SpeedIndex))));
  return lines;
}

std::string FormatHeapSize(uint64_t bytes) {
  // After the comma comes the remainder below 1024, zero-padded to three digits. Before it come
  // whole 1024-byte units modulo 1000, and from 1,024,000 bytes on, the count of 1,024,000-byte
  // units first.
  std::string bytesPart = Format("%.3d", int32_t(bytes % 1024));
  if (bytes < 1024000) return Format("%d,", int32_t(bytes / 1024 % 1000)) + bytesPart;
  return Format("%d %.3d,", uint64_t(bytes / 1024000), int32_t(bytes / 1024 % 1000)) + bytesPart;
}

void TGCpuMeter::Sample(int64_t nowMs, int64_t cpuTime, int32_t processors) {
  // The first call only records the baseline. A later call no more than 200 ms after the last
  // recorded one is dropped without updating it.
  if (lastMs_ >= 0 && nowMs - lastMs_ <= 200) return;
  if (lastMs_ >= 0) {
    int64_t elapsed = nowMs - lastMs_;
    // Processor time in 100 ns units per elapsed millisecond per processor, so a fully busy
    // processor gives 10,000. Example: one processor, 300 ms elapsed and 1,500,000 units (150 ms)
    // give 5,000.
    slots_[next_] =
        double(cpuTime - lastCpu_) / (double(std::max(processors, 1)) * double(elapsed));
    next_ = (next_ + 1) % slots_.size();
  }
  lastMs_ = nowMs;
  lastCpu_ = cpuTime;
}

int32_t TGCpuMeter::Percent() const {
  double sum = 0;
  for (double s : slots_) sum += s;
  // Ten slots of 10,000 sum to 100,000, which this scale turns into 100. Slots not yet filled
  // count as 0, and the result is capped at 100.
  return int32_t(std::nearbyint(std::min(sum * 0.001, 100.0)));
}

int64_t ProcessCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100;
}

int32_t ProcessProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  // The processors among the first eight, as an affinity mask's low byte holds them.
  int32_t n = 0;
  for (int i = 0; i < 8; ++i) n += CPU_ISSET(i, &set) ? 1 : 0;
  return std::max(n, 1);
}

uint64_t HeapBytesInUse() {
  struct mallinfo2 m = mallinfo2();
  return uint64_t(m.uordblks) + uint64_t(m.hblkhd);
}

TGFont* FindDebugFont(TGResourceLibrary& library) {
  if (library.IndexOf("System.fnt") >= 0)
    if (auto* font = dynamic_cast<TGFont*>(library.Get("System.fnt"))) return font;
  for (int i = 0; i < library.Count(); ++i)
    if (auto* font = dynamic_cast<TGFont*>(library.Items(i))) return font;
  return nullptr;
}

void DrawDebugOverlay(TGFont& font, const std::vector<std::string>& lines) {
  TGGraphicsDevice& device = *GraphicsDevice();
  TGStateGuard guard(smBlending | smStage0 | smMaterial);
  device.SetBlending(blAlpha);
  device.SetColor(0xFFFFFFFF);
  for (size_t k = 0; k < lines.size(); ++k)
    font.DrawTextWhite(Utf8ToUtf16(lines[k]), 3, 2 + float(k) * font.Height, 0, 0);
}
