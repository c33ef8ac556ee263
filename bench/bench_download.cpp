// download DEST [--progress] [--size N] [--sha256 HEX] [--name NAME] URL...
// download DEST [--progress] --list FILE      (lines: URL<TAB>NAME[<TAB>SIZE[<TAB>SHA256]])
// One batch through the download engine with the program's own settings;
// prints the progress events when asked, then the result or the error record.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_cases.h"
#include "orv/net/download.h"

namespace {

// Lowercases the first letter of the kind's name by ASCII offset, so a name such as "NotFound"
// becomes "notFound".
std::string camel_kind(orv::ErrorKind kind) {
  std::string name(orv::kind_name(kind));
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

// ru_maxrss is the process's peak resident set size over its whole life so far; Linux reports it
// in kibibytes.
std::uint64_t peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

// Each non-empty line is split on tabs, and fewer than two columns fails the whole list. Empty
// size or digest columns are left unset. std::stoull throws on a non-numeric size.
bool read_list(const char* path, std::vector<orv::DownloadFile>& files) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cols;
    std::stringstream row(line);
    for (std::string col; std::getline(row, col, '\t');) cols.push_back(col);
    if (cols.size() < 2) return false;
    orv::DownloadFile f;
    f.urls = {cols[0]};
    f.path = cols[1];
    if (cols.size() > 2 && !cols[2].empty()) f.size = std::stoull(cols[2]);
    if (cols.size() > 3 && !cols[3].empty()) f.digests.sha256 = cols[3];
    files.push_back(std::move(f));
  }
  return true;
}

// Anything that is not a Progress is read as FileDone; std::get throws if the variant holds
// neither.
nlohmann::ordered_json event_json(const orv::ProgressEvent& event) {
  if (const auto* p = std::get_if<orv::Progress>(&event))
    return {{"event", "progress"}, {"tag", p->tag}, {"bytesDone", p->bytes_done},
            {"bytesTotal", p->bytes_total}, {"speed", p->speed}};
  const auto& d = std::get<orv::FileDone>(event);
  return {{"event", "fileDone"}, {"name", d.name}, {"tag", d.tag}};
}

int usage() {
  std::fprintf(stderr,
               "usage: orv_bench download DEST [--progress] [--size N] [--sha256 HEX] [--name NAME] URL...\n"
               "       orv_bench download DEST [--progress] --list FILE\n");
  return 2;
}

int run_download(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::filesystem::path dest = argv[0];
  bool progress = false;
  orv::DownloadFile single;
  std::vector<orv::DownloadFile> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given as the last argument has no value, so it falls through to the "--" branch
    // and prints usage.
    const bool has_value = i + 1 < argc;
    if (arg == "--progress") {
      progress = true;
    } else if (arg == "--size" && has_value) {
      single.size = std::stoull(argv[++i]);
    } else if (arg == "--sha256" && has_value) {
      single.digests.sha256 = argv[++i];
    } else if (arg == "--name" && has_value) {
      single.path = argv[++i];
    } else if (arg == "--list" && has_value) {
      if (!read_list(argv[++i], files)) return usage();
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      single.urls.push_back(arg);
    }
  }
  // --size, --sha256 and --name count only when at least one bare URL was given. The default name
  // is the text after the last '/', so ".../a/pack.zip" gives "pack.zip"; with no slash, npos+1
  // wraps to 0 and the whole URL is used.
  if (!single.urls.empty()) {
    if (single.path.empty()) {
      const auto& url = single.urls.front();
      single.path = url.substr(url.find_last_of('/') + 1);
    }
    files.push_back(std::move(single));
  }

  auto client = orv::net_client_new(orv::NetConfig{});
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().message.c_str());
    return 1;
  }
  // Stays empty without --progress, so download_files is given no channel.
  std::optional<orv::ProgressSender> sender;
  std::thread printer;
  std::optional<orv::ProgressReceiver> receiver;
  if (progress) {
    auto [tx, rx] = orv::progress_channel();
    sender = std::move(tx);
    receiver.emplace(std::move(rx));
    // Prints each event until recv yields none. It captures receiver by reference, so it must be
    // joined before receiver leaves scope.
    printer = std::thread([&] {
      while (auto event = receiver->recv()) std::printf("%s\n", event_json(*event).dump().c_str());
    });
  }

  const auto start = std::chrono::steady_clock::now();
  auto result = orv::download_files(*client, dest, std::move(files), std::move(sender), 1);
  const double seconds = orv::bench::seconds_since(start);
  // Joined only after download_files returns, so every event the batch sent is printed before the
  // result line.
  if (printer.joinable()) printer.join();

  nlohmann::ordered_json line = {{"case", "download"}};
  if (result) {
    line["files"] = result->file_count;
    line["bytes"] = result->byte_count;
  } else {
    // The error record carries the kind (camel-cased), the message and the context.
    line["error"] = {{"code", camel_kind(result.error().kind)},
                     {"message", result.error().message},
                     {"context", result.error().context}};
  }
  line["seconds"] = seconds;
  // This is the peak for the whole process, including the printer thread and the client.
  line["peakRssKiB"] = peak_rss_kib();
  std::printf("%s\n", line.dump().c_str());
  return result ? 0 : 1;
}

orv::bench::Register reg("download", run_download);

}  // namespace
