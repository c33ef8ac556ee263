// commands [PACKS] [WORLDS] [ROUNDS]: `list_packs` and `worlds_list` through
// the dispatcher (frame, runtime and blocking pool included) on a generated
// game: PACKS installed packs (default 1000) each with a ledger row, and
// WORLDS worlds (default 200); the median of ROUNDS calls each (default 30),
// after one `detect` has filled the detection cache.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "orv/app/app.h"
#include "orv/bedrock/install.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders, then writes the bytes as they are, replacing any file already there.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A UUID-shaped string from n: 5 gives 00000005-0000-4000-8000-000000000005, whose 36 characters
// fit text.
std::string uuid_of(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

// The module's UUID uses n + 1000000, so it differs from every header UUID while there are fewer
// than a million packs.
std::string manifest(int n) {
  return R"({"format_version": 2, "header": {"name": "Pack )" + std::to_string(n) +
         R"(", "uuid": ")" + uuid_of(n) +
         R"(", "version": [1, 0, 0], "min_engine_version": [1, 20, 0]}, "modules": [)" +
         R"({"type": "resources", "uuid": ")" + uuid_of(n + 1000000) +
         R"(", "version": [1, 0, 0]}]})";
}

// A small valid level.dat holding LastPlayed, padded like a real one.
std::string level_dat(long long played) {
  // The timestamp is appended as eight bytes, lowest byte first.
  std::string body = std::string("\x0a\x00\x00", 3) + "\x04\x0a\x00LastPlayed";
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>((played >> (8 * i)) & 0xff));
  body.push_back('\0');
  // head[4] holds the body's length in a single byte, 25 here; the 3000 zero bytes only pad the
  // file out.
  std::string head(8, '\0');
  head[0] = 10;
  head[4] = static_cast<char>(body.size());
  return head + body + std::string(3000, '\0');
}

// A host that drops events, never picks a file and ignores exit requests, so the commands run
// without a window.
class BenchHost : public orv::app::Host {
 public:
  void emit(std::string_view, std::string) override {}
  std::optional<fs::path> pick_file(const orv::app::FileFilter&) override { return std::nullopt; }
  void exit_app(int) override {}
};

// Turns the asynchronous dispatch into a blocking call. The promise sits behind a shared_ptr so
// the callback stays copyable, and get waits until the responder fires, on whatever thread
// answers.
orv::app::Answer call(orv::app::App& app, std::string_view name, std::string_view args) {
  auto promise = std::make_shared<std::promise<orv::app::Answer>>();
  auto answered = promise->get_future();
  app.dispatch(name, args, orv::app::Responder([promise](orv::app::Answer a) {
                 promise->set_value(std::move(a));
               }));
  return answered.get();
}

// The median seconds of `rounds` calls; negative when a call failed.
double median_call(orv::app::App& app, std::string_view name, int rounds,
                   std::size_t& answer_bytes) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto answer = call(app, name, "{}");
    times.push_back(orv::bench::seconds_since(start));
    if (answer.kind != orv::app::Answer::Kind::Ok) {
      std::fprintf(stderr, "%s: %s\n", std::string(name).c_str(), answer.text.c_str());
      return -1;
    }
    answer_bytes = answer.text.size();
  }
  // Middle of the sorted times: with 30 rounds that is times[15], the upper of the two middle
  // values. answer_bytes keeps the size of the last answer.
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int run_commands(int argc, char** argv) {
  // Positional arguments, each optional; std::stoi throws on text that isn't a number.
  const int packs = argc >= 1 ? std::stoi(argv[0]) : 1000;
  const int worlds = argc >= 2 ? std::stoi(argv[1]) : 200;
  const int rounds = argc >= 3 ? std::stoi(argv[2]) : 30;
  std::string pattern = (fs::temp_directory_path() / "orvb-bench-commands-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern in place, so pattern then names the new folder.
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path base = pattern;
  const fs::path root = base / "Minecraft Bedrock";
  const fs::path shared = root / "Users" / "Shared" / "games" / "com.mojang";
  const fs::path world_dir = root / "Users" / "alice" / "games" / "com.mojang" / "minecraftWorlds";
  const fs::path home = base / "home";

  // Each pack gets a manifest, an icon and a ledger row, and each world gets level.dat, a name, an
  // icon and 20 small db files, so listing has work to do for every entry.
  std::vector<orv::bedrock::LedgerEntry> ledger;
  for (int n = 0; n < packs; ++n) {
    const std::string folder = "pack" + std::to_string(n);
    put(shared / "resource_packs" / folder / "manifest.json", manifest(n));
    put(shared / "resource_packs" / folder / "pack_icon.png", std::string(2000, 'i'));
    ledger.push_back({"pack", "Pack " + std::to_string(n), uuid_of(n), "1.0.0", "resource_packs",
                      folder, "file:pack" + std::to_string(n) + ".mcpack", std::string(40, 'a'),
                      "20250101-000000"});
  }
  for (int w = 0; w < worlds; ++w) {
    const auto dir = world_dir / ("world" + std::to_string(w));
    put(dir / "level.dat", level_dat(1700000000 + w));
    put(dir / "levelname.txt", "World " + std::to_string(w));
    put(dir / "world_icon.jpeg", std::string(20000, 'j'));
    for (int f = 0; f < 20; ++f)
      put(dir / "db" / (std::to_string(f) + ".ldb"), std::string(1000, 'x'));
  }
  fs::create_directories(home);
  if (!orv::bedrock::write_ledger(home / "installed.json", ledger)) return 1;
  put(base / "packages.json",
      R"([{"Name":"Microsoft.MinecraftUWP","PackageFamilyName":"Microsoft.MinecraftUWP_8wekyb3d8bbwe",)"
      R"("Version":"1.21.5101.0","SignatureKind":"Store"}])");
  ::setenv("ORVB_HOME", home.c_str(), 1);
  ::setenv("ORVB_BEDROCK_DATA", root.c_str(), 1);
  ::setenv("ORVB_FIXTURE_PACKAGES", (base / "packages.json").c_str(), 1);
  put(home / "settings.json", R"({"autoUpdate": false})");

  double packs_p50 = -1, worlds_p50 = -1;
  std::size_t packs_bytes = 0, worlds_bytes = 0;
  {
    // host is declared before app so it outlives it, and the block ends both before the folder is
    // removed.
    BenchHost host;
    auto app = orv::app::App::create(orv::bedrock::system_platform(), host);
    // The detect answer is not checked; it only has to have run before timing starts.
    call(*app, "detect", R"({"force":false})");
    packs_p50 = median_call(*app, "list_packs", rounds, packs_bytes);
    worlds_p50 = median_call(*app, "worlds_list", rounds, worlds_bytes);
  }
  std::error_code ec;
  fs::remove_all(base, ec);

  // The goals are printed next to the medians for comparison; the exit status ignores them and
  // fails only when a call failed.
  nlohmann::ordered_json line = {{"case", "commands"},
                                 {"packs", packs},
                                 {"ledger_rows", packs},
                                 {"worlds", worlds},
                                 {"rounds", rounds},
                                 {"list_packs_p50_seconds", packs_p50},
                                 {"list_packs_goal_seconds", 0.04},
                                 {"list_packs_answer_bytes", packs_bytes},
                                 {"worlds_list_p50_seconds", worlds_p50},
                                 {"worlds_list_goal_seconds", 0.12},
                                 {"worlds_list_answer_bytes", worlds_bytes}};
  std::printf("%s\n", line.dump().c_str());
  return packs_p50 >= 0 && worlds_p50 >= 0 ? 0 : 1;
}

orv::bench::Register reg("commands", run_commands);

}  // namespace
