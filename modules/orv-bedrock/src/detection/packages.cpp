// The package list: the PowerShell query, its output and the game installs in it.
#include <charconv>
#include <limits>

#include "orv/bedrock/detection.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// Kept exactly as the registry query must run; tests check it byte for byte.
constexpr std::string_view kOutputEncoding = "[Console]::OutputEncoding=[Text.Encoding]::UTF8;";
// Asks for the three game packages, copies their properties into plain objects and prints them as
// compact JSON; SilentlyContinue keeps a missing package from stopping the script.
constexpr std::string_view kPackageScript =
    "$ErrorActionPreference='SilentlyContinue';$l=@();foreach($n in "
    "'Microsoft.MinecraftUWP','Microsoft.MinecraftWindowsBeta','Microsoft.MinecraftEducationEdition')"
    "{$l+=@(Get-AppxPackage -Name $n)};@($l|ForEach-Object{[pscustomobject]@{Name=$_.Name;"
    "PackageFamilyName=$_.PackageFamilyName;PackageFullName=$_.PackageFullName;"
    "Version=[string]$_.Version;InstallLocation=$_.InstallLocation;"
    "SignatureKind=[string]$_.SignatureKind;IsDevelopmentMode=[bool]$_.IsDevelopmentMode}})"
    "|ConvertTo-Json -Compress";

// The UTF-8 byte order mark, which may come before the output; parse_ps_output strips any number
// of them.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// An unsigned 32-bit decimal with an optional leading "+"; anything else is 0.
std::uint32_t piece_number(std::string_view piece) {
  // Surrounding white space is trimmed first. Example: " 21 " gives 21, while "abc" or a value
  // above 4294967295 gives 0.
  return text::parse_int<std::uint32_t>(text::trim(piece)).value_or(0);
}

// Splits on every dot and keeps empty pieces. Example: "1.2." gives 1, 2 and an empty piece, and
// text with no dot gives one piece, so the result is never empty.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    auto dot = text.find('.');
    pieces.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return pieces;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

// Runs the script with no profile, no prompts and no window. The encoding prefix makes the console
// write UTF-8, which parse_ps_output expects.
CapturedCommand package_query_command() {
  CapturedCommand command;
  command.program = "powershell.exe";
  command.arguments = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                       std::string(kOutputEncoding) + std::string(kPackageScript)};
  // The first detection may run on the window's thread: never wait forever.
  command.timeout = std::chrono::seconds(30);
  command.no_window = true;
  return command;
}

// Empty or white-space-only output means no packages, not a failure. Output starting with "[" is
// read as a list, and anything else as one object, the form ConvertTo-Json prints for a single
// package. Malformed JSON gives nothing.
std::optional<std::vector<PsPkg>> parse_ps_output(std::string_view raw) {
  const std::string trimmed = text::trim(raw);
  std::string_view body = trimmed;
  while (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  if (body.empty()) return std::vector<PsPkg>{};
  if (body.front() == '[') {
    auto list = json::read<std::vector<PsPkg>>(body);
    if (!list) return std::nullopt;
    return std::move(*list);
  }
  auto one = json::read<PsPkg>(body);
  if (!one) return std::nullopt;
  return std::vector<PsPkg>{std::move(*one)};
}

StoreVersion parse_store_version(std::string_view text) {
  const auto pieces = split_dots(text);
  const std::uint32_t major = piece_number(pieces[0]);
  const std::uint32_t minor = pieces.size() > 1 ? piece_number(pieces[1]) : 0;
  const std::uint32_t patch = pieces.size() > 2 ? piece_number(pieces[2]) / 100 : 0;
  StoreVersion out;
  out.engine = {major, minor, patch};
  if (major == 1 && minor > 25) {
    out.display = std::to_string(minor) + "." + std::to_string(patch);
  } else {
    out.display = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  }
  return out;
}

// Only the release and preview packages make an install. official needs a Store signature,
// compared ignoring ASCII case, and no development mode. A missing install location becomes an
// empty string.
std::optional<Install> install_from_pkg(const PsPkg& pkg) {
  Install install;
  if (pkg.name == kReleasePackage) {
    install.channel = Channel::Release;
  } else if (pkg.name == kPreviewPackage) {
    install.channel = Channel::Preview;
  } else {
    return std::nullopt;
  }
  install.package_family = pkg.package_family_name;
  install.package_full_name = pkg.package_full_name;
  install.package_version = pkg.version;
  install.signature_kind = pkg.signature_kind;
  install.install_location = pkg.install_location.value_or(std::string());
  install.development_mode = pkg.is_development_mode;
  auto version = parse_store_version(pkg.version);
  install.game_version = std::move(version.display);
  install.engine = version.engine;
  install.from_store = text::iequals_ascii(pkg.signature_kind, "Store");
  install.official = install.from_store && !install.development_mode;
  return install;
}

}  // namespace orv::bedrock
