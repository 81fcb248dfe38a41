// The developer's object list ("ObjList" switch): every item of every location with its
// caption and picture, as "ObjectList.htm" and pictures under "ObjectList/" in the working
// folder. Captions and IDs come from content, so the page escapes them and picture names are
// made from IDs that cannot leave the folder.
#include <cctype>
#include <sstream>

#include "engine/core/files.h"
#include "engine/core/stream.h"
#include "engine/gfx/sprite.h"
#include "game/player/player.h"
#include "game/world/game_object.h"
#include "game/world/location.h"

namespace {

std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A file name of letters, digits, "-" and "_" only: an ID such as "..\..\x" stays inside.
std::string SafeFileName(std::string_view id) {
  std::string out;
  for (unsigned char c : id) out += (std::isalnum(c) || c == '-' || c == '_') ? char(c) : '_';
  return out.empty() ? std::string("_") : out;
}

}  // namespace

void TPlayer::WriteObjectList() {
  const std::string folder = "ObjectList";
  if (!ForceFolders(folder)) throw EngineErrorFmt("Can not create the folder \"%s\"", folder);
  std::ostringstream html;
  html << "<html><body>";
  for (const LocationEntry& e : locations_) {
    TLocation* l = e.Location;
    bool rows = false;
    for (const auto& entry : *l->Objects) {
      TGameObject* o = entry.Object;
      if (!o->AddToHintList && o != l->MasterObject()) continue;
      if (!rows) {
        html << "<br><b>" << EscapeHtml(l->ID()) << "</b><br><table border=1 bordercolor=#000000>";
        rows = true;
      }
      html << "<tr><td>" << EscapeHtml(o->HintListCaption) << "</td><td>";
      if (auto* sprite = dynamic_cast<TGSprite*>(o->ResolveGraphic())) {
        std::string file = folder + "/" + SafeFileName(o->ID()) + ".png";
        try {
          TGFileStream out(file, fmCreate);
          sprite->SaveToStream(out);
          html << "<img src=\"" << EscapeHtml(file) << "\"></img>";
        } catch (const EGException& error) {
          LogFmt("Object list: the picture of \"%s\": %s", o->ID(), error.Message());
        }
      }
      html << "</td></tr>";
    }
    if (rows) html << "</table>";
  }
  html << "</body></html>";
  SaveStringToFile("ObjectList.htm", html.str());
}
