// quillbake: makes the game's resource root from content/ and packs it into the archive.
//   quillbake [--content DIR] [--out DIR] [--state DIR] [--archive FILE] [--force] [--quiet]
// The build runs it on every build; with nothing changed it does nothing.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "tools/bake/bake.h"

namespace {

constexpr const char* kUsage =
    "usage: quillbake [--content DIR] [--out DIR] [--state DIR] [--archive FILE] [--force] "
    "[--quiet]";

[[noreturn]] void Fail(std::string line) {
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "quillbake: %s\n", line.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  TBakeOptions o;
  o.ContentDir = "content";
  o.OutDir = "build/content";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string* value = a == "--content"   ? &o.ContentDir
                         : a == "--out"     ? &o.OutDir
                         : a == "--state"   ? &o.StateDir
                         : a == "--archive" ? &o.Archive
                                            : nullptr;
    if (value) {
      if (i + 1 >= argc) Fail(a + " needs a value; " + kUsage);
      *value = argv[++i];
    } else if (a == "--force") {
      o.Force = true;
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else {
      Fail("unknown argument '" + a + "'; " + kUsage);
    }
  }
  try {
    TBaker baker(o);
    TBakeSummary s = baker.Bake();
    if (!o.Quiet && !s.Made && !s.Removed && !s.Packed)
      std::printf("quillbake: %d file(s) up to date\n", s.UpToDate);
    else if (!o.Quiet)
      std::printf("quillbake: %d made, %d up to date, %d removed\n", s.Made, s.UpToDate, s.Removed);
  } catch (const EGException& e) {
    Fail(e.Message());
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  return 0;
}
