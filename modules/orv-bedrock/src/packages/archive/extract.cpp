// Unpacking one folder of a package. Every name is checked again (the file
// may have changed since the scan), only plain folders and regular files are
// created, never a link and never with a mode from the archive, and every
// byte is counted against the package's budget.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "packages/archive/archive_internal.h"
#include "orv/bedrock/random.h"

namespace orv::bedrock {

namespace {

struct EntryReader {
  zip_file_t* file = nullptr;
  ~EntryReader() {
    if (file) zip_fclose(file);
  }
};

struct OutFile {
  int fd = -1;
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    if (fd >= 0) ::close(fd);
  }
};

AppError too_large_package() {
  return with_reason(error_new(ErrorKind::Unsupported, "package is too large to unpack safely"), "zipBomb");
}

// An entry that inflates past its declared size is lying about it.
AppError lying_entry(std::string_view entry) {
  auto e = error_new(ErrorKind::Unsupported, "package contains a file that is too large to unpack safely");
  return with_reason(with_detail(std::move(e), "entry", entry), "zipBomb");
}

std::vector<std::string_view> pieces_of(std::string_view rel) {
  std::vector<std::string_view> out;
  while (!rel.empty()) {
    auto slash = rel.find('/');
    auto piece = rel.substr(0, slash);
    if (!piece.empty()) out.push_back(piece);
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

// The folders one extraction has made or found to be real folders, relative
// to its destination: each is looked at once, not once per file inside it.
using KnownFolders = std::unordered_set<std::string>;

// Creates each missing folder below `base`; a piece that exists as anything
// but a real folder (a link above all) is refused rather than followed. An
// error names the whole folder asked for, whichever piece failed.
Result<fs::path> make_folders(const fs::path& base, std::span<const std::string_view> pieces, KnownFolders& known) {
  fs::path target = base;
  for (auto piece : pieces) target /= piece;
  fs::path at = base;
  std::string rel;
  for (auto piece : pieces) {
    at /= piece;
    rel.append(piece).push_back('/');
    if (known.contains(rel)) continue;
    if (::mkdir(at.c_str(), 0777) != 0) {
      if (errno != EEXIST) return fail(io_error_errno(target));
      struct stat st{};
      if (::lstat(at.c_str(), &st) != 0) return fail(io_error_errno(target));
      if (!S_ISDIR(st.st_mode)) return fail(io_error(std::make_error_code(std::errc::not_a_directory), target));
    }
    known.insert(rel);
  }
  return at;
}

// A fresh regular file at `target`; an existing link there is replaced, not followed.
Result<int> create_file(const fs::path& target) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(target.c_str(), kFlags, 0666);
  if (fd < 0 && errno == ELOOP) {
    if (::unlink(target.c_str()) != 0) return fail(io_error_errno(target));
    fd = ::open(target.c_str(), kFlags, 0666);
  }
  if (fd < 0) return fail(io_error_errno(target));
  return fd;
}

Status write_all(int fd, const char* data, std::size_t size, const fs::path& target) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(io_error_errno(target));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

struct CopyState {
  ExtractBudget& budget;
  const Platform& platform;
  std::uint64_t written = 0;  // by this call
  std::vector<char> buffer = std::vector<char>(kCopyBuffer);
};

// Where the entries below one prefix go, and the folders made there so far.
struct Target {
  std::string_view prefix;
  const fs::path& destination;
  KnownFolders folders{};
};

// The targets by prefix, so that each entry finds the targets it goes to by
// looking up its own folders, not by trying every target.
class TargetIndex {
 public:
  explicit TargetIndex(std::vector<Target>& targets) {
    for (auto& t : targets) {
      if (t.prefix.empty() || t.prefix.back() == '/')
        by_folder_[t.prefix].push_back(&t);
      else
        loose_.push_back(&t);  // not a folder: compared with every name
    }
  }
  // The targets whose prefix starts `name` and is shorter than it.
  void find(std::string_view name, std::vector<Target*>& out) const {
    out.clear();
    add(std::string_view(), out);
    for (auto slash = name.find('/'); slash != std::string_view::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1))
      add(name.substr(0, slash + 1), out);
    for (Target* t : loose_)
      if (name.size() > t->prefix.size() && name.starts_with(t->prefix)) out.push_back(t);
  }

 private:
  void add(std::string_view folder, std::vector<Target*>& out) const {
    if (auto it = by_folder_.find(folder); it != by_folder_.end())
      out.insert(out.end(), it->second.begin(), it->second.end());
  }
  std::unordered_map<std::string_view, std::vector<Target*>> by_folder_;
  std::vector<Target*> loose_;
};

// Copies one entry into each of `targets` (more than one only for packs
// nested in packs), reading it once.
Status copy_entry(zip_file_t* entry, const EntryInfo& info, const std::string& name,
                  const std::vector<fs::path>& targets, CopyState& state) {
  std::vector<OutFile> outs(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto created = create_file(targets[i]);
    if (!created) return fail(std::move(created.error()));
    outs[i].fd = *created;
    state.platform.unpacking_file(targets[i]);
  }
  std::uint64_t entry_bytes = 0;
  while (true) {
    auto n = zip_fread(entry, state.buffer.data(), state.buffer.size());
    if (n < 0) {
      std::string text = zip_error_strerror(zip_file_get_error(entry));
      return fail(error_new(ErrorKind::Io, text + " (" + name + ")"));
    }
    if (n == 0) break;
    auto chunk = static_cast<std::uint64_t>(n);
    entry_bytes += chunk;
    if (entry_bytes > info.size) return fail(lying_entry(name));
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (state.budget.written + chunk > kMaxTotalSize) return fail(too_large_package());
      state.budget.written += chunk;
      state.written += chunk;
      if (auto w = write_all(outs[i].fd, state.buffer.data(), static_cast<std::size_t>(n), targets[i]); !w) return w;
    }
  }
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (::close(std::exchange(outs[i].fd, -1)) != 0) return fail(io_error_errno(targets[i]));
  return {};
}

