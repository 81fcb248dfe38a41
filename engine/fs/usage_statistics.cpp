/*
 * Counts how often each file of a file system is opened. The counts live in a vector of name/count
 * pairs sorted with CompareText, so Find can binary-search and insert in place. The constructor
 * seeds the vector with every listed file at 0, then overlays counts read from "<root>.statdb",
 * and the destructor saves it back. On disk the pairs of used files are written in tagged form,
 * ended by an empty name, and compressed with zlib.
 */
#include "engine/fs/usage_statistics.h"

#include <zlib.h>

#include <algorithm>

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/core/tagged_stream.h"
#include "engine/core/text.h"
#include "engine/fs/file_system.h"

namespace {

// The ceiling on inflated size, 256 MiB. Reaching it leaves the stream unfinished, so Decode
// rejects the file as damaged.
constexpr size_t kMaxStatisticsSize = 256u << 20;

// lower_bound needs this to order names exactly as Find and CountOf compare them, or the binary
// search misses entries.
bool Less(const std::pair<std::string, int32_t>& a, std::string_view b) {
  return CompareText(a.first, b) < 0;
}

}  // namespace

// For a folder root "/game/data", the file is "/game/data.statdb". Saved names that no longer
// exist in the tree are still added with their counts.
TGFSUsageStatistics::TGFSUsageStatistics(TGFileSystem* owner)
    : TGObject(owner), fileName_(owner->GetRoot() + ".statdb") {
  std::vector<std::string> files;
  ListFiles(owner, files);
  for (const std::string& f : files) Find(NormalizeFSPath(f));
  if (!::FileExists(fileName_)) return;
  std::vector<std::pair<std::string, int32_t>> saved;
  try {
    saved = Decode(LoadStringFromFile(fileName_));
  } catch (const EGException& e) {
    // Rethrown with the file name, keeping the original message.
    throw EngineErrorFmt(
        "Usage statistics file \"%s\" can not be read (%s); delete it to start counting afresh",
        fileName_, e.Message());
  }
  for (auto& [name, count] : saved) Find(NormalizeFSPath(name))->second = count;
}

TGFSUsageStatistics::~TGFSUsageStatistics() {
  // Failures are logged instead of thrown, since the exception would otherwise leave a destructor.
  try {
    Save();
  } catch (const EGException& e) {
    LogFmt("Usage statistics were not saved: %s", e.Message());
  }
}

std::vector<std::pair<std::string, int32_t>>::iterator TGFSUsageStatistics::Find(
    std::string_view name) {
  auto it = std::lower_bound(counts_.begin(), counts_.end(), name, Less);
  // Inserting at the lower bound keeps the vector sorted and free of duplicates. A new name starts
  // at 0, and each insert shifts every later element.
  if (it == counts_.end() || CompareText(it->first, name) != 0)
    it = counts_.insert(it, {std::string(name), 0});
  return it;
}

void TGFSUsageStatistics::Count(std::string_view path) {
  ++Find(NormalizeFSPath(path))->second;
}

int32_t TGFSUsageStatistics::CountOf(std::string_view path) const {
  std::string name = NormalizeFSPath(path);
  auto it = std::lower_bound(counts_.begin(), counts_.end(), name, Less);
  // Unlike Count, this never inserts; an unknown path gives 0.
  return it != counts_.end() && CompareText(it->first, name) == 0 ? it->second : 0;
}

std::string TGFSUsageStatistics::Encode(
    const std::vector<std::pair<std::string, int32_t>>& counts) {
  TGMemoryStream plain;
  TGWriter w(plain);
  for (const auto& [name, count] : counts)
    if (count > 0) {
      w.WriteBinaryString(name);
      w.WriteInteger(count);
    }
  // The empty name ends the list. Decode stops at it, so bytes after it are ignored.
  w.WriteBinaryString({});
  const std::string& data = plain.Data();
  uLongf n = compressBound(uLong(data.size()));
  std::string out(n, '\0');
  // Level 1 trades size for speed.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 1) != Z_OK)
    throw EngineError("Usage statistics can not be compressed");
  out.resize(n);
  return out;
}

std::vector<std::pair<std::string, int32_t>> TGFSUsageStatistics::Decode(std::string_view bytes) {
  // Inflate in steps, with a ceiling, so a forged file cannot ask for unbounded memory.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EngineError("Usage statistics can not be decompressed");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  std::string plain;
  int r = Z_OK;
  while (r == Z_OK) {
    if (plain.size() >= kMaxStatisticsSize) break;
    size_t have = plain.size();
    plain.resize(have + 65536);
    z.next_out = reinterpret_cast<Bytef*>(plain.data() + have);
    z.avail_out = 65536;
    r = inflate(&z, Z_NO_FLUSH);
    plain.resize(have + 65536 - z.avail_out);
    // A buffer error with no input left means the data ended before the stream did. The loop
    // stops, and the check below rejects it.
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (r != Z_STREAM_END) throw EngineError("the compressed data is damaged");
  TGMemoryStream in(std::move(plain));
  TGReader reader(in);
  std::vector<std::pair<std::string, int32_t>> out;
  for (;;) {
    std::string name = reader.ReadBinaryString();
    if (name.empty()) break;
    out.emplace_back(std::move(name), reader.ReadInteger());
  }
  return out;
}

void TGFSUsageStatistics::Save() const {
  SaveStringToFileSafely(fileName_, Encode(counts_));
}

// Lines end in CRLF. With 3 of 10 counts at zero, the report ends "Total 3 of 10 files are not
// used".
void TGFSUsageStatistics::WriteUnusedReport(const std::string& textFile) const {
  std::string text = "Files that are not used:\r\n------------------------\r\n";
  int32_t unused = 0;
  for (const auto& [name, count] : counts_)
    if (count == 0) {
      text += name + "\r\n";
      ++unused;
    }
  text += Format("\r\nTotal %d of %d files are not used\r\n", unused, int32_t(counts_.size()));
  SaveStringToFile(textFile, text);
}
