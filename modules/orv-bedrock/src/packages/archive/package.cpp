// Opening a package, entry names and capped entry reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "packages/archive/archive_internal.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// Builds a std::string from libzip's message, so the text can still be used after zip_error_fini
// releases the error, as open_zip needs on its failure path.
std::string zip_text(zip_error_t* error) { return zip_error_strerror(error); }

// Makes a Parse error with reason "notZip". The path goes in the "path" detail, and the reader's
// own text is appended to the message.
AppError not_zip(const fs::path& path, std::string reader_text) {
  auto e = error_new(ErrorKind::Parse, "not a valid Minecraft package (zip): " + reader_text);
  return with_reason(with_detail_path(std::move(e), "path", path), "notZip");
}

AppError not_a_file(const fs::path& path) {
  return with_reason(io_error_custom(ErrorKind::Io, "package is not a file", path), "notAFile");
}

// Owns one descriptor and closes it on scope exit. -1 means none, so a failed ::open (which
// returns -1) closes nothing.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Closes an entry opened for reading when it goes out of scope.
struct EntryReader {
  zip_file_t* file = nullptr;
  ~EntryReader() {
    if (file) zip_fclose(file);
  }
};

// `name` is the entry name as the archive gives it, not the sanitised one, so the "entry" detail
// shows what was actually found.
AppError unsafe_entry(std::string_view message, std::string_view name) {
  return with_reason(with_detail(error_new(ErrorKind::UnsafePath, std::string(message)), "entry", name),
                     "unsafePath");
}

}  // namespace

OpenPackage::OpenPackage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OpenPackage::OpenPackage(OpenPackage&&) noexcept = default;
OpenPackage& OpenPackage::operator=(OpenPackage&&) noexcept = default;
OpenPackage::~OpenPackage() = default;

// The count taken when the package was opened. A negative count from libzip is stored as 0.
std::uint64_t OpenPackage::entry_count() const { return impl_->entries; }

// GCC 12 wrongly reports freeing a non-heap object when the std::expected
// holding the name map is destroyed on this path.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
// libzip reading the package through a stdio stream on a duplicate of `fd`,
// with a large buffer of ours.
Result<zip_t*> open_zip(int fd, const fs::path& path, OpenPackage::Impl& impl) {
  // Works on a duplicate because closing the stdio stream (by the source, or by fclose below)
  // closes the descriptor under it. open_package still needs its own `fd` afterwards.
  // F_DUPFD_CLOEXEC sets close-on-exec in the same call.
  int dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return fail(io_error_errno(path));
  // If fdopen fails, no stream owns the duplicate, so it is closed here.
  FILE* stream = ::fdopen(dup_fd, "rb");
  if (!stream) {
    ::close(dup_fd);
    return fail(io_error_errno(path));
  }
  // setvbuf needs its buffer to outlive the stream. The stream lives as long as the zip handle in
  // `impl`, so the buffer is kept there too. It is left uninitialised because stdio fills it
  // before anything reads from it.
  impl.read_buffer = std::make_unique_for_overwrite<char[]>(kPackageReadBuffer);
  std::setvbuf(stream, impl.read_buffer.get(), _IOFBF, kPackageReadBuffer);

  // Initialised before the first libzip call and finished on both the failure path and the success
  // path.
  zip_error_t error;
  zip_error_init(&error);
  // The source owns the stream from here: it closes it, also when the open fails.
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  // Start 0 and length -1 in the source above cover the whole stream. The open is only tried when
  // a source exists.
  zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  // With no source, the stream is still ours to close.
  if (!source) std::fclose(stream);
  // A failed open leaves the source with us. Freeing it also closes the stream.
  if (source && !zip) zip_source_free(source);
  if (!zip) {
    // The message is copied out before zip_error_fini, which would release it.
    auto text = zip_text(&error);
    zip_error_fini(&error);
    return fail(not_zip(path, std::move(text)));
  }
  zip_error_fini(&error);
  return zip;
}

Result<OpenPackage> open_package(const fs::path& path) {
  // A FIFO would hold a blocking open until something wrote to it. The file
  // opened is checked, not the path looked at before: the path may lead
  // elsewhere by now.
  Fd own{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  // O_NONBLOCK in the open above keeps it from waiting on a FIFO. Any open failure is reported
  // with errno.
  if (own.fd < 0) return fail(io_error_errno(path));
  struct stat st{};
  if (::fstat(own.fd, &st) != 0) return fail(io_error_errno(path));
  // The check uses fstat on the open descriptor. Directories, devices and FIFOs are all refused as
  // notAFile.
  if (!S_ISREG(st.st_mode)) return fail(not_a_file(path));

  // libzip reads a duplicate; ours stays for the raw directory walk.
  auto impl = std::make_unique<OpenPackage::Impl>();
  // `own` stays open until this function returns and is closed by Fd; libzip keeps only its
  // duplicate.
  auto zip = open_zip(own.fd, path, *impl);
  if (!zip) return fail(std::move(zip.error()));
  impl->zip = *zip;
  auto count = zip_get_num_entries(impl->zip, 0);
  // A negative count signals a libzip error and is treated as no entries.
  impl->entries = count < 0 ? 0 : static_cast<std::uint64_t>(count);

  // Reads through our own descriptor. If that fails, the package is reported as not a zip,
  // carrying that failure's message.
  auto nul = names_with_nul(own.fd, impl->entries);
  if (nul) {
    // entry_info takes names from this map before libzip's.
    impl->nul_names = std::move(*nul);
    return OpenPackage(std::move(impl));
  }
  return fail(not_zip(path, nul.error().message));
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

// Unlike open_package, this looks only at the path. stat follows symlinks, so a link to a regular
// file passes, and the answer may no longer hold when the file is later opened.
Status require_package_file(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(io_error_errno(path));
  if (!S_ISREG(st.st_mode)) return fail(not_a_file(path));
  return {};
}

// Builds each field from what libzip vouches for. Any size libzip does not mark valid reads as 0,
// which check_entries counts as nothing.
Result<EntryInfo> entry_info(OpenPackage& archive, std::uint64_t index) {
  auto& impl = archive.impl();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl.zip, index, 0, &st) != 0) return fail(error_new(ErrorKind::Io, zip_text(zip_get_error(impl.zip))));
  EntryInfo info;
  // A name from `nul_names` takes precedence. Without one and without a valid libzip name, the
  // name stays empty, which sanitize_entry_path maps to "skip".
  if (auto raw = impl.nul_names.find(index); raw != impl.nul_names.end())
    info.name = raw->second;
  else if (st.valid & ZIP_STAT_NAME)
    info.name = st.name;
  info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  info.comp_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  return info;
}

