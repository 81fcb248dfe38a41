// sfs: the archive tool for content builders and for checking profiles.
// Names inside the archive use "\" and are relative to its root.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/text.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"

namespace {

// A command-line tool that creates, fills, lists, reads, extracts from, prunes and checks
// single-file archives. Run dispatches on argv[1]. Each command calls Parse with its count of
// positional arguments and says whether page-layout options are allowed, then opens or creates the
// archive. Commands that build a new archive go through CreateSafely. Errors thrown as EGException
// or std::exception reach main, which reports them the way Fail does: one stderr line and exit
// status 1.
constexpr const char* kUsage =
    "usage: sfs create ARCHIVE [--page-size N] [--ppe N] [--compression M] | add ARCHIVE FILE "
    "NAME [--compression M] | pack FOLDER ARCHIVE [--page-size N] [--ppe N] [--compression M] | "
    "ls ARCHIVE | cat ARCHIVE NAME | extract ARCHIVE DIR | rm ARCHIVE NAME | check ARCHIVE";

// Page layout defaults to the archive's own constants, and compression stays -1 unless
// --compression is given.
struct Options {
  std::vector<std::string> args;
  int32_t pageSize = kSFSPageSize;
  int32_t pagesPerExtent = kSFSPagesPerExtent;
  int32_t compression = -1;  // not given
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "sfs: %s\n", message.c_str());
  std::exit(1);
}

// Scanning starts after the command word, and options may sit anywhere among the positionals. For
// example, "sfs add A f.txt N --compression 3" gives args A, f.txt, N and compression 3. When
// pageOptions is false, --page-size and --ppe fall through to the unknown-option error. A lone "-"
// or "-x" counts as a positional.
Options Parse(int argc, char** argv, size_t positional, bool pageOptions) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name, int32_t& out) {
      if (i + 1 >= argc || !TryParseInt32(argv[i + 1], out))
        Fail(Format("%s needs a number", name));
      ++i;
    };
    if (pageOptions && a == "--page-size")
      value("--page-size", o.pageSize);
    else if (pageOptions && a == "--ppe")
      value("--ppe", o.pagesPerExtent);
    else if (a == "--compression")
      value("--compression", o.compression);
    else if (a.size() > 1 && a[0] == '-' && a[1] == '-')
      Fail(Format("unknown option '%s'; %s", a, kUsage));
    else
      o.args.push_back(a);
  }
  if (o.args.size() != positional) Fail(kUsage);
  if (o.compression != -1 && (o.compression < 0 || o.compression > kSFSMaxMethod))
    Fail(Format("compression method %d does not exist; use 0 to 9", o.compression));
  return o;
}

// An unset compression means method 0.
uint8_t Method(const Options& o) {
  return o.compression < 0 ? 0 : uint8_t(o.compression);
}

// Writes to a temporary file beside `path` and renames it over `path` once complete, so a
// failure never leaves a half-made archive or destroys the old one.
template <typename Build>
void CreateSafely(const std::string& path, const Options& o, Build build) {
  std::string temp = path + ".tmp";
  try {
    { build(*TSingleFileSystem::Create(temp, o.pageSize, o.pagesPerExtent, Method(o))); }
    if (::rename(temp.c_str(), path.c_str()) != 0)
      Fail(Format("cannot replace \"%s\": %s", path, std::strerror(errno)));
  } catch (...) {
    ::unlink(temp.c_str());
    // The exception is rethrown after the temporary file is removed, so main still reports it.
    throw;
  }
}

int64_t ContentSize(TSingleFileSystem& a, const std::string& name) {
  // Opening a stream is what reveals damage; a failure here throws EGException, which ls counts.
  TSFSFileStream s(&a, 0, {}, name, fmOpenRead);
  return s.Size();
}

