// Minisign verification of update installers against signatures made by the
// real `minisign` program with throw-away keys.
#include <gtest/gtest.h>

#include <span>

#include "orv_testing/temp_dir.h"
#include "support/net_minisign.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/updater.h"

namespace orv::app {
namespace {

namespace fs = std::filesystem;
using testnet::MinisignPair;

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Splits `text` on '\n', swaps the zero-based line `index` for `line`, and joins the lines again
// with a '\n' after each one. The caller must pass an index below the line count. For example,
// "a\nb\nc\n" with index 1 and "X" gives "a\nX\nc\n": the loop stops once `start` reaches the end,
// so a final newline adds no empty line.
std::string replace_line(const std::string& text, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Index 1 is the signature line and index 2 the "trusted comment:" line of the minisig texts
  // these tests edit.
  lines[static_cast<std::size_t>(index)] = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// The two key pairs are made once for the whole suite and shared by every test. They live in
// `dir_`, so the pairs are deleted before the folder that holds their files.
class Signatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    ours_ = new MinisignPair(testnet::make_minisign_pair(dir_->path(), "ours"));
    theirs_ = new MinisignPair(testnet::make_minisign_pair(dir_->path(), "theirs"));
  }
  static void TearDownTestSuite() {
    delete ours_;
    delete theirs_;
    delete dir_;
  }
  // An installer for `version` under its own name, and its .minisig text.
  static std::pair<std::string, std::string> signed_installer(const std::string& version, const MinisignPair& key,
                                                              bool legacy = false) {
    // The content starts with "installer " and then the version, so byte 10 is the first character
    // of the version. For "1.2.3" that is '1', which the tampering test flips.
    const std::string content = "installer " + version + std::string(1000, 'x');
    // The file is written under the installer name for its version because the signature is made
    // over this file on disk. Signing the same version again overwrites the file.
    const fs::path file = dir_->path() / installer_file_name(version);
    testing::write_file(file, content);
    return {content, testnet::minisign_sign(file, key, legacy)};
  }
  // Dereferences the parse result unchecked, so it relies on the pair's public key line parsing.
  static MinisignKey key(const MinisignPair& pair) { return *parse_minisign_public_key(pair.public_line); }

  static testing::TempDir* dir_;
  static MinisignPair* ours_;
  static MinisignPair* theirs_;
};
// The static pointers stay null until SetUpTestSuite runs.
testing::TempDir* Signatures::dir_ = nullptr;
MinisignPair* Signatures::ours_ = nullptr;
MinisignPair* Signatures::theirs_ = nullptr;

TEST_F(Signatures, GoodInstallersPassWithBothAlgorithms) {
  for (bool legacy : {false, true}) {
    auto [content, sig] = signed_installer("1.2.3", *ours_, legacy);
    // Legacy signatures must come out not prehashed, and the default ones prehashed.
    EXPECT_EQ(parse_minisig(sig)->prehashed, !legacy);
    EXPECT_TRUE(verify_minisign(bytes(content), sig, key(*ours_), installer_file_name("1.2.3")));
    // The same signature wrapped in Base64, as a release entry carries it, must pass too.
    EXPECT_TRUE(verify_minisign_base64(bytes(content), testnet::base64(sig), key(*ours_),
                                       installer_file_name("1.2.3")));
    // Windows line ends and a trailing blank line change nothing.
    std::string crlf;
    // Turns each '\n' into "\r\n"; the extra "\r\n" appended below adds a blank last line.
    for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(verify_minisign(bytes(content), crlf + "\r\n", key(*ours_), installer_file_name("1.2.3")));
  }
}

TEST_F(Signatures, AWholePublicKeyFileReadsLikeItsKeyLine) {
  auto from_file = parse_minisign_public_key(testing::read_file(ours_->public_file));
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file->public_key, key(*ours_).public_key);
  EXPECT_EQ(from_file->key_id, key(*ours_).key_id);
  // Each string must be refused: empty, with characters outside Base64, too short, and Base64 of
  // 42 'x' bytes that decodes but is no key.
  for (const std::string& bad : std::vector<std::string>{"", "not base64!", "RWQ=", testnet::base64(std::string(42, 'x'))})
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
}

