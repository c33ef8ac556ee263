#include "profiles/store_lock.h"

#include <map>
#include <memory>
#include <string>

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/profiles.h"
#include "profiles/store_files.h"
#include "support/folder_turns.h"

namespace orv::bedrock::profiles_detail {


std::unique_lock<std::mutex> lock_store(const std::filesystem::path& store) {
  // One mutex per store folder for the life of the process; the registry's
  // own lock is held only while a mutex is looked up or added.
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::mutex* lock = nullptr;
  {
    std::lock_guard guard(registry_lock);
    auto& slot = locks[folder_key(store)];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  std::unique_lock held(*lock);
  // The owner of the store's two files clears what writes of them that a
  // crash cut short left behind; none of them is being written now, and no
  // new stash is being built.
  remove_stale_temporaries(store / kProfilesFile);
  remove_stale_temporaries(store / kJournalFile);
  remove_stale_unpack_folders(stash_folder(store));
  return held;
}

}  // namespace orv::bedrock::profiles_detail
