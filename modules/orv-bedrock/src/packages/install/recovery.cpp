// Ending the installs that a process cut short, as their journals record
// them, inside the folders the caller hands in and nowhere else.
#include <algorithm>
#include <set>
#include <string>

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/install.h"
#include "orv/net/text.h"
#include "packages/install/changes.h"
#include "packages/install/scope.h"
#include "packages/install/telling.h"
#include "support/folder_turns.h"

namespace orv::bedrock {

namespace {

using install_detail::InstallJournal;
using install_detail::JournaledChanges;
using install_detail::JournalFile;

// What the install was installing: its packs and worlds by name once it had
// unpacked them, else the folders it was to put in place.
std::string installing(const InstallJournal& journal) {
  std::string out;
  auto add = [&](const std::string& name) { out += (out.empty() ? "" : ", ") + name; };
  for (const auto& row : journal.rows) add(row.name);
  if (journal.rows.empty())
    for (const auto& item : journal.items) add(text::path_text(item.dest.filename()));
  return out;
}

// `cause` is what the install met; `failure`, when given, what an install or
// uninstall that ran this recovery answers instead.
void note_unsettled(InstallRecovery& out, const fs::path& journal, std::string what, AppError cause,
                    std::string remedy, std::optional<AppError> failure = {}) {
  if (!out.failure) out.failure = failure ? std::move(*failure) : cause;
  out.unsettled.push_back({journal, std::move(what), std::move(cause), std::move(remedy)});
}

void note_unsettled(InstallRecovery& out, const fs::path& journal, std::string what,
                    AppError cause) {
  auto remedy = install_detail::remedy_for(cause, nullptr);
  note_unsettled(out, journal, std::move(what), std::move(cause), std::move(remedy));
}

// Over the whole scope, a journal no install of this program can have
// written is moved where no recovery reads; otherwise it is left alone.
void set_aside(InstallRecovery& out, const RecoveryScope& scope, const JournalFile& file,
               std::string why) {
  if (!scope.whole) return;
  auto kept = file.set_aside();
  if (kept) {
    out.set_aside.push_back({file.path(), std::move(*kept), std::move(why)});
  } else if (kept.error().kind != ErrorKind::NotFound) {
    auto error = std::move(kept.error());
    error.message = "an install journal that is to be set aside (" + why +
                    ") could not be moved: " + error.message;
    note_unsettled(out, file.path(), "", std::move(error));
  }
}

// A journal that did not load: gone (its install ended meanwhile), no
// journal at all (set aside), or unreadable for now, which over the whole
// scope leaves an install that may be unfinished.
void not_loaded(InstallRecovery& out, const RecoveryScope& scope, const JournalFile& file,
                AppError error) {
  if (error.kind == ErrorKind::NotFound) return;
  if (error.reason() == install_detail::kNotAJournal)
    return set_aside(out, scope, file, error.message);
  if (!scope.whole) return;
  auto remedy = install_detail::remedy_for(error, &file.path());
  note_unsettled(out, file.path(), "", std::move(error), std::move(remedy));
}

std::set<std::string> folder_keys(const InstallJournal& journal) {
  std::set<std::string> out;
  for (const auto& folder : install_detail::journal_folders(journal))
    out.insert(folder_key(folder));
  return out;
}

// A journal an install could have written, whose folders are not all
// found: left as it is for a recovery that finds them. One that holds back
// folders (some found, or that may be) counts as unsettled over any scope,
// so that no install, uninstall, switch or copy changes them meanwhile,
// each refusing with why and what to do; one that only waits is told over
// the whole scope.
void wait_for_folders(InstallRecovery& out, const RecoveryScope& scope, const JournalFile& file,
                      const InstallJournal& journal, install_detail::JournalFate fate,
                      const Platform& platform) {
  using install_detail::not_found_text;
  using install_detail::stood_in;
  using install_detail::ways_out;
  const auto what = installing(journal);
  if (fate.fate == install_detail::Fate::HoldsBack) {
    auto cause = error_new(ErrorKind::NotFound, not_found_text(fate, true));
    auto remedy = ways_out(file.path(), journal, fate, scope.ledger, "try again", platform);
    auto refusal = error_new(ErrorKind::NotFound,
                             "an install" + (what.empty() ? "" : " of " + what) +
                                 " that was cut short cannot be ended yet: " + cause.message +
                                 " \u2014 " + remedy);
    refusal = with_detail_path(with_reason(std::move(refusal), "installUnfinished"), "journal",
                               file.path());
    return note_unsettled(out, file.path(), what, std::move(cause), std::move(remedy),
                          std::move(refusal));
  }
  if (!scope.whole) return;
  std::vector<fs::path> folders;
  for (const auto& folder : fate.unfound) folders.push_back(folder.path);
  const bool told = stood_in(fate) > 0;
  out.waiting.push_back(
      {file.path(), what, std::move(folders), told ? not_found_text(fate, false) : std::string(),
       told ? ways_out(file.path(), journal, fate, scope.ledger, "start again", platform)
            : std::string()});
}

// Acts on a journal no recovery may end now: set aside, or left to wait.
void leave_journal(InstallRecovery& out, const RecoveryScope& scope, const JournalFile& file,
                   const InstallJournal& journal, install_detail::JournalFate fate,
                   const Platform& platform) {
  if (fate.fate == install_detail::Fate::SetAside)
    return set_aside(out, scope, file, std::move(fate.why));
  wait_for_folders(out, scope, file, journal, std::move(fate), platform);
}

void note_unproven(InstallRecovery& out, const fs::path& journal, const std::string& what,
                   const std::vector<fs::path>& left) {
  for (const auto& folder : left) out.unproven.push_back({journal, what, folder});
}

// Finishes a committed journal, undoes any other. An undo that cannot put
// back an earlier copy still in the trash keeps the journal, its install
// unsettled until a later try puts the copy back. Over part of the scope,
// an undo that leaves a folder unproven keeps the journal too, so that a
// recovery over the whole scope ends it and tells.
void end_install(InstallRecovery& out, const RecoveryScope& scope, JournaledChanges& changes,
                 const JournalFile& file) {
  const auto what = installing(changes.journal());
  bool kept = false;
  if (changes.journal().committed) {
    if (auto done = changes.finish(); !done)
      return note_unsettled(out, file.path(), what, std::move(done.error()));
  } else {
    auto undone = changes.undo(!scope.whole);
    auto error = error_new(ErrorKind::Io, "an install that was cut short could not be undone");
    if (!undone) {
      auto cause = undone.error();
      auto remedy = install_detail::remedy_for(cause, nullptr);
      return note_unsettled(out, file.path(), what, std::move(cause), std::move(remedy),
                            with_undo_outcome(std::move(error), undone));
    }
    // An earlier copy still in the trash that could not come back: the
    // journal stays, and the install is unfinished until it is back.
    if (const auto* waiting = install_detail::first_in_trash(*undone))
      return note_unsettled(out, file.path(), what, waiting->why,
                            install_detail::remedy_for(*waiting),
                            with_undo_outcome(std::move(error), undone));
    if (scope.whole) note_unproven(out, file.path(), what, undone->unproven);
    if (!undone->not_put_back.empty() && !out.failure)
      out.failure = with_undo_outcome(std::move(error), undone);
    kept = undone->kept;
  }
  if (kept || !entry_exists(file.path())) return;
  // Ended, but its journal stays: asked once more, for the system's reason.
  if (auto removed = file.remove(); !removed)
    note_unsettled(out, file.path(), what, std::move(removed.error()));
}

void recover_one(InstallRecovery& out, const RecoveryScope& scope, const JournalFile& file,
                 const Platform& platform) {
  using install_detail::Fate;
  auto seen = file.load();
  if (!seen) return not_loaded(out, scope, file, std::move(seen.error()));
  if (auto fate = install_detail::judge_journal(*seen, scope, platform); fate.fate != Fate::Ends)
    return leave_journal(out, scope, file, *seen, std::move(fate), platform);
  // A live install of this process holds these turns until its journal is
  // gone; so does a recovery already at work on it. Only folders of the
  // scope are taken: taking one clears its temporary unpack folders.
  FolderTurns turns(install_detail::journal_folders(*seen));
  auto journal = file.load();
  if (!journal) return not_loaded(out, scope, file, std::move(journal.error()));
  if (auto fate = install_detail::judge_journal(*journal, scope, platform); fate.fate != Fate::Ends)
    return leave_journal(out, scope, file, *journal, std::move(fate), platform);
  const auto held = folder_keys(*seen), needed = folder_keys(*journal);
  if (!std::includes(held.begin(), held.end(), needed.begin(), needed.end()))
    return note_unsettled(
        out, file.path(), installing(*journal),
        io_error_custom(ErrorKind::Io,
                        "the install journal changed while its install was being ended",
                        file.path()),
        "try again");
  JournaledChanges changes(std::move(*journal), file, scope.ledger, scope.trash, platform);
  end_install(out, scope, changes, file);
}

}  // namespace

InstallRecovery recover_installs(const RecoveryScope& scope, const Platform& platform) {
  InstallRecovery out;
  auto journals = install_detail::list_journals(scope.ledger);
  if (!journals) {
    out.not_looked_at = std::move(journals.error());
    return out;
  }
  for (const auto& path : *journals) recover_one(out, scope, JournalFile(path, platform), platform);
  return out;
}

}  // namespace orv::bedrock
