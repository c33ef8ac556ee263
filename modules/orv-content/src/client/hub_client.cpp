#include "orv/content/hub_client.h"

#include <cstdlib>
#include <string_view>

#include "orv/content/maker.h"

namespace orv::content {

namespace {

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

Result<HubClient> hub_client_new(const std::filesystem::path& data_dir) {
  (void)data_dir;  // the device identity file joins with the catalogue client
  auto net = net_client_new(NetConfig{});
  if (!net) return fail(net.error());
  const char* env = std::getenv("ORV_HUB_URL");
  std::string base = env && !blank(env) ? std::string(env) : std::string(kBuiltInHubBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return HubClient{std::move(base), std::string(), std::move(*net)};
}

}  // namespace orv::content
