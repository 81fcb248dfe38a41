/*
 * Builds the texts of engine errors: the constructor joins the message with a location naming the
 * routine, the bare file name and the line, and ExceptionMessage gives back only the bare message
 * of an engine error.
 */
#include "engine/core/error.h"

namespace {

// Keeps what follows the last '/' or '\', so "engine/core/x.cpp" gives "x.cpp"; a null file gives
// an empty view.
std::string_view UnitName(const char* file) {
  std::string_view f(file ? file : "");
  size_t slash = f.find_last_of("/\\");
  return slash == std::string_view::npos ? f : f.substr(slash + 1);
}

}  // namespace

EGException::EGException(std::string message, TGSourceLocation where)
    : message_(std::move(message)), where_(where) {
  std::string location = LocationText();
  if (!message_.empty())
    text_ = Format("Error: %s.\r\n\r\nError%s", message_, location);
  else
    text_ = "An error" + location;
}

std::string EGException::LocationText() const {
  return Format(" occured in %s [%s, line %d]", where_.function_name(),
                UnitName(where_.file_name()), where_.line());
}

std::string ExceptionMessage(const std::exception& e) {
  auto* engine = dynamic_cast<const EGException*>(&e);
  return engine ? engine->Message() : std::string(e.what());
}

EGException EngineError(std::string message, TGSourceLocation where) {
  return EGException(std::move(message), where);
}
