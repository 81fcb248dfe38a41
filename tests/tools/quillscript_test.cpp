// The script console on the demo content, run as a user runs it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
  int status;
  std::string out;
};

Result Console(const std::string& args) {
  std::string cmd = std::string(QUILLSCRIPT_PROGRAM) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = ::pclose(p);
  return {WEXITSTATUS(status), out};
}

std::string Content() {
  return std::string(std::getenv("QUILL_SOURCE_DIR")) + "/content";
}

}  // namespace

TEST(QuillScript, TheDemoSceneCanBePlayedBySnippets) {
  Result r = Console("--root " + Content() +
                 " -e \"GameScreen.GameObjectMouseDown(O.coin, 0); O.Coin.IsTaken\""
                 " -e \"GameScreen.GameObjectMouseDown(O.BronzeKey, 0); Player.AssignToCursor(O.BronzeKey);"
                 " GameScreen.GameObjectMouseDown(O.Chest, 0); Athens_01.ChestOpen\""
                 " -e \"Athens_01.FoundLog\" -e \"void 0\"");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("True\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Quenna: The key turns. The lid is open.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[\"Coin\"]\n"), std::string::npos) << r.out;
}

TEST(QuillScript, AnErrorStopsWithTheLineAndStatus1) {
  Result r = Console("--root " + Content() + " -e \"1\" -e \"2;\nO.Chest.Nope()\" -e \"3\"");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("1\n"), std::string::npos);
  EXPECT_NE(r.out.find("TypeError"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[-e, line 2]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("3\n"), std::string::npos) << r.out;
  EXPECT_EQ(Console("--root /no/such/folder -e 1").status, 1);
}

TEST(QuillScript, TheScriptApiPageIsWhatTheTablesSay) {
  std::ifstream in(std::string(std::getenv("QUILL_SOURCE_DIR")) + "/docs/script-api.md");
  std::stringstream page;
  page << in.rdbuf();
  EXPECT_EQ(Console("--api").out, page.str()) << "regenerate with: build/bin/quillscript --api > docs/script-api.md";
}
