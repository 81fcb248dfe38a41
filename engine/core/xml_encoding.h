// The character encodings an XML data file may be written in. Nodes hold UTF-8; a file that
// declares Windows-1252 or ISO-8859-1 is converted to UTF-8 before it is parsed, and a file in
// any other encoding (a UTF-16 byte order mark, or a declaration naming another encoding) is
// refused, so that no letter is ever turned into something else without a word.
#pragma once

#include <string>
#include <string_view>

enum class TGXMLEncoding { Utf8, Windows1252, Latin1 };

// The encoding the document's XML declaration names; UTF-8 without a declaration or with a
// UTF-8 byte order mark. Any other encoding fails with EGXMLError:
// "Invalid XML[ in "file"]: the encoding "X" is not supported; save the file as UTF-8".
TGXMLEncoding DeclaredXMLEncoding(std::string_view bytes, std::string_view source);

// The document's bytes in UTF-8 (the declaration keeps its text; nodes never write it).
std::string XMLToUtf8(std::string_view bytes, TGXMLEncoding encoding);

// "Invalid XML" followed by " in "file"" when the source is known: the start of every message
// about a document that cannot be read.
std::string InvalidXMLPrefix(std::string_view source);
