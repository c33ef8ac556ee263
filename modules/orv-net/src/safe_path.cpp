/*
 * Checks a relative path from outside before it is joined under a base directory.
 * safe_relative_path refuses empty, control-character, absolute and colon-bearing input. It then
 * splits on both slash kinds, drops empty components and refuses any component that is "." or
 * "..", ends in a dot or space, holds a character Windows forbids, or is a device name. It returns
 * the components joined by '/', which push_relative appends to a base.
 */
#include "orv/net/safe_path.h"

#include <array>
#include <vector>

#include "orv/net/text.h"

namespace orv {

namespace {

constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool is_device_name(std::string_view component) {
  // Only the part before the first dot counts, compared upper-cased: "con.txt" and "Com1.tar.gz"
  // are refused, "console" is not.
  auto stem = text::ascii_upper(component.substr(0, component.find('.')));
  for (auto name : kDeviceNames)
    if (stem == name) return true;
  return false;
}

// The reason a component is refused, or empty when it is fine.
std::string_view component_fault(std::string_view c) {
  if (c == "..") return "có '..'";
  if (c == ".") return "có '.'";
  // c is never empty here, because the caller skips empty components.
  if (c.back() == ' ' || c.back() == '.') return "thành phần kết thúc bằng dấu chấm hoặc khoảng trắng";
  if (c.find_first_of("\"*<>?|") != std::string_view::npos) return "ký tự cấm trên Windows";
  if (is_device_name(c)) return "tên thiết bị Windows";
  return {};
}

}  // namespace

AppError unsafe_path_error(std::string_view input, std::string_view reason) {
  auto e = error_new(ErrorKind::UnsafePath, "đường dẫn không an toàn: " + std::string(reason));
  return with_detail_escaped(std::move(e), "path", input);
}

Result<std::string> safe_relative_path(std::string_view input) {
  if (input.empty()) return fail(unsafe_path_error(input, "rỗng"));
  for (char32_t cp : text::decode(input))
    if (text::is_control(cp)) return fail(unsafe_path_error(input, "có ký tự điều khiển"));
  if (input.front() == '/' || input.front() == '\\')
    return fail(unsafe_path_error(input, "đường dẫn tuyệt đối"));
  if (input.find(':') != std::string_view::npos)
    return fail(unsafe_path_error(input, "có ổ đĩa hoặc dấu ':'"));

  std::string out;
  std::size_t start = 0;
  // Using <= lets the last component, after the final separator, be read; "a//b\\c/" gives
  // "a/b/c".
  while (start <= input.size()) {
    auto end = input.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = input.size();
    auto component = input.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (auto fault = component_fault(component); !fault.empty())
      return fail(unsafe_path_error(input, fault));
    if (!out.empty()) out += '/';
    out += component;
  }
  return out;
}

std::filesystem::path push_relative(const std::filesystem::path& base, std::string_view normalized) {
  auto result = base;
  std::size_t start = 0;
  while (start <= normalized.size()) {
    auto end = normalized.find('/', start);
    if (end == std::string_view::npos) end = normalized.size();
    // Splits on '/' only, the separator safe_relative_path writes; empty pieces add nothing.
    if (end > start) result /= std::string(normalized.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

}  // namespace orv
