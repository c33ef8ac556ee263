/*
 * Tests game detection: building the fixed PowerShell package query, strictly parsing its JSON
 * output into PsPkg records, turning a record into an install with channel, versions and store
 * flags, finding each channel's data root with its user folders, and detect_game, which combines
 * these through a Platform. FakePlatform answers env from a map, treating empty values as unset,
 * and run_captured records each command and returns scripted output, so tests can check whether
 * and how often the query ran. A fixture file named by ORVB_FIXTURE_PACKAGES takes the query's
 * place. JSON round-tripping and path containment finish the file.
 */
#include "orv/bedrock/detection.h"

#include <gtest/gtest.h>

#include <map>

#include "orv_testing/temp_dir.h"

namespace orv::bedrock {
namespace {

using orv::testing::TempDir;
using orv::testing::write_file;

// Environment from a table and a scripted package query, recorded.
class FakePlatform : public Platform {
 public:
  // std::less<> allows find with a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> query_output;
  // Mutable because run_captured is a const override but must still record the call.
  mutable std::vector<CapturedCommand> commands;

  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(name);
    // A set but empty variable is reported as absent, which the override test relies on.
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> run_captured(const CapturedCommand& command) const override {
    commands.push_back(command);
    // Leaving query_output unset makes the query fail, which detect_game reports as method "none".
    return query_output;
  }
};

PsPkg named(std::string name) {
  PsPkg pkg;
  pkg.name = std::move(name);
  return pkg;
}

void make_dir(const fs::path& path) { fs::create_directories(path); }

// A user counts only when this full path exists; a user folder without com.mojang is skipped.
fs::path user_folder(const fs::path& root, std::string_view user) {
  return root / "Users" / std::string(user) / "games" / "com.mojang";
}

// ---- package query and its output ----------------------------------------

TEST(PackageQuery, RunsPowerShellWithTheFixedScriptAndATimeOut) {
  // The command is checked argument by argument: six arguments, the script last, with an encoding
  // prefix ahead of the fixed body.
  const auto command = package_query_command();
  EXPECT_EQ(command.program, "powershell.exe");
  ASSERT_EQ(command.arguments.size(), 6u);
  EXPECT_EQ(command.arguments[0], "-NoProfile");
  EXPECT_EQ(command.arguments[1], "-NonInteractive");
  EXPECT_EQ(command.arguments[2], "-ExecutionPolicy");
  EXPECT_EQ(command.arguments[3], "Bypass");
  EXPECT_EQ(command.arguments[4], "-Command");
  const std::string prefix = "[Console]::OutputEncoding=[Text.Encoding]::UTF8;";
  const std::string& script = command.arguments[5];
  ASSERT_TRUE(script.starts_with(prefix));
  const std::string body = script.substr(prefix.size());
  // The length pins the script body, so any edit to it fails here; the start and end show the
  // package names queried and the compressed JSON output.
  EXPECT_EQ(body.size(), 491u);
  EXPECT_TRUE(body.starts_with("$ErrorActionPreference='SilentlyContinue';$l=@();foreach($n in "
                               "'Microsoft.MinecraftUWP','Microsoft.MinecraftWindowsBeta',"
                               "'Microsoft.MinecraftEducationEdition'){$l+=@(Get-AppxPackage -Name $n)};"));
  EXPECT_TRUE(body.ends_with("IsDevelopmentMode=[bool]$_.IsDevelopmentMode}})|ConvertTo-Json -Compress"));
  EXPECT_EQ(body.find('\n'), std::string::npos);
  // The query must carry a 30-second timeout and run without a window.
  EXPECT_EQ(command.timeout, std::chrono::seconds(30));
  EXPECT_TRUE(command.no_window);
}

TEST(ParsePsOutput, AcceptsEmptyOneObjectOrAnArray) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // Accepted: empty or whitespace-only text, leading marker bytes (even repeated) with surrounding
  // line breaks, an empty array, one bare object, or an array of objects; unknown keys with nested
  // values are skipped, and a record given as an array supplies its first element as the name.
  const Case cases[] = {
      {"", {}},
      {" \r\n\t", {}},
      {"\xEF\xBB\xBF", {}},
      {"[]", {}},
      {"\xEF\xBB\xBF\r\n{\"Name\":\"A\"}\r\n", {"A"}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"Name\":\"A\"}", {"A"}},
      {R"([{"Name":"A"},{"Name":"B","Other":[1,{"x":null}]}])", {"A", "B"}},
      {R"([["Microsoft.MinecraftUWP","fam"]])", {"Microsoft.MinecraftUWP"}},  // a record as an array
  };
  for (const auto& c : cases) {
    auto list = parse_ps_output(c.text);
    ASSERT_TRUE(list.has_value()) << c.text;
    std::vector<std::string> names;
    for (const auto& pkg : *list) names.push_back(pkg.name);
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST(ParsePsOutput, OneBadRecordVoidsTheWholeList) {
  // Any of these makes the whole result nullopt, never a partial list: null in a text field, a
  // record without Name, a repeated key, a wrong type for Version, IsDevelopmentMode or
  // InstallLocation, a null Name, trailing text, two top-level values, a bare string, or non-JSON.
  const char* cases[] = {
      R"([{"Name":"Microsoft.MinecraftUWP","PackageFullName":null}])",
      R"([{"Name":"A"},{"PackageFullName":"x"}])",  // no Name
      R"({"Name":"A","Name":"B"})",
      R"({"Name":"A","Version":"1","Version":"2"})",
      R"({"Name":"A","Version":1})",
      R"({"Name":"A","IsDevelopmentMode":"true"})",
      R"({"Name":"A","IsDevelopmentMode":null})",
      R"({"Name":"A","InstallLocation":5})",
      R"({"Name":null})",
      R"({"Name":"A"} x)",
      R"({"Name":"A"}{"Name":"B"})",
      "\"Name\"",
      "not json",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_ps_output(text).has_value()) << text;
}

TEST(ParsePsOutput, ReadsEveryKeyAndTreatsNullLocationAsAbsent) {
  // InstallLocation null means absent, while a null PackageFullName rejects the list.
  auto list = parse_ps_output(
      R"({"Name":"N","PackageFamilyName":"F","PackageFullName":"FN","Version":"1.2.3.4",)"
      R"("InstallLocation":null,"SignatureKind":"Store","IsDevelopmentMode":true})");
  ASSERT_TRUE(list && list->size() == 1);
  const PsPkg& pkg = list->front();
  EXPECT_EQ(pkg.package_family_name, "F");
  EXPECT_EQ(pkg.package_full_name, "FN");
  EXPECT_EQ(pkg.version, "1.2.3.4");
  EXPECT_FALSE(pkg.install_location.has_value());
  EXPECT_EQ(pkg.signature_kind, "Store");
  EXPECT_TRUE(pkg.is_development_mode);
}

TEST(ParsePsOutput, ReadsNestingOf128LevelsAndRefuses129) {
  // The depth limit is 128 and counts the record object: the object plus 127 arrays passes, one
  // more fails; the outer array takes one level.
  auto nested = [](int arrays) {
    return R"({"Name":"A","X":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(parse_ps_output(nested(127)).has_value());  // the object and 127 arrays
  EXPECT_FALSE(parse_ps_output(nested(128)).has_value());
  // Inside the one-package array, one level less is left for the rest.
  EXPECT_TRUE(parse_ps_output("[" + nested(126) + "]").has_value());
  EXPECT_FALSE(parse_ps_output("[" + nested(127) + "]").has_value());
}

// ---- versions and installs -----------------------------------------------

TEST(ParseStoreVersion, DisplayTextAndEngine) {
  struct Case {
    const char* text;
    const char* display;
    std::array<std::uint32_t, 3> engine;
  };
  // The third part is divided by 100 and the fourth ignored: 4402 gives 44, 5199 gives 51, 300
  // gives 3. For 1.26 the display drops the leading 1 and shows two parts ("26.10") while engine
  // stays {1,26,10}. Missing, negative, overflowing or non-numeric parts become 0; a single '+'
  // and spaces around numbers are accepted.
  const Case cases[] = {
      {"1.21.4402.0", "1.21.44", {1, 21, 44}},
      {"1.26.1002.0", "26.10", {1, 26, 10}},
      {"1.25.0.0", "1.25.0", {1, 25, 0}},
      {"1.26", "26.0", {1, 26, 0}},
      {"", "0.0.0", {0, 0, 0}},
      {"7", "7.0.0", {7, 0, 0}},
      {" +1 . 21 . 5199 ", "1.21.51", {1, 21, 51}},
      {"1.-2.300", "1.0.3", {1, 0, 3}},
      {"1.4294967296.300", "1.0.3", {1, 0, 3}},
      {"4294967295.1.99", "4294967295.1.0", {4294967295u, 1, 0}},
      {"1.x2.++3", "1.0.0", {1, 0, 0}},
      {"2.30.100", "2.30.1", {2, 30, 1}},
      {"1..2400.9.9", "1.0.24", {1, 0, 24}},
  };
  for (const auto& c : cases) {
    auto v = parse_store_version(c.text);
    EXPECT_EQ(v.display, c.display) << c.text;
    EXPECT_EQ(v.engine, c.engine) << c.text;
  }
}

TEST(InstallFromPkg, OnlyTheTwoGamesExactNames) {
  // Only the exact release and preview names map to a channel: case is significant, nothing is
  // trimmed, and the education package yields no install.
  EXPECT_EQ(install_from_pkg(named("Microsoft.MinecraftUWP"))->channel, Channel::Release);
  EXPECT_EQ(install_from_pkg(named("Microsoft.MinecraftWindowsBeta"))->channel, Channel::Preview);
  for (const char* name : {"Microsoft.MinecraftEducationEdition", "microsoft.minecraftuwp",
                           "Microsoft.MinecraftUWP ", ""})
    EXPECT_FALSE(install_from_pkg(named(name)).has_value()) << name;
}

TEST(InstallFromPkg, NameOnlyGivesEmptyTextsAndNoFlags) {
  // A record with only a name gives empty texts, display "0.0.0", engine zeros and both flags
  // false.
  auto install = install_from_pkg(named("Microsoft.MinecraftUWP"));
  ASSERT_TRUE(install);
  EXPECT_EQ(install->package_family, "");
  EXPECT_EQ(install->install_location, "");
  EXPECT_EQ(install->game_version, "0.0.0");
  EXPECT_EQ(install->engine, (std::array<std::uint32_t, 3>{0, 0, 0}));
  EXPECT_FALSE(install->from_store);
  EXPECT_FALSE(install->official);
}

TEST(InstallFromPkg, StoreSignatureAndDevelopmentMode) {
  struct Case {
    const char* kind;
    bool dev;
    bool from_store;
    bool official;
  };
  // from_store is a case-insensitive match of "Store" with no trimming, official also requires
  // development mode off, and signature_kind is kept verbatim.
  const Case cases[] = {{"Store", false, true, true},  {"store", false, true, true},
                        {"STORE", true, true, false},  {"Developer", false, false, false},
                        {"Store ", false, false, false}, {"", true, false, false}};
  for (const auto& c : cases) {
    PsPkg pkg = named("Microsoft.MinecraftUWP");
    pkg.signature_kind = c.kind;
    pkg.is_development_mode = c.dev;
    auto install = install_from_pkg(pkg);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->from_store, c.from_store) << c.kind;
    EXPECT_EQ(install->official, c.official) << c.kind << c.dev;
    EXPECT_EQ(install->development_mode, c.dev);
    EXPECT_EQ(install->signature_kind, c.kind);
  }
}

// ---- data roots ------------------------------------------------------------

class DataRootTest : public ::testing::Test {
 protected:
  TempDir tmp;
  FakePlatform platform;
  // Each test builds its tree under a fresh temp folder; release data lives in "Minecraft Bedrock"
  // under appdata, preview in "Minecraft Bedrock Preview".
  fs::path appdata() const { return tmp / "Roaming"; }
  fs::path release_root() const { return appdata() / "Minecraft Bedrock"; }
};

TEST_F(DataRootTest, UsersSharedFirstThenByBytes) {
  // The user list holds only folders that contain games/com.mojang, so NoGames and file.txt are
  // skipped.
  for (const char* user : {"bob", "Alice", "Shared", "alice2", "\xC3\x89mile", "al", "Zed"})
    make_dir(user_folder(release_root(), user));
  make_dir(release_root() / "Users" / "NoGames" / "games");  // no com.mojang: not a user
  write_file(release_root() / "Users" / "file.txt", "x");

  auto root = data_root(appdata(), Channel::Release, platform);
  ASSERT_TRUE(root);
  std::vector<std::string> names;
  for (const auto& u : root->users) names.push_back(u.user);
  // Shared comes first, then raw byte order: capitals before lower case ("Zed" before "al"), "al"
  // before "alice2", and the name starting with a high byte last.
  EXPECT_EQ(names, (std::vector<std::string>{"Shared", "Alice", "Zed", "al", "alice2", "bob", "\xC3\x89mile"}));
  EXPECT_EQ(root->shared, user_folder(release_root(), "Shared"));
  EXPECT_EQ(root->users[0].path, user_folder(release_root(), "Shared"));
  EXPECT_EQ(root->root, release_root());
  EXPECT_EQ(root->logs, release_root() / "logs");
  EXPECT_EQ(root->channel, Channel::Release);
}

TEST_F(DataRootTest, WorldCountCountsFoldersAndLinksToFolders) {
  // The "u" user has three world folders, two files, one link to a folder and one dangling link.
  const fs::path worlds = user_folder(release_root(), "u") / "minecraftWorlds";
  for (const char* w : {"a", "b", "c"}) make_dir(worlds / w);
  write_file(worlds / "f1", "x");
  write_file(worlds / "f2", "x");
  make_dir(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", worlds / "link");
  fs::create_directory_symlink(tmp / "missing", worlds / "dangling");
  make_dir(user_folder(release_root(), "empty"));

  auto root = data_root(appdata(), Channel::Release, platform);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->users.size(), 2u);
  EXPECT_EQ(root->users[0].user, "empty");
  EXPECT_FALSE(root->users[0].has_worlds);
  EXPECT_EQ(root->users[0].world_count, 0u);
  EXPECT_TRUE(root->users[1].has_worlds);
  // Folders and the working link count, files and the dangling link do not: 3 + 1 = 4. The "empty"
  // user has no minecraftWorlds, so has_worlds is false; with no Shared user, shared is unset.
  EXPECT_EQ(root->users[1].world_count, 4u);
  EXPECT_FALSE(root->shared.has_value());
}

TEST_F(DataRootTest, MissingRootOrUsersFolder) {
  // No root folder, or a file in its place, gives nullopt; an existing root without Users still
  // gives a root with no users.
  EXPECT_FALSE(data_root(appdata(), Channel::Release, platform));
  write_file(release_root(), "a file, not a folder");
  EXPECT_FALSE(data_root(appdata(), Channel::Release, platform));

  make_dir(appdata() / "Minecraft Bedrock Preview");
  auto preview = data_root(appdata(), Channel::Preview, platform);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->users.empty());
  EXPECT_FALSE(preview->shared);
  EXPECT_EQ(preview->logs, appdata() / "Minecraft Bedrock Preview" / "logs");
}

TEST_F(DataRootTest, OverridesAreUsedUnchangedAndEmptyAppDataGivesNoRoot) {
  // Override variables give the root unchanged per channel, even when appdata is empty; an empty
  // override is ignored, and empty appdata with no override gives no root.
  make_dir(tmp / "custom" / "rel");
  make_dir(tmp / "custom" / "pre");
  platform.vars["ORVB_BEDROCK_DATA"] = (tmp / "custom" / "rel").string();
  platform.vars["ORVB_BEDROCK_DATA_PREVIEW"] = (tmp / "custom" / "pre").string();
  EXPECT_EQ(data_root("", Channel::Release, platform)->root, tmp / "custom" / "rel");
  EXPECT_EQ(data_root(appdata(), Channel::Preview, platform)->root, tmp / "custom" / "pre");

  platform.vars.clear();
  platform.vars["ORVB_BEDROCK_DATA"] = "";  // set but empty: ignored
  make_dir(release_root());
  EXPECT_EQ(data_root(appdata(), Channel::Release, platform)->root, release_root());
  EXPECT_FALSE(data_root("", Channel::Release, platform));
}

// ---- detect_game -----------------------------------------------------------

class DetectTest : public ::testing::Test {
 protected:
  TempDir tmp;
  FakePlatform platform;
  void SetUp() override {
    // Both channel roots exist, so every detection here finds two data roots.
    platform.vars["APPDATA"] = (tmp / "Roaming").string();
    platform.vars["LOCALAPPDATA"] = (tmp / "Local").string();
    make_dir(tmp / "Roaming" / "Minecraft Bedrock");
    make_dir(tmp / "Roaming" / "Minecraft Bedrock Preview");
  }
  void use_fixture(std::string_view body) {
    write_file(tmp / "fixture.json", body);
    platform.vars["ORVB_FIXTURE_PACKAGES"] = (tmp / "fixture.json").string();
  }
};

// The order is preview, education, release, so install order and the education flag can both be
// checked.
const char* const kThreePackages = R"([
  {"Name":"Microsoft.MinecraftWindowsBeta","PackageFamilyName":"Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe","Version":"1.21.6020.0","SignatureKind":"Store"},
  {"Name":"Microsoft.MinecraftEducationEdition","Version":"1.0.0.0"},
  {"Name":"Microsoft.MinecraftUWP","PackageFamilyName":"Microsoft.MinecraftUWP_8wekyb3d8bbwe","Version":"1.21.4402.0","InstallLocation":"C:\\Games\\MC","SignatureKind":"Store"}
])";

