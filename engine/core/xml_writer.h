// Writing an XML data file straight from the data, without a node tree: the bytes are exactly
// those SaveToString gives for the tree the same calls would build (the fixed layout, the
// escaping, the checks on names). Savers that build a large tree only to write it (a location
// with hundreds of objects, saved with every profile) use it instead.
//
// An element's attributes are held until its head is written (the layout depends on their
// total length); the head goes out at the element's first child, its text, or its end.
// Children must come grouped by name, as a node keeps them: all of one name, then the next.
//
// A writer made with RecordCalls writes no text but a record of the calls made to it. The text
// is a function of the calls alone, so two equal records stand for the same text; a record
// costs a fraction of the text (nothing is formatted, escaped or laid out). A saver that keeps
// the record of the text it saved last knows, without writing it again, whether the text would
// come out the same. A record is not checked: names are checked when the text is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TGXMLNode;

class TGXMLWriter {
 public:
  // Starts the text with the XML declaration.
  TGXMLWriter();
  struct RecordCalls {};
  explicit TGXMLWriter(RecordCalls);
  ~TGXMLWriter();
  TGXMLWriter(const TGXMLWriter&) = delete;
  TGXMLWriter& operator=(const TGXMLWriter&) = delete;

  // Starts an element inside the open one (or the document element). A name that comes
  // from data is checked as a node's would be.
  void Open(std::string_view name);
  // Attributes of the element just opened, as the node setters write them. Names that come
  // from data go through SetNamedText, which checks them and replaces one given before.
  void SetText(std::string_view name, std::string_view value);
  void SetNamedText(std::string_view name, std::string_view value);
  void SetInt(std::string_view name, int32_t value);
  void SetCardinal(std::string_view name, uint32_t value);
  void SetFloat(std::string_view name, float value);
  void SetBool(std::string_view name, bool value);
  // The element's text; verbatim (ready-made markup) when `escape` is false.
  void ElementText(std::string_view text, bool escape = true);
  // A whole node as a child of the open element.
  void Child(const TGXMLNode& node);
  // Ends the open element.
  void Close();

  // The text written (or the record), once; every element must be closed.
  std::string Take();
  // The text written (or the record) so far, without copying it out: valid until the next
  // call. A saver that finds it the same as last time needs no copy.
  std::string_view Written() const { return {out_.data(), used_}; }

 private:
  // Appends a call to the record: its kind, then each of its parts with its length before it.
  void Record(char kind, std::string_view name, std::string_view value = {});
  template <typename T>
  void RecordValue(char kind, std::string_view name, T value) {
    Record(kind, name, {reinterpret_cast<const char*>(&value), sizeof value});
  }
  void RecordNode(const TGXMLNode& node);

  struct Element {
    size_t nameAt, nameLength;  // in names_
    int indent;
    bool headWritten = false;
    bool content = false;
    bool hasText = false;
  };
  // An attribute of the head being written: where its name and escaped text stand in out_,
  // and the length of its text as given in UTF-16 units, which the layout goes by.
  struct Attr {
    size_t nameAt, nameLength, textAt, textLength, wideLength;
  };
  static constexpr size_t kNotEscaped = SIZE_MAX;
  std::string_view NameOf(const Element& e) const {
    return {names_.data() + e.nameAt, e.nameLength};
  }
  // Attributes go straight to the text, on the head's line while its estimated length stays
  // within the limit; the head is broken into one line per attribute once it passes it.
  void StartHead();
  void Add(std::string_view name, std::string_view text);
  // `escapedWide`: kNotEscaped, or the text is escaped already and this is its width.
  void AddAttribute(std::string_view name, std::string_view text, size_t escapedWide);
  size_t PutEscapedAttributeText(std::string_view text, size_t from);
  // The text grows in out_, of which the first used_ bytes are written.
  char* Room(size_t count) {
    if (out_.size() - used_ < count) Grow(count);
    return out_.data() + used_;
  }
  void Grow(size_t count);
  void Put(std::string_view text);
  void PutBlanks(size_t count);
  void BreakHead();
  // Writes the open element's head, once.
  void Head();
  // The open element gets a child: its head, and the text-beside-children check.
  void BeginChild();

  std::string out_;
  size_t used_ = 0;
  bool borrowed_ = false;  // out_ is the thread's kept buffer
  bool recording_ = false;
  std::vector<Element> open_;
  std::string names_;  // names of the open elements
  // The head being written: where its attributes start, its estimated length so far, and
  // whether it is broken into lines.
  size_t headAt_ = 0, width_ = 0;
  bool multiLine_ = false;
  std::vector<Attr> attrs_;
};
