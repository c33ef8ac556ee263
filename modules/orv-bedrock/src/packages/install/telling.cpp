/*
 * Builds the text a recovery gives for an install it leaves for now. `not_found_text` gives one
 * clause for each folder in `fate.unfound`, and `stood_in` tells whether any of them is another or
 * unprovable folder rather than simply absent. `ways_out` uses that count to choose between a
 * plain "once found again" message and a list of specific remedies. It then appends
 * `put_right_steps`, the hand-work for giving up, which reads the ledger and sorts each folder by
 * `Visible`. Clauses are joined with "; ".
 */
#include "packages/install/telling.h"

#include <algorithm>
#include <set>
#include <vector>

#include "orv/bedrock/fsutil.h"
#include "orv/net/text.h"
#include "packages/install/changes.h"
#include "support/folder_turns.h"

namespace orv::bedrock::install_detail {

namespace {

constexpr std::string_view kMountedAgain =
    ": its drive has been mounted again under another device number since";

// Matches the finding and the mounted-again flag exactly, so a call with `false` leaves out
// folders flagged as mounted again.
std::size_t count_unfound(const JournalFate& fate, Finding finding, bool mounted_again) {
  return std::count_if(fate.unfound.begin(), fate.unfound.end(), [&](const Unfound& folder) {
    return folder.finding == finding && folder.mounted_again == mounted_again;
  });
}

// The folders the install changed that a user can see now: found, or on
// the recorded inode without a proof either way.
class Visible {
 public:
  // Only Absent and Another folders that are not earlier copies are hidden. Found folders never
  // appear in `unfound`, so they count as visible, and so do Unproven ones.
  explicit Visible(const JournalFate& fate) {
    for (const auto& folder : fate.unfound)
      if (!folder.earlier_copy && folder.finding != Finding::Unproven)
        hidden_.insert(folder_key(folder.path));
  }
  // Tests the parent of `path`, so callers pass a copy's path, not the folder itself.
  bool operator()(const fs::path& path) const {
    return !hidden_.contains(folder_key(path.parent_path()));
  }

