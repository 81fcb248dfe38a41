/*
 * Builds the script API page as Markdown from the reflection registry. It takes every published
 * class, sorts them by name, and writes for each a heading, a line naming its parent, and tables
 * of the properties and methods the class itself publishes. Inherited members are not repeated;
 * the parent line points to them instead. Overloads appear as separate rows because each one is
 * its own entry in OwnMethods.
 */
#include "game/script/api_doc.h"

#include <algorithm>

#include "engine/core/text.h"
#include "game/script/reflection.h"

std::string ScriptApiMarkdown() {
  std::vector<const TPublishedClass*> classes = PublishedClasses();
  // Sorting by name keeps the page the same whatever order the classes were published in.
  std::sort(classes.begin(), classes.end(),
            [](const TPublishedClass* a, const TPublishedClass* b) { return a->Name < b->Name; });
  std::string out =
      "# The script API\n\n"
      "Generated from the engine's reflection tables by `quillscript --api`; a test keeps this\n"
      "page equal to what the tables say. Names are case-sensitive, except object IDs under `O`,\n"
      "channel names under `FC` and meta properties of locations.\n\n"
      "Globals: `O` (every game object by ID; an ID that names nothing gives `O.UndefinedObject`),\n"
      "each location by its ID, `FC` (the flow control of the current location), `Player`,\n"
      "`GameScreen`, `Tips`, and the variables the game sets before it runs a snippet:\n"
      "`Sender`, `Target`, `HotSpotObject`, `HintObject`, `UpdateInterval`.\n";
  for (const TPublishedClass* c : classes) {
    out += "\n## " + c->Name + "\n\n";
    if (c->Parent) out += "Inherits everything of " + c->Parent->Name + ".\n\n";
    if (!c->OwnProperties.empty()) {
      out += "| Property | Type | Access |\n|---|---|---|\n";
      for (const TPublishedProperty& p : c->OwnProperties)
        out += Format("| `%s` | %s | %s |\n", p.Name, p.Type.Name(), p.Set ? "read/write" : "read");
      out += "\n";
    }
    if (!c->OwnMethods.empty()) {
      out += "| Method | Result |\n|---|---|\n";
      for (const TPublishedMethod& m : c->OwnMethods) {
        std::string params;
        for (const TPublishedParameter& p : m.Parameters) {
          if (!params.empty()) params += ", ";
          params += p.Name + ": " + p.Type.Name();
          // Text defaults are quoted and all other defaults use AsText. For example, Say's last
          // parameter shows as Script: String = "" and a false flag shows with its text form.
          if (p.Default) params += " = " + (p.Default->Kind() == vkString ? "\"" + p.Default->String() + "\"" : p.Default->AsText());
        }
        // A void result leaves the Result cell empty, because TTypeInfo::Name gives "" for Void.
        out += Format("| `%s(%s)` | %s |\n", m.Name, params, m.Result.Kind == TTypeKind::Void ? "" : m.Result.Name());
      }
    }
  }
  return out;
}