Result<std::optional<std::string>> sanitize_entry_path(std::string_view name) {
  std::string s(name);
  for (auto& c : s)
    if (c == '\\') c = '/';
  // Backslashes are already slashes here, so "\\x" counts as absolute. Any ':' at all is refused,
  // not only a drive letter at the front. An embedded NUL is refused too.
  if ((!s.empty() && s.front() == '/') || s.find(':') != std::string::npos || s.find('\0') != std::string::npos)
    return fail(unsafe_entry("archive has an absolute or drive path", name));

  // Splits on '/' and keeps only real pieces. Example: "./a//b/" gives a, b and then "a/b/". A
  // name of ".", "" or "//" gives no pieces and so an empty optional, meaning the entry is
  // skipped.
  std::vector<std::string_view> pieces;
  std::string_view rest = s;
  while (true) {
    auto slash = rest.find('/');
    auto piece = rest.substr(0, slash);
    // ".." is refused at any depth, even where it would cancel against an earlier piece, as in
    // "a/../b".
    if (piece == "..") return fail(unsafe_entry("archive tries to write outside its folder", name));
    if (!piece.empty() && piece != ".") pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (pieces.empty()) return std::optional<std::string>{};
  std::string out;
  for (auto p : pieces) {
    if (!out.empty()) out += '/';
    out += p;
  }
  // s is non-empty whenever pieces exist. The trailing slash is kept so a directory entry still
  // reads as a directory.
  if (s.back() == '/') out += '/';
  return std::optional<std::string>(std::move(out));
}

// Reads until the end of the entry or until `cap` bytes are held, whichever comes first. A longer
// entry is cut at `cap` without error. A cap of 0 returns an empty string without reading. Each
// read asks for at most the space left under the cap.
Result<std::string> read_entry_capped(OpenPackage& archive, std::uint64_t index, std::uint64_t cap) {
  auto& impl = archive.impl();
  // EntryReader closes the entry on every return below.
  EntryReader entry{zip_fopen_index(impl.zip, index, 0)};
  if (!entry.file) return fail(error_new(ErrorKind::Io, zip_text(zip_get_error(impl.zip))));
  std::string out;
  std::vector<char> buf(kCopyBuffer);
  while (out.size() < cap) {
    auto want = std::min<std::uint64_t>(buf.size(), cap - out.size());
    auto n = zip_fread(entry.file, buf.data(), want);
    if (n < 0) return fail(error_new(ErrorKind::Io, zip_text(zip_file_get_error(entry.file))));
    // zip_fread returns 0 at the end of the entry.
    if (n == 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  return out;
}

// Decided by the text after the last dot, compared in ASCII lower case. So "A.McPack" is McPack,
// while ".zip" (dot at 0) and names with no dot are Other.
ArchiveKind archive_kind_of(const fs::path& path) {
  auto name = text::path_text(path.filename());
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return ArchiveKind::Other;
  auto ext = text::ascii_lower(name.substr(dot + 1));
  if (ext == "mcpack") return ArchiveKind::McPack;
  if (ext == "mcaddon") return ArchiveKind::McAddon;
  if (ext == "mcworld") return ArchiveKind::McWorld;
  if (ext == "mctemplate") return ArchiveKind::McTemplate;
  if (ext == "zip") return ArchiveKind::Zip;
  return ArchiveKind::Other;
}

std::string_view archive_kind_text(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::McPack: return "mcPack";
    case ArchiveKind::McAddon: return "mcAddon";
    case ArchiveKind::McWorld: return "mcWorld";
    case ArchiveKind::McTemplate: return "mcTemplate";
    case ArchiveKind::Zip: return "zip";
    case ArchiveKind::Other: break;
  }
  return "other";
}

}  // namespace orv::bedrock

namespace orv::json {

// The inverse of archive_kind_text, found by trying each of the six kinds. The match is
// case-sensitive. A non-string gets a type fault; an unknown string gets a value fault.
Read<bedrock::ArchiveKind> Value<bedrock::ArchiveKind>::read(const Node& n) {
  using bedrock::ArchiveKind;
  if (n.type != Node::Type::String) return type_fault(n, "an archive kind");
  for (auto k : {ArchiveKind::McPack, ArchiveKind::McAddon, ArchiveKind::McWorld, ArchiveKind::McTemplate,
                 ArchiveKind::Zip, ArchiveKind::Other})
    if (bedrock::archive_kind_text(k) == n.string) return k;
  return value_fault(n, "an archive kind");
}

Ordered Value<bedrock::ArchiveKind>::write(bedrock::ArchiveKind v) {
  return std::string(bedrock::archive_kind_text(v));
}

}  // namespace orv::json
