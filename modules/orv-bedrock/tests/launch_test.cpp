/*
 * Tests the launch helpers against a fake Platform that records every shell_execute call and
 * replays scripted return codes, so each test can check both the returned result and exactly which
 * targets reached the shell. Shell results above 32 count as success, and lower ones become
 * Process errors that name the target. Refusal paths (missing folders, blocked links, bad package
 * names) are checked to leave the recorded call list empty. The store-page test relies on the
 * answer queue being consumed in call order, so the app link can fail before the web fallback is
 * tried.
 */
#include "orv/bedrock/launch.h"

#include <gtest/gtest.h>

#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

using orv::testing::TempDir;

// One recorded shell call. Defaulted equality lets tests compare whole call vectors in one
// assertion.
struct OpenCall {
  std::string target;
  std::optional<std::string> parameters;
  bool operator==(const OpenCall&) const = default;
};

// Records every open and answers with scripted codes (success when none left).
class RecordingPlatform : public Platform {
 public:
  // Mutable because shell_execute is const in the Platform interface but must still log each call.
  mutable std::vector<OpenCall> opened;
  // Consumed front-first, one answer per call. Once the queue is empty, every call returns
  // kShellOpenOk.
  mutable std::vector<std::int64_t> answers;
  // Returned unchanged by process_snapshot, so tests choose exactly which processes the code under
  // test sees.
  std::vector<ProcessEntry> processes;

  std::int64_t shell_execute(std::string_view target, const std::optional<std::string>& parameters) const override {
    opened.push_back({std::string(target), parameters});
    if (answers.empty()) return kShellOpenOk;
    const auto code = answers.front();
    answers.erase(answers.begin());
    return code;
  }
  std::vector<ProcessEntry> process_snapshot() const override { return processes; }
};

// The queue pairs 33 with the first call and 32, 0 and 2 with the three loop calls in order. That
// makes 33 the smallest tested success and 32 the largest failure, and each failure message embeds
// its decimal code.
TEST(ShellOpen, ValuesAbove32SucceedOthersFailWithTheTarget) {
  RecordingPlatform platform;
  platform.answers = {33, 32, 0, 2};
  EXPECT_TRUE(shell_open("a", std::nullopt, platform));
  for (const char* code : {"32", "0", "2"}) {
    auto r = shell_open("some target", std::nullopt, platform);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Process);
    EXPECT_EQ(r.error().message, std::string("Windows could not open it (code ") + code + ")");
    EXPECT_EQ(r.error().detail("target"), "some target");
    EXPECT_EQ(r.error().reason(), "shellOpen");
  }
}

// A missing path and a regular file both give NotFound with the path in the details and no shell
// call; only a real directory is opened, with no parameters.
TEST(OpenExistingFolder, OpensFoldersOnly) {
  TempDir tmp;
  orv::testing::write_file(tmp / "file.txt", "x");
  RecordingPlatform platform;
  for (const auto& path : {tmp / "missing", tmp / "file.txt"}) {
    auto r = open_existing_folder(path, platform);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(r.error().message, "folder not found");
    EXPECT_EQ(r.error().detail("path"), path.string());
    EXPECT_EQ(r.error().reason(), "folderNotFound");
  }
  // Proves the folder check happens before the shell is touched.
  EXPECT_TRUE(platform.opened.empty());

  EXPECT_TRUE(open_existing_folder(tmp.path(), platform));
  EXPECT_EQ(platform.opened, (std::vector<OpenCall>{{tmp.path().string(), std::nullopt}}));

  // Queueing 5 makes the next open fail, so a shell refusal of an existing folder reports
  // shellOpen rather than folderNotFound.
  platform.answers = {5};
  auto refused = open_existing_folder(tmp.path(), platform);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason(), "shellOpen");
}

