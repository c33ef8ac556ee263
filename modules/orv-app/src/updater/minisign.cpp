/*
 * Parses minisign public keys and signature files and checks an installer's bytes against them
 * with libsodium's Ed25519. A key is the last line of its text, decoded from Base64 into an
 * algorithm tag, an 8-byte key id and a 32-byte public key. A signature file is four lines; the
 * second and fourth decode to the file signature and the global signature. verify_minisign
 * requires the signature's key id to equal the key's, checks the file signature and then the
 * global signature, and last checks that the trusted comment names the expected file.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace orv::app {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Each libsodium use calls this first; the static local runs sodium_init only on the first call,
// and a failed start ends the process.
void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; it fails only without a usable
  // random source, which verification does not need but libsodium insists on.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

// Strict standard Base64: the whole text, no white space, proper padding.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  ensure_sodium();
  // Room for the decoded bytes: three per four characters plus slack for a partial group, so a
  // 56-character key line gets 42 + 3 = 45 bytes, of which 42 are used.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // The decoder reports where it stopped reading; text left after that point means the input was
  // not Base64 throughout, so it is refused rather than decoded in part.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

// Splits on LF, drops one CR before each LF and removes trailing empty lines, so "a\r\nb\n\n"
// gives ["a", "b"], while "a\n\nb" keeps its middle empty line and gives three.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::copy(from, from + N, to.begin());
}

}  // namespace

AppError signature_error(std::string message) {
  return with_reason(error_new(ErrorKind::HashMismatch, std::move(message)), "updateSignature");
}

Result<MinisignKey> parse_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.empty()) return fail(signature_error("update public key is empty"));
  // The last line is the key, so a whole key file with its comment line above also parses; the 42
  // bytes are the tag, the key id at offset 2 and the key at offset 10.
  auto bytes = base64_decode(lines.back());
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return fail(signature_error("update public key is not a minisign Ed25519 key"));
  MinisignKey key;
  copy_into(key.key_id, bytes->data() + 2);
  copy_into(key.public_key, bytes->data() + 10);
  return key;
}

Result<Minisig> parse_minisig(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail(signature_error("update signature is not a minisign signature file"));
  auto signature = base64_decode(lines[1]);
  if (!signature || signature->size() != 74)
    return fail(signature_error("update signature line is damaged"));
  Minisig sig;
  // The 74 bytes are a 2-byte algorithm, an 8-byte key id at offset 2 and a 64-byte signature at
  // offset 10; "Ed" signs the file itself, "ED" its BLAKE2b hash.
  const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  if (algorithm == "Ed") {
    sig.prehashed = false;
  } else if (algorithm == "ED") {
    sig.prehashed = true;
  } else {
    return fail(signature_error("update signature uses an unknown algorithm"));
  }
  copy_into(sig.key_id, signature->data() + 2);
  copy_into(sig.signature, signature->data() + 10);
  // Kept exactly as written, because the global signature is checked over these bytes.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64)
    return fail(signature_error("update signature's trusted comment signature is damaged"));
  copy_into(sig.global_signature, global->data());
  return sig;
}

bool trusted_comment_names_file(std::string_view trusted_comment, std::string_view file_name) {
  const std::string wanted = "file:" + std::string(file_name);
  auto is_space = [](char c) { return c == '\t' || c == ' '; };
  std::size_t at = 0;
  // Every occurrence is tried, stepping one past each rejected match, and one bounded by the
  // string's ends or by a tab or space is accepted: for "a.exe", "timestamp:1\tfile:a.exe" matches
  // at 12 and passes, while "file:a.exe.bak" fails because '.' follows.
  while ((at = trusted_comment.find(wanted, at)) != std::string_view::npos) {
    const std::size_t end = at + wanted.size();
    const bool starts = at == 0 || is_space(trusted_comment[at - 1]);
    const bool ends = end == trusted_comment.size() || is_space(trusted_comment[end]);
    if (starts && ends) return true;
    at += 1;
  }
  return false;
}

Status verify_minisign(std::span<const std::uint8_t> data, std::string_view minisig_text,
                       const MinisignKey& key, std::string_view file_name) {
  ensure_sodium();
  auto sig = parse_minisig(minisig_text);
  if (!sig) return fail(std::move(sig.error()));
  if (sig->key_id != key.key_id)
    return fail(signature_error("update is signed with a key this build does not trust"));

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> message = data;
  if (sig->prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(sig->signature.data(), message.data(), message.size(),
                                  key.public_key.data()) != 0)
    return fail(signature_error("update signature does not match the downloaded file"));

  // The global signature covers the 64 signature bytes followed by the trusted comment text, so
  // neither can be replaced on its own.
  std::vector<std::uint8_t> global_message(sig->signature.begin(), sig->signature.end());
  global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global_message.data(),
                                  global_message.size(), key.public_key.data()) != 0)
    return fail(signature_error("update signature's trusted comment was altered"));

  // The signature does not cover the version on offer: the signed file's name
  // does, so an older signed installer cannot pass for a newer release.
  if (!trusted_comment_names_file(sig->trusted_comment, file_name))
    return fail(with_detail(signature_error("update signature is for another file"), "file", file_name));
  return {};
}

Status verify_minisign_base64(std::span<const std::uint8_t> data, std::string_view minisig_base64,
                              const MinisignKey& key, std::string_view file_name) {
  auto minisig = base64_decode(minisig_base64);
  if (!minisig) return fail(signature_error("update signature is not valid Base64"));
  const std::string_view text(reinterpret_cast<const char*>(minisig->data()), minisig->size());
  return verify_minisign(data, text, key, file_name);
}

}  // namespace orv::app
