// Parses any bytes as a compressed stream and reads it to the end; when it parses, rewrites
// its middle and checks that it reads back as expected. Every failure must be an engine
// error. The mutator repairs block sizes and CRCs where the data still decodes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/fs/archive_stream.h"
#include "fuzz/sfs_repair.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize)
    __attribute__((weak));

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int) {
  if (!LLVMFuzzerMutate) return size;
  size = LLVMFuzzerMutate(data, size, maxSize);
  std::string bytes(reinterpret_cast<char*>(data), size);
  sfs_repair::RepairStream(bytes);
  std::copy(bytes.begin(), bytes.end(), data);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string content;
  TGMemoryStream raw(std::string(reinterpret_cast<const char*>(data), size));
  try {
    if (!TSFSAdvancedFileStream::IsStreamHeader(raw)) return 0;
    TSFSAdvancedFileStream s(raw, true);
    if (s.Size() > (64 << 20)) return 0;
    content = s.ReadToEnd();
  } catch (const EGException&) {
    return 0;
  }
  // A stream that reads must also take a rewrite and read back what was written.
  try {
    {
      TSFSAdvancedFileStream s(raw, false);
      s.SetPosition(int64_t(content.size() / 2));
      s.WriteString("rewritten");
      s.Flush();
    }
    size_t at = content.size() / 2;
    if (content.size() < at + 9) content.resize(at + 9);
    content.replace(at, 9, "rewritten");
    TSFSAdvancedFileStream again(raw, true);
    if (again.ReadToEnd() != content) std::abort();
  } catch (const EGException&) {
    // Only a PPMd or unknown method, which the first pass already refused, may land here.
    std::abort();
  }
  return 0;
}
