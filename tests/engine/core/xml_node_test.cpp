/*
 * Checks TGXMLNode trees and TGXMLWriter. Saving writes a fixed layout: a declaration, CRLF lines,
 * a two-space indent, and attribute heads either on one line or one attribute per line. Loading
 * reads that layout back into the same tree. The stream-style writer, driven by Open, attribute,
 * text, child and Close calls, must give exactly the bytes that saving the equivalent tree gives.
 * Reading goes through a direct reader for a plain subset or through a parser library, and both
 * must agree on trees and errors. Further tests cover typed attribute views, eight-bit encodings,
 * copies and how a node leaves its tree.
 */
#include "engine/core/xml_node.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/stream.h"
#include "engine/core/xml_writer.h"
#include "support/temp_dir.h"

namespace {

// Every saved document begins with this declaration; Saved strips it so the expectations show only
// the elements.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

std::string Saved(const TGXMLNode& n) {
  return n.SaveToString().substr(kDecl.size());
}

// Returns the root of a freshly loaded document, owned by the caller through the unique_ptr.
std::unique_ptr<TGXMLNode> Parse(std::string_view text) {
  auto n = std::make_unique<TGXMLNode>();
  n->LoadFromString(text);
  return n;
}

}  // namespace

TEST(XMLWriter, FixedLayout) {
  TGXMLNode empty("Empty");
  // An element with no attributes, text or children closes itself on one line.
  EXPECT_EQ(empty.SaveToString(), kDecl + "<Empty/>\r\n");

  TGXMLNode attrs("Item");
  attrs.SetInt("T", 0);
  attrs.SetText("Value", "a<b & \"c\" 'd'>");
  // In attribute values only <, >, & and the double quote are escaped; the apostrophe stays as it
  // is because values are double-quoted.
  EXPECT_EQ(Saved(attrs), "<Item T=\"0\" Value=\"a&lt;b &amp; &quot;c&quot; 'd'&gt;\"/>\r\n");

  TGXMLNode text("Text");
  text.Text = "one\r\ntwo";
  text.SetBool("On", true);
  // Text sits between the tags on the same line, line breaks and all, and the boolean is spelled
  // "True".
  EXPECT_EQ(Saved(text), "<Text On=\"True\">one\r\ntwo</Text>\r\n");

  TGXMLNode tree("Root");
  auto* a = tree.AddChild(new TGXMLNode("A"));
  a->AddChild(new TGXMLNode("Leaf"))->SetFloat("X", 0.1f);
  tree.AddChild(new TGXMLNode("B"))->Text = "t";
  tree.AddChild(new TGXMLNode("A"));
  // Children are grouped into one list per name, in order of first appearance, so the second A is
  // written before B even though it was added after it.
  EXPECT_EQ(Saved(tree),
            "<Root>\r\n"
            "  <A>\r\n"
            "    <Leaf X=\"0.1\"/>\r\n"
            "  </A>\r\n"
            "  <A/>\r\n"
            "  <B>t</B>\r\n"
            "</Root>\r\n");

  TGXMLNode raw("Script");
  raw.Text = "<![CDATA[if (a < b) x();]]>";
  // With EscapeText off the text is written verbatim, which is how a CDATA section survives
  // saving.
  raw.EscapeText = false;
  EXPECT_EQ(Saved(raw), "<Script><![CDATA[if (a < b) x();]]></Script>\r\n");
}

// A text that ends a CDATA section is written as several sections and read back whole;
// adjacent text and CDATA nodes join, line breaks normalised over the joint.
TEST(XMLNode, CDataSectionsSplitAndJoinBack) {
  // Each text is wrapped by CDataSection, saved and parsed again, and must come back exactly,
  // including a trailing lone CR and an inner CR LF.
  for (const char* text : {"", "plain", "var s = ']]>';", "]]>", "]]]>>]]>x]]>", "a\r", "x\r\ny"}) {
    SCOPED_TRACE(text);
    TGXMLNode node("Script");
    node.Text = CDataSection(text);
    node.EscapeText = false;
    EXPECT_EQ(Parse(node.SaveToString())->Text, text);
  }
  // The terminator is cut after its "]]", so no section contains "]]>": the first section ends in
  // "a]]" and the next begins with ">b".
  EXPECT_EQ(CDataSection("a]]>b"), "<![CDATA[a]]]]><![CDATA[>b]]>");
  // Escaped text and CDATA content join into one Text, with &amp; decoded on the way.
  EXPECT_EQ(Parse("<S>one<![CDATA[ <two> ]]>three&amp;</S>")->Text, "one <two> three&");
  EXPECT_EQ(Parse("<S><![CDATA[a\r]]>\nb</S>")->Text, "a\r\nb");
}

TEST(XMLWriter, LongAttributeListsTakeALineEach) {
  // Estimate: indent + 3 + name + sum(name + text + 4); above 120 splits.
  TGXMLNode n("N");
  n.SetText("Attr", std::string(108, 'x'));  // 0 + 3 + 1 + (4 + 108 + 4) = 120: one line
  EXPECT_EQ(Saved(n), "<N Attr=\"" + std::string(108, 'x') + "\"/>\r\n");
  n.SetText("Attr", std::string(109, 'x'));  // 121
  // In the split layout the name stands alone, each attribute sits on its own line indented two
  // more, and "/>" returns to the element's own indent.
  EXPECT_EQ(Saved(n), "<N\r\n  Attr=\"" + std::string(109, 'x') + "\"\r\n/>\r\n");

  TGXMLNode root("R");
  auto* child = root.AddChild(new TGXMLNode("C"));
  for (int i = 0; i < 10; ++i) child->SetText("Long" + std::to_string(i), "value number");
  child->AddChild(new TGXMLNode("D"));
  // With children, the split head ends with ">" on its own line at the element's indent, here two
  // spaces at depth one.
  std::string expected = "<R>\r\n  <C\r\n";
  for (int i = 0; i < 10; ++i) expected += "    Long" + std::to_string(i) + "=\"value number\"\r\n";
  expected += "  >\r\n    <D/>\r\n  </C>\r\n</R>\r\n";
  EXPECT_EQ(Saved(root), expected);

  // Lengths count characters as a wide string does: "é" is one, not two bytes.
  TGXMLNode wide("N");
  std::string e108;
  for (int i = 0; i < 108; ++i) e108 += "\xC3\xA9";
  wide.SetText("Attr", e108);
  // 108 é characters count as 108 units, giving 120 and one line, so the only CRLF is the final
  // one; counting 216 bytes would have split the head.
  EXPECT_EQ(Saved(wide).find("\r\n"), Saved(wide).size() - 2);
}

