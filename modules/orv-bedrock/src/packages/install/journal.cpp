#include "packages/install/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "orv/bedrock/fsutil.h"
#include "orv/net/file_read.h"
#include "orv/net/random_hex.h"

namespace orv::bedrock::install_detail {

namespace {

constexpr std::string_view kJournalSuffix = ".json";
// Beside the journals; its name is no journal's, so it is never listed.
constexpr std::string_view kSetAsideFolder = "set-aside";
constexpr std::size_t kIdDigits = 16;
// A journal names a few paths and a row per item: a package at the entry
// limit stays far below this.
constexpr std::uint64_t kJournalCap = 256ull << 20;

// Serialises every write, read, listing and removal of install journals in
// this process, so that a listing never meets a write under way; the one
// lock of the journals' folder.
std::unique_lock<std::mutex> lock_journals() {
  static std::mutex m;
  return std::unique_lock(m);
}

bool is_journal_id(std::string_view id) {
  return id.size() == kIdDigits &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Paths are written byte for byte: printable ASCII as it is, every other
// byte (and "%") as "%" and two hexadecimal digits, since a folder name
// need not be valid UTF-8 and must come back exactly as it was.
std::string encode_path(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path.native()) {
    if (c >= 0x20 && c < 0x7f && c != '%') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<fs::path> decode_path(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]);
    int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (out.empty()) return std::nullopt;
  return fs::path(std::move(out));
}

AppError not_a_journal(const fs::path& path, std::string why) {
  auto error = error_new(ErrorKind::Io, "the install journal " + std::move(why));
  return with_detail_path(with_reason(std::move(error), kNotAJournal), "path", path);
}

AppError not_a_folder(const fs::path& folder) {
  return with_detail_path(
      error_new(ErrorKind::Io, "the folder of install journals is a link or a file, not a folder"),
      "path", folder);
}

// Made when missing; refused when something else than a real folder is
// there, since a link would lead the journals elsewhere.
Status make_journal_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return fail(io_error(ec, folder.parent_path()));
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail(io_error_errno(folder));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return fail(io_error_errno(folder));
  if (!S_ISDIR(st.st_mode)) return fail(not_a_folder(folder));
  return {};
}

// The bytes of a journal file. Whatever else stands at its name is never
// opened (a FIFO would wait for a writer, a device never ends) nor followed
// (a link leads anywhere); the open itself refuses both, should the name
// change hands between the look and the open.
Result<std::string> read_journal_text(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(io_error_errno(path));
  if (S_ISLNK(st.st_mode)) return fail(not_a_journal(path, "is a link, not a file"));
  if (!S_ISREG(st.st_mode)) return fail(not_a_journal(path, "is not a regular file"));
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(io_error_errno(path));
  auto text = [&]() -> Result<std::string> {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return fail(io_error_errno(path));
    if (!S_ISREG(opened.st_mode)) return fail(not_a_journal(path, "is not a regular file"));
    if (static_cast<std::uint64_t>(opened.st_size) > kJournalCap)
      return fail(not_a_journal(path, "is larger than a journal can be"));
    return read_open_file_head(fd, path, kJournalCap);
  }();
  ::close(fd);
  return text;
}

template <class T>
json::Field<T> path_field(std::string_view key, fs::path T::*member) {
  return json::custom_field<T>(
      key, json::required,
      [member](T& out, const json::Node& n) -> std::expected<void, json::Fault> {
        if (n.type != json::Node::Type::String) return json::type_fault(n, "a path");
        auto path = decode_path(n.string);
        if (!path) return json::value_fault(n, "a path");
        out.*member = std::move(*path);
        return {};
      },
      [member](const T& in, json::Ordered& out) { out = encode_path(in.*member); });
}

}  // namespace

}  // namespace orv::bedrock::install_detail

