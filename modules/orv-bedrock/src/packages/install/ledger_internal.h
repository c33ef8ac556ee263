// What the install shares with the ledger code; not a public header.
#pragma once

#include <mutex>
#include <vector>

#include "orv/bedrock/install.h"

namespace orv::bedrock {

// Serialises every read-modify-write of a ledger in this process, so two
// installs (or an install and an uninstall) never drop each other's rows.
// One function-local static mutex guards the ledger file. Taking it removes
// the temporary files that interrupted writes of `ledger` left.
std::unique_lock<std::mutex> lock_ledger(const fs::path& ledger);

struct LedgerState {
  std::vector<LedgerEntry> rows;
  bool unreadable = false;  // a file is there but could not be read or parsed
};

LedgerState read_ledger_state(const fs::path& path);

// `write_ledger`, renaming through `platform`.
Status write_ledger(const fs::path& path, const std::vector<LedgerEntry>& rows, const Platform& platform);

// Adds an install's rows to the ledger as it is now, under the ledger lock:
// a pack's row replaces the rows of the same uuid in the same location, and
// any row replaces one of the same location and folder, so adding the same
// rows twice changes nothing the second time. A ledger that cannot be read
// counts as empty and is kept in `trash` first.
Status add_ledger_rows(const fs::path& ledger, const fs::path& trash, const std::vector<LedgerEntry>& rows,
                       const Platform& platform);

}  // namespace orv::bedrock