TEST(XMLWriter, NeverWritesWhatTheReaderRefusesOrChanges) {
  TGXMLNode n("N");
  // Tabs, line breaks and control characters in attribute values become numeric references so that
  // reading gives back the same characters.
  n.SetText("Ctl", "tab\there\nline\rcr\x01");
  n.AddChild(new TGXMLNode("Blank"))->Text = "  ";
  n.AddChild(new TGXMLNode("Ctl"))->Text =
      "a\x02"
      "b\tc";
  std::string saved = n.SaveToString();
  EXPECT_NE(saved.find("Ctl=\"tab&#9;here&#10;line&#13;cr&#1;\""), std::string::npos) << saved;
  // Blank-only text is written as references so the reader keeps it. In element text a tab stays
  // literal while \x02 becomes a reference.
  EXPECT_NE(saved.find("<Blank>&#32;&#32;</Blank>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<Ctl>a&#2;b\tc</Ctl>"), std::string::npos) << saved;
  auto back = Parse(saved);
  EXPECT_TRUE(back->SameTree(n));
  EXPECT_EQ(back->GetText("Ctl"), "tab\there\nline\rcr\x01");

  TGXMLNode mixed("Mixed");
  mixed.Text = "text";
  mixed.AddChild(new TGXMLNode("Child"));
  try {
    // Text together with child elements cannot be saved; EGXMLError names the element.
    mixed.SaveToString();
    FAIL();
  } catch (const EGXMLError& e) {
    EXPECT_NE(e.Message().find("\"Mixed\" has both a text and child elements"), std::string::npos);
  }
  // Text beside child lists that are all empty writes as text alone.
  TGXMLNode emptied("Emptied");
  emptied.Text = "text";
  emptied.AddChild(new TGXMLNode("Child"));
  // Deleting the only child leaves an empty "Child" list behind, which does not count as child
  // elements.
  delete emptied.Children("Child").Node(0);
  EXPECT_EQ(Saved(emptied), "<Emptied>text</Emptied>\r\n");
  TGXMLNode badAttribute("N");
  badAttribute.SetInt("two words", 1);
  try {
    badAttribute.SaveToString();
    FAIL();
  } catch (const EGXMLError& e) {
    EXPECT_EQ(e.Message(), "Invalid XML attribute name \"two words\"");
  }
  // A node built without a name cannot be saved, and the error is of the assertion type rather
  // than an XML error.
  TGXMLNode nameless;
  try {
    nameless.SaveToString();
    FAIL();
  } catch (const EGException& e) {
    EXPECT_TRUE(e.IsAssertion());
  }
}

namespace {

// The writer given the calls that build a tree writes what the tree's SaveToString writes.
void Mirror(TGXMLWriter& out, const TGXMLNode& n) {
  out.Open(n.Name);
  for (int i = 0; i < n.AttributeCount(); ++i)
    out.SetNamedText(n.AttributeName(i), n.AttributeText(i));
  out.ElementText(n.Text, n.EscapeText);
  // Child lists are visited in their stored order, the order saving uses, so the calls match what
  // SaveToString walks.
  for (int c = 0; c < n.ChildCollectionCount(); ++c)
    for (TGXMLNode* child : *n.ChildCollection(c)) Mirror(out, *child);
  out.Close();
}

std::string Mirrored(const TGXMLNode& n) {
  TGXMLWriter out;
  Mirror(out, n);
  // Take hands over the finished document text.
  return out.Take();
}

}  // namespace

