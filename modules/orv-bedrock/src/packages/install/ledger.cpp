// The install ledger `installed.json`: a JSON array of LedgerEntry rows.
#include "packages/install/ledger_internal.h"
#include "orv/bedrock/fsutil.h"
#include "orv/net/file_read.h"

namespace orv::bedrock {

namespace {

// A row takes a few hundred bytes: room for tens of thousands of installs.
constexpr std::uint64_t kLedgerCap = 16ull << 20;

}  // namespace

// Removing the stale temporaries only once the mutex is held means no ledger write in this process
// that takes this lock can be under way, so none of its temporary files is deleted mid-write.
std::unique_lock<std::mutex> lock_ledger(const fs::path& ledger) {
  static std::mutex m;
  std::unique_lock held(m);
  remove_stale_temporaries(ledger);
  return held;
}

// A missing file reads as an empty, readable ledger. Any other read failure (a file over the 16
// MiB cap, or one this user may not read) and any parse failure gives no rows with `unreadable`
// set.
LedgerState read_ledger_state(const fs::path& path) {
  auto text = read_file_capped(path, kLedgerCap);
  if (!text) return text.error().kind == ErrorKind::NotFound ? LedgerState{} : LedgerState{{}, true};
  auto rows = json::read<std::vector<LedgerEntry>>(*text);
  if (!rows) return {{}, true};
  return {std::move(*rows), false};
}

// The unreadable flag is dropped here, so a garbled ledger reads as no rows at all.
std::vector<LedgerEntry> read_ledger(const fs::path& path) { return read_ledger_state(path).rows; }

Status write_ledger(const fs::path& path, const std::vector<LedgerEntry>& rows) {
  return write_ledger(path, rows, system_platform());
}

Status write_ledger(const fs::path& path, const std::vector<LedgerEntry>& rows, const Platform& platform) {
  return atomic_write(path, json::write_pretty(rows), platform);
}

namespace {

// An unreadable ledger (garbage, a folder, a pipe, a file this user may not
// read) counts as empty; it is kept whole in the trash, where it can be moved,
// before the new ledger takes its place. Answers where it went.
std::optional<fs::path> keep_unreadable_ledger(const fs::path& ledger, const fs::path& trash) {
  // When the move fails there is nothing to put back later, and the new ledger still replaces the
  // old one.
  auto kept = move_aside(ledger, trash);
  if (!kept) return std::nullopt;
  return std::move(*kept);
}

// Example: with rows {a, x} and {a, y, uuid U}, adding a pack row {a, z, uuid U} drops both rows,
// the first for its folder and the second for its uuid. The new row always goes last, so a
// replaced row moves to the end.
void add_row(std::vector<LedgerEntry>& rows, const LedgerEntry& row) {
  std::erase_if(rows, [&](const LedgerEntry& r) {
    return r.location == row.location && (r.folder == row.folder || (row.kind == "pack" && r.uuid == row.uuid));
  });
  rows.push_back(row);
}

}  // namespace

Status add_ledger_rows(const fs::path& ledger, const fs::path& trash, const std::vector<LedgerEntry>& rows,
                       const Platform& platform) {
  auto lock = lock_ledger(ledger);
  auto state = read_ledger_state(ledger);
  std::optional<fs::path> kept;
  if (state.unreadable) kept = keep_unreadable_ledger(ledger, trash);
  for (const auto& row : rows) add_row(state.rows, row);
  auto written = write_ledger(ledger, state.rows, platform);
  // The rename never overwrites whatever now stands at the ledger's name, and its outcome is
  // ignored: the caller gets the write's error.
  if (!written && kept) (void)platform.rename_noreplace(*kept, ledger);
  return written;
}

Status remove_ledger_entries(const fs::path& path, std::string_view location, std::string_view folder) {
  auto lock = lock_ledger(path);
  // An unreadable ledger reads as empty here, so nothing matches and the file is left as it is.
  auto rows = read_ledger(path);
  auto dropped = std::erase_if(rows, [&](const LedgerEntry& r) { return r.location == location && r.folder == folder; });
  // When nothing matched, the file is not rewritten.
  if (dropped == 0) return {};
  return write_ledger(path, rows);
}

std::optional<std::string> ledger_source_for(const std::vector<LedgerEntry>& rows, std::string_view location,
                                             std::string_view folder) {
  // Only the first matching row counts.
  for (const auto& r : rows)
    if (r.location == location && r.folder == folder) return r.source;
  return std::nullopt;
}

const json::Record<LedgerEntry>& json_record(json::Tag<LedgerEntry>) {
  // Every field is required.
  static const json::Record<LedgerEntry> r{"LedgerEntry",
                                           {json::field("kind", &LedgerEntry::kind, json::required),
                                            json::field("name", &LedgerEntry::name, json::required),
                                            json::field("uuid", &LedgerEntry::uuid, json::required),
                                            json::field("version", &LedgerEntry::version, json::required),
                                            json::field("location", &LedgerEntry::location, json::required),
                                            json::field("folder", &LedgerEntry::folder, json::required),
                                            json::field("source", &LedgerEntry::source, json::required),
                                            json::field("sha1", &LedgerEntry::sha1, json::required),
                                            json::field("installedAt", &LedgerEntry::installed_at, json::required)}};
  return r;
}

}  // namespace orv::bedrock
