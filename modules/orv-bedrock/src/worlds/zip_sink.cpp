/*
 * Lets libzip write a new archive into a file descriptor that the caller owns. zip_create_on_fd
 * puts a heap FdSink behind a libzip source function, and libzip then drives fd_sink with
 * commands. fd_sink hands writes, seeks and truncation to helpers that share the sink's buffer and
 * position. Small writes gather in the buffer and reach the file when the buffer would overflow,
 * before a seek and on commit. The sink is deleted on ZIP_SOURCE_FREE, and the descriptor is never
 * closed here.
 */
#include "worlds/zip_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace orv::bedrock {

namespace {

// Small writes (the headers of every entry) are gathered in a buffer, so a
// world of many small files does not cost several system calls per file.
struct FdSink {
  // A single write of at least 64 KiB skips the buffer and goes straight to the file.
  static constexpr std::size_t kBuffer = 64 << 10;

  int fd = -1;
  zip_error_t error{};
  std::vector<char> buffer;  // written at `at - buffer.size()`
  // Counting buffered bytes lets TELL_WRITE answer without a flush.
  zip_int64_t at = 0;        // where the writer is, buffer included

  // Records the code with errno as the system error, then returns -1, which libzip takes as
  // failure.
  zip_int64_t failed(int code) {
    zip_error_set(&error, code, errno);
    return -1;
  }
};

bool write_fully(int fd, const char* bytes, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, bytes, len);
    // An interrupted call is retried, and a short write loops until every byte is out.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

bool flush(FdSink& s) {
  bool ok = write_fully(s.fd, s.buffer.data(), s.buffer.size());
  s.buffer.clear();
  return ok;
}

// Reached from BEGIN_WRITE, ROLLBACK_WRITE and REMOVE. It drops buffered bytes and cuts the file
// to zero, so the archive always starts at offset 0.
zip_int64_t sink_empty(FdSink& s) {
  s.buffer.clear();
  s.at = 0;
  if (::ftruncate(s.fd, 0) != 0 || ::lseek(s.fd, 0, SEEK_SET) < 0) return s.failed(ZIP_ER_WRITE);
  return 0;
}

zip_int64_t sink_write(FdSink& s, const void* data, zip_uint64_t len) {
  const char* bytes = static_cast<const char*>(data);
  // Example: with 60 KiB buffered, an 8 KiB write would pass 64 KiB, so the 60 KiB goes out first
  // and the 8 KiB starts a fresh buffer, which keeps the bytes in order.
  if (s.buffer.size() + len > FdSink::kBuffer && !flush(s)) return s.failed(ZIP_ER_WRITE);
  if (len >= FdSink::kBuffer) {
    if (!write_fully(s.fd, bytes, len)) return s.failed(ZIP_ER_WRITE);
  } else {
    s.buffer.insert(s.buffer.end(), bytes, bytes + len);
  }
  s.at += static_cast<zip_int64_t>(len);
  return static_cast<zip_int64_t>(len);
}

zip_int64_t sink_seek(FdSink& s, void* data, zip_uint64_t len) {
  auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s.error);
  if (!args) return -1;
  // The buffer is flushed before lseek so that its bytes land at the old offset.
  if (!flush(s)) return s.failed(ZIP_ER_WRITE);
  off_t to = ::lseek(s.fd, static_cast<off_t>(args->offset), args->whence);
  if (to < 0) return s.failed(ZIP_ER_SEEK);
  s.at = to;
  return 0;
}

zip_int64_t sink_commit(FdSink& s) {
  if (!flush(s)) return s.failed(ZIP_ER_WRITE);
  return 0;
}

zip_int64_t fd_sink(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& s = *static_cast<FdSink*>(state);
  switch (cmd) {
    // Failing STAT with ENOENT tells libzip that there is no archive, so ZIP_CREATE starts an
    // empty one.
    case ZIP_SOURCE_STAT:
      // There is no archive to read yet: the writer starts a new one.
      zip_error_set(&s.error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_READ: return 0;
    case ZIP_SOURCE_COMMIT_WRITE: return sink_commit(s);
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE: return sink_empty(s);
    case ZIP_SOURCE_WRITE: return sink_write(s, data, len);
    case ZIP_SOURCE_SEEK_WRITE: return sink_seek(s, data, len);
    case ZIP_SOURCE_TELL_WRITE: return s.at;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, len);
    // This delete pairs with the new in zip_create_on_fd.
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s.error);
      delete &s;
      return 0;
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_t* zip_create_on_fd(int fd, zip_error_t* error) {
  auto* state = new FdSink;
  state->fd = fd;
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function_create(fd_sink, state, error);
  // No source owns the state yet, so it is freed here.
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
    return nullptr;
  }
  zip_t* zip = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, error);
  // Freeing the source sends ZIP_SOURCE_FREE, which deletes the sink.
  if (!zip) zip_source_free(source);
  return zip;
}

}  // namespace orv::bedrock
