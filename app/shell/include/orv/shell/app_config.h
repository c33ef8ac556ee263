// The fixed application configuration the desktop shell is built from.
//
// Data only: the product identity, the one window, the content-security
// policy, the local-file scope and the embedded page. (The update feed and its
// key belong to the application core, which checks and verifies updates itself.)
// It is built once before the shell starts and never changes afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orv/shell/page_table.h"
#include "orv/version.h"

namespace orv::shell {

inline constexpr std::string_view kProductName = "orvanta Bedrock";
inline constexpr std::string_view kVersion = kProgramVersion;
// Reverse-domain identifier formed from the maker's domain.
inline constexpr std::string_view kAppIdentifier = "net.orvanta.bedrock";
inline constexpr std::string_view kExecutableName = "orvanta-bedrock";
inline constexpr std::string_view kMainWindowLabel = "main";

// The scheme the page is served from, its one host, and the page's origin.
inline constexpr std::string_view kPageScheme = "orvb";
inline constexpr std::string_view kPageOrigin = "orvb://app";
// The local-file scheme and the bridge's nominal scheme (named in the policy).
inline constexpr std::string_view kFileScheme = "orvb-file";
inline constexpr std::string_view kBridgeScheme = "orvb-ipc";

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
// The page backgrounds of the dark (default) and the light theme.
inline constexpr Rgba kDarkBackground{15, 18, 22, 255};
inline constexpr Rgba kLightBackground{246, 248, 251, 255};

struct WindowConfig {
  std::string label{kMainWindowLabel};
  std::string title{kProductName};
  int width = 1180, height = 740;
  int min_width = 900, min_height = 560;
  bool centered = true;
  bool decorations = false;
  bool visible = false;  // shown by the page-load hook when the page starts loading
  Rgba background = kDarkBackground;
  std::string entry = "index.html";
};

struct AppConfig {
  std::string product_name{kProductName};
  std::string version{kVersion};
  std::string identifier{kAppIdentifier};
  WindowConfig window;
  // The folders whose files the local-file scheme may serve (release, Preview).
  std::vector<std::filesystem::path> file_scope;
  PageTable pages;
  // The policy sent with HTML documents, without any document's inline hashes.
  std::string content_security_policy;
};

// The configuration of this build. `roaming_data` is the user's roaming
// application-data folder ($DATA of the scope); empty gives an empty scope.
AppConfig generated_context(const std::filesystem::path& roaming_data);

}  // namespace orv::shell
