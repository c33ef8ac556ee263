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

void note_unsettled(InstallRecovery& out, const fs::path& journal, std::string what,
                    AppError error) {
  if (!out.failure) out.failure = error;
  out.unsettled.push_back({journal, std::move(what), std::move(error)});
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
    note_unsettled(out, file.path(), text::path_text(file.path().filename()), std::move(error));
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
  if (scope.whole)
    note_unsettled(out, file.path(), text::path_text(file.path().filename()), std::move(error));
}

// Why the journal is not to be acted on within `scope`; none when it is.
std::optional<std::string> outside(const InstallJournal& journal, const RecoveryScope& scope) {
  if (auto why = install_detail::outside_scope(journal, scope))
    return "the install journal " + *why;
  return std::nullopt;
}

std::set<std::string> folder_keys(const InstallJournal& journal) {
  std::set<std::string> out;
  for (const auto& folder : install_detail::journal_folders(journal))
    out.insert(folder_key(folder));
  return out;
}

// Finishes a committed journal, undoes any other.
void end_install(InstallRecovery& out, JournaledChanges& changes, const fs::path& journal) {
  const auto what = installing(changes.journal());
  if (changes.journal().committed) {
    if (auto done = changes.finish(); !done)
      return note_unsettled(out, journal, what, std::move(done.error()));
  } else {
    auto undone = changes.undo();
    auto error = error_new(ErrorKind::Io, "an install that was cut short could not be undone");
    if (!undone)
      return note_unsettled(out, journal, what, with_undo_outcome(std::move(error), undone));
    if (!undone->empty() && !out.failure) out.failure = with_undo_outcome(std::move(error), undone);
  }
  if (entry_exists(journal))
    note_unsettled(
        out, journal, what,
        io_error_custom(ErrorKind::Io,
                        "the journal of an install that was ended could not be removed", journal));
}

void recover_one(InstallRecovery& out, const RecoveryScope& scope, const JournalFile& file,
                 const Platform& platform) {
  auto seen = file.load();
  if (!seen) return not_loaded(out, scope, file, std::move(seen.error()));
  if (auto why = outside(*seen, scope)) return set_aside(out, scope, file, std::move(*why));
  // A live install of this process holds these turns until its journal is
  // gone; so does a recovery already at work on it. Only folders of the
  // scope are taken: taking one clears its temporary unpack folders.
  FolderTurns turns(install_detail::journal_folders(*seen));
  auto journal = file.load();
  if (!journal) return not_loaded(out, scope, file, std::move(journal.error()));
  if (auto why = outside(*journal, scope)) return set_aside(out, scope, file, std::move(*why));
  const auto held = folder_keys(*seen), needed = folder_keys(*journal);
  if (!std::includes(held.begin(), held.end(), needed.begin(), needed.end()))
    return note_unsettled(
        out, file.path(), installing(*journal),
        io_error_custom(ErrorKind::Io,
                        "the install journal changed while its install was being ended",
                        file.path()));
  JournaledChanges changes(std::move(*journal), file, scope.ledger, scope.trash, platform);
  end_install(out, changes, file.path());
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
