/*
 * Drives the real minisign program to make key pairs and signatures for update tests, reading its
 * results back from the files it writes, and Base64-encodes bytes with libsodium. A failed
 * minisign run aborts the whole test process.
 */
#include "support/net_minisign.h"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/net_process.h"

namespace orv::app::testnet {

namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Strips trailing line ends, then returns the text after the last newline; with no newline, rfind
// gives npos, npos + 1 wraps to 0, and the whole text comes back.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t.substr(t.rfind('\n') + 1);
}

}  // namespace

MinisignPair make_minisign_pair(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::create_directories(folder);
  MinisignPair pair{folder / (std::string(name) + ".pub"), folder / (std::string(name) + ".key"), ""};
  // -G generates a pair, -f overwrites an existing one, and -W writes the secret key without a
  // password.
  if (run_program({"minisign", "-G", "-f", "-W", "-p", pair.public_file, "-s", pair.secret_file}) != 0) std::abort();
  pair.public_line = last_line(slurp(pair.public_file));
  return pair;
}

std::optional<MinisignPair> trusted_test_pair() {
#ifdef ORVB_UPDATE_TEST_SECKEY
  const std::filesystem::path secret = ORVB_UPDATE_TEST_SECKEY;
  // The public key is read from minisign.pub beside the configured secret key.
  MinisignPair pair{secret.parent_path() / "minisign.pub", secret, ""};
  pair.public_line = last_line(slurp(pair.public_file));
  return pair;
#else
  return std::nullopt;
#endif
}

std::string minisign_sign(const std::filesystem::path& file, const MinisignPair& pair, bool legacy,
                          const std::optional<std::string>& trusted_comment) {
  const auto sig = std::filesystem::path(file.string() + ".minisig");
  // -x names the signature file written next to `file`; it is read back whole as the return value.
  std::vector<std::string> argv{"minisign", "-S", "-s", pair.secret_file, "-m", file, "-x", sig};
  if (legacy) argv.push_back("-l");
  if (trusted_comment) {
    argv.push_back("-t");
    argv.push_back(*trusted_comment);
  }
  if (run_program(argv) != 0) std::abort();
  return slurp(sig);
}

std::string base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL: three bytes give four characters plus one,
  // trimmed below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace orv::app::testnet