// With no answers, the app link succeeds alone. An answer of 31 fails the app link, so the web
// page is tried and gets the default success. Answers 31 then 2 fail both links. The preview flag
// only picks which pair of links is used.
TEST(OpenStorePage, FallsBackToTheWebPage) {
  struct Case {
    bool preview;
    std::vector<std::int64_t> answers;
    std::vector<std::string> targets;
    bool ok;
  };
  const std::string release_app = "ms-windows-store://pdp/?productid=9NBLGGH2JHXJ";
  const std::string preview_app = "ms-windows-store://pdp/?productid=9P5X4QVLC2XR";
  const std::string release_web = "https://apps.microsoft.com/detail/9NBLGGH2JHXJ";
  const std::string preview_web = "https://apps.microsoft.com/detail/9P5X4QVLC2XR";
  const Case cases[] = {
      {false, {}, {release_app}, true},
      {true, {}, {preview_app}, true},
      {false, {31}, {release_app, release_web}, true},
      {true, {31, 2}, {preview_app, preview_web}, false},
  };
  for (const auto& c : cases) {
    RecordingPlatform platform;
    platform.answers = c.answers;
    auto r = open_store_page(c.preview, platform);
    EXPECT_EQ(r.has_value(), c.ok);
    std::vector<std::string> targets;
    for (const auto& call : platform.opened) targets.push_back(call.target);
    EXPECT_EQ(targets, c.targets);
    if (!r) {
      // The returned error comes from the last attempt (code 2), not from the app link's 31.
      EXPECT_EQ(r.error().detail("target"), c.targets.back());  // the web page's error
      EXPECT_EQ(r.error().message, "Windows could not open it (code 2)");
    }
  }
}

TEST(SafeGameUri, PrefixesAndForbiddenCharacters) {
  struct Case {
    std::string link;
    bool safe;
  };
  // A link passes only if it starts at position 0 with one of two exact, case-sensitive prefixes,
  // each ending in "=". The rest may not hold a space, tab, quote or any of the commented control
  // and separator bytes; the multibyte text in the fifth case is accepted. The explicit length in
  // the embedded-null case keeps the null byte, which constructing from a plain C string would cut
  // off.
  const Case cases[] = {
      {"minecraft://connect/?serverUrl=", true},
      {"minecraft://?addExternalServer=", true},
      {"minecraft://connect/?serverUrl=play.example.net:19132", true},
      {"minecraft://?addExternalServer=My%20Server|play.example.net:19132", true},
      {"minecraft://connect/?serverUrl=h\xC3\xA9llo", true},
      {"MINECRAFT://connect/?serverUrl=a", false},
      {"minecraft://connect/?serverurl=a", false},
      {"minecraft://connect/?serverUrl", false},
      {"minecraft://?addExternalServer", false},
      {"minecraft://connect/?serverUrl=a b", false},
      {"minecraft://connect/?serverUrl=a\tb", false},
      {"minecraft://connect/?serverUrl=a\"b", false},
      {"minecraft://connect/?serverUrl=a\xC2\xA0" "b", false},       // no-break space
      {"minecraft://connect/?serverUrl=a\xE2\x80\xA8", false},       // line separator
      {"minecraft://connect/?serverUrl=a\xC2\x85", false},           // C1 control
      {"minecraft://connect/?serverUrl=a\x7F", false},
      {std::string("minecraft://connect/?serverUrl=a\0b", 33), false},
      {"https://example.com/minecraft://connect/?serverUrl=", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_game_uri(c.link), c.safe) << c.link;
}

// An unsafe link becomes Unsupported with reason uriBlocked before any shell call. A safe link is
// passed through unchanged, with no parameters.
TEST(OpenLink, RefusedLinksNeverReachTheShell) {
  RecordingPlatform platform;
  auto r = open_link("minecraft://connect/?serverUrl=a b", platform);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Unsupported);
  EXPECT_EQ(r.error().message, "link not allowed");
  EXPECT_EQ(r.error().reason(), "uriBlocked");
  EXPECT_TRUE(platform.opened.empty());

  EXPECT_TRUE(open_link("minecraft://connect/?serverUrl=x:1", platform));
  EXPECT_EQ(platform.opened, (std::vector<OpenCall>{{"minecraft://connect/?serverUrl=x:1", std::nullopt}}));
}

