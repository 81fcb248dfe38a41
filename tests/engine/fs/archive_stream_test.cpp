#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "engine/core/error.h"
#include "engine/fs/archive.h"
#include "engine/fs/archive_stream.h"
#include "fuzz/sfs_repair.h"
#include "support/error_message.h"
#include "support/temp_dir.h"

namespace {

std::string Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// A compressed stream written into memory.
std::string Stream(uint8_t method, const std::string& content) {
  TGMemoryStream raw;
  {
    TSFSAdvancedFileStream s(raw, false, method);
    s.WriteString(content);
    s.Flush();
  }
  return raw.TakeData();
}

std::string Decode(const std::string& bytes) {
  TGMemoryStream raw(bytes);
  if (!TSFSAdvancedFileStream::IsStreamHeader(raw)) return "(plain)";
  TSFSAdvancedFileStream s(raw, true);
  return s.ReadToEnd();
}

TEST(ArchiveStreamTest, LayoutOfAStreamAndItsBlocks) {
  std::string content = Noise(512 * 1024 + 10, 1);
  std::string b = Stream(1, content);
  EXPECT_EQ(b.substr(0, 4), "AACS");
  EXPECT_EQ(sfs_repair::Get32(b, 4), 512 * 1024);
  EXPECT_EQ(sfs_repair::Get32(b, 12), 2);
  EXPECT_EQ(sfs_repair::Get32(b, 16), 0x40000000);
  EXPECT_EQ(b[20], 1);
  int32_t c0 = sfs_repair::Get32(b, 128);
  EXPECT_EQ(sfs_repair::Get32(b, 128 + 4), 512 * 1024);
  EXPECT_EQ(sfs_repair::Get32(b, 128 + 12), 128 + 16 + c0);
  int32_t second = 128 + 16 + c0;
  EXPECT_EQ(sfs_repair::Get32(b, second + 4), 10);
  EXPECT_EQ(sfs_repair::Get32(b, second + 8), Crc16Arc(content.data() + 512 * 1024, 10));
  EXPECT_EQ(Decode(b), content);
  // Whole blocks go straight to the reader, pieces through the block held in memory.
  TGMemoryStream raw(b);
  TSFSAdvancedFileStream s(raw, true);
  std::string pieces(content.size(), '\0');
  for (size_t at = 0; at < pieces.size(); at += 7777)
    s.ReadBuffer(pieces.data() + at, std::min<size_t>(7777, pieces.size() - at));
  EXPECT_EQ(pieces, content);
}

// Each fault of a compressed stream is an error; none is read as cut-short content.
// Blocks are compressed on one deflate stream reset between them: each block must come out
// exactly as a stream of its own would write it, whatever blocks and levels came before.
TEST(ArchiveStreamTest, EachCompressedBlockIsWhatAFreshStreamWrites) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "<Object ID=\"O" + std::to_string(i % 37) + "\" Left=\"12\"/>";
  struct Case {
    uint8_t method;
    std::string data;
  } cases[] = {
      {1, text}, {1, text.substr(0, 300)}, {1, ""}, {2, text}, {1, Noise(70000, 5)}, {5, text}, {1, text},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packed;
    const auto* data = reinterpret_cast<const uint8_t*>(c.data.data());
    ASSERT_TRUE(SFSCompressBlock(c.method, data, c.data.size(), packed));
    uLongf n = compressBound(uLong(c.data.size()));
    std::vector<uint8_t> fresh(n);
    ASSERT_EQ(compress2(fresh.data(), &n, data, uLong(c.data.size()), SFSMethodLevel(c.method)), Z_OK);
    fresh.resize(n);
    EXPECT_EQ(packed, fresh) << int(c.method) << " " << c.data.size();
    std::string back(c.data.size(), '\0');
    EXPECT_EQ(SFSDecompressBlock(c.method, packed.data(), packed.size(), reinterpret_cast<uint8_t*>(back.data()), back.size()),
              TSFSDecodeResult::Ok);
    EXPECT_EQ(back, c.data);
  }
}

