#include "profiles/store_lock.h"

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/profiles.h"
#include "profiles/store_files.h"
#include "support/folder_turns.h"

namespace orv::bedrock::profiles_detail {

std::unique_lock<std::mutex> lock_store(const std::filesystem::path& store) {
  static FolderMutexes stores;
  std::unique_lock held(stores.of(folder_key(store)));
  // The owner of the store's two files clears what writes of them that a
  // crash cut short left behind; none of them is being written now, and no
  // new stash is being built.
  remove_stale_temporaries(store / kProfilesFile);
  remove_stale_temporaries(store / kJournalFile);
  remove_stale_unpack_folders(stash_folder(store));
  return held;
}

}  // namespace orv::bedrock::profiles_detail
