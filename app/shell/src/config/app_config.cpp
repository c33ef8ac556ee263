// The application configuration of this build.
#include "orv/shell/app_config.h"

#include "orv/shell/csp.h"

namespace orv::shell {

AppConfig generated_context(const std::filesystem::path& roaming_data) {
  AppConfig config;
  // The release game's and the Preview's data folders; nothing else, not the
  // legacy folder and not a folder moved elsewhere by an override.
  if (!roaming_data.empty()) {
    config.file_scope.push_back(roaming_data / "Minecraft Bedrock");
    config.file_scope.push_back(roaming_data / "Minecraft Bedrock Preview");
  }
  config.pages = embedded_page_table();
  config.content_security_policy = content_security_policy(config.pages.script_hashes);
  return config;
}

}  // namespace orv::shell