TEST_F(DetectTest, FixtureGivesInstallsInListOrderAndTheEducationFlag) {
  use_fixture(kThreePackages);
  // Installs follow list order while data roots come release then preview; education is left out
  // of installs but sets education_installed. find_install and find_data_root return pointers into
  // d itself.
  const Detection d = detect_game(platform);
  EXPECT_EQ(d.method, "fixture");
  ASSERT_EQ(d.installs.size(), 2u);
  EXPECT_EQ(d.installs[0].channel, Channel::Preview);
  EXPECT_EQ(d.installs[1].channel, Channel::Release);
  EXPECT_EQ(d.installs[1].install_location, "C:\\Games\\MC");
  EXPECT_EQ(d.installs[1].game_version, "1.21.44");
  EXPECT_TRUE(d.education_installed);
  ASSERT_EQ(d.data.size(), 2u);
  EXPECT_EQ(d.data[0].channel, Channel::Release);
  EXPECT_EQ(d.data[1].channel, Channel::Preview);
  EXPECT_TRUE(platform.commands.empty());  // the fixture replaces the query
  EXPECT_EQ(find_install(d, Channel::Release), &d.installs[1]);
  EXPECT_EQ(find_data_root(d, Channel::Preview), &d.data[1]);
}

TEST_F(DetectTest, OnlyEducationEdition) {
  use_fixture(R"({"Name":"Microsoft.MinecraftEducationEdition"})");
  const Detection d = detect_game(platform);
  EXPECT_TRUE(d.installs.empty());
  EXPECT_TRUE(d.education_installed);
}

