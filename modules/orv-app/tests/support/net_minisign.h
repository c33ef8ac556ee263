// Signing with the real `minisign` program for the update tests: throw-away
// key pairs made in a test folder, and .minisig files of test installers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv::app::testnet {

struct MinisignPair {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_line;  // the Base64 key line
};

// A new key pair without a password in `folder` (named `name`.pub / .key).
MinisignPair make_minisign_pair(const std::filesystem::path& folder, std::string_view name);

// The pair whose public key this build trusts for updates, when the build was
// configured with a test key; none for a build that trusts the maker's key.
std::optional<MinisignPair> trusted_test_pair();

// The .minisig text of `file` signed with `pair`: prehashed ("ED") unless
// `legacy` ("Ed"); minisign's default trusted comment unless one is given.
std::string minisign_sign(const std::filesystem::path& file, const MinisignPair& pair, bool legacy = false,
                          const std::optional<std::string>& trusted_comment = std::nullopt);

// Standard Base64 of a whole text.
std::string base64(std::string_view bytes);

}  // namespace orv::app::testnet
