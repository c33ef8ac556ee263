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

}  // namespace orv::bedrock