TEST_F(DetectTest, UnusableFixtureStillSaysFixtureAndFindsDataRoots) {
  struct Case {
    const char* what;
    std::optional<std::string> body;
  };
  // A missing file, invalid UTF-8 anywhere in the file, or a record the parser rejects all leave
  // method "fixture" with no installs, while data roots are still found.
  const Case cases[] = {{"missing file", std::nullopt},
                        {"not UTF-8", std::string(R"({"Name":"Microsoft.MinecraftUWP","Version":"1.)") +
                                          "\xFF" + R"("})"},
                        {"not a list", std::string(R"([{"Name":"Microsoft.MinecraftUWP","Version":null}])")}};
  for (const auto& c : cases) {
    fs::remove(tmp / "fixture.json");
    if (c.body) write_file(tmp / "fixture.json", *c.body);
    platform.vars["ORVB_FIXTURE_PACKAGES"] = (tmp / "fixture.json").string();
    const Detection d = detect_game(platform);
    EXPECT_EQ(d.method, "fixture") << c.what;
    EXPECT_TRUE(d.installs.empty()) << c.what;
    EXPECT_FALSE(d.education_installed) << c.what;
    EXPECT_EQ(d.data.size(), 2u) << c.what;
  }
}

TEST_F(DetectTest, FixtureNamingAFolderGivesNoList) {
  make_dir(tmp / "fixture-dir");
  platform.vars["ORVB_FIXTURE_PACKAGES"] = (tmp / "fixture-dir").string();
  const Detection d = detect_game(platform);
  EXPECT_EQ(d.method, "fixture");
  EXPECT_TRUE(d.installs.empty());
}

