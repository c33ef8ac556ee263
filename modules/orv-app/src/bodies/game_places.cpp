#include "bodies/game_places.h"

namespace orv::app {

namespace fs = std::filesystem;

namespace {

AppError no_data(std::string message) {
  return with_reason(error_new(ErrorKind::NotFound, std::move(message)), "noData");
}

}  // namespace

Result<fs::path> require_data_dir(const orv::bedrock::Detection& detection, bool preview) {
  auto dirs = orv::bedrock::game_data_dir(detection, preview);
  if (!dirs.data) return fail(no_data("Minecraft data folder not found"));
  return *dirs.data;
}

Result<fs::path> require_worlds_dir(const orv::bedrock::Detection& detection, bool preview) {
  auto dirs = orv::bedrock::game_data_dir(detection, preview);
  if (!dirs.worlds) return fail(no_data("Minecraft worlds folder not found"));
  return *dirs.worlds;
}

Result<orv::bedrock::InstallPaths> install_paths(const fs::path& app_data,
                                                 const orv::bedrock::Detection& detection,
                                                 bool preview) {
  auto dirs = orv::bedrock::game_data_dir(detection, preview);
  if (!dirs.data) return fail(no_data("Minecraft data folder not found"));
  fs::path worlds = dirs.worlds ? *dirs.worlds : *dirs.data / "minecraftWorlds";
  return orv::bedrock::InstallPaths{*dirs.data, std::move(worlds), app_data / "trash",
                                    app_data / "installed.json"};
}

std::optional<orv::bedrock::GameVersion> channel_engine(const orv::bedrock::Detection& detection,
                                                        bool preview) {
  const auto* install = orv::bedrock::find_install(detection, channel_of(preview));
  if (!install) return std::nullopt;
  return install->engine;
}

}  // namespace orv::app
