/*
 * Builds the shared answers: JSON null, a path as a JSON string, and the Unsupported error of an
 * unregistered body.
 */
#include "commands/commands.h"

namespace orv::app {

Answer answer_null() { return ok_answer("null"); }

Answer answer_path(const std::filesystem::path& path) {
  if (!path_is_utf8(path)) return plain_answer(std::string(kInvalidUtf8PathText));
  return ok_answer(json::Ordered(path.native()).dump());
}

Answer not_built_yet() { return error_answer(error_new(ErrorKind::Unsupported, "not built yet")); }

}  // namespace orv::app