TEST_F(DetectTest, PowerShellMethod) {
  struct Case {
    std::optional<std::string> output;
    const char* method;
    std::size_t installs;
  };
  // The query runs exactly once per detection with the fixed arguments. Empty output parses as no
  // packages; failed runs or rejected output give "none".
  const Case cases[] = {
      {std::string(), "powershell", 0},  // no package installed: prints nothing
      {std::string("\xEF\xBB\xBF\r\n{\"Name\":\"Microsoft.MinecraftUWP\"}\r\n"), "powershell", 1},
      {std::string(kThreePackages), "powershell", 2},
      {std::nullopt, "none", 0},  // not started, non-zero exit or timed out
      {std::string(R"([{"Name":"Microsoft.MinecraftUWP","PackageFullName":null}])"), "none", 0},
      // Invalid UTF-8 inside a text is replaced, not fatal.
      {std::string("{\"Name\":\"Microsoft.MinecraftUWP\",\"InstallLocation\":\"C:\\\\\xFF\"}"), "powershell", 1},
  };
  for (const auto& c : cases) {
    platform.query_output = c.output;
    platform.commands.clear();
    const Detection d = detect_game(platform);
    EXPECT_EQ(d.method, c.method);
    EXPECT_EQ(d.installs.size(), c.installs);
    ASSERT_EQ(platform.commands.size(), 1u);
    EXPECT_EQ(platform.commands[0].arguments, package_query_command().arguments);
  }
  platform.query_output = "{\"Name\":\"Microsoft.MinecraftUWP\",\"InstallLocation\":\"C:\\\\\xFF\"}";
  // The invalid byte is replaced inside the location while the rest of the text stays.
  EXPECT_EQ(detect_game(platform).installs[0].install_location, "C:\\\xEF\xBF\xBD");
}

