// The in-process lock of one profile store.
#pragma once

#include <filesystem>
#include <mutex>

namespace orv::bedrock::profiles_detail {

// Held for the whole of every profile operation on `store`. Stores are told
// apart by their absolute, lexically normal path. Taking it removes the
// temporary files that interrupted writes of the store's files left, and
// the stash folders that interrupted profile creations were building.
std::unique_lock<std::mutex> lock_store(const std::filesystem::path& store);

}  // namespace orv::bedrock::profiles_detail