// The identities' records, in their types' own namespace where the reader
// looks for them.
namespace orv::bedrock {

const json::Record<BirthTime>& json_record(json::Tag<BirthTime>) {
  static const json::Record<BirthTime> r{"BirthTime",
                                         {json::field("sec", &BirthTime::sec, json::required),
                                          json::field("nsec", &BirthTime::nsec, json::required)}};
  return r;
}

const json::Record<FolderMarks>& json_record(json::Tag<FolderMarks>) {
  static const json::Record<FolderMarks> r{
      "FolderMarks",
      {json::field("birth", &FolderMarks::birth, json::required),
       json::field("generation", &FolderMarks::generation, json::required)}};
  return r;
}

const json::Record<FolderIdentity>& json_record(json::Tag<FolderIdentity>) {
  static const json::Record<FolderIdentity> r{
      "FolderIdentity",
      {json::field("device", &FolderIdentity::device, json::required),
       json::field("inode", &FolderIdentity::inode, json::required),
       json::field("marks", &FolderIdentity::marks, json::optional)}};
  return r;
}

}  // namespace orv::bedrock

namespace orv::bedrock::install_detail {

const json::Record<JournalItem>& json_record(json::Tag<JournalItem>) {
  static const json::Record<JournalItem> r{
      "JournalItem",
      {path_field("unpacked", &JournalItem::unpacked), path_field("dest", &JournalItem::dest),
       json::field("identity", &JournalItem::identity, json::optional),
       json::field("folderIdentity", &JournalItem::folder_identity, json::optional)}};
  return r;
}

const json::Record<JournalMove>& json_record(json::Tag<JournalMove>) {
  static const json::Record<JournalMove> r{
      "JournalMove",
      {path_field("from", &JournalMove::from), path_field("to", &JournalMove::to),
       path_field("staging", &JournalMove::staging),
       json::field("copied", &JournalMove::copied, json::required),
       json::field("restored", &JournalMove::restored, json::required),
       json::field("identity", &JournalMove::identity, json::optional),
       json::field("copyIdentity", &JournalMove::copy_identity, json::optional),
       json::field("restoreIdentity", &JournalMove::restore_identity, json::optional),
       json::field("folderIdentity", &JournalMove::folder_identity, json::optional)}};
  return r;
}

const json::Record<InstallJournal>& json_record(json::Tag<InstallJournal>) {
  static const json::Record<InstallJournal> r{"InstallJournal",
                                              {json::field("committed", &InstallJournal::committed, json::required),
                                               json::field("items", &InstallJournal::items, json::required),
                                               json::field("moves", &InstallJournal::moves, json::required),
                                               json::field("rows", &InstallJournal::rows, json::required)}};
  return r;
}

Sameness same_folder(const FolderIdentity& recorded, const fs::path& path,
                     const Platform& platform) {
  const auto now = platform.folder_identity(path);
  if (!now || now->inode != recorded.inode) return Sameness::Other;
  // Where the file system gave no mark when the identity was recorded (an
  // earlier build, or a FUSE volume that keeps none), device and inode are
  // all there is to go by, as they were before marks were recorded. The
  // device number is not the volume's lasting name, though: btrfs, FUSE
  // volumes and USB drives get another at each mount, so on another number
  // the folder may still be the one recorded.
  if (!recorded.marks || (!recorded.marks->birth && !recorded.marks->generation))
    return now->device == recorded.device ? Sameness::Same : Sameness::Unproven;
  // A recorded mark, with the inode, does not recur on another volume: the
  // folder is known by them whatever number its volume got at this mount.
  const auto& was = *recorded.marks;
  const auto& is = *now->marks;
  // A mark that differs proves another folder, whatever the others say.
  if ((was.birth && is.birth && was.birth != is.birth) ||
      (was.generation && is.generation && was.generation != is.generation))
    return Sameness::Other;
  const bool all_there = (!was.birth || is.birth) && (!was.generation || is.generation);
  return all_there ? Sameness::Same : Sameness::Unproven;
}

bool on_another_device(const FolderIdentity& recorded, const fs::path& path,
                       const Platform& platform) {
  const auto now = platform.folder_identity(path);
  return now && now->device != recorded.device;
}

// The folder's "." is no link whatever the folder is: a link at the
// folder's own name is followed, and what it leads to is judged.
std::optional<FolderIdentity> install_folder_identity(const fs::path& folder,
                                                      const Platform& platform) {
  return platform.folder_identity(folder / ".");
}

Sameness same_install_folder(const FolderIdentity& recorded, const fs::path& folder,
                             const Platform& platform) {
  return same_folder(recorded, folder / ".", platform);
}

std::vector<fs::path> journal_folders(const InstallJournal& journal) {
  std::vector<fs::path> out;
  for (const auto& item : journal.items) out.push_back(item.dest.parent_path());
  for (const auto& move : journal.moves) out.push_back(move.from.parent_path());
  return out;
}

std::vector<fs::path> moved_folders(const InstallJournal& journal) {
  auto out = journal_folders(journal);
  for (const auto& move : journal.moves) out.push_back(move.to.parent_path());
  return out;
}

fs::path journal_folder(const fs::path& ledger) {
  return ledger.parent_path() / "installing";
}

namespace {

fs::path fresh_journal_path(const fs::path& ledger) {
  return journal_folder(ledger) / (random_hex16() + std::string(kJournalSuffix));
}

}  // namespace

JournalFile::JournalFile(fs::path path, const Platform& platform) : path_(std::move(path)), platform_(platform) {}

JournalFile JournalFile::fresh(const fs::path& ledger, const Platform& platform) {
  return JournalFile(fresh_journal_path(ledger), platform);
}

Status JournalFile::save(const InstallJournal& journal) const {
  auto lock = lock_journals();
  if (auto ready = make_journal_folder(path_.parent_path()); !ready) return ready;
  return atomic_write(path_, json::write_compact(journal), platform_);
}

Result<InstallJournal> JournalFile::load() const {
  auto lock = lock_journals();
  auto text = read_journal_text(path_);
  if (!text) return fail(std::move(text.error()));
  auto journal = json::read<InstallJournal>(*text);
  if (!journal)
    return fail(not_a_journal(path_, "cannot be read as a journal: " + journal.error()));
  return std::move(*journal);
}

Status JournalFile::remove() const {
  auto lock = lock_journals();
  if (auto err = platform_.remove_all(path_)) return fail(io_error(err, path_));
  return {};
}

Result<fs::path> JournalFile::set_aside() const {
  auto lock = lock_journals();
  const auto folder = path_.parent_path() / kSetAsideFolder;
  if (auto ready = make_journal_folder(folder); !ready) return fail(std::move(ready.error()));
  const auto name = path_.filename().string();
  for (unsigned n = 1;; ++n) {
    auto kept = folder / (n == 1 ? name : name + "." + std::to_string(n));
    auto err = platform_.rename_noreplace(path_, kept);
    if (!err) return kept;
    if (err != std::errc::file_exists) return fail(io_error(err, path_));
  }
}

Result<std::vector<fs::path>> list_journals(const fs::path& ledger) {
  auto lock = lock_journals();
  const auto folder = journal_folder(ledger);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::vector<fs::path>{};
    return fail(io_error_errno(folder));
  }
  if (!S_ISDIR(st.st_mode)) return fail(not_a_folder(folder));
  std::set<fs::path> journals, written;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto name = it->path().filename().string();
    const auto id = std::string_view(name).substr(0, name.find('.'));
    if (!is_journal_id(id)) continue;
    const auto journal = folder / (std::string(id) + std::string(kJournalSuffix));
    (name == journal.filename() ? journals : written).insert(journal);
  }
  // With the lock held no write is under way: the temporary files of a
  // journal's writes are what writes cut short left.
  for (const auto& journal : written) remove_stale_temporaries(journal);
  return std::vector<fs::path>(journals.begin(), journals.end());
}

}  // namespace orv::bedrock::install_detail
