// The install ledger `installed.json`: a JSON array of LedgerEntry rows.
#include "packages/install/ledger_internal.h"
#include "orv/bedrock/fsutil.h"
#include "orv/net/file_read.h"

namespace orv::bedrock {

namespace {

// A row takes a few hundred bytes: room for tens of thousands of installs.
constexpr std::uint64_t kLedgerCap = 16ull << 20;

}  // namespace

std::unique_lock<std::mutex> lock_ledger(const fs::path& ledger) {
  static std::mutex m;
  std::unique_lock held(m);
  remove_stale_temporaries(ledger);
  return held;
}

LedgerState read_ledger_state(const fs::path& path) {
  auto text = read_file_capped(path, kLedgerCap);
  if (!text) return text.error().kind == ErrorKind::NotFound ? LedgerState{} : LedgerState{{}, true};
  auto rows = json::read<std::vector<LedgerEntry>>(*text);
  if (!rows) return {{}, true};
  return {std::move(*rows), false};
}

std::vector<LedgerEntry> read_ledger(const fs::path& path) { return read_ledger_state(path).rows; }

Status write_ledger(const fs::path& path, const std::vector<LedgerEntry>& rows) {
  return atomic_write(path, json::write_pretty(rows));
}

Status remove_ledger_entries(const fs::path& path, std::string_view location, std::string_view folder) {
  auto lock = lock_ledger(path);
  auto rows = read_ledger(path);
  auto dropped = std::erase_if(rows, [&](const LedgerEntry& r) { return r.location == location && r.folder == folder; });
  if (dropped == 0) return {};
  return write_ledger(path, rows);
}

std::optional<std::string> ledger_source_for(const std::vector<LedgerEntry>& rows, std::string_view location,
                                             std::string_view folder) {
  for (const auto& r : rows)
    if (r.location == location && r.folder == folder) return r.source;
  return std::nullopt;
}

const json::Record<LedgerEntry>& json_record(json::Tag<LedgerEntry>) {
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
