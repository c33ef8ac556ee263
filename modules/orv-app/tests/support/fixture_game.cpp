/*
 * Builds a fake game installation and stub platform and host for tests that drive the whole App.
 * FixtureGame writes a package listing and release and preview data roots holding packs, worlds
 * and logs, then points the app at them and at a closed loopback address through ORVB_ environment
 * variables that its destructor removes. FixturePlatform passes calls to the real Platform except
 * where test hooks or set fields change the answer. Helpers write level.dat bytes, pack folders
 * and zip archives, and install_then_kill_a_reinstall forks a child that dies mid-install to leave
 * an install cut short. FixtureApp dispatches a command and blocks on the Responder's answer.
 */
#include "fixture_game.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

#include "orv/bedrock/install.h"
#include "support/zip_builder.h"

namespace orv::app::fixture {

using orv::testing::write_file;

// ---- platform and host -----------------------------------------------------

std::optional<std::string> FixturePlatform::env(std::string_view name) const {
  // on_env sees every lookup, including the ones answered here; APPDATA and LOCALAPPDATA always
  // read as unset, and other names go to the real environment.
  if (on_env) on_env(name);
  if (name == "APPDATA" || name == "LOCALAPPDATA") return std::nullopt;
  return Platform::env(name);
}

std::error_code FixturePlatform::rename_noreplace(const fs::path& from, const fs::path& to) const {
  // The hook runs before the refusal check, so tests also see moves that are refused.
  if (on_move) on_move(from, to);
  {
    std::lock_guard hold(refused_lock_);
    // A refused source fails with permission_denied and never reaches the disk; the lock covers a
    // refuse_moves_from call made on another thread.
    if (refused_ == from) return std::make_error_code(std::errc::permission_denied);
  }
  return Platform::rename_noreplace(from, to);
}

// Passing nullopt clears the refusal.
void FixturePlatform::refuse_moves_from(std::optional<fs::path> source) {
  std::lock_guard hold(refused_lock_);
  refused_ = std::move(source);
}

std::vector<bedrock::ProcessEntry> FixturePlatform::process_snapshot() const {
  std::vector<bedrock::ProcessEntry> processes{{1, "init"}, {4242, "bash"}};
  // The game process appears in the list only while game_running is set, with a fixed pid of 4711.
  if (game_running) processes.push_back({4711, "Minecraft.Windows.exe"});
  return processes;
}

std::optional<std::uint64_t> FixturePlatform::free_disk_bytes(const fs::path&) const {
  // Read atomically on each call, so a test can change the free space while commands run.
  return free_bytes.load();
}

std::optional<bedrock::FolderIdentity> FixturePlatform::folder_identity(
    const fs::path& path) const {
  auto identity = Platform::folder_identity(path);
  // Both hooks change an identity only when the real platform returned one: marks_unread empties
  // its marks, and mounted_again moves the device number by 1000 so it differs from the one read
  // earlier.
  if (identity && marks_unread && marks_unread(path)) identity->marks = bedrock::FolderMarks{};
  if (identity && mounted_again && mounted_again(path)) identity->device += 1000;
  return identity;
}

void FixtureHost::emit(std::string_view, std::string) {}

// Records each filter under the mutex so filters() can list them later, then hands back the preset
// pick_answer.
std::optional<fs::path> FixtureHost::pick_file(const FileFilter& filter) {
  std::lock_guard lock(mutex_);
  filters_.push_back(filter);
  return pick_answer;
}

void FixtureHost::exit_app(int) {}

std::vector<FileFilter> FixtureHost::filters() const {
  std::lock_guard lock(mutex_);
  return filters_;
}

// ---- files -----------------------------------------------------------------

namespace {

// Appends bytes little-endian; i32 writes the low four bytes of v, lowest first, so 0x01020304
// becomes 04 03 02 01.
struct Nbt {
  std::string b;
  Nbt& u8(int v) {
    b.push_back(static_cast<char>(v));
    return *this;
  }
  Nbt& i32(std::int64_t v) {
    for (int i = 0; i < 4; ++i)
      u8(static_cast<int>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  // The low 32 bits come first, then the high 32.
  Nbt& i64(std::int64_t v) { return i32(v & 0xffffffff).i32((v >> 32) & 0xffffffff); }
  Nbt& str(std::string_view s) {
    // The length goes in two bytes, low then high, before the text.
    u8(static_cast<int>(s.size() & 0xff)).u8(static_cast<int>(s.size() >> 8));
    b.append(s);
    return *this;
  }
  // An entry is its id byte followed by its length-prefixed name.
  Nbt& entry(int id, std::string_view key) { return u8(id).str(key); }
};

// Listing read through ORVB_FIXTURE_PACKAGES: one release and one preview package, each with its
// version and install folder.
constexpr const char* kPackages = R"([
  {"Name":"Microsoft.MinecraftUWP","PackageFamilyName":"Microsoft.MinecraftUWP_8wekyb3d8bbwe",
   "PackageFullName":"Microsoft.MinecraftUWP_1.21.5101.0_x64__8wekyb3d8bbwe","Version":"1.21.5101.0",
   "InstallLocation":"C:\\Games\\Release","SignatureKind":"Store","IsDevelopmentMode":false},
  {"Name":"Microsoft.MinecraftWindowsBeta","PackageFamilyName":"Microsoft.MinecraftWindowsBeta_8wekyb3d8bbwe",
   "PackageFullName":"Microsoft.MinecraftWindowsBeta_1.21.6020.0_x64__8wekyb3d8bbwe","Version":"1.21.6020.0",
   "InstallLocation":"C:\\Games\\Preview","SignatureKind":"Store","IsDevelopmentMode":false}
])";

// Nothing listens there: anything that tries to reach a service fails at once
// on this machine instead of leaving it.
constexpr const char* kClosedLoopback = "http://127.0.0.1:9";

// Each root gets one hand-made resource pack, an empty behavior_packs folder, a logs folder and
// three worlds; their LastPlayed values order them bob, then aliceW1, then aliceW2. Errors while
// making folders are ignored.
void fill_root(const FixtureGame& game, Channel channel) {
  make_pack(game.shared(channel) / "resource_packs" / "hand", "Hand Pack", kHandUuid);
  std::error_code ec;
  fs::create_directories(game.shared(channel) / "behavior_packs", ec);
  make_world(game.user(channel, "alice") / "minecraftWorlds" / "aliceW1", "Alice One", 1700000200);
  make_world(game.user(channel, "alice") / "minecraftWorlds" / "aliceW2", "Alice Two", 1700000100);
  make_world(game.user(channel, "bob") / "minecraftWorlds" / "bobW", "Bob World", 1700000300);
  fs::create_directories(game.root(channel) / "logs", ec);
}

}  // namespace

// An entry with id 10 and an empty name opens the body, LevelName and LastPlayed follow, and a
// zero byte closes it; the header holds a four-byte 10 and the body length. For "Alice One": 3 +
// 23 + 21 + 1 = 48 body bytes, 56 in all.
std::string level_dat(std::string_view name, std::int64_t last_played) {
  auto entries =
      Nbt{}.entry(8, "LevelName").str(name).b + Nbt{}.entry(4, "LastPlayed").i64(last_played).b;
  auto body = Nbt{}.entry(10, "").b + entries + '\0';
  return Nbt{}.i32(10).i32(static_cast<std::int64_t>(body.size())).b + body;
}

void make_world(const fs::path& folder, std::string_view name, std::int64_t last_played) {
  write_file(folder / "level.dat", level_dat(name, last_played));
  write_file(folder / "levelname.txt", name);
  write_file(folder / "db" / "CURRENT", "MANIFEST-000001\n");
}

void make_pack(const fs::path& folder, std::string_view name, std::string_view uuid,
               std::string_view version, std::string_view module_type, std::string_view extra) {
  write_file(folder / "manifest.json",
             orv::testing::manifest_json(name, uuid, version, module_type, extra));
}

// A stored manifest next to a deflated 2000-byte texture, so the archive uses both entry methods;
// the path is returned for use in one expression.
fs::path write_mcpack(const fs::path& path, std::string_view name, std::string_view uuid,
                      std::string_view version) {
  orv::testing::write_zip(
      path,
      {orv::testing::stored("manifest.json", orv::testing::manifest_json(name, uuid, version)),
       orv::testing::deflated("textures/a.png", std::string(2000, 'p'))});
  return path;
}

fs::path write_mcworld(const fs::path& path, std::string_view name) {
  // LastPlayed here is later than that of any world fill_root makes.
  orv::testing::write_zip(path, {orv::testing::stored("level.dat", level_dat(name, 1700000400)),
                                 orv::testing::stored("levelname.txt", std::string(name)),
                                 orv::testing::deflated("db/CURRENT", "MANIFEST-000001\n")});
  return path;
}

// ---- the game tree ---------------------------------------------------------

FixtureGame::FixtureGame() {
  // Folder errors are ignored; setenv overwrites, so a value left by an earlier fixture does not
  // carry over.
  write_file(packages_file(), kPackages);
  fill_root(*this, Channel::Release);
  fill_root(*this, Channel::Preview);
  std::error_code ec;
  fs::create_directories(home(), ec);
  fs::create_directories(downloads(), ec);
  ::setenv("ORVB_HOME", home().c_str(), 1);
  ::setenv("ORVB_BEDROCK_DATA", root(Channel::Release).c_str(), 1);
  ::setenv("ORVB_BEDROCK_DATA_PREVIEW", root(Channel::Preview).c_str(), 1);
  ::setenv("ORVB_FIXTURE_PACKAGES", packages_file().c_str(), 1);
  ::setenv("ORVB_REPORT_URL", kClosedLoopback, 1);
  ::setenv("ORVB_UPDATE_ENDPOINT", kClosedLoopback, 1);
  ::unsetenv("ORVB_TEST_PICK_FILE");
}

// The process environment is shared by every test, so every variable the constructor touches is
// unset.
FixtureGame::~FixtureGame() {
  for (const char* name :
       {"ORVB_HOME", "ORVB_BEDROCK_DATA", "ORVB_BEDROCK_DATA_PREVIEW", "ORVB_FIXTURE_PACKAGES",
        "ORVB_REPORT_URL", "ORVB_UPDATE_ENDPOINT", "ORVB_TEST_PICK_FILE"})
    ::unsetenv(name);
}

fs::path FixtureGame::root(Channel channel) const {
  // Any channel other than Preview maps to the release folder.
  return base() / (channel == Channel::Preview ? "Minecraft Bedrock Preview" : "Minecraft Bedrock");
}

fs::path FixtureGame::user(Channel channel, std::string_view name) const {
  return root(channel) / "Users" / name / "games" / "com.mojang";
}

void FixtureGame::write_settings(std::string_view channel, std::string_view reports) const {
  // ordered_json keeps the keys in the order given here when dumped.
  nlohmann::ordered_json settings = {
      {"theme", "dark"},  {"language", "auto"}, {"firstRunDone", true}, {"channel", channel},
      {"lowSpec", false}, {"reports", reports}, {"autoUpdate", false}};
  write_file(home() / "settings.json", settings.dump(2));
}

void FixtureGame::write_version_cache(std::string_view retail, std::string_view preview) const {
  // The cache is stamped with the current time in seconds since the epoch.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  nlohmann::ordered_json cache = {
      {"at", now}, {"latest", {{"retail", retail}, {"preview", preview}, {"built", nullptr}}}};
  write_file(home() / "cache" / "ver.json", cache.dump());
}

