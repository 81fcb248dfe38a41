#include "game/player/entry_packer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/player/profile_file.h"

namespace {

std::vector<std::string> Texts(int count, int salt) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string t;
    for (int k = 0; k < (i * 37 + salt) % 400; ++k) t += "<Object ID=\"O" + std::to_string(k * salt) + "\"/>\r\n";
    texts.push_back(t);
  }
  return texts;
}

}  // namespace

// Whoever packs an entry, the worker or the saving thread, the results come in the order the
// texts were given, batch after batch, and a batch dropped half way leaves the next one whole.
TEST(EntryPackerTest, ResultsComeInTheOrderGivenBatchAfterBatch) {
  TEntryPacker packer;
  for (int salt : {1, 2, 3}) {
    std::vector<std::string> texts = Texts(40, salt);
    for (const std::string& t : texts) packer.Add(t);
    if (salt == 2) {
      packer.Drop();
      continue;
    }
    std::vector<std::string> packed = packer.Finish();
    ASSERT_EQ(packed.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(packed[i], TProfileWriter::Pack(texts[i])) << salt << " " << i;
  }
  EXPECT_TRUE(packer.Finish().empty());
}
