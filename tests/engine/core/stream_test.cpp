/*
 * Checks the tagged binary format that TGWriter writes and TGReader reads over an in-memory
 * stream, and then the file and memory streams. Each tagged value is a tag byte followed by its
 * payload. The tests pin the exact bytes, the set of tags the reader takes for strings, and the
 * error kinds raised for wrong tags and for lengths the data cannot back.
 */
#include "engine/core/stream.h"

#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "engine/core/tagged_stream.h"
#include "support/temp_dir.h"

TEST(TaggedStream, IntegersTakeTheSmallestTag) {
  struct Case {
    int32_t value;
    std::string bytes;
  } cases[] = {
      {0, std::string("\x02\x00", 2)},
      {-128, "\x02\x80"},
      {127, "\x02\x7F"},
      {128, std::string("\x03\x80\x00", 3)},
      {-32768, std::string("\x03\x00\x80", 3)},
      {32768, std::string("\x04\x00\x80\x00\x00", 5)},
      {-1000000, "\x04\xC0\xBD\xF0\xFF"},
  };
  // Integers take the narrowest signed width that holds them, stored little-endian after the tag.
  // For example, 128 is over the one-byte limit of 127 and so takes two bytes, and 32768 takes
  // four.
  for (const Case& c : cases) {
    TGMemoryStream s;
    TGWriter(s).WriteInteger(c.value);
    EXPECT_EQ(s.Data(), c.bytes) << c.value;
    // The position is rewound so the reader starts at the tag that was just written.
    s.SetPosition(0);
    EXPECT_EQ(TGReader(s).ReadInteger(), c.value);
  }
}

TEST(TaggedStream, BinaryStringIsTagTenLengthAndBytes) {
  TGMemoryStream s;
  TGWriter w(s);
  w.WriteBinaryString("abc");
  w.WriteBinaryString("");
  // Each binary string is the tag 0x0A, a four-byte little-endian length and the raw bytes, so the
  // empty string still costs five bytes: 5 + 3 + 5 = 13.
  EXPECT_EQ(s.Data(), std::string("\x0A\x03\x00\x00\x00"
                                  "abc"
                                  "\x0A\x00\x00\x00\x00",
                                  13));
  s.SetPosition(0);
  TGReader r(s);
  EXPECT_EQ(r.ReadBinaryString(), "abc");
  EXPECT_EQ(r.ReadBinaryString(), "");
}

TEST(TaggedStream, ReaderTakesEveryStringTag) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {std::string("\x06\x02hi", 4), "hi"},
      {std::string("\x0C\x02\x00\x00\x00hi", 7), "hi"},
      {std::string("\x14\x02\x00\x00\x00\xC3\xA9", 7), "\xC3\xA9"},
      {std::string("\x12\x02\x00\x00\x00h\x00\xE9\x00", 9), "h\xC3\xA9"},
  };
  // One-byte-length, four-byte-length, UTF-8 and two-byte-character string forms are all returned
  // as UTF-8 text, and the last case is converted from its wide characters.
  for (const Case& c : cases) {
    TGMemoryStream s(c.bytes);
    EXPECT_EQ(TGReader(s).ReadBinaryString(), c.text);
  }
}

TEST(TaggedStream, CorruptInputGivesErrorsNotHugeReads) {
  struct Case {
    std::string bytes;
    bool assertion;
  } cases[] = {
      {std::string("\x02\x05", 2), true},               // an integer where a string is due
      {std::string("\x0A\xFF\xFF\xFF\x7F", 5), false},  // 2 GiB announced, nothing there
      {std::string("\x0A\xFF\xFF\xFF\xFF", 5), false},  // negative length
      {std::string("\x12\x00\x00\x00\x40", 5), false},  // 1 G wide characters
      {std::string("\x0A\x04\x00\x00\x00"
                   "ab",
                   7),
       false},                      // cut short
      {std::string("", 0), false},  // nothing at all
  };
  // A wrong tag is an assertion-type error. Every length the stream cannot supply, whether
  // absurdly large, negative or simply longer than the bytes present, is the ordinary "Stream read
  // error".
  for (const Case& c : cases) {
    TGMemoryStream s(c.bytes);
    try {
      TGReader(s).ReadBinaryString();
      ADD_FAILURE() << "no error";
    } catch (const EGException& e) {
      EXPECT_EQ(e.IsAssertion(), c.assertion) << e.Message();
      if (!c.assertion) {
        EXPECT_EQ(e.Message(), "Stream read error");
      }
    }
  }
  TGMemoryStream s(std::string("\x0A\x00\x00\x00\x00", 5));
  // ReadInteger refuses a string tag with the stream error type.
  EXPECT_THROW(TGReader(s).ReadInteger(), EGStreamError);
}

