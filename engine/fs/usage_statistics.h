// Which files of a file system were opened, and how often, kept across runs in a ".statdb"
// file beside the root, so a developer can see which content is never used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/object.h"

class TGFileSystem;

class TGFSUsageStatistics : public TGObject {
 public:
  // Lists every file of `owner` with count 0, then takes the counts of the statistics file
  // when there is one. A statistics file that cannot be read is an error naming it.
  explicit TGFSUsageStatistics(TGFileSystem* owner);
  // Writes the statistics file, replacing it.
  ~TGFSUsageStatistics() override;

  // Adds one open of `path`; the path is counted in its normalised form, so "a/B.png" and
  // "\a\b.png" are one name.
  void Count(std::string_view path);
  int32_t CountOf(std::string_view path) const;
  // Sorted without regard to case, without duplicates.
  const std::vector<std::pair<std::string, int32_t>>& Counts() const { return counts_; }
  const std::string& FileName() const { return fileName_; }

  void Save() const;
  // "Files that are not used:" and every name with count 0, then the totals.
  void WriteUnusedReport(const std::string& textFile) const;

  // The zlib-compressed tagged encoding of the names with a count above 0.
  static std::string Encode(const std::vector<std::pair<std::string, int32_t>>& counts);
  static std::vector<std::pair<std::string, int32_t>> Decode(std::string_view bytes);

 private:
  std::vector<std::pair<std::string, int32_t>>::iterator Find(std::string_view name);
  std::string fileName_;
  std::vector<std::pair<std::string, int32_t>> counts_;
};
