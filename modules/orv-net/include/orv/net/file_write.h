// Writing the files the program owns. What sits at a name may be anything
// (a FIFO, a link to a device, a folder), so these writes never open an
// existing name: a FIFO would hold the open until a reader came, and a link
// would send the bytes somewhere else. They create a new name exclusively
// and, to replace a file, rename the new one over it.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "orv/net/error.h"

namespace orv {

// Creates `path` holding `bytes`, on disk when this returns. Fails with Io
// (detail `path`) when anything at all sits at that name, without opening
// it; a file this call created but could not fill is removed again.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `path` with `bytes` so that a reader sees the old or the new
// content, never a mix, and the new content is on disk when this returns.
// Writes a new "<stem>.<16 hex digits>.tmp" beside it (creating missing
// parent folders) and renames it over `path`: a FIFO, a link or a device
// there is replaced, never opened. A folder there is not replaced: Io, and
// no temporary is left.
Status atomic_write(const std::filesystem::path& path, std::string_view bytes);

// Puts a written temporary in place of the target; the system's error, if any.
using RenameStep = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

// `atomic_write` whose final rename is `rename` (a seam where tests end the
// process between the write and the rename, or after both).
Status atomic_write(const std::filesystem::path& path, std::string_view bytes, const RenameStep& rename);

// Removes the temporary files that writes of `path` cut short by a crash left
// beside it. For the file's owner, with the file's lock held, so that no
// write of `path` is under way; failures to remove are ignored.
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace orv