TEST(XMLWriter, WritingWithoutATreeGivesTheTreesBytes) {
  std::vector<std::unique_ptr<TGXMLNode>> trees;
  // add keeps ownership of each root in trees, so both roots are compared below and freed at the
  // end.
  auto add = [&](TGXMLNode* n) {
    trees.emplace_back(n);
    return n;
  };
  add(new TGXMLNode("Empty"));
  TGXMLNode* root = add(new TGXMLNode("Root"));
  root->SetText("Value", "a<b & \"c\" 'd'>\t\x01");
  auto* a = root->AddChild(new TGXMLNode("A"));
  a->AddChild(new TGXMLNode("Leaf"))->SetFloat("X", 0.1f);
  a->AddChild(new TGXMLNode("Blank"))->Text = "  ";
  root->AddChild(new TGXMLNode("A"))->Text = "one\r\ntwo & <three>";
  auto* script = root->AddChild(new TGXMLNode("Script"));
  script->Text = CDataSection("if (a < b) x(']]>');");
  script->EscapeText = false;
  // The one-line limit on both sides of 120, at depth, and counted in UTF-16 units.
  for (int width : {100, 101, 102}) {
    auto* n = root->AddChild(new TGXMLNode("Long"));
    n->SetText("Attr", std::string(width, 'x'));
    n->AddChild(new TGXMLNode("Inside"))->SetText("Attr", std::string(width, 'y'));
  }
  std::string wide;
  for (int i = 0; i < 110; ++i) wide += "\xC3\xA9";
  root->AddChild(new TGXMLNode("Wide"))->SetText("Attr", wide);
  // What needs escaping is found wherever it stands in a long text, and after it.
  for (size_t at : {0, 15, 16, 17, 31, 40}) {
    for (std::string_view c : {"&", "\"", "<", ">", "\x01", "\t", "\xC3\xA9"}) {
      std::string text = std::string(41, 'x') + "<";
      text.insert(at, c);
      root->AddChild(new TGXMLNode("Run"))->SetText("A", text);
    }
  }
  // Both roots, Empty and Root, must mirror to the same bytes as their own saves.
  for (const auto& tree : trees) {
    SCOPED_TRACE(tree->Name);
    EXPECT_EQ(Mirrored(*tree), tree->SaveToString());
  }

  // Typed attributes, a node written whole, and a name given again keeping its place.
  TGXMLNode typed("T");
  typed.SetFloat("F", 2.5f);
  typed.SetFloat("G", 1.0f / 3);
  typed.SetInt("I", -7);
  typed.SetCardinal("C", 0x80FFFFFFu);
  typed.SetBool("B", false);
  typed.SetText("E", "a<b\t\"c\"");
  typed.SetText("S", "new");
  // Whole numbers have a path of their own: both sides of its limits, signs, and the rest.
  const float floats[] = {0.0f, -0.0f, 7.0f, -5.0f, 999999.0f, -999999.0f, 1000000.0f, 123456.5f, 1e7f, -2.5e-3f,
                          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
  for (size_t i = 0; i < std::size(floats); ++i) typed.SetFloat("V" + std::to_string(i), floats[i]);
  typed.AddChild(new TGXMLNode("Sub"))->AddChild(new TGXMLNode("Leaf"))->SetInt("Z", 1);
  TGXMLWriter out;
  out.Open("T");
  out.SetFloat("F", 2.5f);
  out.SetFloat("G", 1.0f / 3);
  out.SetInt("I", -7);
  out.SetCardinal("C", 0x80FFFFFFu);
  out.SetBool("B", false);
  out.SetText("E", "a<b\t\"c\"");
  // S first gets "old" among the early attributes and then "new" after the V values. The writer
  // must keep S in its first place with the later value, as SetText on the tree does.
  out.SetNamedText("S", "old");
  for (size_t i = 0; i < std::size(floats); ++i) out.SetFloat("V" + std::to_string(i), floats[i]);
  out.SetNamedText("S", "new");
  // Child writes an existing subtree whole, here Sub with its Leaf.
  out.Child(*typed.Children("Sub").Node(0));
  out.Close();
  EXPECT_EQ(out.Take(), typed.SaveToString());

  // A name given again may turn the head's layout either way; a name alone may pass the limit.
  for (size_t first : {10, 200}) {
    for (size_t again : {10, 200}) {
      TGXMLNode tree("R");
      tree.SetText("A", "a&b");
      tree.SetText("S", std::string(again, 'n'));
      tree.SetText("Z", "z");
      // "R" with A, a short Z and an S of 10 characters fits one line, but with 200 it splits. The
      // mixed pairs therefore start the head in one layout and must end in the other.
      TGXMLWriter w;
      w.Open("R");
      w.SetText("A", "a&b");
      w.SetNamedText("S", std::string(first, 'o'));
      w.SetText("Z", "z");
      w.SetNamedText("S", std::string(again, 'n'));
      w.Close();
      EXPECT_EQ(w.Take(), tree.SaveToString()) << first << " " << again;
    }
  }
  TGXMLNode longName(std::string(130, 'L'));
  longName.SetInt("I", 1);
  EXPECT_EQ(Mirrored(longName), longName.SaveToString());
}

// Writers one after another share a kept buffer, and one made while another writes has its
// own: each text is its own document, whole, with nothing of the one before.
TEST(XMLWriter, EachWriterGivesItsOwnDocument) {
  TGXMLNode big("Big"), small("S"), inner("Inner");
  // big has 500 children with 40-character values, far more text than small, so mirroring small
  // next checks that a writer holds nothing of the larger document written before it.
  for (int i = 0; i < 500; ++i) big.AddChild(new TGXMLNode("C"))->SetText("V", std::string(40, char('a' + i % 26)));
  inner.SetInt("I", 2);
  EXPECT_EQ(Mirrored(big), big.SaveToString());
  EXPECT_EQ(Mirrored(small), small.SaveToString());
  TGXMLWriter outer;
  outer.Open("Big");
  // A second writer made while outer is still open must give its own whole document and leave
  // outer's text untouched.
  EXPECT_EQ(Mirrored(inner), inner.SaveToString());
  for (int i = 0; i < 500; ++i) outer.Child(*big.Children("C").Node(i));
  outer.Close();
  EXPECT_EQ(outer.Take(), big.SaveToString());
  // After outer has finished, a new writer again starts from nothing.
  EXPECT_EQ(Mirrored(inner), inner.SaveToString());
  // Indents deeper than the run of blanks copied whole.
  TGXMLNode deep("D0");
  TGXMLNode* n = &deep;
  // Twenty nested levels put the deepest node at an indent of 38 spaces, and its 150-character
  // attribute forces split lines at 40.
  for (int i = 1; i < 20; ++i) n = n->AddChild(new TGXMLNode("D" + std::to_string(i)));
  n->SetText("A", std::string(150, 'x'));
  n->SetInt("B", 1);
  EXPECT_EQ(Mirrored(deep), deep.SaveToString());
}

// A writer that records its calls gives equal records only for calls that write the same
// text. Random documents over a few short names and values meet the runs a careless record
// would confuse (a name's end taken for a value's start, a flag or a kind left out, a node's
// empty child list) again and again.
TEST(XMLWriter, EqualRecordsOfCallsStandForEqualTexts) {
  const std::string_view names[] = {"a", "b", "ab"};
  const std::string_view values[] = {"", "a", "b", "ab", "1", "&"};
  std::vector<std::unique_ptr<TGXMLNode>> nodes;
  nodes.push_back(std::make_unique<TGXMLNode>("a"));
  nodes.push_back(std::make_unique<TGXMLNode>("a"));
  delete nodes.back()->AddChild(new TGXMLNode("b"));  // leaves an empty list: "<a></a>", not "<a/>"
  nodes.push_back(std::make_unique<TGXMLNode>("ab"));
  nodes.back()->SetText("a", "b");
  nodes.push_back(std::make_unique<TGXMLNode>("a"));
  nodes.back()->SetText("ab", "");
  nodes.push_back(std::make_unique<TGXMLNode>("a"));
  nodes.back()->AddChild(new TGXMLNode("b"))->Text = "&";
  nodes.push_back(std::make_unique<TGXMLNode>("a"));
  nodes.back()->Text = "&";
  nodes.back()->EscapeText = false;
  uint32_t seed = 12345;
  // pick steps a linear congruential generator over seed and returns its bits from 16 up, modulo
  // n.
  auto pick = [&](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return size_t(seed >> 16) % n;
  };
  // One element: its attributes, then a text, or children, or nothing.
  std::function<void(TGXMLWriter&, int)> element = [&](TGXMLWriter& w, int depth) {
    w.Open(names[pick(3)]);
    for (size_t n = pick(4); n-- > 0;) {
      std::string_view name = names[pick(3)], value = values[pick(6)];
      switch (pick(7)) {
        case 0: w.SetText(name, value); break;
        case 1: w.SetNamedText(name, value); break;
        case 2: w.SetInt(name, int32_t(pick(2))); break;
        case 3: w.SetCardinal(name, uint32_t(pick(2))); break;
        case 4: w.SetFloat(name, pick(2) ? 1.0f : 1.5f); break;
        case 5: w.SetBool(name, pick(2) == 1); break;
        default: w.SetText(name, std::to_string(pick(2)));
      }
    }
    // Below depth 2 an element gets nothing, a text, up to two child elements, or a whole stored
    // node. At depth 2 it always gets nothing, which bounds the tree.
    switch (depth < 2 ? pick(4) : 0) {
      case 1: w.ElementText(values[pick(6)], pick(2) == 1); break;
      case 2: for (size_t n = pick(3); n-- > 0;) element(w, depth + 1); break;
      // The stored nodes hold the awkward runs listed at the top: an emptied child list, names and
      // values that run together alike, an empty value, and an unescaped "&".
      case 3: w.Child(*nodes[pick(nodes.size())]); break;
    }
    w.Close();
  };
  std::map<std::string, std::string> textOf;
  int documents = 0, texts = 0;
  for (int i = 0; i < 4000; ++i) {
    // The seed is saved and then restored, so the recording writer and the text writer receive the
    // identical sequence of calls.
    uint32_t start = seed;
    TGXMLWriter calls{TGXMLWriter::RecordCalls{}}, text;
    element(calls, 0);
    seed = start;
    element(text, 0);
    std::string record = calls.Take(), written = text.Take();
    // The first text seen for a record is kept. A record met again must come with the same text,
    // or two different documents were recorded alike.
    auto [at, added] = textOf.try_emplace(record, written);
    if (added) {
      ++texts;
    } else {
      ++documents;
      ASSERT_EQ(at->second, written) << "one record for two texts";
    }
  }
  // Documents came again, so records were compared, not only made.
  EXPECT_GT(documents, 500);
  EXPECT_GT(texts, 500);
}

TEST(XMLWriter, WritingWithoutATreeRefusesWhatATreeRefuses) {
  auto message = [](const std::function<void(TGXMLWriter&)>& write) {
    // message returns the text of the first error raised by the calls, or "no error" when they all
    // go through.
    TGXMLWriter out;
    try {
      write(out);
    } catch (const EGException& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_NE(message([](TGXMLWriter& w) {
              w.Open("Mixed");
              w.ElementText("text");
              // The mix is refused at the second Open, as soon as it appears, without any Close
              // being called.
              w.Open("Child");
            }).find("\"Mixed\" has both a text and child elements"),
            std::string::npos);
  EXPECT_EQ(message([](TGXMLWriter& w) {
              w.Open("N");
              w.SetNamedText("two words", "1");
            }),
            "Invalid XML attribute name \"two words\"");
  // Element names are checked at Open, and a leading digit is invalid.
  EXPECT_EQ(message([](TGXMLWriter& w) { w.Open("1st"); }), "Invalid XML element name \"1st\"");
}

TEST(XMLReader, ElementsAttributesAndText) {
  auto n = Parse(
      "<?xml version=\"1.0\"?>\n<!-- c -->\n<x:Root a=\"1\" y:b=\"two\">\n"
      "  <Item T=\"0\"/>\n  <!-- skipped -->\n  <Other/>\n  <Item T=\"5\">text</Item>\n"
      "  <Code><![CDATA[a < b]]></Code>\n</x:Root>");
  // Namespace prefixes are dropped, so x:Root reads as Root and y:b as b. The declaration and
  // comments leave no trace in the tree.
  EXPECT_EQ(n->Name, "Root");
  EXPECT_EQ(n->AttributeCount(), 2);
  EXPECT_EQ(n->AttributeAt(1).Name, "b");
  ASSERT_EQ(n->ChildCollectionCount(), 3);
  EXPECT_EQ(n->ChildCollection(0)->Name, "Item");  // order of first appearance
  EXPECT_EQ(n->ChildCollection(1)->Name, "Other");
  TGXMLCollection& items = n->Children("Item");
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.Node(1)->Text, "text");
  EXPECT_EQ(items.Node(1)->GetInt("T"), 5);
  // FindByAttribute compares texts exactly, not as numbers, and returns the index within the list
  // or -1.
  EXPECT_EQ(TGXMLNode::FindByAttribute(items, "T", "5"), 1);
  EXPECT_EQ(TGXMLNode::FindByAttribute(items, "T", "05"), -1);
  EXPECT_EQ(n->Children("Code").Node(0)->Text, "a < b");
  int seen = 0;
  // Children for an absent name returns the shared NilXMLCollection, which iterates nothing, is
  // named "nil" and refuses additions.
  for (TGXMLNode* item : n->Children("Missing")) seen += item != nullptr;
  TGXMLCollectionEnumerator e(n->Children("Missing"));
  EXPECT_FALSE(e.MoveNext());
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(&n->Children("Missing"), &NilXMLCollection());
  EXPECT_EQ(NilXMLCollection().Name, "nil");
  TGXMLNode stray("S");
  EXPECT_THROW(NilXMLCollection().Add(&stray), EGException);
}

TEST(XMLReader, LineBreaksInTextBecomeCRLF) {
  TGXMLNode n("T");
  n.Text = "\nfirst\nsecond\r\nthird\rfourth";
  auto back = Parse(n.SaveToString());
  // A lone LF becomes CR LF, an existing CR LF stays as it is, and a lone CR is kept unchanged.
  EXPECT_EQ(back->Text, "\r\nfirst\r\nsecond\r\nthird\rfourth");
}

TEST(XMLReader, RefusesWhatItCannotHold) {
  struct Case {
    std::string text;
    bool assertion;  // mixed content is the consistency error; the rest say what is wrong
    const char* message;
  } cases[] = {
      {"<a>text<b/></a>", true, ""},
      {"<a><b/>text</a>", true, ""},
      {"<a x=\"1\" x=\"2\"/>", false, "Attribute \"x\" appears twice in element \"a\""},
      {"<a p:x=\"1\" q:x=\"2\"/>", false, "Attribute \"x\" appears twice in element \"a\""},
      {"<a p:3=\"x\"/>", false, "Invalid XML attribute name \"3\""},
      {"<a a_prefix_longer_than_16:.x=\"1\"/>", false, "Invalid XML attribute name \".x\""},
      {"<a:-b/>", false, "Invalid XML element name \"-b\""},
      {"<a><b></a>", false, "Invalid XML: Start-end tags mismatch at line 1, column 9"},
      {"", false, "Invalid XML: No document element found at line 1, column 1"},
      {std::string(300, '<'), false, nullptr},
  };
  // Text mixed with children, in either order, is an assertion-type error. Duplicate and invalid
  // attribute names are judged after the prefix is dropped. For the run of '<' only an error is
  // required.
  for (const Case& c : cases) {
    try {
      Parse(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EGException& e) {
      EXPECT_EQ(e.IsAssertion(), c.assertion) << c.text;
      if (c.message) {
        EXPECT_EQ(e.Message(), c.message) << c.text;
      }
    }
  }
  // Three hundred nested levels pass the limit the message names.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<d>";
  for (int i = 0; i < 300; ++i) deep += "</d>";
  try {
    Parse(deep);
    FAIL();
  } catch (const EGXMLError& e) {
    EXPECT_EQ(e.Message(), "XML elements are nested deeper than 256 levels");
  }
}

// Plain documents are read directly, the rest through the parser library; a document read
// either way gives the same tree, or the same error.
TEST(XMLReader, DirectReadingAgreesWithTheParser) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<d>";
  for (int i = 0; i < 300; ++i) deep += "</d>";
  const std::string cases[] = {
      // Inside the direct reader's subset.
      "<?xml version=\"1.0\" encoding='UTF-8'?>\r\n<Loc ID=\"A\" n='2'>\r\n  <O ID=\"x\" L=\"-7\"/>\r\n"
      "  <P/>\r\n  <O ID='y' S=\"say &quot;hi&quot; &amp; &lt;go&gt; it&apos;s\" Q=\"it's\" R='a \"b\"'/>\r\n"
      "  <O ID=\"z\"></O>\r\n</Loc>\r\n",
      "<a>  spaced &amp; text\nline\r\nend  </a>",
      "<a><![CDATA[x]]>  <![CDATA[y]]]]><![CDATA[>z]]>tail</a>",
      "<a>\r\n  \r\n</a>",
      "<a><![CDATA[]]></a>",
      "<a v=\"\x01\x1f > ]]>\" w=\"caf\xC3\xA9\" x=\"\"/>",
      "<a.b-c _d=\"1\"><e/><f/><e/></a.b-c>",
      "<a\r\n  x=\"1\"\r\n  y=\"2\"\r\n/>",
      "<a/>\r\n \t",
      // Outside it: read through the parser, which may take or refuse them.
      "<a v=\"tab\there\" w=\"cr\r\nlf\nend\"/>",
      "<a v=\"&cr;&lf;&#65;&#x42;&amp\">&cr;&#67;</a>",
      "<!-- note --><a><!-- in --><b/></a><!-- after -->",
      "<a>one<!-- split -->two</a>",
      "<?xml version=\"1.0\"?><?pi x?><a/>",
      "<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>",
      "\xEF\xBB\xBF<a/>",
      "<p:a q:x=\"1\"/>",
      "<caf\xC3\xA9 \xC3\xA9=\"1\"/>",
      "<a x = \"1\"/>",
      "<a x=\"1\"y=\"2\"/>",
      "<a></a >",
      "<a x=\"1\" x=\"2\"/>",
      "<a>text<b/></a>",
      "<a><b/>text</a>",
      "<a><![CDATA[x]]><b/></a>",
      "<a><b></a>",
      "<a>",
      "<a x=\"1/>",
      "<a/><b/>",
      "<a/>trailing",
      "",
      "   ",
      "<?xml?><a/>",
      "<?xml version=\"?>\"?><a/>",
      "<?xml-stylesheet href=\"s\"?><a/>",
      std::string("<a>\0</a>", sizeof("<a>\0</a>") - 1),
      std::string("<a><![CDATA[x\0y]]></a>", sizeof("<a><![CDATA[x\0y]]></a>") - 1),
      deep,
  };
  // Each text goes through both readers. Their error texts, with a mark for assertion-type errors,
  // must be equal, and when both succeed the trees and their saved bytes must match.
  for (const std::string& text : cases) {
    TGXMLNode direct, parsed;
    std::string directError, parsedError;
    try {
      direct.LoadFromString(text);
    } catch (const EGException& e) {
      directError = e.Message() + (e.IsAssertion() ? " (assertion)" : "");
    }
    try {
      parsed.LoadFromStringByParser(text);
    } catch (const EGException& e) {
      parsedError = e.Message() + (e.IsAssertion() ? " (assertion)" : "");
    }
    EXPECT_EQ(directError, parsedError) << text;
    if (directError.empty() && parsedError.empty()) {
      EXPECT_TRUE(direct.SameTree(parsed)) << text;
      EXPECT_EQ(direct.SaveToString(), parsed.SaveToString()) << text;
    }
  }
  // The typed views of a text read directly.
  TGXMLNode n;
  n.LoadFromString("<a i=\"-7\" b=\"True\" f=\"2.5\" e=\"&lt;1\"/>");
  EXPECT_EQ(n.GetInt("i"), -7);
  // GetCardinal gives the absolute value, 7, and text that is not a number gives 0 from GetInt.
  EXPECT_EQ(n.GetCardinal("i"), 7u);
  EXPECT_TRUE(n.GetBool("b"));
  EXPECT_FLOAT_EQ(n.GetFloat("f"), 2.5f);
  EXPECT_EQ(n.GetText("e"), "<1");
  EXPECT_EQ(n.GetInt("e"), 0);
}

TEST(XMLReader, EightBitEncodingsBecomeUTF8AndOthersAreRefused) {
  struct Case {
    std::string text;
    const char* value;  // the attribute "a" in UTF-8, or nullptr when refused
    const char* message;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><N a=\"caf\xE9 \x80\x92\"/>",
       "caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x99", nullptr},
      {"<?xml version='1.0' encoding = 'iso-8859-1'?>\n<N a=\"caf\xE9 \x80\"/>",
       "caf\xC3\xA9 \xC2\x80", nullptr},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><N a=\"caf\xC3\xA9\"/>", "caf\xC3\xA9", nullptr},
      {"\xEF\xBB\xBF<N a=\"caf\xC3\xA9\"/>", "caf\xC3\xA9", nullptr},
      {"<N a=\"encoding='latin1'\"/>", "encoding='latin1'", nullptr},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><N/>", nullptr,
       "Invalid XML: the encoding \"Shift_JIS\" is not supported; save the file as UTF-8"},
      {std::string("\xFF\xFE<\0N\0/\0>\0", 10), nullptr,
       "Invalid XML: the encoding \"UTF-16\" is not supported; save the file as UTF-8"},
  };
  // The same byte 0x80 is the euro sign under windows-1252 but U+0080 under ISO-8859-1. An
  // "encoding=" inside an attribute is not a declaration. An accepted value must also survive
  // saving unchanged.
  for (const Case& c : cases) {
    try {
      auto n = Parse(c.text);
      ASSERT_NE(c.value, nullptr) << c.text;
      EXPECT_EQ(n->GetText("a"), c.value) << c.text;
      EXPECT_NE(n->SaveToString().find(c.value), std::string::npos);
    } catch (const EGXMLError& e) {
      ASSERT_NE(c.message, nullptr) << c.text << ": " << e.Message();
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  TempDir dir;
  // Loading a file gives the same refusal, with the file's path in the message.
  SaveStringToFile(dir / "jis.xml", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><N/>");
  TGXMLNode n;
  try {
    n.LoadFromFile(dir / "jis.xml");
    FAIL();
  } catch (const EGXMLError& e) {
    EXPECT_EQ(e.Message(), "Invalid XML in \"" + dir / "jis.xml" +
                               "\": the encoding \"Shift_JIS\" is not supported; save the file "
                               "as UTF-8");
  }
}

TEST(XMLReader, EntitiesOfADoctypeAreNotExpanded) {
  // Entities declared in the DOCTYPE stay unexpanded in both text and attributes, and saving then
  // reparsing keeps the tree.
  auto n = Parse(
      "<!DOCTYPE r [<!ENTITY e \"EXPANDED\"><!ENTITY big \"&e;&e;&e;&e;\">]>"
      "<r a=\"&big;\">&big;</r>");
  EXPECT_EQ(n->Text.find("EXPANDED"), std::string::npos);
  EXPECT_EQ(n->GetText("a").find("EXPANDED"), std::string::npos);
  EXPECT_TRUE(Parse(n->SaveToString())->SameTree(*n));
}

TEST(XMLAttributes, TypedViewsOfText) {
  struct Case {
    const char* text;
    bool b;
    int32_t i;
    uint32_t u;
    float f;
  } cases[] = {
      {"1", true, 1, 1, 1},
      {"0", false, 0, 0, 0},
      {"yes", false, 0, 0, 0},
      {"TRUE", true, 0, 0, 0},
      {"false", false, 0, 0, 0},
      {"12,5", false, 0, 0, 12.5f},
      {"-7", true, -7, 7, -7},  // cardinals are absolute values
      {"-1", true, -1, 1, -1},
      {"4294967295", false, 0, 0xFFFFFFFF, 4294967295.0f},
      {"-4294967295", false, 0, 0xFFFFFFFF, -4294967295.0f},
      {"-4294967296", false, 0, 0xFFFFFFFF, -4294967296.0f},
      {"99999999999", false, 0, 0xFFFFFFFF, 99999999999.0f},
      {"$FF", true, 255, 255, 0},
      {"1.5", false, 0, 0, 1.5f},
  };
  // AsBoolean is true for nonzero integers and for "TRUE", but not for "yes". AsInteger is 0
  // unless the text is an int32, and AsCardinal is the absolute value clamped to 0xFFFFFFFF.
  // AsFloat takes a comma but not hex.
  for (const Case& c : cases) {
    TGXMLNode n("N");
    n.SetText("A", c.text);
    TGXMLAttribute a = n.AttributeAt(0);
    EXPECT_EQ(a.AsBoolean, c.b) << c.text;
    EXPECT_EQ(a.AsInteger, c.i) << c.text;
    EXPECT_EQ(a.AsCardinal, c.u) << c.text;
    EXPECT_FLOAT_EQ(a.AsFloat, c.f) << c.text;
  }
  TGXMLNode n("N");
  n.SetText("V", "1 2,5 -3");
  EXPECT_EQ(n.GetVec3("V"), (TGVec3{1, 2.5f, -3}));
  n.SetText("V", "1 2");
  // Text that is not exactly three numbers gives the zero vector instead of an error.
  EXPECT_EQ(n.GetVec3("V"), (TGVec3{}));
}

TEST(XMLAttributes, SettersFillEveryView) {
  TGXMLNode n("N");
  n.SetFloat("F", 2.5f);
  n.SetFloat("G", 1234567.0f);
  n.SetFloat("R", -2.5f);
  n.SetInt("I", -7);
  n.SetBool("B", false);
  n.SetCardinal("C", 0xFFFFFFFF);
  n.SetVec3("V", {1, 0.5f, -2});
  EXPECT_EQ(n.GetText("F"), "2.5");
  EXPECT_EQ(n.GetText("G"), "1.23457E6");  // six significant digits
  EXPECT_EQ(n.GetInt("F"), 2);             // rounded half to even
  EXPECT_EQ(n.GetInt("R"), -2);
  EXPECT_TRUE(n.GetBool("F"));
  EXPECT_EQ(n.GetCardinal("I"), 7u);
  // -2.5 rounds to -2 as in GetInt, and its absolute value then gives 2.
  EXPECT_EQ(n.GetCardinal("R"), 2u);
  EXPECT_EQ(n.GetText("B"), "False");
  // "False" reads back as 0 through GetFloat.
  EXPECT_EQ(n.GetFloat("B"), 0);
  EXPECT_EQ(n.GetText("C"), "4294967295");
  EXPECT_EQ(n.GetCardinal("C"), 0xFFFFFFFFu);
  EXPECT_EQ(n.GetText("V"), "1 0.5 -2");
  n.SetInt("I", 3);  // overwrites in place
  EXPECT_EQ(n.IndexOfAttribute("I"), 3);
  EXPECT_EQ(n.GetInt("I"), 3);
  // A missing attribute returns the given default; without a default GetFloat throws, naming the
  // attribute.
  EXPECT_EQ(n.GetInt("Missing", 42), 42);
  EXPECT_EQ(n.GetText("Missing", "d"), "d");
  try {
    n.GetFloat("Missing");
    FAIL();
  } catch (const EGException& e) {
    EXPECT_EQ(e.Message(), "Attribute \"Missing\" not found");
  }
}

TEST(XMLNode, AssignDeepCopiesAndClearKeepsNameAndText) {
  TGXMLNode source("S");
  source.Text = "";
  source.SetInt("A", 1);
  auto* child = source.AddChild(new TGXMLNode("C"));
  child->AddChild(new TGXMLNode("G"))->SetText("x", "y");
  TGXMLNode cdata("Raw");
  cdata.Text = "<![CDATA[x]]>";
  cdata.EscapeText = false;

  TGXMLNode copy("Old");
  copy.SetInt("Z", 9);
  // Assign replaces the name, attributes and children with those of the source, so Z is gone and
  // the trees compare equal.
  copy.Assign(&source);
  EXPECT_TRUE(copy.SameTree(source));
  source.Children("C").Node(0)->SetInt("changed", 1);
  // The children are deep copies, so a later change to the source does not reach the copy.
  EXPECT_FALSE(copy.Children("C").Node(0)->HasAttribute("changed"));
  // Clone keeps EscapeText off, so the CDATA markup is still saved unescaped.
  std::unique_ptr<TGXMLNode> clone(static_cast<TGXMLNode*>(cdata.Clone(nullptr)));
  EXPECT_EQ(clone->SaveToString(), cdata.SaveToString());  // markup stays unescaped

  copy.Text = "kept";
  // Clear drops attributes and child lists but keeps Name and Text.
  copy.Clear();
  EXPECT_EQ(copy.Name, "S");
  EXPECT_EQ(copy.Text, "kept");
  EXPECT_EQ(copy.AttributeCount(), 0);
  EXPECT_EQ(copy.ChildCollectionCount(), 0);
}

TEST(XMLNode, SameTreeSeesEveryDifference) {
  const std::string base = R"(<A x="1" y="2"><B z="3"><D>deep</D></B><B/><C>t</C></A>)";
  struct Case {
    const char* what;
    std::string other;
  } cases[] = {
      {"element name", R"(<a x="1" y="2"><B z="3"><D>deep</D></B><B/><C>t</C></a>)"},
      {"text", R"(<A x="1" y="2"><B z="3"><D>deep</D></B><B/><C>u</C></A>)"},
      {"attribute value", R"(<A x="1" y="3"><B z="3"><D>deep</D></B><B/><C>t</C></A>)"},
      {"attribute name", R"(<A x="1" Y="2"><B z="3"><D>deep</D></B><B/><C>t</C></A>)"},
      {"attribute order", R"(<A y="2" x="1"><B z="3"><D>deep</D></B><B/><C>t</C></A>)"},
      {"one attribute more", R"(<A x="1" y="2" w=""><B z="3"><D>deep</D></B><B/><C>t</C></A>)"},
      {"one child less", R"(<A x="1" y="2"><B z="3"><D>deep</D></B><C>t</C></A>)"},
      {"child list name", R"(<A x="1" y="2"><B z="3"><D>deep</D></B><B/><E>t</E></A>)"},
      {"child list missing", R"(<A x="1" y="2"><B z="3"><D>deep</D></B><B/></A>)"},
      {"attribute of a child", R"(<A x="1" y="2"><B z="4"><D>deep</D></B><B/><C>t</C></A>)"},
      {"text two levels down", R"(<A x="1" y="2"><B z="3"><D>Deep</D></B><B/><C>t</C></A>)"},
  };
  // Every difference must be seen in both directions; attribute names compare case-sensitively,
  // and attribute order counts.
  auto a = Parse(base);
  EXPECT_TRUE(a->SameTree(*Parse(base)));
  for (const Case& c : cases) {
    auto b = Parse(c.other);
    EXPECT_FALSE(a->SameTree(*b)) << c.what;
    EXPECT_FALSE(b->SameTree(*a)) << c.what;
  }
}

TEST(XMLNode, FilesRoundTripAndHelpers) {
  TempDir dir;
  TGXMLNode n("Data");
  // RectToXML builds a node named by its second argument, and RectFromXML reads the same four
  // values back.
  n.AddChild(RectToXML({1, 2, 30, 40}, "Rect"));
  n.AddChild(new TGXMLNode("Note"))->Text = "caf\xC3\xA9";
  {
    TGFileStream f(dir / "d.xml", fmCreate);
    n.SaveToStream(f);
  }
  TGXMLNode back;
  back.LoadFromFile(dir / "d.xml");
  EXPECT_TRUE(back.SameTree(n));
  TGRect r;
  RectFromXML(r, *back.Children("Rect").Node(0));
  EXPECT_EQ(r, (TGRect{1, 2, 30, 40}));
  EXPECT_THROW(back.LoadFromFile(dir / "missing.xml"), EGFileOpenError);
  SaveStringToFile(dir / "bad.xml", "<a>\n<b>\n</a>");
  try {
    back.LoadFromFile(dir / "bad.xml");
    FAIL();
  } catch (const EGXMLError& e) {
    // Errors from a file carry its path along with the line and column the reader reports.
    EXPECT_EQ(e.Message(), "Invalid XML in \"" + dir / "bad.xml" +
                               "\": Start-end tags mismatch at line 3, column 3");
  }

  // & is escaped to &amp; as well, so a literal "&lf;" survives a round trip. Unescaping matches
  // entity names in any letter case.
  EXPECT_EQ(EscapeLineBreaks("a&b\r\nc"), "a&amp;b&cr;&lf;c");
  EXPECT_EQ(UnescapeLineBreaks("a&AMP;b&CR;&Lf;c"), "a&b\r\nc");
  EXPECT_EQ(UnescapeLineBreaks(EscapeLineBreaks("&lf;\n")), "&lf;\n");
}

TEST(XMLNode, ANodeOrListFreedDirectlyLeavesTheTree) {
  auto root = Parse("<R><A i=\"1\"/><B/><A i=\"2\"/><A i=\"3\"/></R>");
  // Deleting a node directly removes it from its list, leaving the A nodes 1 and 3.
  delete root->Children("A").Node(1);
  std::string ids;
  for (TGXMLNode* a : root->Children("A")) ids += a->GetText("i");
  EXPECT_EQ(ids, "13");
  // Deleting a whole list detaches it from its node, and Children for that name then returns the
  // nil collection.
  delete root->ChildCollection(1);  // the "B" list
  EXPECT_EQ(root->ChildCollectionCount(), 1);
  EXPECT_EQ(&root->Children("B"), &NilXMLCollection());
  EXPECT_EQ(Saved(*root), "<R>\r\n  <A i=\"1\"/>\r\n  <A i=\"3\"/>\r\n</R>\r\n");
}

TEST(XMLNode, ANodeTakenFromALoadedDocumentOutlivesIt) {
  auto root = Parse(
      "<Location><Object ID=\"Amphora\" BackPackTargetObject=\"Chest\" X=\"-7\">"
      "<Position Left=\"1\"/></Object><Object ID=\"Lamp\"/></Location>");
  // Extract removes the node from its list and SetOwner(nullptr) leaves it without an owner, so
  // reloading root and freeing it leave amphora alive.
  TGXMLNode* amphora = root->Children("Object").Node(0);
  // id refers to the attribute's stored text: it outlives the document and follows the SetText
  // below.
  const std::string& id = amphora->GetText("ID");
  root->Children("Object").Extract(amphora);
  amphora->SetOwner(nullptr);
  root->LoadFromString("<Other/>");  // the first document is gone but for this node
  root.reset();
  EXPECT_EQ(id, "Amphora");
  EXPECT_EQ(amphora->GetText("BackPackTargetObject"), "Chest");
  EXPECT_EQ(amphora->GetCardinal("X"), 7u);
  amphora->SetText("ID", "Vase");
  // The new Position joins the existing Position list, after the loaded one.
  amphora->AddChild(new TGXMLNode("Position"))->SetInt("Left", 2);
  EXPECT_EQ(id, "Vase");  // a text handed out follows later changes
  EXPECT_EQ(Saved(*amphora),
            "<Object ID=\"Vase\" BackPackTargetObject=\"Chest\" X=\"-7\">\r\n"
            "  <Position Left=\"1\"/>\r\n  <Position Left=\"2\"/>\r\n</Object>\r\n");
  // The node has had no owner since it was detached, so the test must free it.
  delete amphora;
}
