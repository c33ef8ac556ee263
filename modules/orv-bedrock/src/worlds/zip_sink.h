// A new ZIP archive written straight into a file the caller holds open.
#pragma once

#include <zip.h>

namespace orv::bedrock {

// An empty archive whose `zip_close` writes it into `fd` from the start,
// replacing what the file held, without a temporary file of the ZIP
// writer's own (which a backup could neither name nor hold). `fd` stays the
// caller's and must stay open until the archive is closed or discarded.
// Null, with `error` set, when the archive cannot be started.
zip_t* zip_create_on_fd(int fd, zip_error_t* error);

}  // namespace orv::bedrock
