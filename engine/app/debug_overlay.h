// The developer's overlay in the top-left corner: frame rate, processor load, video memory,
// heap, mouse, the frame's polygons and draw calls, live particles and the speed factor,
// drawn with the debug font. Ctrl + numpad "/" turns it on and off.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TGApp;
class TGFont;
class TGGraphicsDevice;
class TGResourceLibrary;

// What one frame of the overlay shows.
struct TGDebugFigures {
  float Fps = 0;
  int32_t CpuPercent = 0;
  int64_t VideoBytes = 0;
  uint64_t HeapBytes = 0;
  int32_t MouseX = 0, MouseY = 0;
  int32_t Polygons = 0, DrawCalls = 0;
  int32_t Particles = 0;
  int32_t SpeedIndex = 0;
};

// The overlay's lines, in order; "Speed" only away from normal speed.
std::vector<std::string> DebugOverlayLines(const TGDebugFigures& f);

// Bytes in the overlay's "Heap" form: "488,288" below 1,024,000 bytes, else the millions of
// that unit, a space and the thousands: "4 882,832".
std::string FormatHeapSize(uint64_t bytes);

// Processor load of the process over the last ten samples, each taken at least 200 ms after
// the one before.
class TGCpuMeter {
 public:
  // `cpuTime` is the process's kernel and user time in 100 ns units; `processors` those it
  // may run on (at most 8 are counted).
  void Sample(int64_t nowMs, int64_t cpuTime, int32_t processors);
  int32_t Percent() const;

 private:
  std::array<double, 10> slots_{};
  size_t next_ = 0;
  int64_t lastMs_ = -1, lastCpu_ = 0;
};

// The process's own figures.
int64_t ProcessCpuTime();  // 100 ns units
int32_t ProcessProcessors();
uint64_t HeapBytesInUse();

// "System.fnt", else the first font in the library, else none.
TGFont* FindDebugFont(TGResourceLibrary& library);

// Draws the lines with the font in white at x = 3, y = 2 + k x the font's height.
void DrawDebugOverlay(TGFont& font, const std::vector<std::string>& lines);