// ---- installs cut short ---------------------------------------------------

namespace {

// Killed as the journal of an install is about to say it is committed: the
// new copy is in place, the earlier one in the trash, and no row names the
// new copy yet.
class KilledBeforeCommit : public bedrock::Platform {
 public:
  // When a journal whose text says "committed":true is about to be renamed into an installing
  // folder, the process kills itself before the rename, so the commit is never recorded.
  std::error_code rename(const fs::path& from, const fs::path& to) const override {
    if (to.parent_path().filename() == "installing" &&
        orv::testing::read_file(from).find("\"committed\":true") != std::string::npos)
      ::kill(::getpid(), SIGKILL);
    return Platform::rename(from, to);
  }
};

}  // namespace

// Installs v1 normally, then reinstalls v2 in a forked child that is killed before commit; the
// parent checks that the child died by a signal and that the new copy is already in place. With
// with_world, v2 is an .mcaddon holding the pack and a world.
void install_then_kill_a_reinstall(const FixtureGame& game, bool with_world) {
  const bedrock::InstallPaths paths{game.shared(Channel::Release), game.worlds(Channel::Release),
                                    game.home() / "trash", game.home() / "installed.json"};
  auto v1 = write_mcpack(game.downloads() / "v1.mcpack", "Cool Pack", kRpUuid);
  ASSERT_TRUE(bedrock::install_package_files(v1, paths, std::nullopt, {"file:v1.mcpack", false}));
  auto v2 = write_mcpack(game.downloads() / "v2.mcpack", "Cool Pack", kRpUuid, "[2, 0, 0]");
  if (with_world) {
    v2 = game.downloads() / "v2.mcaddon";
    orv::testing::write_zip(
        v2, {orv::testing::stored("rp/manifest.json",
                                  orv::testing::manifest_json("Cool Pack", kRpUuid, "[2, 0, 0]")),
             orv::testing::stored("w/level.dat", level_dat("Cool World", 1700000400)),
             orv::testing::stored("w/levelname.txt", "Cool World")});
  }
  // Flushes stdio buffers first so output still buffered is not written twice, once by each
  // process.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The child leaves through _exit, skipping exit handlers and test teardown; the kill normally
  // comes first.
  if (child == 0)
    ::_exit(bedrock::install_package_files(v2, paths, std::nullopt, {"file:v2.mcpack", false},
                                           KilledBeforeCommit{})
                ? 0
                : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(
      fs::exists(game.shared(Channel::Release) / "resource_packs" / "Cool Pack_a1b2c3d4-2"));
}

// ---- the App -------------------------------------------------------------

FixtureApp::FixtureApp() : app(App::create(platform, host)) {}

Answer FixtureApp::call(std::string_view name, const nlohmann::ordered_json& args) {
  return call_text(name, args.dump());
}

Answer FixtureApp::call_text(std::string_view name, std::string_view args_json) {
  // Held by shared_ptr so the Responder can still set the value after this call gives up waiting.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  app->dispatch(name, args_json,
                Responder([promise](Answer answer) { promise->set_value(std::move(answer)); }));
  // After 60 seconds without an answer the test fails and an empty Answer is returned.
  if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not answer";
    return Answer{};
  }
  return answered.get();
}

// On the wrong kind the expectation fails and an empty object is returned instead of parsing the
// text; error_json works the same way for errors.
nlohmann::ordered_json ok_json(const Answer& answer) {
  EXPECT_EQ(answer.kind, Answer::Kind::Ok) << answer.text;
  if (answer.kind != Answer::Kind::Ok) return nlohmann::ordered_json::object();
  return nlohmann::ordered_json::parse(answer.text);
}

nlohmann::ordered_json error_json(const Answer& answer) {
  EXPECT_EQ(answer.kind, Answer::Kind::Error) << answer.text;
  if (answer.kind != Answer::Kind::Error) return nlohmann::ordered_json::object();
  return nlohmann::ordered_json::parse(answer.text);
}

// Lists only files, as sorted relative paths with forward slashes; a missing folder or an iterator
// error ends the walk with what was collected so far.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_directory()) out.push_back(fs::relative(it->path(), folder).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orv::app::fixture
