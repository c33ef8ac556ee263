// The running-game test and channel names.
#include "orv/bedrock/launch.h"
#include "orv/net/text.h"

namespace orv::bedrock {

std::vector<std::uint32_t> running_game_pids(const Platform& platform) {
  std::vector<std::uint32_t> pids;
  for (const auto& process : platform.process_snapshot()) {
    // The match ignores ASCII case and keeps every matching process, so two game instances give
    // two pids and none gives an empty list.
    if (text::iequals_ascii(process.exe_name, kGameProcessName)) pids.push_back(process.pid);
  }
  return pids;
}

std::optional<Channel> parse_channel(std::string_view text) {
  // Only the exact lowercase names are accepted.
  if (text == "release") return Channel::Release;
  if (text == "preview") return Channel::Preview;
  return std::nullopt;
}

}  // namespace orv::bedrock
