// XML data nodes: the in-memory form of every data file of the engine and the game.
//
// A node is an element with a name, typed attributes, an optional text and named lists of
// child elements. Plain documents are read straight into nodes (xml_read_direct.cpp), all
// others through pugixml; writing uses the engine's own fixed layout
// (CRLF line ends, two blanks per level, one line per node unless its attributes are long).
// Texts are UTF-8 throughout.
//
// A loaded document lives in an arena (xml_arena.h): its nodes, child lists and attribute
// records are carved from a few large blocks, and attribute names and texts stay in the
// parser's copy of the file. Nodes made with `new` and attributes set later live on the heap;
// both kinds mix freely, and any node may be deleted on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/collection.h"
#include "engine/core/error.h"
#include "engine/core/math.h"
#include "engine/core/stream.h"
#include "engine/core/xml_arena.h"

// Malformed XML, or a document the node tree cannot hold.
class EGXMLError : public EGException {
 public:
  using EGException::EGException;
};

// An attribute with its text and the typed views computed when it was set.
struct TGXMLAttribute {
  std::string Name;
  std::string Text;
  bool AsBoolean = false;
  float AsFloat = 0;
  int32_t AsInteger = 0;
  // The text as an integer: its absolute value when that is below 2^32 ("-7" is 7), any
  // other integer 0xFFFFFFFF, a non-integer 0.
  uint32_t AsCardinal = 0;
  TGVec3 AsVec3;
  // Whether the views above are filled in. A node fills them on the first typed read, so
  // loading a file never parses texts nobody reads as numbers; a copy handed out by
  // AttributeAt always has them.
  bool ViewsReady = true;
};

class TGXMLNode;
namespace pugi {
class xml_node;
}

class TGXMLCollection : public TGClonableCollection, public TGArenaAllocated {
 public:
  explicit TGXMLCollection(TGObject* owner = nullptr, std::string name = {})
      : TGClonableCollection(owner), Name(std::move(name)) {}
  TGClonableCollection* Create(TGObject* owner) const override;
  void AssignTo(TGObject* target) const override;
  // The shared empty list "nil" refuses every addition.
  int Add(TGObject* obj) override;
  void Insert(int index, TGObject* obj) override;

  TGXMLNode* Node(int i) const;

  struct Iterator {
    TGObjectList::const_iterator it;
    TGXMLNode* operator*() const;
    Iterator& operator++() {
      ++it;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return it != o.it; }
  };
  Iterator begin() const { return {items_.begin()}; }
  Iterator end() const { return {items_.end()}; }

  std::string Name;

 private:
  friend TGXMLCollection& NilXMLCollection();
  friend class TGXMLNode;
  // Appends a node that this list already owns (the reader's way).
  void Append(TGXMLNode* node);
  bool nil_ = false;
};

// The process-wide empty collection returned for a child list that does not exist.
TGXMLCollection& NilXMLCollection();

// The enumerator the data files' readers walk child lists with.
class TGXMLCollectionEnumerator {
 public:
  explicit TGXMLCollectionEnumerator(const TGXMLCollection& c) : collection_(c) {}
  bool MoveNext();
  TGXMLNode* Current() const { return collection_.Node(position_); }

 private:
  const TGXMLCollection& collection_;
  int position_ = -1;
};

class TGXMLNode : public TGClonableObject, public TGArenaAllocated {
 public:
  explicit TGXMLNode(TGObject* owner = nullptr) : TGClonableObject(owner) {}
  explicit TGXMLNode(std::string_view name) : Name(name) {}
  TGXMLNode(TGObject* owner, std::string_view name) : TGClonableObject(owner), Name(name) {}
  ~TGXMLNode() override;
  TGClonableObject* Create(TGObject* owner) const override { return new TGXMLNode(owner); }
  // The target must be a TGXMLNode: it is cleared and gets this node's name, text, escaping,
  // attributes and a deep copy of every child list.
  void AssignTo(TGObject* target) const override;

  std::string Name;
  std::string Text;
  bool EscapeText = true;

  // Attributes. Names compare case-sensitively; a required getter fails with
  // "Attribute \"%s\" not found".
  int IndexOfAttribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const { return IndexOfAttribute(name) >= 0; }
  bool GetBool(std::string_view name) const;
  bool GetBool(std::string_view name, bool def) const;
  int32_t GetInt(std::string_view name) const;
  int32_t GetInt(std::string_view name, int32_t def) const;
  uint32_t GetCardinal(std::string_view name) const;
  uint32_t GetCardinal(std::string_view name, uint32_t def) const;
  float GetFloat(std::string_view name) const;
  float GetFloat(std::string_view name, float def) const;
  const std::string& GetText(std::string_view name) const;
  std::string GetText(std::string_view name, std::string_view def) const;
  TGVec3 GetVec3(std::string_view name) const;
  int AttributeCount() const { return static_cast<int>(attributes_.size()); }
  TGXMLAttribute AttributeAt(int i) const;
  // The i-th attribute's name, text and typed views without copying the record, for readers
  // that walk every attribute once (0 <= i < AttributeCount()). The views are the getters'.
  std::string_view AttributeName(int i) const { return attributes_[i].Name(); }
  std::string_view AttributeText(int i) const { return TextOf(attributes_[i]); }
  bool AttributeBool(int i) const;
  int32_t AttributeInt(int i) const;
  uint32_t AttributeCardinal(int i) const;
  float AttributeFloat(int i) const;

