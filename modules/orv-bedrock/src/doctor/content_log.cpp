// The doctor's look at the game's newest content log.
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "orv/bedrock/doctor.h"
#include "orv/net/file_read.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

constexpr std::size_t kSampleLines = 5;
constexpr std::size_t kSampleLineChars = 200;
constexpr std::array<std::string_view, 4> kErrorMarks = {"[error]", "[Error]", "ERROR",
                                                         "[Pack][error]"};

std::optional<std::filesystem::path> newest_content_log(const std::filesystem::path& logs) {
  std::error_code ec;
  // An unreadable folder means no log and so no findings.
  std::filesystem::directory_iterator it(logs, ec);
  if (ec) return std::nullopt;
  std::optional<std::filesystem::path> newest;
  std::filesystem::file_time_type newest_time{};
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    // A failed step stops the walk but keeps the newest log found so far.
    if (ec) break;
    std::error_code entry_ec;
    // The name test is case-sensitive and only looks at the filename's start.
    if (!it->path().filename().string().starts_with("ContentLog")) continue;
    // Entries whose type or write time cannot be read are passed over, not treated as errors.
    if (!std::filesystem::is_regular_file(it->path(), entry_ec)) continue;
    auto written = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    // Among equal times the one listed later wins.
    if (!newest || written >= newest_time) {
      newest = it->path();
      newest_time = written;
    }
  }
  return newest;
}

// Logs are mostly ASCII, which needs no UTF-8 repair.
bool is_ascii(std::string_view bytes) {
  unsigned char any = 0;
  // ORing every byte leaves the high bit set if any byte is 0x80 or above; an empty view counts as
  // ASCII.
  for (unsigned char c : bytes) any |= c;
  return any < 0x80;
}

bool is_error_line(std::string_view line) {
  // "[Pack][error]" holds "[error]", so the first three marks decide.
  for (auto mark : std::span(kErrorMarks).first(3))
    if (line.find(mark) != std::string_view::npos) return true;
  return false;
}

std::string sample_line(std::string_view line) {
  // Trimming and cutting work on code points, so a long line is cut to 200 characters without
  // splitting a UTF-8 sequence.
  auto cps = text::decode(text::trim(line));
  if (cps.size() > kSampleLineChars) cps.resize(kSampleLineChars);
  return text::encode(cps);
}

}  // namespace

std::vector<Finding> scan_content_log(const std::filesystem::path& logs) {
  auto file = newest_content_log(logs);
  if (!file) return {};
  // Only the last kContentLogCap bytes are read; `cut` says whether anything before them was
  // dropped.
  auto tail = read_file_tail(*file, kContentLogCap);
  if (!tail) return {};
  std::string_view content = tail->bytes;
  // A cut log starts inside a line; only whole lines count.
  if (tail->cut) {
    const auto feed = content.find('\n');
    // A cut tail with no newline at all is dropped whole, giving no findings.
    content.remove_prefix(feed == std::string_view::npos ? content.size() : feed + 1);
  }
  std::string repaired;
  // `repaired` owns the lossy text so that `content` still points at live bytes afterwards.
  if (!is_ascii(content)) content = repaired = text::lossy(content);

  std::size_t count = 0;
  std::string sample;
  std::string_view rest = content;
  while (!rest.empty()) {
    auto feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view{} : rest.substr(feed + 1);
    // A carriage return is only stripped when a newline followed it; a last line without a newline
    // keeps it until sample_line trims it.
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!is_error_line(line)) continue;
    // Every error line is counted, but only the first five are joined into the sample.
    if (count < kSampleLines) {
      if (count > 0) sample += '\n';
      sample += sample_line(line);
    }
    ++count;
  }
  if (count == 0) return {};
  // All matching lines become one Info finding rather than one finding per line.
  return {Finding{
      "contentLogErrors",
      Severity::Info,
      {{"count", std::to_string(count)}, {"file", text::path_text(*file)}, {"sample", sample}},
      "openFolder"}};
}

}  // namespace orv::bedrock
