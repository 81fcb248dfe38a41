// Attribute reads for animation files. The XML node's typed views read a text that is no
// number as 0; animation files are content, and a typing slip there must fail with the
// attribute named instead of silently moving a picture to the corner.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/xml_node.h"

// A required attribute: "Attribute \"%s\" not found" when missing.
int32_t ReadInt(const TGXMLNode& node, std::string_view name);
float ReadFloat(const TGXMLNode& node, std::string_view name);
bool ReadBool(const TGXMLNode& node, std::string_view name);
// An optional attribute: `def` when missing.
int32_t ReadInt(const TGXMLNode& node, std::string_view name, int32_t def);
float ReadFloat(const TGXMLNode& node, std::string_view name, float def);
bool ReadBool(const TGXMLNode& node, std::string_view name, bool def);
