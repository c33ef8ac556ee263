// Verifying minisign signatures (Ed25519 through libsodium) over update
// installers: the public key line, the .minisig file, and the check that the
// signature names the file it is offered as.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orv/net/error.h"

namespace orv::app {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct Minisig {
  bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// HashMismatch with reason `updateSignature`: every refusal of an installer.
AppError signature_error(std::string message);

// The Base64 line of a minisign public key, or a whole public key file (its
// last non-empty line). Algorithm "Ed" only.
Result<MinisignKey> parse_minisign_public_key(std::string_view text);

// The four lines of a .minisig file, LF or CRLF line ends, trailing empty
// lines allowed. Base64 is the standard alphabet, strictly padded.
Result<Minisig> parse_minisig(std::string_view text);

// True when the trusted comment holds `file:<name>` as a whole
// white-space-separated item (minisign writes "timestamp:…\tfile:…").
bool trusted_comment_names_file(std::string_view trusted_comment, std::string_view file_name);

// Accepts `data` only when the signature was made by `key` over exactly
// these bytes ("Ed" or "ED"), the global signature covers the signature and
// its trusted comment, and the trusted comment names `file_name`. Every
// failure is `signature_error`.
Status verify_minisign(std::span<const std::uint8_t> data, std::string_view minisig_text,
                       const MinisignKey& key, std::string_view file_name);

// The same with the .minisig given as standard Base64 of the whole file, as
// the release entry carries it.
Status verify_minisign_base64(std::span<const std::uint8_t> data, std::string_view minisig_base64,
                              const MinisignKey& key, std::string_view file_name);

}  // namespace orv::app
