/*
 * Builds a catalogue client from a fresh network client, the catalogue's base address and the
 * device id, and fails only when the network client cannot be made.
 */
#include "orv/content/hub_client.h"

#include <cstdlib>
#include <string_view>

#include "orv/content/maker.h"
#include "orv/net/text.h"

namespace orv::content {

namespace {

// `ORV_HUB_URL` as it stands when it is usable, else the built-in catalogue.
std::string hub_base() {
  const char* env = std::getenv("ORV_HUB_URL");
  // A value that is not valid UTF-8, or is only white space, falls back to the built-in catalogue.
  // An accepted value is returned untrimmed.
  if (env && text::is_valid_utf8(env) && !text::trim(env).empty()) return env;
  return std::string(kBuiltInHubBase);
}

}  // namespace

Result<HubClient> hub_client_new(const std::filesystem::path& data_dir) {
  auto net = net_client_new(NetConfig{});
  if (!net) return fail(net.error());
  std::string base = hub_base();
  std::string device = load_or_create_device_id(data_dir);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return HubClient{std::move(base), std::move(device), std::move(*net)};
}

}  // namespace orv::content