  void SetBool(std::string_view name, bool value);
  void SetInt(std::string_view name, int32_t value);
  void SetFloat(std::string_view name, float value);
  void SetText(std::string_view name, std::string_view value);
  void SetCardinal(std::string_view name, uint32_t value);
  void SetVec3(std::string_view name, TGVec3 value);

  // Child lists, in order of first appearance.
  int ChildCollectionCount() const { return static_cast<int>(lists_.size()); }
  TGXMLCollection* ChildCollection(int i) const;
  using TGObject::Children;
  // The list with that name, or the shared empty list.
  TGXMLCollection& Children(std::string_view name) const;
  // Appends `node` to the list named like it (created when new); the list owns it.
  TGXMLNode* AddChild(TGXMLNode* node);
  // Index in `collection` of the first node whose attribute has exactly the text `value`.
  static int FindByAttribute(const TGXMLCollection& collection, std::string_view attribute,
                             std::string_view value);
  // Removes every attribute and child list; Name, Text and EscapeText stay.
  void Clear();

  // Reading. Malformed XML raises EGXMLError; a missing file EGFileOpenError.
  void LoadFromFile(const std::string& path);
  void LoadFromString(std::string_view text);
  // The same through the XML parser library alone. Plain documents are otherwise read by a
  // direct reader of their subset of XML; this is for comparing the two.
  void LoadFromStringByParser(std::string_view text);
  void LoadFromStream(TGStream& stream);
  // Writing in the fixed layout, after the XML declaration.
  std::string SaveToString() const;
  void SaveToStream(TGStream& stream) const;

  // Same name, text, attributes (names and texts, in order) and child lists, recursively.
  bool SameTree(const TGXMLNode& other) const;

 protected:
  // A child list that is freed or given another owner is no longer one of this node's.
  void ChildLeft(TGObject* child, bool destroyed) override;

 private:
  // Heap storage of an attribute's name and text once it is set or read as a string; a
  // loaded attribute points into its document instead.
  struct AttributeStore {
    std::string name, text;
  };
  // An attribute as the node keeps it. Name and text are NUL-terminated; the text's length
  // is measured when first needed, and the typed views are parsed on the first typed read.
  struct Attribute {
    const char* name;
    const char* text;
    uint32_t nameLength;
    uint32_t textLength;
    AttributeStore* store;  // owned; none for a loaded attribute nobody changed
    float asFloat;
    int32_t asInteger;
    uint32_t asCardinal;
    uint8_t flags;
    std::string_view Name() const { return {name, nameLength}; }
  };
  static constexpr uint32_t kUnmeasured = UINT32_MAX;

  Attribute& FindOrAddAttribute(std::string_view name);
  Attribute& Required(std::string_view name,
                      TGSourceLocation where = TGSourceLocation::current()) const;
  Attribute* Find(std::string_view name) const;
  static std::string_view TextOf(Attribute& a);
  static Attribute& Viewed(Attribute& a);
  AttributeStore& StoreOf(Attribute& a) const;
  void SetAttributeText(Attribute& a, std::string_view text);
  void AppendAttribute(const Attribute& source);
  void FreeAttributes();
  TGXMLCollection* FindList(std::string_view name) const;

  void WriteTo(std::string& out, int indent) const;
  void Parse(const char* data, size_t size, std::string_view source, bool direct = true);
  // A new arena for this node with a copy of the text, followed by 16 NUL bytes, in it.
  char* StartDocument(const char* data, size_t size);
  struct DirectReader;
  friend struct DirectReader;
  // Reads the text when it keeps to the direct reader's subset; false when it does not, with
  // the node then holding a partial tree for Clear.
  bool ReadDirectly(char* text, size_t size);
  struct Reading;
  void ReadElement(const pugi::xml_node& element, const Reading& reading, int depth);
  void ReadAttributes(const pugi::xml_node& element, const Reading& reading);

  // Attribute records and child lists: in the document's arena for a loaded node, else on
  // the heap. Typed views are filled in lazily, also through const reads.
  TGArenaVector<Attribute> attributes_;
  TGArenaVector<TGXMLCollection*> lists_;
  // The document this node loaded, held while its records and lists live there.
  TGXMLArena* arena_ = nullptr;
  // Whether any attribute has a store to free.
  mutable bool stores_ = false;
};

inline TGXMLNode* TGXMLCollection::Node(int i) const {
  return Item<TGXMLNode>(i);
}
inline void TGXMLCollection::Append(TGXMLNode* node) {
  items_.push_back(node);
}
inline TGXMLNode* TGXMLCollection::Iterator::operator*() const {
  return static_cast<TGXMLNode*>(*it);
}

// Whether a node may carry `name` as an attribute or element name: a letter, "_" or a
// non-ASCII byte, then those, digits, "." and "-".
bool IsXMLName(std::string_view name);

// `text` as markup for a node's text written without escaping (EscapeText false): one CDATA
// section, split wherever the text holds "]]>" (which would end it), so the text reads back
// as it was.
std::string CDataSection(std::string_view text);

// Attribute texts that must keep their line breaks: "&" -> "&amp;", CR -> "&cr;", LF -> "&lf;".
std::string EscapeLineBreaks(std::string_view s);
// The reverse; the patterns match without regard to case.
std::string UnescapeLineBreaks(std::string_view s);

// A new node called `name` with the integer attributes Left, Top, Right and Bottom.
TGXMLNode* RectToXML(const TGRect& rect, std::string_view name);
void RectFromXML(TGRect& rect, const TGXMLNode& node);