Status extract_entry(OpenPackage& archive, std::uint64_t index, const TargetIndex& targets, CopyState& state,
                     std::vector<Target*>& matched) {
  auto& impl = archive.impl();
  EntryReader entry{zip_fopen_index(impl.zip, index, 0)};
  if (!entry.file) return fail(error_new(ErrorKind::Io, zip_error_strerror(zip_get_error(impl.zip))));
  auto info = entry_info(archive, index);
  if (!info) return fail(std::move(info.error()));
  auto name = sanitize_entry_path(info->name);
  if (!name) return fail(std::move(name.error()));
  if (!*name) return {};
  const std::string& rel = **name;
  targets.find(rel, matched);

  const bool folder = rel.back() == '/';
  std::vector<fs::path> files;
  for (Target* t : matched) {
    auto pieces = pieces_of(std::string_view(rel).substr(t->prefix.size()));
    auto made = make_folders(t->destination, folder ? pieces : std::span(pieces).first(pieces.size() - 1), t->folders);
    if (!made) return fail(std::move(made.error()));
    if (!folder) files.push_back(*made / pieces.back());
  }
  if (files.empty()) return {};
  return copy_entry(entry.file, *info, rel, files, state);
}

}  // namespace

Result<std::uint64_t> extract_prefixes(const fs::path& package, std::span<const ExtractTarget> targets,
                                       ExtractBudget& budget, const Platform& platform) {
  auto archive = open_package(package);
  if (!archive) return fail(std::move(archive.error()));
  std::vector<Target> places;
  places.reserve(targets.size());
  for (const auto& t : targets) {
    std::error_code ec;
    fs::create_directories(t.destination, ec);
    if (ec) return fail(io_error(ec, t.destination));
    places.push_back({t.prefix, t.destination});
  }
  const TargetIndex index(places);

  CopyState state{budget, platform};
  std::vector<Target*> matched;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i)
    if (auto r = extract_entry(*archive, i, index, state, matched); !r) return fail(std::move(r.error()));
  return state.written;
}

Result<std::uint64_t> extract_prefix(const fs::path& package, std::string_view prefix, const fs::path& destination,
                                     ExtractBudget& budget, const Platform& platform) {
  const ExtractTarget target{std::string(prefix), destination};
  return extract_prefixes(package, std::span(&target, 1), budget, platform);
}

Result<std::uint64_t> extract_prefix(const fs::path& package, std::string_view prefix,
                                     const fs::path& destination) {
  ExtractBudget budget;
  return extract_prefix(package, prefix, destination, budget);
}

namespace {

constexpr std::string_view kTempFolderPrefix = ".orvb-";
constexpr std::string_view kUnpackTempPrefix = ".orvb-tmp-";

}  // namespace

std::string unpack_temp_name() {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(random_u64()));
  return std::string(kUnpackTempPrefix) + hex;
}

bool is_unpack_temp_name(std::string_view name) {
  if (!name.starts_with(kUnpackTempPrefix)) return false;
  auto hex = name.substr(kUnpackTempPrefix.size());
  return !hex.empty() && hex.size() <= 16 &&
         std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_temp_folder_name(std::string_view name) { return name.starts_with(kTempFolderPrefix); }

}  // namespace orv::bedrock
