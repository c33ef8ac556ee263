/*
 * Finds or installs the npm packages that the RakNet peer script needs, then starts that script
 * under Node and reads the ports it announces. raknet_node_modules makes an install folder beside
 * the running test program. It holds an exclusive flock on a lock file next to that folder while
 * it checks for jsp-raknet and, if the package is missing, copies the package files in and runs
 * `npm ci`. RakNetPeers passes the folder it gets back as NODE_PATH, or passes nothing when there
 * is none. It then parses the first line the script writes as a JSON object of ports.
 */
#include "support/net_raknet.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "orv_testing/source_dir.h"

namespace orv::app::testnet {

namespace fs = std::filesystem;

namespace {

fs::path peer_sources() { return orv::testing::source_dir(__FILE__) / "net_raknet_peer"; }

fs::path install_folder() { return fs::read_symlink("/proc/self/exe").parent_path() / "net-raknet-peer"; }

// Serialises the installs of test programs that run side by side.
class FileLock {
 public:
  // The flock lasts as long as this object. Closing the descriptor in the destructor releases it.
  // If open fails, no lock is taken and the install goes ahead without being serialised.
  explicit FileLock(const fs::path& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> raknet_node_modules() {
  const fs::path folder = install_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  FileLock lock(folder.parent_path() / "net-raknet-peer.lock");
  const fs::path modules = folder / "node_modules";
  // This check comes after the lock is taken. A program that waited on the lock finds the packages
  // another program installed and returns them without running npm.
  if (fs::exists(modules / "jsp-raknet" / "package.json")) return modules.string();
  // Copy errors are collected in `ec` and ignored. A missing file makes `npm ci` fail, and the
  // check below then gives none.
  for (const char* file : {"package.json", "package-lock.json"})
    fs::copy_file(peer_sources() / file, folder / file, fs::copy_options::overwrite_existing, ec);
  const int rc = run_program({"npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"}, {}, folder);
  if (rc != 0 || !fs::exists(modules / "jsp-raknet" / "package.json")) return std::nullopt;
  return modules.string();
}

RakNetPeers::RakNetPeers() {
  std::map<std::string, std::string> env;
  // Without installed packages the environment stays empty, but the peer script is still started.
  if (auto modules = raknet_node_modules()) env["NODE_PATH"] = *modules;
  node_ = std::make_unique<ChildProcess>(std::vector<std::string>{"node", (peer_sources() / "peer.js").string()}, env);
  // Each early return leaves ports_.raknet at 0, so running() answers false.
  if (!node_->started()) return;
  auto line = node_->read_line();
  if (!line) return;
  // With no callback and exceptions turned off, bad JSON gives a discarded value, which is not an
  // object.
  auto j = nlohmann::json::parse(*line, nullptr, false);
  if (!j.is_object()) return;
  ports_.peer = j.value("peer", "");
  ports_.raknet = j.value("raknet", 0);
  ports_.junk_first = j.value("junkFirst", 0);
  ports_.second_only = j.value("secondOnly", 0);
  // v6 stays empty unless the peer sent a number for it. Missing keys above take their defaults of
  // "" or 0.
  if (j.contains("v6") && j["v6"].is_number()) ports_.v6 = j["v6"].get<std::uint16_t>();
}

}  // namespace orv::app::testnet