// Every case must be refused with HashMismatch and the reason "updateSignature", whether the file,
// the signature text or the key is wrong.
TEST_F(Signatures, AnythingButTheSignedFileFromTheTrustedKeyIsRefused) {
  auto [content, sig] = signed_installer("1.2.3", *ours_);
  auto [legacy_content, legacy_sig] = signed_installer("1.2.4", *ours_, true);
  auto [their_content, their_sig] = signed_installer("1.2.5", *theirs_);
  auto [old_content, old_sig] = signed_installer("0.1.0", *ours_);

  std::string tampered = content;
  // Flips the low bit of byte 10, so "1.2.3" becomes "0.2.3" in the signed data.
  tampered[10] ^= 1;
  std::string legacy_tampered = legacy_content;
  legacy_tampered.back() ^= 1;
  // The edited comment still names the right file. A refusal here must therefore come from the
  // changed comment itself, not from the file name check.
  const std::string edited_comment = replace_line(sig, 2, "trusted comment: timestamp:1\tfile:" + installer_file_name("1.2.3"));
  // Takes the text between the first and second newline: the signature line, index 1.
  const std::string sig_line = sig.substr(sig.find('\n') + 1, sig.find('\n', sig.find('\n') + 1) - sig.find('\n') - 1);
  // Drops the last 8 characters of the signature line.
  const std::string truncated = replace_line(sig, 1, sig_line.substr(0, sig_line.size() - 8));
  // Replaces the first character with '!', which is not Base64.
  const std::string not_base64 = replace_line(sig, 1, "!" + sig_line.substr(1));

  struct Case {
    const char* name;
    std::string data, minisig, file;
  };
  const std::vector<Case> cases = {
      {"tampered file", tampered, sig, installer_file_name("1.2.3")},
      {"tampered file, legacy", legacy_tampered, legacy_sig, installer_file_name("1.2.4")},
      {"edited trusted comment", content, edited_comment, installer_file_name("1.2.3")},
      {"another key", their_content, their_sig, installer_file_name("1.2.5")},
      {"older installer offered as newer", old_content, old_sig, installer_file_name("9.0.0")},
      {"truncated signature", content, truncated, installer_file_name("1.2.3")},
      {"signature not Base64", content, not_base64, installer_file_name("1.2.3")},
      {"cut after two lines", content, sig.substr(0, sig.find('\n', sig.find('\n') + 1) + 1), installer_file_name("1.2.3")},
      {"empty", content, "", installer_file_name("1.2.3")},
  };
  // ASSERT_FALSE stops at the first accepted case, so `error()` is only read on a refusal.
  for (const auto& c : cases) {
    auto result = verify_minisign(bytes(c.data), c.minisig, key(*ours_), c.file);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::HashMismatch) << c.name;
    EXPECT_EQ(result.error().reason(), "updateSignature") << c.name;
  }
  // The release entry's Base64 wrapper: cut short or not Base64 at all.
  const std::string wrapped = testnet::base64(sig);
  // Drops 3 characters, adds a "%%" prefix, or adds a trailing space. Unlike the CRLF endings
  // inside the minisig text, whitespace after the wrapper is not tolerated.
  for (const std::string& bad : std::vector<std::string>{wrapped.substr(0, wrapped.size() - 3), "%%" + wrapped, wrapped + " "}) {
    auto result = verify_minisign_base64(bytes(content), bad, key(*ours_), installer_file_name("1.2.3"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reason(), "updateSignature");
  }
}

// The file item must match the name exactly, whether it comes first, last or between tab-separated
// items. A longer name, a prefixed name or a missing item all fail.
TEST(TrustedComment, NamesTheFileAsAWholeItem) {
  const std::string name = "orvanta-bedrock_1.2.3_x64-setup.exe";
  EXPECT_TRUE(trusted_comment_names_file("timestamp:1\tfile:" + name, name));
  EXPECT_TRUE(trusted_comment_names_file("timestamp:1\tfile:" + name + "\thashed", name));
  EXPECT_TRUE(trusted_comment_names_file("file:" + name, name));
  EXPECT_FALSE(trusted_comment_names_file("timestamp:1\tfile:" + name + ".old", name));
  EXPECT_FALSE(trusted_comment_names_file("timestamp:1\tfile:x" + name, name));
  EXPECT_FALSE(trusted_comment_names_file("timestamp:1", name));
}

// '+' goes, so "1.2.3-beta+7" gives "1.2.3-beta7". Slashes, spaces and backslashes go too, while
// dots stay: "../1 2/\\x" gives "..12x".
TEST(InstallerNames, KeepOnlyLettersDigitsDotsAndHyphens) {
  EXPECT_EQ(filtered_version("1.2.3-beta+7"), "1.2.3-beta7");
  EXPECT_EQ(installer_file_name("1.2.3-beta+7"), "orvanta-bedrock_1.2.3-beta7_x64-setup.exe");
  EXPECT_EQ(filtered_version("../1 2/\\x"), "..12x");
}

TEST(SemVerPrecedence, FollowsTheSemVerRules) {
  // Each version is below the next one.
  const std::vector<std::string> ascending = {"0.1.9",         "0.2.0-alpha",   "0.2.0-alpha.1", "0.2.0-alpha.beta",
                                              "0.2.0-beta",    "0.2.0-beta.2",  "0.2.0-beta.11", "0.2.0-rc.1",
                                              "0.2.0",         "0.2.1",         "0.10.0",        "1.0.0",
                                              "10.0.0"};
  // Each neighbouring pair is checked in both directions. This covers numeric order of fields
  // (beta.2 < beta.11, 0.2.1 < 0.10.0), pre-releases below their release, and a shorter
  // pre-release ranking below a longer one (alpha < alpha.1).
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_EQ(semver_compare(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(semver_compare(*b, *a), std::strong_ordering::greater);
  }
  // Build metadata takes no part in precedence.
  EXPECT_EQ(semver_compare(*parse_semver("1.2.3+build.5"), *parse_semver("1.2.3")), std::strong_ordering::equal);
  // Refused: missing fields, a "v" prefix, leading zeros, empty pre-release or build parts, empty
  // identifiers, surrounding spaces, non-ASCII identifiers, and a field too large to parse.
  for (std::string_view bad : {"", "1", "1.2", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                          " 1.2.3", "1.2.3 ", "1.2.3-ä", "1.2.99999999999999999999"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace orv::app
