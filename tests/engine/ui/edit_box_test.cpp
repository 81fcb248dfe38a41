// The edit box: typing, wrapping, the caret keys, the height limit, and the caret bounded
// to the text whatever state a change leaves it in.
#include "engine/ui/edit_box.h"

#include <gtest/gtest.h>

#include "ui_env.h"

namespace {

constexpr char CR = 13;

// A box three characters wide and two lines high (each character 10 wide, lines 20 high).
class EditBox : public UITest {
 protected:
  EditBox() : font(MonoFont()) {
    box = new TGEditBox(&window);
    window.AddWidget(box);
    box->SetFont(font.get());
    box->SetWidth(30);
    box->SetHeight(40);
  }
  void Type(std::string_view text) {
    for (char c : text) box->KeyPress(uint8_t(c));
  }
  void Caret(int32_t line, int32_t column) {
    box->CaretLine = line;
    box->CaretColumn = column;
  }
  std::pair<int32_t, int32_t> CaretAt() const { return {box->CaretLine, box->CaretColumn}; }
  std::unique_ptr<TGFont> font;
  TGWindow window;
  TGEditBox* box;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(EditBox, TypingWrapsByCharacterAndEnterBreaksTheLine) {
  Type("a");
  EXPECT_EQ(CaretAt(), (std::pair{0, 1}));
  Type("\r");
  EXPECT_EQ(box->Text(), std::string("a") + CR);
  EXPECT_EQ(box->Lines(), (Lines{std::string("a") + CR, ""}));
  EXPECT_EQ(CaretAt(), (std::pair{1, 0}));

  box->SetText("");
  Caret(0, 0);
  Type("abcd");  // "d" no longer fits: it starts the next line, and the caret follows it
  EXPECT_EQ(box->Lines(), (Lines{"abc", "d"}));
  EXPECT_EQ(CaretAt(), (std::pair{1, 1}));
}

TEST_F(EditBox, OnlyLinesTheBoxShowsAreAdmitted) {
  // 55 pixels hold two whole lines of 20; rounding 2.75 would let a third, unseen one in.
  box->SetHeight(55);
  EXPECT_EQ(box->VisibleLineCount(), 2);
  Type("abcdef");
  EXPECT_EQ(box->Lines(), (Lines{"abc", "def"}));
  Type("g");
  Type("\r");
  EXPECT_EQ(box->Text(), "abcdef");
  EXPECT_EQ(CaretAt(), (std::pair{1, 3}));
  // Exactly three lines' height admits the third.
  box->SetHeight(60);
  Type("g");
  EXPECT_EQ(box->Text(), "abcdefg");
}

TEST_F(EditBox, CharactersThatAreRefused) {
  box->SetHeight(400);
  box->MaxLength = 4;
  for (uint8_t c : {uint8_t(9), uint8_t(10), uint8_t(128), uint8_t(0xE9), uint8_t(31)})
    box->KeyPress(c);
  EXPECT_EQ(box->Text(), "");
  Type("abcdef");
  EXPECT_EQ(box->Text(), "abcd");  // MaxLength
  box->MaxLength = 100;
  box->SetFont(nullptr);
  Type("x");
  EXPECT_EQ(box->Text(), "abcd");  // no font, no typing
}

TEST_F(EditBox, CaretKeys) {
  box->SetHeight(400);
  box->SetText(std::string("ab") + CR + "cdefg");  // lines "ab\r", "cde", "fg"
  Caret(0, 0);
  box->KeyDown(VK_END);  // before the line break, not past it
  EXPECT_EQ(CaretAt(), (std::pair{0, 2}));
  box->KeyDown(VK_HOME);
  EXPECT_EQ(CaretAt(), (std::pair{0, 0}));
  box->KeyDown(VK_END);
  box->KeyDown(VK_RIGHT);  // over the break to the next line
  EXPECT_EQ(CaretAt(), (std::pair{1, 0}));
  box->KeyDown(VK_LEFT);
  EXPECT_EQ(CaretAt(), (std::pair{0, 2}));
  box->KeyDown(VK_DOWN);
  box->KeyDown(VK_DOWN);
  EXPECT_EQ(CaretAt(), (std::pair{2, 2}));
  box->KeyDown(VK_DOWN);  // no further
  EXPECT_EQ(CaretAt(), (std::pair{2, 2}));
  box->KeyDown(VK_RIGHT);  // at the end of the text
  EXPECT_EQ(CaretAt(), (std::pair{2, 2}));
  box->KeyDown(VK_UP);
  box->KeyDown(VK_UP);
  box->KeyDown(VK_UP);
  EXPECT_EQ(CaretAt(), (std::pair{0, 2}));

  // The main menu sets a name and sends End: the caret goes after the name.
  box->SetText("Ida");
  Caret(0, 0);
  box->KeyDown(VK_END);
  EXPECT_EQ(CaretAt(), (std::pair{0, 3}));
}

TEST_F(EditBox, BackspaceAndDelete) {
  box->SetHeight(400);
  // At column 0 of a later line: the previous line's last character goes (its break, or its
  // last letter when it was wrapped).
  box->SetText(std::string("ab") + CR + "c");
  Caret(1, 0);
  box->KeyDown(VK_BACK);
  EXPECT_EQ(box->Text(), "abc");
  EXPECT_EQ(CaretAt(), (std::pair{0, 2}));
  box->SetText("abcd");
  Caret(1, 0);
  box->KeyDown(VK_BACK);
  EXPECT_EQ(box->Text(), "abd");
  EXPECT_EQ(CaretAt(), (std::pair{0, 2}));

  box->SetText("abc");
  Caret(0, 1);
  box->KeyDown(VK_DELETE);
  EXPECT_EQ(box->Text(), "ac");
  Caret(0, 2);
  box->KeyDown(VK_DELETE);  // nothing after the caret
  EXPECT_EQ(box->Text(), "ac");
  // At the very start there is nothing to remove.
  Caret(0, 0);
  box->KeyDown(VK_BACK);
  EXPECT_EQ(box->Text(), "ac");
  EXPECT_EQ(CaretAt(), (std::pair{0, 0}));
}

TEST_F(EditBox, ACaretLeftPastTheEndIsBounded) {
  box->SetHeight(400);
  box->SetText("abcdefgh");
  Caret(2, 2);
  box->SetText("ab");  // the caret now points beyond the text until the next update
  EXPECT_EQ(box->CaretIndex(), 2);
  Type("x");
  EXPECT_EQ(box->Text(), "abx");
  Caret(5, 9);
  box->KeyDown(VK_DELETE);
  box->KeyDown(VK_END);
  box->KeyDown(VK_HOME);
  Caret(5, 9);
  box->KeyDown(VK_BACK);
  EXPECT_EQ(box->Text(), "ab");
  box->Update(0);
  EXPECT_EQ(CaretAt(), (std::pair{0, 2}));
  box->SetText("");
  box->Update(0);
  EXPECT_EQ(CaretAt(), (std::pair{0, 0}));
}

TEST_F(EditBox, KeysNeedAnEnabledBoxAndFireNoEvents) {
  bool fired = false;
  box->OnKeyDown = box->OnKeyPress = [&](TGWidget*, uint8_t) { fired = true; };
  Type("ab");
  box->KeyDown(VK_LEFT);
  EXPECT_FALSE(fired);
  EXPECT_EQ(CaretAt(), (std::pair{0, 1}));
  box->SetEnabled(false);
  Type("c");
  box->KeyDown(VK_BACK);
  EXPECT_EQ(box->Text(), "ab");
}

TEST_F(EditBox, TheCursorBlinksWhileTheBoxHasTheFocus) {
  TGSprite caret;
  TGBitmap b;
  b.SetSize(2, 18);
  caret.SetBitmap(b);
  box->SetTextCursor(&caret);
  box->SetHeight(400);
  Type("ab");
  window.SetFocused(box);
  auto cursorsDrawn = [&] {
    Null().SpriteVertices.clear();
    window.DrawTree();
    return Null().SpriteVertices.size() / 6 - 2;  // the two glyphs are drawn too
  };
  box->BlinkTime = 0.25f;  // round(1) is odd: on
  EXPECT_EQ(cursorsDrawn(), 1u);
  EXPECT_FLOAT_EQ(Null().SpriteVertices.back().x, 20 - 0.5f + 2);  // after "ab"
  box->BlinkTime = 0.5f;                                           // off
  EXPECT_EQ(cursorsDrawn(), 0u);
  box->BlinkTime = 0.25f;
  window.SetFocused(nullptr);
  EXPECT_EQ(cursorsDrawn(), 0u);

  // After days of frames a plain sum of seconds would be too large to change by a frame's
  // time any more, and the cursor would stop blinking.
  window.SetFocused(box);
  box->BlinkTime = 300000;
  int phases = 0;
  bool last = cursorsDrawn() == 1;
  for (int i = 0; i < 20; ++i) {
    box->Update(0.011f);
    bool on = cursorsDrawn() == 1;
    phases += on != last;
    last = on;
  }
  EXPECT_GE(phases, 1);
}

TEST_F(EditBox, LayoutFormKeepsWindows1252Text) {
  auto window = Layout(W("TGWindow", "W", 0, 0, 800, 600, "",
                         W("TGEditBox", "Name", 0, 0, 100, 20, "", "Zo\xC3\xAB \xE2\x82\xAC")));
  auto* name = static_cast<TGEditBox*>(window->FindWidget("Name"));
  EXPECT_EQ(name->Text(), "Zo\xEB \x80");  // ë and the euro sign as Windows-1252 bytes
  EXPECT_TRUE(name->AllowFocus);
  std::unique_ptr<TGXMLNode> saved(name->SaveToXML());
  EXPECT_EQ(saved->Text, "Zo\xC3\xAB \xE2\x82\xAC");
  EXPECT_EQ(saved->GetText("FontURL"), "");
  TGEditBox copy;
  copy.Assign(name);
  EXPECT_EQ(copy.Text(), name->Text());
}
