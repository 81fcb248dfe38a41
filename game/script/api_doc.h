// The script API page: every published class with its properties and methods, as Markdown,
// generated from the reflection tables (docs/script-api.md is this text).
#pragma once

#include <string>

std::string ScriptApiMarkdown();
