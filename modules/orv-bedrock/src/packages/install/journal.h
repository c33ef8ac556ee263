// The install journal: what an install is about to change in the game's
// folders and the ledger, written before it changes anything, so that the
// next start (or the next install or uninstall) can finish or undo an install
// that a crash or a kill cut short. Not a public header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orv/bedrock/install.h"

namespace orv::bedrock::install_detail {

namespace fs = std::filesystem;

// Whether the folder at a path is the one an identity was recorded of.
enum class Sameness {
  Same,      // provably that folder
  Other,     // nothing there, or provably another folder
  Unproven,  // on the recorded inode, but what would tell it apart cannot be read now
};

// Judges what stands at `path` (its identity as `platform` reads it) against
// `recorded`: Other when nothing, or another folder, is there (another
// inode, or a recorded mark that differs); Same when every recorded mark is
// there and equal, on whatever device number the volume has now; Unproven
// when one is not there now. An identity recorded without a mark (by an
// earlier build, or on a file system that keeps none) is Same on its device
// and inode, as it was judged before marks were recorded, and Unproven on
// its inode under another device number (its volume may have been mounted
// again).
Sameness same_folder(const FolderIdentity& recorded, const fs::path& path,
                     const Platform& platform);

// Whether the folder at `path` reads under another device number than the
// one `recorded` holds: its volume was mounted again since (or another
// volume is there).
bool on_another_device(const FolderIdentity& recorded, const fs::path& path,
                       const Platform& platform);

// The identity of the install folder `folder` (one that new and earlier
// copies lie directly in), a link to a folder followed: an install folder
// may be one, and one that leads elsewhere since is another folder.
std::optional<FolderIdentity> install_folder_identity(const fs::path& folder,
                                                      const Platform& platform);
// `same_folder` of the install folder `folder`, a link to a folder followed.
Sameness same_install_folder(const FolderIdentity& recorded, const fs::path& folder,
                             const Platform& platform);

// One new copy: unpacked into `unpacked`, renamed to `dest`.
struct JournalItem {
  fs::path unpacked;
  fs::path dest;
  // The unpacked folder's, recorded before its rename into place: what
  // stands at `dest` is the install's only with this identity. None in
  // journals of earlier builds, and before the unpack ended.
  std::optional<FolderIdentity> identity;
  // The install folder's that `dest` lies in (`install_folder_identity`),
  // recorded with `identity`: a folder at its path is that install folder
  // only with this identity. None where `identity` is none.
  std::optional<FolderIdentity> folder_identity;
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
  // The earlier copy's, when it was planned (none in journals of earlier
  // builds): an undo moves back only that folder.
  std::optional<FolderIdentity> identity;
  // The whole copy's under `staging`, once `copied`.
  std::optional<FolderIdentity> copy_identity;
  // The copy an undo is putting back at `from`, recorded before its rename
  // there: found at `from`, it is back whole.
  std::optional<FolderIdentity> restore_identity;
  // The install folder's that `from` lies in, recorded with `identity` (as
  // for `JournalItem::folder_identity`).
  std::optional<FolderIdentity> folder_identity;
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

// The reason of a journal file's failure to load that tells it is no journal.
inline constexpr std::string_view kNotAJournal = "notAJournal";

// One journal file; its name is a random id in the folder of journals.
class JournalFile {
 public:
  JournalFile(fs::path path, const Platform& platform);
  // A journal of a new install beside `ledger`, under a fresh name.
  static JournalFile fresh(const fs::path& ledger, const Platform& platform);

  const fs::path& path() const { return path_; }
  // Replaces the file's content atomically with `journal`. Refuses (Io) when
  // the folder of journals is not a real folder: no recovery would read it.
  Status save(const InstallJournal& journal) const;
  // The journal as stored, read only from a regular file (never through a
  // link, never from a pipe or a device). NotFound when nothing is at its
  // name; reason `kNotAJournal` when what is there is no journal (a link, a
  // pipe, a device, a folder, a file too large or not one of ours), the
  // message saying why; any other failure is the system's, of the moment.
  Result<InstallJournal> load() const;
  // Removes the file; the install is then over, whatever it left.
  Status remove() const;
  // Moves whatever is at the journal's name, as it is (a link is moved, not
  // followed), into the folder "set-aside" beside it, which is never read
  // as journals; answers where it went.
  Result<fs::path> set_aside() const;

 private:
  fs::path path_;
  const Platform& platform_;
};

// The journals in the folder beside `ledger`, in name order: whatever stands
// at a journal's name. Io (with the folder's `path`) when the folder is
// there but is not a real folder (a link, say): nothing there was looked at.
Result<std::vector<fs::path>> list_journals(const fs::path& ledger);

}  // namespace orv::bedrock::install_detail
