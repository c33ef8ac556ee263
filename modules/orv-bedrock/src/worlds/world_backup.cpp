// Backing a world folder up into a .mcworld (ZIP) file.
//
// The archive is reproducible: fixed entry order, fixed modification time and
// modes, DEFLATE level 6. Only regular files and plain folders are taken: a
// link could pull files from outside the world into the backup, and a FIFO or
// device would block or never end.
//
// A backup is only worth keeping if it can be restored, and a restore takes an
// archive only within the package limits. So a world beyond them is refused
// before anything is written, and the finished archive passes the restore's
// own scan before it gets its name.
//
// Backups of one world may run at the same time, in the same second: each
// writes its own temporary file and ends under a name that no other backup
// has, so none answers with a file it did not write or replaces another.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/names.h"
#include "orv/bedrock/worlds.h"
#include "orv/net/text.h"
#include "worlds/backup_part.h"
#include "worlds/zip_sink.h"

namespace orv::bedrock {

namespace {

struct EntryOptions {
  int level = 6;
  std::uint16_t dos_time = 0;       // 00:00:00
  std::uint16_t dos_date = 0x0021;  // 1980-01-01
  std::uint32_t file_mode = 0100644;
  std::uint32_t folder_mode = 040755;
};

// One archive being written, and the first failure of reading a file into it
// (the ZIP writer only reports that some source failed).
struct ZipWriter {
  zip_t* zip = nullptr;
  std::optional<AppError> file_error;

  void note(AppError error) {
    if (!file_error) file_error = std::move(error);
  }
};

AppError writer_error(zip_error_t* error) {
  return error_new(ErrorKind::Io, zip_error_strerror(error));
}

AppError writer_error(zip_t* zip) { return writer_error(zip_get_error(zip)); }

// The data of one entry, read from its file only while the writer copies it,
// so a world of many files never holds many files open. A folder entry has
// no file and no data. No size is reported up front, which makes the writer
// give every entry's local header the ZIP64 extra field.
struct EntrySource {
  fs::path path;  // empty for a folder entry
  ZipWriter* writer = nullptr;
  int fd = -1;
  zip_error_t error{};
};

zip_int64_t source_open(EntrySource& s) {
  if (s.path.empty()) return 0;
  s.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (s.fd < 0) {
    zip_error_set(&s.error, ZIP_ER_OPEN, errno);
    s.writer->note(io_error_errno(s.path));
    return -1;
  }
  // Replaced by something else since the folder was listed.
  struct stat st{};
  if (::fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    zip_error_set(&s.error, ZIP_ER_OPEN, EINVAL);
    s.writer->note(io_error_custom(ErrorKind::Io, "not a regular file", s.path));
    ::close(s.fd);
    s.fd = -1;
    return -1;
  }
  return 0;
}

zip_int64_t source_read(EntrySource& s, void* data, zip_uint64_t len) {
  if (s.fd < 0) return 0;
  for (;;) {
    ssize_t n = ::read(s.fd, data, len);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    zip_error_set(&s.error, ZIP_ER_READ, errno);
    s.writer->note(io_error_errno(s.path));
    return -1;
  }
}

zip_int64_t entry_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& s = *static_cast<EntrySource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: return source_open(s);
    case ZIP_SOURCE_READ: return source_read(s, data, len);
    case ZIP_SOURCE_CLOSE:
      if (s.fd >= 0) ::close(s.fd);
      s.fd = -1;
      return 0;
    case ZIP_SOURCE_STAT:
      zip_stat_init(static_cast<zip_stat_t*>(data));
      return sizeof(zip_stat_t);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, len);
    case ZIP_SOURCE_FREE:
      if (s.fd >= 0) ::close(s.fd);
      zip_error_fini(&s.error);
      delete &s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Adds one entry; `file` is empty for a folder.
Status add_entry(ZipWriter& w, const std::string& name, const fs::path& file, const EntryOptions& options) {
  auto* state = new EntrySource{file, &w};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(w.zip, entry_source, state);
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
    return fail(writer_error(w.zip));
  }
  zip_int64_t index = zip_file_add(w.zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return fail(writer_error(w.zip));
  }
  auto i = static_cast<zip_uint64_t>(index);
  bool folder = file.empty();
  if (zip_set_file_compression(w.zip, i, folder ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                               folder ? 0 : static_cast<zip_uint32_t>(options.level)) != 0 ||
      zip_file_set_external_attributes(w.zip, i, 0, ZIP_OPSYS_UNIX,
                                       (folder ? options.folder_mode : options.file_mode) << 16) != 0 ||
      zip_file_set_dostime(w.zip, i, options.dos_time, options.dos_date, 0) != 0)
    return fail(writer_error(w.zip));
  return {};
}

// One entry of the archive to be written: a folder ("name/", no file) or a
// regular file with its size when the folder was listed.
struct Planned {
  std::string name;
  fs::path file;
  std::uint64_t size = 0;
};

