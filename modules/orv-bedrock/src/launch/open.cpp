// Opening folders, Store pages, game links and the game through the shell.
#include "orv/bedrock/launch.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// The Store's web page of a product, used when the Store app cannot be opened.
std::string store_web_page(std::string_view product_id) {
  return "https://apps.microsoft.com/detail/" + std::string(product_id);
}

// Quotes, control and whitespace code points are refused so the link reaches the shell as one
// unbroken argument.
bool forbidden_in_link(char32_t cp) { return cp == U'"' || text::is_control(cp) || text::is_whitespace(cp); }

}  // namespace

Status shell_open(std::string_view target, const std::optional<std::string>& parameters,
                  const Platform& platform) {
  const std::int64_t code = platform.shell_execute(target, parameters);
  // Only a result above 32 counts as success; anything else becomes a Process error carrying the
  // code and target.
  if (code > 32) return {};
  auto error = error_new(ErrorKind::Process, "Windows could not open it (code " + std::to_string(code) + ")");
  error = with_detail(std::move(error), "target", target);
  return fail(with_reason(std::move(error), "shellOpen"));
}

Status open_existing_folder(const std::filesystem::path& path, const Platform& platform) {
  std::error_code ec;
  // An error while checking counts the same as a missing folder or a non-folder.
  if (!std::filesystem::is_directory(path, ec)) {
    auto error = with_detail_path(error_new(ErrorKind::NotFound, "folder not found"), "path", path);
    return fail(with_reason(std::move(error), "folderNotFound"));
  }
  return shell_open(path.string(), std::nullopt, platform);
}

Status open_store_page(bool preview, const Platform& platform) {
  // The Store app link is tried first; only if that fails is the web page opened, and that result
  // is what the caller sees.
  if (shell_open(preview ? kPreviewStoreLink : kReleaseStoreLink, std::nullopt, platform)) return {};
  return shell_open(store_web_page(preview ? kPreviewStoreId : kReleaseStoreId), std::nullopt, platform);
}

bool safe_game_uri(std::string_view link) {
  // The link must start with one of the two game prefixes; any other scheme is blocked before the
  // shell sees it.
  if (!link.starts_with(kConnectLinkPrefix) && !link.starts_with(kAddServerLinkPrefix)) return false;
  // Each decoded code point is checked, not just bytes.
  for (char32_t cp : text::decode(link)) {
    if (forbidden_in_link(cp)) return false;
  }
  return true;
}

Status open_link(std::string_view link, const Platform& platform) {
  if (!safe_game_uri(link))
    return fail(with_reason(error_new(ErrorKind::Unsupported, "link not allowed"), "uriBlocked"));
  return shell_open(link, std::nullopt, platform);
}

Status launch_game(std::string_view package_family, const Platform& platform) {
  // The family name must end with the publisher suffix and hold no slash, backslash, space or
  // quote, since it becomes part of the shell argument.
  const bool well_formed = package_family.size() >= kPublisherSuffix.size() &&
                           package_family.ends_with(kPublisherSuffix) &&
                           package_family.find_first_of("\\/ \"") == std::string_view::npos;
  if (!well_formed) {
    auto error = with_detail(error_new(ErrorKind::Unsupported, "not a Minecraft package"), "pfn", package_family);
    return fail(with_reason(std::move(error), "badPackage"));
  }
  const std::string app_id = std::string(package_family) + "!Game";
  // The app is started through explorer.exe with "shell:AppsFolder\" followed by the family name
  // and "!Game".
  return shell_open("explorer.exe", "shell:AppsFolder\\" + app_id, platform);
}

}  // namespace orv::bedrock