TEST(TaggedStream, SinglesBooleansAndInt64) {
  TGMemoryStream s;
  TGWriter w(s);
  w.WriteSingle(1.5f);
  w.WriteBoolean(true);
  w.WriteInt64(int64_t{1} << 40);
  w.WriteInt64(5);
  s.SetPosition(0);
  TGReader r(s);
  EXPECT_EQ(r.ReadSingle(), 1.5f);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadInt64(), int64_t{1} << 40);
  // A 64-bit value that fits in eight bits is written with the small integer tag. NextValue only
  // peeks at that tag, so the following ReadInt64 still reads 5.
  EXPECT_EQ(r.NextValue(), vaInt8);
  EXPECT_EQ(r.ReadInt64(), 5);
}

TEST(FileStream, ReadWriteSeekAndErrors) {
  TempDir dir;
  std::string path = dir / "f.bin";
  {
    TGFileStream f(path, fmCreate);
    f.WriteString("hello world");
    // Writing at position 6 overwrites in place, so the size stays 11.
    f.SetPosition(6);
    f.WriteString("there");
    EXPECT_EQ(f.Size(), 11);
  }
  EXPECT_EQ(LoadStringFromFile(path), "hello there");
  {
    TGFileStream f(path, fmOpenReadWrite);
    // SetSize through a read-write stream truncates the file on disk.
    f.SetSize(5);
  }
  EXPECT_EQ(LoadStringFromFile(path), "hello");
  TGFileStream ro(path, fmOpenRead);
  char buf[8];
  // Only five bytes remain, so asking for eight raises an error instead of returning a short read.
  EXPECT_THROW(ro.ReadBuffer(buf, 8), EGStreamError);
  EXPECT_THROW(TGFileStream(dir / "missing", fmOpenRead), EGFileOpenError);
  // A folder is refused when it is opened, just as a missing file is.
  EXPECT_THROW(TGFileStream(dir.Path(), fmOpenRead), EGFileOpenError);  // a folder
  try {
    LoadStringFromFile(dir / "missing");
    ADD_FAILURE() << "reading a missing file raised no error";
  } catch (const EGFileOpenError& e) {
    // The message quotes the path and appends the system's reason.
    EXPECT_EQ(e.Message(),
              "Cannot open file \"" + dir / "missing" + "\". No such file or directory");
  }
}

TEST(FileStream, SafeSaveReplacesWholeAndLeavesNoTemporary) {
  TempDir dir;
  std::string path = dir / "data.xml";
  // Saving twice checks that an existing file is replaced whole and that no ".tmp" file is left
  // beside it. A missing folder raises an error.
  SaveStringToFileSafely(path, "old");
  SaveStringToFileSafely(path, "new content");
  EXPECT_EQ(LoadStringFromFile(path), "new content");
  EXPECT_FALSE(FileExists(path + ".tmp"));
  EXPECT_THROW(SaveStringToFileSafely(dir / "no/such/folder/x", "x"), EGException);
}

TEST(MemoryStream, CopyFromAndReadToEnd) {
  TGMemoryStream a(std::string("0123456789"));
  a.SetPosition(2);
  TGMemoryStream b;
  // CopyFrom reads from the source's current position, 2, and advances it by the count, so
  // ReadToEnd then starts at 5.
  EXPECT_EQ(b.CopyFrom(a, 3), 3);
  EXPECT_EQ(b.Data(), "234");
  EXPECT_EQ(a.ReadToEnd(), "56789");
  // The source is now at its end, so even a one-byte copy fails rather than copying nothing.
  EXPECT_THROW(b.CopyFrom(a, 1), EGStreamError);
  EXPECT_THROW(a.Seek(-1, TGSeekOrigin::Begin), EGStreamError);
}
