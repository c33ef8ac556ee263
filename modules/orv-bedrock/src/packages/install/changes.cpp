#include "packages/install/changes.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>

#include "orv/bedrock/archive.h"
#include "orv/bedrock/fsutil.h"
#include "orv/net/text.h"
#include "packages/install/ledger_internal.h"
#include "support/folder_turns.h"

namespace orv::bedrock::install_detail {

std::string remedy_for(const AppError& error, const fs::path* journal, bool removing) {
  const auto number = os_error_number(error);
  const std::string path(error.detail("path"));
  const bool refused = number && (*number == EACCES || *number == EPERM);
  if (journal && refused)
    return "give " + text::path_text(*journal) +
           " back to this user, or remove it to give up ending that install, then try again";
  if (!path.empty() && refused && removing)
    return "make " + path +
           ", every folder in it and the folder it is in writable for this user, then try again";
  if (!path.empty() && refused)
    return "make " + path + " and the folder it is in writable for this user, then try again";
  if (!path.empty() && number == EROFS)
    return "make the volume holding " + path + " writable, then try again";
  if (!path.empty() && number == ENOSPC)
    return "free some space on the volume holding " + path + ", then try again";
  if (!path.empty() && number == EEXIST) return "move " + path + " elsewhere, then try again";
  return "once that is mended, try again";
}

std::string remedy_for(const NotPutBack& left) {
  return remedy_for(left.why, nullptr, left.removing);
}

const NotPutBack* first_in_trash(const UndoOutcome& undone) {
  const auto& left = undone.not_put_back;
  auto it = std::find_if(left.begin(), left.end(), [](const NotPutBack& l) { return l.in_trash; });
  return it == left.end() ? nullptr : &*it;
}

AppError with_undo_outcome(AppError error, const Result<UndoOutcome>& undone) {
  if (!undone) {
    error.message += "; its new copies could not all be removed (" + undone.error().message + ")";
    return error;
  }
  if (!undone->unproven.empty())
    error.message += "; left as it is, since it cannot be proven the install's own: " +
                     text::path_list(undone->unproven);
  if (undone->not_put_back.empty()) return error;
  error.message += "; the earlier copy could not be put back and is still in the trash";
  if (const auto* waiting = first_in_trash(*undone)) {
    const auto path = waiting->why.detail("path");
    error.message += std::string(": ") + (path.empty() ? "" : std::string(path) + ": ") +
                     waiting->why.message + " \u2014 " + remedy_for(*waiting);
  }
  std::string where;
  for (const auto& left : undone->not_put_back)
    where += (where.empty() ? "" : "\n") + text::path_text(left.where);
  return with_detail(std::move(error), "earlierCopy", where);
}

JournaledChanges::JournaledChanges(InstallJournal journal, JournalFile file, fs::path ledger,
                                   fs::path trash, const Platform& platform)
    : journal_(std::move(journal)),
      file_(std::move(file)),
      ledger_(std::move(ledger)),
      trash_(std::move(trash)),
      platform_(platform) {}

Status JournaledChanges::record() { return file_.save(journal_); }

Status JournaledChanges::place_new_copies() {
  for (const auto& item : journal_.items)
    if (auto err = platform_.rename_noreplace(item.unpacked, item.dest)) return fail(io_error(err, item.dest));
  return {};
}

Status JournaledChanges::move_earlier_copies() {
  for (auto& move : journal_.moves)
    if (auto moved = move_to_trash(move); !moved) return moved;
  return {};
}

Status JournaledChanges::move_to_trash(JournalMove& move) {
  const auto folder = move.to.parent_path();
  if (auto err = platform_.create_directories(folder)) return fail(io_error(err, folder));
  if (entry_exists(move.to)) {
    // Taken since it was chosen (the trash is shared): the next free place,
    // recorded before anything moves there.
    for (unsigned n = 0;; ++n) {
      auto place = aside_candidate(move.from, folder, n);
      if (entry_exists(place) || std::any_of(journal_.moves.begin(), journal_.moves.end(),
                                             [&](const JournalMove& m) { return m.to == place; }))
        continue;
      move.to = std::move(place);
      break;
    }
    if (auto saved = record(); !saved) return saved;
  }
  auto err = platform_.rename_noreplace(move.from, move.to);
  if (!err) return {};
  if (err == std::errc::file_exists) return fail(io_error(err, move.to));
  if (!entry_exists(move.from)) return fail(io_error(err, move.from));
  // Another volume, or the like.
  return copy_to_trash(move);
}

// The copy is made under the staging name and recorded as whole before the
// original is touched, so that an undo never takes a half-removed original
// for the earlier copy, nor a half-made copy for it.
Status JournaledChanges::copy_to_trash(JournalMove& move) {
  (void)platform_.remove_all(move.staging);
  auto copied = copy_dir(move.from, move.staging);
  // On the disk before the journal says so: from then on the original goes.
  if (copied)
    if (auto err = platform_.sync_volume(move.staging)) copied = fail(io_error(err, move.staging));
  if (copied) {
    move.copied = true;
    move.copy_identity = platform_.folder_identity(move.staging);
    copied = record();
    if (!copied) move.copied = false;
  }
  if (!copied) {
    (void)platform_.remove_all(move.staging);
    return copied;
  }
  if (auto err = platform_.rename_noreplace(move.staging, move.to)) return fail(io_error(err, move.to));
  if (auto err = platform_.remove_all(move.from)) return fail(io_error(err, move.from));
  return {};
}

Status JournaledChanges::flush_moves() const {
  std::set<std::string> flushed;
  for (const auto& folder : moved_folders(journal_)) {
    if (!flushed.insert(folder_key(folder)).second) continue;
    if (auto err = platform_.sync_folder(folder)) return fail(io_error(err, folder));
  }
  return {};
}

Status JournaledChanges::commit() {
  // A mark that outlived the renames it describes (a power cut, with the
  // game and the app on two volumes) would finish an install that is not
  // in place: the renames reach the disk first.
  if (auto flushed = flush_moves(); !flushed) return flushed;
  journal_.committed = true;
  if (auto saved = record(); !saved) {
    // The mark may have landed all the same (a failed flush): it is taken
    // back before anything is undone.
    journal_.committed = false;
    if (!record()) journal_.committed = true;
    return saved;
  }
  auto finished = finish();
  if (!finished) {
    journal_.committed = false;
    if (!record()) journal_.committed = true;
  }
  return finished;
}

Status JournaledChanges::finish() {
  if (auto added = add_ledger_rows(ledger_, trash_, journal_.rows, platform_); !added) return added;
  // A journal that stays is finished again by the next recovery, to the same end.
  (void)file_.remove();
  return {};
}

JournaledChanges::Ended JournaledChanges::leave(const fs::path& path) {
  unproven_.push_back(path);
  return Ended::Left;
}

Result<JournaledChanges::Ended> JournaledChanges::remove_new_copy(const JournalItem& item) {
  if (entry_exists(item.unpacked))
    if (auto err = platform_.remove_all(item.unpacked)) return fail(io_error(err, item.unpacked));
  // Only the very folder the install put in place goes. Before its rename
  // (or in a journal that does not tell), whatever stands at the name is
  // someone else's: put there by hand, or another profile's after a switch.
  if (!item.identity) return Ended::Done;
  switch (same_folder(*item.identity, item.dest, platform_)) {
    case Sameness::Other:
      return Ended::Done;
    case Sameness::Unproven:
      return leave(item.dest);
    case Sameness::Same:
      break;
  }
  // Out of the game's sight in one step; what a cut removal leaves is a
  // temporary folder, which the next turn of the folder removes.
  auto hidden = item.dest.parent_path() / unpack_temp_name();
  if (auto err = platform_.rename_noreplace(item.dest, hidden)) return fail(io_error(err, item.dest));
  (void)platform_.remove_all(hidden);
  return Ended::Done;
}

// What this and the two below leave unproven, a recovery foresees with
// `earlier_copy_unproven` before it lets an undo start: a change to their
// judgements is one to that too.
Result<JournaledChanges::Ended> JournaledChanges::put_back(JournalMove& move) {
  if (move.copied) return put_back_copy(move);
  // Moved by one rename, or not at all: the staging name holds at most part
  // of a copy, and an original still in place was never moved.
  (void)platform_.remove_all(move.staging);
  bool moved = entry_exists(move.to) && !entry_exists(move.from);
  if (move.identity) {
    const auto at_to = same_folder(*move.identity, move.to, platform_);
    if (at_to == Sameness::Unproven) return leave(move.to);
    moved = at_to == Sameness::Same;
  }
  if (!moved) return Ended::Done;
  // Never over a folder put in its place since.
  if (auto err = platform_.rename_noreplace(move.to, move.from))
    return fail(io_error(err, move.from));
  return Ended::Done;
}

Result<JournaledChanges::Ended> JournaledChanges::put_back_copy(JournalMove& move) {
  if (!move.restored) {
    // Back already when the copy the undo restored stands at `from`.
    const auto at_from = move.restore_identity
                             ? same_folder(*move.restore_identity, move.from, platform_)
                             : Sameness::Other;
    if (at_from == Sameness::Unproven) return leave(move.from);
    if (at_from == Sameness::Other) {
      auto restored = restore_copy(move);
      if (!restored || *restored == Ended::Left) return restored;
    }
    move.restored = true;
    // Unrecorded, the spare copy stays: removing it could leave a part that
    // a later undo would take for the whole.
    if (!record()) {
      move.restored = false;
      return Ended::Done;
    }
  }
  (void)platform_.remove_all(move.staging);
  return Ended::Done;
}

Result<JournaledChanges::Ended> JournaledChanges::restore_copy(JournalMove& move) {
  // What stands at `from` is what is left of the original, which goes, or a
  // folder put there since, which stays.
  if (move.identity && entry_exists(move.from)) {
    const auto at_from = same_folder(*move.identity, move.from, platform_);
    if (at_from == Sameness::Unproven) return leave(move.from);
    if (at_from == Sameness::Other)
      return fail(io_error(std::make_error_code(std::errc::file_exists), move.from));
  }
  // The whole copy is under the staging name, or went on to its place in
  // the trash; it comes back to the staging name first, so that one name
  // holds it whatever cuts this short.
  if (!entry_exists(move.staging)) {
    if (move.copy_identity) {
      const auto at_to = same_folder(*move.copy_identity, move.to, platform_);
      if (at_to == Sameness::Unproven) return leave(move.to);
      if (at_to == Sameness::Other)
        return fail(io_error(std::make_error_code(std::errc::no_such_file_or_directory), move.to));
    }
    if (auto err = platform_.rename_noreplace(move.to, move.staging))
      return fail(io_error(err, move.to));
  }
  if (auto err = platform_.remove_all(move.from)) {
    removal_refused_ = true;
    return fail(io_error(err, move.from));
  }
  auto temp = move.from.parent_path() / unpack_temp_name();
  auto copied = copy_dir(move.staging, temp);
  if (copied) {
    move.restore_identity = platform_.folder_identity(temp);
    copied = record();
  }
  if (copied)
    if (auto err = platform_.rename_noreplace(temp, move.from))
      copied = fail(io_error(err, move.from));
  if (!copied) {
    (void)platform_.remove_all(temp);
    return fail(std::move(copied.error()));
  }
  return Ended::Done;
}

// Follows the judgements of `put_back`, `put_back_copy` and `restore_copy`,
// in their order, without acting on any.
std::optional<UnprovenPlace> earlier_copy_unproven(const JournalMove& move,
                                                   const Platform& platform) {
  auto unproven = [&](const std::optional<FolderIdentity>& identity,
                      const fs::path& path) -> std::optional<UnprovenPlace> {
    if (identity && same_folder(*identity, path, platform) == Sameness::Unproven)
      return UnprovenPlace{path, *identity};
    return std::nullopt;
  };
  if (move.restored) return std::nullopt;
  if (!move.copied) return unproven(move.identity, move.to);
  if (move.restore_identity) {
    switch (same_folder(*move.restore_identity, move.from, platform)) {
      case Sameness::Same:
        return std::nullopt;
      case Sameness::Unproven:
        return UnprovenPlace{move.from, *move.restore_identity};
      case Sameness::Other:
        break;
    }
  }
  if (entry_exists(move.from))
    if (auto left = unproven(move.identity, move.from)) return left;
  if (entry_exists(move.staging)) return std::nullopt;
  return unproven(move.copy_identity, move.to);
}

std::optional<fs::path> earlier_copy_in_trash(const JournalMove& move, const Platform& platform) {
  if (move.restored) return std::nullopt;
  if (move.copied && move.restore_identity &&
      same_folder(*move.restore_identity, move.from, platform) != Sameness::Other)
    return std::nullopt;
  if (move.copied && entry_exists(move.staging)) return move.staging;
  if (!entry_exists(move.to)) return std::nullopt;
  const auto& identity = move.copied ? move.copy_identity : move.identity;
  if (identity)
    return same_folder(*identity, move.to, platform) == Sameness::Other
               ? std::nullopt
               : std::optional<fs::path>(move.to);
  if (move.copied || !entry_exists(move.from)) return move.to;
  return std::nullopt;
}

Result<UndoOutcome> JournaledChanges::undo(bool keep_if_unproven) {
  unproven_.clear();
  for (auto it = journal_.items.rbegin(); it != journal_.items.rend(); ++it)
    if (auto removed = remove_new_copy(*it); !removed) return fail(std::move(removed.error()));
  UndoOutcome out;
  for (auto it = journal_.moves.rbegin(); it != journal_.moves.rend(); ++it) {
    removal_refused_ = false;
    auto back = put_back(*it);
    if (back && *back == Ended::Done) continue;
    // A whole copy left under the staging name gets its place in the trash.
    if (it->copied && entry_exists(it->staging) && !entry_exists(it->to))
      (void)platform_.rename_noreplace(it->staging, it->to);
    if (back) continue;
    auto where = it->copied && entry_exists(it->staging) ? it->staging : it->to;
    const bool in_trash = entry_exists(where);
    out.not_put_back.push_back(
        {std::move(where), std::move(back.error()), removal_refused_, in_trash});
  }
  out.unproven = std::move(unproven_);
  unproven_.clear();
  // A journal that stays is undone again by the next try, to the same end:
  // an earlier copy still in the trash comes back once what stopped it is
  // mended. One whose copy is gone has nothing left to wait for.
  out.kept = first_in_trash(out) || (keep_if_unproven && !out.unproven.empty());
  if (!out.kept) (void)file_.remove();
  return out;
}

}  // namespace orv::bedrock::install_detail