TEST_F(DetectTest, LegacyFolderOnlyWhenItIsAFolder) {
  platform.query_output = "";
  // The legacy folder is reported only when this exact path is a directory; a file at the path is
  // ignored.
  const fs::path legacy = tmp / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" /
                          "games" / "com.mojang";
  EXPECT_FALSE(detect_game(platform).legacy_uwp);
  write_file(legacy, "file");
  EXPECT_FALSE(detect_game(platform).legacy_uwp);
  fs::remove(legacy);
  make_dir(legacy);
  EXPECT_EQ(detect_game(platform).legacy_uwp, legacy);
}

TEST_F(DetectTest, WithoutAppDataThereAreNoRootsAndNoLegacyFolder) {
  platform.query_output = "";
  platform.vars.erase("APPDATA");
  platform.vars.erase("LOCALAPPDATA");
  // Without APPDATA and LOCALAPPDATA there are no roots and no legacy folder, but the query still
  // runs, so the method is "powershell".
  const Detection d = detect_game(platform);
  EXPECT_TRUE(d.data.empty());
  EXPECT_FALSE(d.legacy_uwp);
  EXPECT_EQ(d.method, "powershell");
}

// ---- JSON form -------------------------------------------------------------

TEST(DetectionJson, CamelCaseKeysInOrderWithNulls) {
  Detection d;
  PsPkg pkg = named("Microsoft.MinecraftWindowsBeta");
  pkg.package_family_name = "F";
  pkg.version = "1.26.1002.0";
  pkg.signature_kind = "Store";
  d.installs.push_back(*install_from_pkg(pkg));
  // Serialised keys are camelCase in declaration order, absent optionals print as null, and engine
  // prints as a three-number array.
  d.data.push_back(DataRoot{.channel = Channel::Release,
                            .root = "/r",
                            .shared = std::nullopt,
                            .users = {UserDir{"u", "/r/Users/u/games/com.mojang", true, 3}},
                            .logs = "/r/logs"});
  d.method = "fixture";
  EXPECT_EQ(json::write_compact(d),
            R"({"installs":[{"channel":"preview","packageFamily":"F","packageFullName":"","packageVersion":"1.26.1002.0",)"
            R"("gameVersion":"26.10","engine":[1,26,10],"installLocation":"","signatureKind":"Store",)"
            R"("developmentMode":false,"fromStore":true,"official":true}],)"
            R"("data":[{"channel":"release","root":"/r","shared":null,"users":[{"user":"u",)"
            R"("path":"/r/Users/u/games/com.mojang","hasWorlds":true,"worldCount":3}],"logs":"/r/logs"}],)"
            R"("legacyUwp":null,"educationInstalled":false,"method":"fixture"})");
  // Reading the text back with json::read must restore the engine array and the world count.
  auto back = json::read<Detection>(json::write_compact(d));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->installs[0].engine, d.installs[0].engine);
  EXPECT_EQ(back->data[0].users[0].world_count, 3u);
}

