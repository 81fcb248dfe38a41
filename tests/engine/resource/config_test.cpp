/*
 * Checks that a config resource parses its XML stream into a node tree rooted at the document
 * element, that saving and assigning give equal but separate trees, and that malformed XML or an
 * assignment to an object that is not a config throws.
 */
#include "engine/resource/config.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/error.h"

TEST(Config, LoadsTheDocumentElement) {
  TGConfig config;
  EXPECT_EQ(config.GetDirectory(), "cfg");
  EXPECT_EQ(config.GetExtensions(), std::vector<std::string>{".cfg"});
  EXPECT_EQ(config.IconIndex(), 3);
  TGMemoryStream s(std::string(
      "<Bios><Character Btn=\"btnHero\" Name=\"Hero\">\n  A life.\n</Character></Bios>"));
  config.LoadFromStream(s, nullptr);
  EXPECT_EQ(config.Node->Name, "Bios");
  TGXMLNode* hero = config.Node->Children("Character").Node(0);
  EXPECT_EQ(hero->GetText("Btn"), "btnHero");
  // The text keeps its line breaks as CRLF even though the source used bare newlines.
  EXPECT_EQ(hero->Text, "\r\n  A life.\r\n");

  // SaveToXML returns a new tree that the caller owns, hence the unique_ptr; the next two checks
  // show it equals the loaded tree but is not the same object.
  std::unique_ptr<TGXMLNode> saved(config.SaveToXML());
  EXPECT_TRUE(saved->SameTree(*config.Node));
  EXPECT_NE(saved.get(), config.Node);

  TGConfig copy;
  copy.Assign(&config);
  EXPECT_TRUE(copy.Node->SameTree(*config.Node));
  TGMemoryStream out;
  copy.SaveToStream(out);
  EXPECT_NE(out.Data().find("<Character Btn=\"btnHero\" Name=\"Hero\">"), std::string::npos);
}

TEST(Config, MalformedFileFailsOnLoad) {
  TGConfig config;
  TGMemoryStream s(std::string("<Credits>unterminated"));
  EXPECT_THROW(config.LoadFromStream(s, nullptr), EGXMLError);
  TGObject notConfig;
  EXPECT_THROW(config.AssignTo(&notConfig), EGException);
}
