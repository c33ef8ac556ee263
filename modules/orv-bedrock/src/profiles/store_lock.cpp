#include "profiles/store_lock.h"

#include <map>
#include <memory>
#include <string>

#include "orv/bedrock/fsutil.h"
#include "orv/bedrock/profiles.h"

namespace orv::bedrock::profiles_detail {

namespace {

std::string store_key(const std::filesystem::path& store) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(store, ec);
  auto key = (ec ? store : absolute).lexically_normal();
  // "a/b/" and "a/b" are one store.
  if (!key.has_filename() && key.has_parent_path() && key != key.root_path()) key = key.parent_path();
  return key.string();
}

}  // namespace

std::unique_lock<std::mutex> lock_store(const std::filesystem::path& store) {
  // One mutex per store folder for the life of the process; the registry's
  // own lock is held only while a mutex is looked up or added.
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::mutex* lock = nullptr;
  {
    std::lock_guard guard(registry_lock);
    auto& slot = locks[store_key(store)];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  std::unique_lock held(*lock);
  // The owner of the store's two files clears what writes of them that a
  // crash cut short left behind; none of them is being written now.
  remove_stale_temporaries(store / kProfilesFile);
  remove_stale_temporaries(store / kJournalFile);
  return held;
}

}  // namespace orv::bedrock::profiles_detail
