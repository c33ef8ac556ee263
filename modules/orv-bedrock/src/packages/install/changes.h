// The changes one install makes in the game's folders, the trash and the
// ledger, each recorded in the install's journal before it is made, and the
// two ways to end them: finishing (the rows go into the ledger) or undoing
// (the new copies go, the earlier copies come back). Both run again safely
// after being cut short themselves. Not a public header.
#pragma once

#include <filesystem>
#include <vector>

#include "packages/install/journal.h"

namespace orv::bedrock::install_detail {

// An earlier copy that an undo could not put back, and where it is now.
struct NotPutBack {
  fs::path where;
  // What the system refused (on the `path` it names).
  AppError why;
  // The refusal was to remove what is left of the original, which every
  // folder inside it, not only the folder itself, must allow.
  bool removing = false;
  // Still whole at `where`: a later undo can put it back once the cause is
  // mended, so the journal stays for it.
  bool in_trash = false;
};

// What an undo could not do without failing.
struct UndoOutcome {
  std::vector<NotPutBack> not_put_back;
  // Folders it left as they are where it would have removed or moved one:
  // on the inode it knew, but not provably the folder it made or moved.
  std::vector<fs::path> unproven;
  // The journal stays for a later undo: an earlier copy not put back is
  // still in the trash, or a folder was left unproven where that was asked.
  bool kept = false;
};

// What a user can do about `error` so that a later try ends the install:
// the system's refusal, read by its number, on the `path` it names
// ("... then try again"). `journal` is set when the error is the journal's
// own; `removing` when the refusal was to remove a folder with all in it.
std::string remedy_for(const AppError& error, const fs::path* journal, bool removing = false);

// The way out of an earlier copy that could not be put back.
std::string remedy_for(const NotPutBack& left);

// The first earlier copy the undo could not put back that is still in the
// trash (the one its journal stays for); null when none.
const NotPutBack* first_in_trash(const UndoOutcome& undone);

// An install's `error`, its message telling also what its undo could not
// do: remove every new copy, or put back the earlier copies (named, one per
// line, in the detail "earlierCopy"; for the first, what the system refused
// and what to do about it), or judge a folder it left as it is.
AppError with_undo_outcome(AppError error, const Result<UndoOutcome>& undone);

// A place an undo would judge and leave as it is (`Sameness::Unproven`),
// with the identity it was to be proven by.
struct UnprovenPlace {
  fs::path path;
  FolderIdentity recorded;
};

// Where an undo of `move` would leave its earlier copy as it is, judged
// now as `JournaledChanges::undo` judges it: the copy in the trash, the
// original at its place, or the copy put back there, on the inode recorded
// but not provably that folder. None when the undo would put the earlier
// copy back, or finds it back already, or has nothing to put back.
std::optional<UnprovenPlace> earlier_copy_unproven(const JournalMove& move,
                                                   const Platform& platform);

// Where the whole earlier copy of `move` lies in the trash now, for an
// undo (or a user) to take back: under its staging name once copied, else
// at its place there when that is, or may be, the folder the install moved
// (or, in a journal that recorded no identity, when the original is gone).
// None when it is not there: never moved, or back at its place already.
std::optional<fs::path> earlier_copy_in_trash(const JournalMove& move, const Platform& platform);

class JournaledChanges {
 public:
  // `ledger` and `trash` are the install's; the journal names everything else.
  JournaledChanges(InstallJournal journal, JournalFile file, fs::path ledger, fs::path trash,
                   const Platform& platform);

  const InstallJournal& journal() const { return journal_; }
  // For the install filling in its plan before `record`.
  InstallJournal& journal() { return journal_; }

  // Writes the journal as it is now: before the first change, and whenever
  // the install has planned more.
  Status record();
  // Renames each unpacked item to its destination (never over anything).
  Status place_new_copies();
  // Moves each earlier copy to its place in the trash, by a rename, or by a
  // whole copy into the trash and the removal of the original. A place taken
  // since it was chosen is chosen afresh, and recorded, before the move.
  Status move_earlier_copies();
  // Flushes the folders the renames changed (`moved_folders`), then marks
  // the journal committed, then `finish`. When the mark or the ledger
  // cannot be written, the journal is marked uncommitted again so that an
  // undo may follow; if even that fails, `stays_committed` is true and the
  // next recovery ends the install as the journal on disk says.
  Status commit();
  // For a committed journal: adds its rows to the ledger (adding them again
  // changes nothing) and removes the journal.
  Status finish();
  // Removes the new copies, then puts the earlier copies back, in reverse
  // order; each only as the very folder the journal knows by its identity
  // (a folder put at a destination since stays, and none is put back over
  // one; one that cannot be proven the install's is left as it is and
  // listed as unproven). An error when a new copy could not be removed (the
  // journal stays, for a later undo); otherwise the answer lists the
  // earlier copies that could not be put back, with where they are and
  // why, and the folders left unproven. The journal is removed unless an
  // earlier copy that could not be put back is still in the trash, or
  // `keep_if_unproven` and a folder was left unproven: then it stays
  // (`kept`), for a later undo to end the same way.
  Result<UndoOutcome> undo(bool keep_if_unproven = false);

  // After a failed `commit`: the journal could not be marked uncommitted
  // again, so no undo may follow.
  bool stays_committed() const { return journal_.committed; }

 private:
  Status flush_moves() const;
  Status move_to_trash(JournalMove& move);
  Status copy_to_trash(JournalMove& move);
  // What became of one folder the undo judged: gone or back (or never
  // there), or left as it is, unproven.
  enum class Ended { Done, Left };
  Result<Ended> remove_new_copy(const JournalItem& item);
  Result<Ended> put_back(JournalMove& move);
  Result<Ended> put_back_copy(JournalMove& move);
  Result<Ended> restore_copy(JournalMove& move);
  // Lists `path` as left unproven.
  Ended leave(const fs::path& path);

  InstallJournal journal_;
  JournalFile file_;
  fs::path ledger_;
  fs::path trash_;
  const Platform& platform_;
  // The folders this undo left unproven so far.
  std::vector<fs::path> unproven_;
  // Set when the last earlier copy failed to come back because what is
  // left of its original could not be removed.
  bool removal_refused_ = false;
};

}  // namespace orv::bedrock::install_detail