// ---- containment -------------------------------------------------------------

TEST(IsStrictlyInside, ResolvesBothPaths) {
  TempDir tmp;
  // is_strictly_inside resolves symlinks and ".." on both sides: equal paths, a path that resolves
  // back to the outer folder, a missing inner path, a sibling sharing a name prefix ("ab"), and a
  // link that leads outside are all false, while a link that resolves inside is true.
  make_dir(tmp / "a" / "sub" / "deep");
  make_dir(tmp / "ab");
  make_dir(tmp / "outside");
  fs::create_directory_symlink(tmp / "outside", tmp / "a" / "escape");
  fs::create_directory_symlink(tmp / "a" / "sub", tmp / "alias");
  struct Case {
    fs::path outer, inner;
    bool inside;
  };
  const Case cases[] = {
      {tmp / "a", tmp / "a", false},
      {tmp / "a", tmp / "a" / "sub" / "..", false},
      {tmp / "a", tmp / "a" / "missing.txt", false},
      {tmp / "a", tmp / "a" / "sub", true},
      {tmp / "a", tmp / "a" / "sub" / "deep", true},
      {tmp / "a", tmp / "alias" / "deep", true},
      {tmp / "a", tmp / "a" / "escape", false},
      {tmp / "a", tmp / "ab", false},
      {tmp / "a" / "sub", tmp / "a", false},
      {tmp / "missing", tmp / "missing" / "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_strictly_inside(c.outer, c.inner), c.inside) << c.inner;
}

}  // namespace
}  // namespace orv::bedrock