int Run(int argc, char** argv) {
  if (argc < 2) Fail(kUsage);
  std::string cmd = argv[1];
  if (cmd == "create") {
    Options o = Parse(argc, argv, 1, true);
    CreateSafely(o.args[0], o, [](TSingleFileSystem&) {});
  } else if (cmd == "pack") {
    Options o = Parse(argc, argv, 2, true);
    if (!DirectoryExists(o.args[0])) Fail(Format("folder \"%s\" not found", o.args[0]));
    // Everything under the folder is imported into the archive's root.
    CreateSafely(o.args[1], o, [&](TSingleFileSystem& a) { a.ImportFiles(o.args[0] + "/*", ""); });
  } else if (cmd == "add") {
    Options o = Parse(argc, argv, 3, false);
    auto a = TSingleFileSystem::Open(o.args[0], fmOpenReadWrite);
    TGFileStream in(o.args[1], fmOpenRead);
    // The chosen method applies to this new entry, which is written as a copy of the outside file.
    TSFSFileStream out(a.get(), Method(o), {}, o.args[2], fmCreate);
    out.CopyFrom(in);
    out.Flush();
  } else if (cmd == "ls") {
    Options o = Parse(argc, argv, 1, false);
    auto a = TSingleFileSystem::Open(o.args[0]);
    auto files = a->ListAllFiles();
    // Entries are pairs, so they sort by name first.
    std::sort(files.begin(), files.end());
    // A file that does not open is listed all the same, and the listing then fails.
    int damaged = 0;
    for (auto& [name, id] : files) {
      std::string size;
      try {
        size = std::to_string(ContentSize(*a, name));
      } catch (const EGException&) {
        size = "damaged";
        ++damaged;
      }
      std::printf("%s\t%s\n", name.c_str(), size.c_str());
    }
    // The whole listing is already printed before the command fails.
    if (damaged > 0)
      Fail(
          Format("%d damaged file(s) in \"%s\"; sfs check says what is wrong", damaged, o.args[0]));
  } else if (cmd == "cat") {
    Options o = Parse(argc, argv, 2, false);
    auto a = TSingleFileSystem::Open(o.args[0]);
    // Checked first so a missing name gets a plain message.
    if (!a->FileExists(o.args[1])) Fail(Format("no file \"%s\" in \"%s\"", o.args[1], o.args[0]));
    TSFSFileStream s(a.get(), 0, {}, o.args[1], fmOpenRead);
    std::vector<char> buffer(1 << 20);
    // Copies in 1 MiB chunks until Read returns 0.
    for (size_t n; (n = s.Read(buffer.data(), buffer.size())) > 0;)
      if (std::fwrite(buffer.data(), 1, n, stdout) != n) Fail("cannot write to standard output");
  } else if (cmd == "extract") {
    Options o = Parse(argc, argv, 2, false);
    TSingleFileSystem::Open(o.args[0])->ExportFiles("\\*", o.args[1]);
  } else if (cmd == "rm") {
    Options o = Parse(argc, argv, 2, false);
    auto a = TSingleFileSystem::Open(o.args[0], fmOpenReadWrite);
    const std::string& name = o.args[1];
    if (a->FileExists(name)) {
      if (!a->DeleteFile(name)) Fail(Format("cannot remove \"%s\": it is in use", name));
    } else if (a->DirectoryExists(name) && name.find_first_not_of("\\/") != std::string::npos) {
      if (!a->RemoveDir(name))
        Fail(Format("folder \"%s\" is not empty; remove what it holds first", name));
    } else {
      Fail(Format("no file or folder \"%s\" in \"%s\"", name, o.args[0]));
    }
  } else if (cmd == "check") {
    Options o = Parse(argc, argv, 1, false);
    std::vector<std::string> problems;
    try {
      problems = TSingleFileSystem::Open(o.args[0])->Check();
    } catch (const EGException& e) {
      // An archive that does not even open is reported as one problem, not as a crash.
      problems.push_back(e.Message());
    }
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    if (!problems.empty()) {
      std::fprintf(stderr, "sfs: %d problem(s) found in \"%s\"\n", int(problems.size()),
                   o.args[0].c_str());
      // Returns 1 without Fail, so every problem is printed on stdout first.
      return 1;
    }
    std::printf("%s: no problems found\n", o.args[0].c_str());
  } else {
    Fail(Format("unknown command '%s'; %s", cmd, kUsage));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const EGException& e) {
    Fail(e.Message());
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
