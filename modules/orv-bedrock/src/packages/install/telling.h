// What a recovery tells of an install it leaves as it is for now: why each
// folder is not found, and the ways out, down to what a user who gives up
// on ending it puts right by hand. Not a public header.
#pragma once

#include <cstddef>
#include <string>

#include "packages/install/scope.h"

namespace orv::bedrock::install_detail {

// How many folders at a journal's paths are not, or not provably, the ones
// it changed (an earlier copy that cannot be proven among them): where some
// are, there is something to tell beyond "not found".
std::size_t stood_in(const JournalFate& fate);

// Why each folder of `fate` is not found, one clause each: another folder
// stands there, or it cannot be proven (and its drive was mounted again
// since, where it reads under another device number); with `absent`, those
// with nothing at their path too, as one clause.
std::string not_found_text(const JournalFate& fate, bool absent);

// What a user can do so that the journal at `journal_path` ends, with
// `again` ("try again", or "start again" where only a start tries): wait
// for the folders, mount the drive that holds them, or have the drive
// mounted again as it was; and how to give up ending it instead: the
// journal to remove, then each folder of its packs and worlds that the
// install left in the game's folders found, and what it is (the earlier
// copy to put back from the trash in place of what is left of it, a new
// copy without a row to remove), and where the earlier copies of folders
// not found lie in the trash. Done as told, the next start finds one whole
// copy of each pack with its row (`ledger`: a finished install whose rows
// are in already needs only the journal removed).
std::string ways_out(const fs::path& journal_path, const InstallJournal& journal,
                     const JournalFate& fate, const fs::path& ledger, const std::string& again,
                     const Platform& platform);

}  // namespace orv::bedrock::install_detail