struct Listed {
  std::string name;  // the file name's bytes, for sorting
  fs::path path;
  fs::file_type type;
  std::uint64_t size = 0;
};

Result<std::vector<Listed>> list_sorted(const fs::path& folder) {
  std::vector<Listed> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(io_error(ec, folder));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error(ec, folder));
    std::error_code entry_ec;
    auto status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    std::uint64_t size = 0;
    if (status.type() == fs::file_type::regular) {
      size = it->file_size(entry_ec);
      if (entry_ec) continue;
    }
    out.push_back({it->path().filename().native(), it->path(), status.type(), size});
  }
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return out;
}

// The entries below `folder`, named relative to `root`, depth-first: each
// folder's entry right before its contents.
Status plan_folder(const fs::path& root, const fs::path& folder, std::vector<Planned>& plan) {
  auto entries = list_sorted(folder);
  if (!entries) return fail(std::move(entries.error()));
  for (const auto& e : *entries) {
    auto name = text::path_text(e.path.lexically_relative(root));
    std::replace(name.begin(), name.end(), '\\', '/');
    if (e.type == fs::file_type::directory) {
      plan.push_back({name + "/", {}, 0});
      if (auto below = plan_folder(root, e.path, plan); !below) return below;
    } else if (e.type == fs::file_type::regular) {
      plan.push_back({std::move(name), e.path, e.size});
    }
    // Links, FIFOs, sockets and devices are left out.
  }
  return {};
}

AppError world_too_large(std::string message) {
  return with_reason(error_new(ErrorKind::Unsupported, std::move(message)), "worldTooLarge");
}

// The package limits that a restore applies, applied to the files as listed.
Status check_restorable(const std::vector<Planned>& plan) {
  if (plan.size() > kMaxEntries)
    return fail(with_detail_u64(
        world_too_large("world has too many files to back up (more than " + std::to_string(kMaxEntries) + ")"),
        "count", plan.size()));
  std::uint64_t total = 0;
  for (const auto& entry : plan) {
    if (entry.size > kMaxEntrySize) {
      auto e = world_too_large("world holds a file too large to back up (more than 1 GiB)");
      return fail(with_detail_u64(with_detail(std::move(e), "entry", entry.name), "size", entry.size));
    }
    total += entry.size;
  }
  if (total > kMaxTotalSize)
    return fail(with_detail_u64(world_too_large("world is too large to back up (more than 3 GiB)"), "size", total));
  return {};
}

// What a restore would make of the finished archive: this world, at its top.
// A refusal, or any other world, is the backup's failure.
Status check_scan(const fs::path& archive) {
  auto scan = scan_package(archive);
  if (scan && !scan->worlds.empty() && scan->worlds.front().dir.empty()) return {};
  auto e = scan ? error_new(ErrorKind::Unsupported, "it would not restore as this world") : std::move(scan.error());
  e.message = "the backup could not be restored, so it was not kept: " + e.message;
  return fail(with_reason(std::move(e), "backupUnrestorable"));
}

// Writes the planned entries into the open file `fd`.
Status write_archive(const std::vector<Planned>& plan, int fd) {
  ZipWriter writer;
  zip_error_t error;
  zip_error_init(&error);
  writer.zip = zip_create_on_fd(fd, &error);
  if (!writer.zip) {
    auto e = writer_error(&error);
    zip_error_fini(&error);
    return fail(std::move(e));
  }
  zip_error_fini(&error);
  const EntryOptions options;
  for (const auto& entry : plan) {
    if (auto added = add_entry(writer, entry.name, entry.file, options); !added) {
      zip_discard(writer.zip);
      return added;
    }
  }
  if (zip_close(writer.zip) != 0) {
    auto e = writer.file_error ? std::move(*writer.file_error) : writer_error(writer.zip);
    zip_discard(writer.zip);
    return fail(std::move(e));
  }
  return {};
}

}  // namespace

Result<fs::path> backup_world(const fs::path& worlds_folder, std::string_view id, const fs::path& backups_folder) {
  auto path = check_world_id(worlds_folder, id);
  if (!path) return fail(std::move(path.error()));
  auto world = read_world(*path);
  if (!world) return fail(with_reason(error_new(ErrorKind::NotFound, "world not found"), "worldNotFound"));
  std::vector<Planned> plan;
  if (auto planned = plan_folder(*path, *path, plan); !planned) return fail(std::move(planned.error()));
  if (auto fits = check_restorable(plan); !fits) return fail(std::move(fits.error()));

  std::error_code ec;
  fs::create_directories(backups_folder, ec);
  if (ec) return fail(io_error(ec, backups_folder));

  auto base = safe_folder_name(world->name) + "_" + std::string(id) + "_" + now_stamp();
  auto part = BackupPart::create(backups_folder, base);
  if (!part) return fail(std::move(part.error()));
  auto written = write_archive(plan, part->fd());
  if (written) written = check_scan(part->path());
  if (!written) {
    part->discard();
    return fail(std::move(written.error()));
  }
  return part->place(backups_folder, base);
}

}  // namespace orv::bedrock