// The game starts through explorer.exe, with a shell:AppsFolder argument built from the package
// family name plus "!Game". When the shell fails, the error names explorer.exe as the target, not
// the package.
TEST(LaunchGame, StartsTheAppEntryThroughExplorer) {
  RecordingPlatform platform;
  EXPECT_TRUE(launch_game("Microsoft.MinecraftUWP_8wekyb3d8bbwe", platform));
  EXPECT_EQ(platform.opened,
            (std::vector<OpenCall>{{"explorer.exe", "shell:AppsFolder\\Microsoft.MinecraftUWP_8wekyb3d8bbwe!Game"}}));

  platform.answers = {2};
  auto r = launch_game("Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe", platform);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail("target"), "explorer.exe");
  EXPECT_EQ(r.error().reason(), "shellOpen");
}

// Every name is refused as badPackage with the name in the pfn detail, and nothing reaches the
// shell. Refused names include spaces, slashes, backslashes, quotes, a "!Game" tail, an empty
// name, a wrong or upper-case suffix, and the suffix without its leading underscore.
TEST(LaunchGame, RefusesNamesThatAreNotGamePackages) {
  const std::string names[] = {
      "Microsoft Minecraft_8wekyb3d8bbwe", "Microsoft/Minecraft_8wekyb3d8bbwe", "a\\b_8wekyb3d8bbwe",
      "a\"b_8wekyb3d8bbwe",                "8wekyb3d8bbwe",                     "",
      "Microsoft.MinecraftUWP_abcdefghijklm", "Microsoft.MinecraftUWP_8WEKYB3D8BBWE",
      "Microsoft.MinecraftUWP_8wekyb3d8bbwe!Game"};
  RecordingPlatform platform;
  for (const auto& name : names) {
    auto r = launch_game(name, platform);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, ErrorKind::Unsupported);
    EXPECT_EQ(r.error().message, "not a Minecraft package");
    EXPECT_EQ(r.error().detail("pfn"), name);
    EXPECT_EQ(r.error().reason(), "badPackage");
  }
  EXPECT_TRUE(platform.opened.empty());
  // Only the underscore-and-suffix tail is required; nothing has to precede it.
  EXPECT_TRUE(launch_game("_8wekyb3d8bbwe", platform));  // 14 bytes: the suffix alone passes
}

// A process counts only when its whole name equals the executable name, ignoring ASCII case.
// Prefixes, extra extensions and a leading space do not match, matching pids come back in snapshot
// order, and an empty snapshot gives an empty list.
TEST(RunningGamePids, FullNameIgnoringAsciiCase) {
  RecordingPlatform platform;
  platform.processes = {{10, "Minecraft.Windows.exe"}, {11, "Minecraft.Windows.exe.bak"},
                        {12, "minecraft.windows.exe"}, {13, "Minecraft.Windows"},
                        {14, "Minecraft.Windo"},       {15, "MINECRAFT.WINDOWS.EXE"},
                        {16, "bash"},                  {17, " Minecraft.Windows.exe"}};
  EXPECT_EQ(running_game_pids(platform), (std::vector<std::uint32_t>{10, 12, 15}));
  platform.processes.clear();
  EXPECT_TRUE(running_game_pids(platform).empty());
}

// Only the exact lower-case words parse. Changed case, surrounding spaces, empty text and other
// names all give nullopt.
TEST(ParseChannel, ExactNamesOnly) {
  EXPECT_EQ(parse_channel("release"), Channel::Release);
  EXPECT_EQ(parse_channel("preview"), Channel::Preview);
  for (const char* text : {"Release", "release ", " preview", "PREVIEW", "", "beta"})
    EXPECT_FALSE(parse_channel(text).has_value()) << text;
}

}  // namespace
}  // namespace orv::bedrock
