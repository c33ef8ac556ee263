// The install journal: what an install is about to change in the game's
// folders and the ledger, written before it changes anything, so that the
// next start (or the next install or uninstall) can finish or undo an install
// that a crash or a kill cut short. Not a public header.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/install.h"

namespace orv::bedrock::install_detail {

namespace fs = std::filesystem;

// One new copy: unpacked into `unpacked`, renamed to `dest`.
struct JournalItem {
  fs::path unpacked;
  fs::path dest;
};

// One earlier copy on its way to the trash: renamed from `from` to `to`, or,
// where a rename cannot cross the volumes, copied whole into `staging` (a
// temporary name in the trash) before `from` is removed and `staging` is
// renamed to `to`.
struct JournalMove {
  fs::path from;
  fs::path to;
  fs::path staging;
  // `staging` holds a whole copy; from here on `from` may be partly removed.
  bool copied = false;
  // An undo put `from` back whole; what is left in the trash is a spare.
  bool restored = false;
};

// Until `committed`, an interrupted install is undone: its new copies go and
// the earlier copies come back. Once committed (every copy in place, every
// earlier copy in the trash), it is finished: its rows go into the ledger.
struct InstallJournal {
  bool committed = false;
  std::vector<JournalItem> items;
  std::vector<JournalMove> moves;
  std::vector<LedgerEntry> rows;
};

// The folders whose turns the journal's changes need: those holding the new
// copies and the earlier ones.
std::vector<fs::path> journal_folders(const InstallJournal& journal);

// The folders whose entries the journal's renames change: those of the new
// copies, of the earlier ones and of their places in the trash.
std::vector<fs::path> moved_folders(const InstallJournal& journal);

// The folder of the journals of installs recorded in `ledger`: beside it.
fs::path journal_folder(const fs::path& ledger);

// One journal file; its name is a random id in the folder of journals.
class JournalFile {
 public:
  JournalFile(fs::path path, const Platform& platform);
  // A journal of a new install beside `ledger`, under a fresh name.
  static JournalFile fresh(const fs::path& ledger, const Platform& platform);

  const fs::path& path() const { return path_; }
  // Replaces the file's content atomically with `journal`.
  Status save(const InstallJournal& journal) const;
  // The journal as stored; none when the file is gone or cannot be read.
  std::optional<InstallJournal> load() const;
  // Removes the file; the install is then over, whatever it left.
  Status remove() const;

 private:
  fs::path path_;
  const Platform& platform_;
};

// The journals in the folder beside `ledger`, in name order.
std::vector<fs::path> list_journals(const fs::path& ledger);

}  // namespace orv::bedrock::install_detail