// A stream packed in memory is byte for byte what writing it through the stream stores,
// across block boundaries and for nothing at all.
TEST(ArchiveStreamTest, APackedStreamIsWhatTheStreamWrites) {
  const std::string text = Noise(512 * 1024 * 2 + 3, 7);
  struct Case {
    uint8_t method;
    size_t size;
  } cases[] = {{1, 0}, {1, 1}, {1, 512 * 1024 - 1}, {1, 512 * 1024}, {1, 512 * 1024 + 1}, {1, text.size()}, {2, 5000}, {7, 5000}};
  for (const Case& c : cases) {
    std::string content = text.substr(0, c.size);
    std::string packed = SFSPackStream(c.method, content);
    EXPECT_EQ(packed, Stream(c.method, content)) << int(c.method) << " " << c.size;
    EXPECT_EQ(Decode(packed), content);
  }
  EXPECT_EQ(ErrorMessage([] { SFSPackStream(4, "x"); }),
            "Compression method 4 (PPMd) is not supported; use 0 (stored), 1, 2 or 5 (zlib) or 7 to 9 (bzip2)");
}

TEST(ArchiveStreamTest, CorruptStreamsAreErrors) {
  std::string content = Noise(512 * 1024 + 4000, 2);
  const std::string good = Stream(1, content);
  int32_t second = 128 + 16 + sfs_repair::Get32(good, 128);
  struct Case {
    const char* what;
    std::function<void(std::string&)> corrupt;
    std::string error;
  };
  const Case cases[] = {
      {"truncated", [](std::string& b) { b.resize(b.size() - 100); }, "invalid compressed size"},
      {"second block header missing", [&](std::string& b) { b.resize(size_t(second) + 8); },
       "truncated"},
      {"zero compressed size", [](std::string& b) { sfs_repair::Put32(b, 128, 0); },
       "block 0 of 2 has an invalid compressed size"},
      {"next offset backwards", [](std::string& b) { sfs_repair::Put32(b, 128 + 12, 100); },
       "invalid next-block offset"},
      {"next offset past the end",
       [](std::string& b) { sfs_repair::Put32(b, 128 + 12, int32_t(b.size()) + 1); },
       "invalid next-block offset"},
      {"block larger than the block size",
       [](std::string& b) { sfs_repair::Put32(b, 128 + 4, 512 * 1024 + 1); }, "invalid size"},
      {"first block not full", [](std::string& b) { sfs_repair::Put32(b, 128 + 4, 100); },
       "invalid size"},
      {"wrong size of the last block",
       [&](std::string& b) { sfs_repair::Put32(b, size_t(second) + 4, 3999); },
       "TSFSAdvancedFileStream.LoadBlock - decompression error, invalid size."},
      {"damaged data", [](std::string& b) { b[128 + 16 + 100] ^= 0x55; },
       "TSFSAdvancedFileStream.LoadBlock - decompression"},
      {"zlib header", [](std::string& b) { b[128 + 16 + 1] ^= 0x01; },
       "TSFSAdvancedFileStream.LoadBlock - decompression error."},
      {"zlib trailer cut off",
       [&](std::string& b) {
         // The first block loses the four bytes after its deflate data; the rest moves up.
         int32_t c0 = sfs_repair::Get32(b, 128);
         b.erase(size_t(128 + 16 + c0 - 4), 4);
         sfs_repair::Put32(b, 128, c0 - 4);
         sfs_repair::Put32(b, 128 + 12, 128 + 16 + c0 - 4);
         size_t second = size_t(128 + 16 + c0 - 4);
         sfs_repair::Put32(b, second + 12, sfs_repair::Get32(b, second + 12) - 4);
       },
       "TSFSAdvancedFileStream.LoadBlock - decompression error."},
      {"wrong crc", [](std::string& b) { b[128 + 8] ^= 1; },
       "TSFSAdvancedFileStream.LoadBlock - decompression crc error."},
      {"crc upper half", [](std::string& b) { b[128 + 10] = 1; }, "invalid checksum field"},
      {"ppmd method", [](std::string& b) { b[20] = 4; }, "Compression method 4 (PPMd)"},
      {"unknown method", [](std::string& b) { b[20] = 12; }, "Unknown compression method 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    c.corrupt(b);
    std::string error = ErrorMessage([&] { Decode(b); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(ArchiveStreamTest, PlainContentStartingWithTheMagicStaysPlain) {
  std::string header = Stream(1, "x");
  EXPECT_EQ(Decode(header), "x");
  for (size_t at : {size_t(8), size_t(21), size_t(60), size_t(127)}) {
    std::string b = header;
    b[at] = 'z';
    EXPECT_EQ(Decode(b), "(plain)") << at;
  }
  std::string b = header;
  sfs_repair::Put32(b, 4, 0);  // block size 0
  EXPECT_EQ(Decode(b), "(plain)");
  EXPECT_EQ(Decode("AACS" + std::string(100, '\0')), "(plain)");  // shorter than a header
}

// Rewriting a middle block with data of another compressed size moves the later blocks,
// whether the block grows or shrinks, and nothing behind it is lost.
TEST(ArchiveStreamTest, RewritingAMiddleBlockKeepsTheBlocksAfterIt) {
  const int32_t block = 512 * 1024;
  for (bool shrink : {true, false}) {
    SCOPED_TRACE(shrink ? "shrink" : "grow");
    std::string content =
        shrink ? Noise(size_t(block) * 3 + 77, 3) : std::string(size_t(block) * 3 + 77, 'a');
    TGMemoryStream raw;
    {
      TSFSAdvancedFileStream s(raw, false, 1);
      s.WriteString(content);
    }
    std::string middle = shrink ? std::string(size_t(block), 'z') : Noise(size_t(block), 4);
    {
      TSFSAdvancedFileStream s(raw, false);
      s.SetPosition(block);
      s.WriteString(middle);
      s.Flush();
    }
    content.replace(size_t(block), size_t(block), middle);
    EXPECT_EQ(Decode(raw.Data()), content);
    // The next-block offsets still chain the blocks back to back.
    const std::string& b = raw.Data();
    size_t pos = 128;
    for (int i = 0; i < 4; ++i) {
      size_t next = size_t(sfs_repair::Get32(b, pos + 12));
      EXPECT_EQ(next, pos + 16 + size_t(sfs_repair::Get32(b, pos)));
      pos = next;
    }
    EXPECT_EQ(pos, b.size());
  }
}

TEST(ArchiveStreamTest, SeekWriteBeyondEndAndTruncate) {
  for (uint8_t method : {1, 7}) {
    TGMemoryStream raw;
    TSFSAdvancedFileStream s(raw, false, method);
    s.WriteString("head");
    s.SetPosition(600000);  // past the first block: the gap reads as zeros
    s.WriteString("tail");
    EXPECT_EQ(s.Size(), 600004);
    s.SetSize(600002);
    s.SetPosition(0);
    std::string all = s.ReadToEnd();
    EXPECT_EQ(all.substr(0, 4), "head");
    EXPECT_EQ(all.substr(4, 599996), std::string(599996, '\0'));
    EXPECT_EQ(all.substr(600000), "ta");
    s.SetSize(3);
    s.Flush();
    EXPECT_EQ(Decode(raw.Data()), "hea");
    EXPECT_EQ(s.BlockCount(), 1);
  }
}

// A compressed file that does not read is left exactly as it is by a read-only archive.
TEST(ArchiveStreamTest, BrokenCompressedFileInAnArchiveIsNotRepairedOrCut) {
  TempDir dir;
  std::string path = dir / "c.sfs";
  {
    auto a = TSingleFileSystem::Create(path, 1024, 4, 2);
    TSFSFileStream s(a.get(), 0, {}, "c.txt", fmCreate);
    EXPECT_TRUE(s.Compressed());
    s.WriteString(Noise(3000, 5));
  }
  std::string b = LoadStringFromFile(path);
  // Find the stream header in its data page and claim one block more than there is.
  size_t at = b.find("AACS");
  ASSERT_NE(at, std::string::npos);
  sfs_repair::Put32(b, at + 12, 2);
  sfs_repair::RepairArchive(b);
  SaveStringToFile(path, b);
  auto a = TSingleFileSystem::Open(path);
  std::string error = ErrorMessage([&] { TSFSFileStream s(a.get(), 0, {}, "c.txt", fmOpenRead); });
  EXPECT_NE(error.find("TSFSAdvancedFileStream.Open - block 0 of 2"), std::string::npos) << error;
  EXPECT_EQ(LoadStringFromFile(path), b);
  EXPECT_EQ(a->Check().size(), 1u);
}

}  // namespace