 private:
  std::set<std::string> hidden_;
};

// Whether the ledger holds every row of the finished install already: the
// last step of its finishing was cut short.
bool rows_recorded(const InstallJournal& journal, const fs::path& ledger) {
  // A committed journal with no rows counts as recorded, since `all_of` over nothing is true.
  if (!journal.committed) return false;
  const auto rows = read_ledger(ledger);
  return std::all_of(journal.rows.begin(), journal.rows.end(), [&](const LedgerEntry& row) {
    return std::any_of(rows.begin(), rows.end(), [&](const LedgerEntry& r) {
      return r.location == row.location && r.folder == row.folder && r.uuid == row.uuid &&
             r.version == row.version && r.installed_at == row.installed_at;
    });
  });
}

// Taking the earlier copy of `move` back from the trash at `trashed` by hand.
std::string put_back_step(const JournalMove& move, const fs::path& trashed,
                          const Platform& platform) {
  const auto place = text::path_text(move.from);
  auto step =
      "put the earlier copy in the trash at " + text::path_text(trashed) + " back at " + place;
  // With nothing left at the earlier copy's place, the bare step suffices.
  if (!entry_exists(move.from)) return step;
  // Only a folder that is provably another calls for moving it aside first; an unproven folder, or
  // one with no recorded identity, is treated as a partial copy to replace.
  if (move.identity && same_folder(*move.identity, move.from, platform) == Sameness::Other)
    return "move the folder at " + place + " elsewhere, then " + step;
  return step + ", in place of the copy there, which may be only part of it";
}

// What a user who gives up on the journal puts right by hand, step by step.
std::vector<std::string> put_right_steps(const InstallJournal& journal, const JournalFate& fate,
                                         const fs::path& ledger, const Platform& platform) {
  std::vector<std::string> steps;
  // If the ledger already holds every row, the finished install needs only its journal removed, so
  // no steps are given.
  if (rows_recorded(journal, ledger)) return steps;
  const Visible visible(fate);
  std::vector<fs::path> out_of_sight;
  for (const auto& move : journal.moves) {
    const auto trashed = earlier_copy_in_trash(move, platform);
    if (!trashed) continue;
    // An earlier copy whose folder is hidden gets no put-back step; its trash path is named later
    // as out of sight.
    if (visible(move.from))
      steps.push_back(put_back_step(move, *trashed, platform));
    else
      out_of_sight.push_back(*trashed);
  }
  // A new copy is listed for removal only when its identity was recorded and it is not provably
  // another folder.
  for (const auto& item : journal.items)
    if (item.identity && visible(item.dest) &&
        same_folder(*item.identity, item.dest, platform) != Sameness::Other)
      steps.push_back("remove the new copy at " + text::path_text(item.dest) +
                      ", which has no row");
  if (!out_of_sight.empty())
    steps.push_back(
        std::string(out_of_sight.size() == 1 ? "its earlier copy lies" : "its earlier copies lie") +
        " in the trash at " + text::path_list(out_of_sight) + ", to be taken back by hand");
  return steps;
}

std::string joined(const std::vector<std::string>& clauses) {
  std::string out;
  for (const auto& clause : clauses) out += (out.empty() ? "" : "; ") + clause;
  return out;
}

}  // namespace

// Earlier copies are Unproven, so they count here too; zero means every unfound folder is simply
// Absent.
std::size_t stood_in(const JournalFate& fate) {
  return std::count_if(fate.unfound.begin(), fate.unfound.end(), [](const Unfound& folder) {
    return folder.finding == Finding::Another || folder.finding == Finding::Unproven;
  });
}

std::string not_found_text(const JournalFate& fate, bool absent) {
  std::vector<std::string> clauses;
  std::vector<fs::path> gone;
  for (const auto& folder : fate.unfound) {
    const auto at = text::path_text(folder.path);
    const auto again = folder.mounted_again ? std::string(kMountedAgain) : std::string();
    // Earlier copies are checked before their finding, so they always get the earlier-copy clause.
    if (folder.earlier_copy)
      clauses.push_back("the earlier copy at " + at +
                        " cannot be proven to be the folder the install moved" + again);
    else if (folder.finding == Finding::Unproven)
      clauses.push_back("the folder at " + at +
                        " cannot be proven to be the one the install changed" + again);
    else if (folder.finding == Finding::Another)
      clauses.push_back("the folder at " + at + " is not the folder the install changed");
    else
      gone.push_back(folder.path);
  }
  // With `absent` false, folders with nothing at their path are left out entirely. With one
  // Another and two Absent folders, true gives two clauses.
  if (absent && !gone.empty())
    clauses.push_back("the other folders it changed are not found: " + text::path_list(gone));
  return joined(clauses);
}

std::string ways_out(const fs::path& journal_path, const InstallJournal& journal,
                     const JournalFate& fate, const fs::path& ledger, const std::string& again,
                     const Platform& platform) {
  const auto journal_text = text::path_text(journal_path);
  const auto steps = put_right_steps(journal, fate, ledger, platform);
  const auto then_steps = steps.empty() ? std::string() : "; " + joined(steps);
  if (stood_in(fate) == 0)
    return "once they are found again, " + again + "; should they be gone for good, remove " +
           journal_text + " to give up ending that install" + then_steps;
  std::vector<std::string> ways;
  if (const auto another = count_unfound(fate, Finding::Another, false))
    ways.push_back("mount the drive that holds " +
                   std::string(another == 1 ? "the folder" : "the folders") +
                   " the install changed, then " + again);
  if (count_unfound(fate, Finding::Unproven, true))
    ways.push_back(
        "the install ends at the first try once the drive that was mounted again is mounted as "
        "it was before (for example after a restart with the drives mounted in the same order)");
  // Unproven folders whose device number did not change, including earlier copies, need the drive
  // to read as it did at install time.
  std::vector<fs::path> unread;
  for (const auto& folder : fate.unfound)
    if (folder.finding == Finding::Unproven && !folder.mounted_again) unread.push_back(folder.path);
  if (!unread.empty())
    ways.push_back("once " + text::path_list(unread) +
                   (unread.size() == 1 ? " reads as it did" : " read as they did") +
                   " at the install (open to this user, on a drive mounted the same way), " +
                   again);
  // The give-up remedy always comes last, with any hand steps appended after it.
  return joined(ways) + "; to give up ending that install, remove " + journal_text + then_steps;
}

}  // namespace orv::bedrock::install_detail
