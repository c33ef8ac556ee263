// The one error value of the back end: a message, sorted details and a kind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orv {

// Fixed values 0..12; the order is part of the contract with the page.
enum class ErrorKind : std::uint8_t {
  Network,
  Http,
  HashMismatch,
  SizeMismatch,
  Io,
  Parse,
  UnsafePath,
  NotFound,
  Unsupported,
  Offline,
  Process,
  Database,
  Other,
};

// "Network", "Http", ... as the kinds are named.
std::string_view kind_name(ErrorKind kind);

struct AppError {
  std::string message;
  // Ordered by key (byte order); one value per key, the last one stored wins.
  std::map<std::string, std::string> context;
  ErrorKind kind = ErrorKind::Other;

  // The `reason` detail, or empty when there is none.
  std::string_view reason() const;
  // The detail under `key`, or empty.
  std::string_view detail(std::string_view key) const;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

AppError error_new(ErrorKind kind, std::string message);

AppError with_detail(AppError error, std::string_view key, std::string_view value);
AppError with_detail_display(AppError error, std::string_view key, std::string_view value);
AppError with_detail_string(AppError error, std::string_view key, std::string value);
AppError with_detail_u64(AppError error, std::string_view key, std::uint64_t value);
AppError with_detail_u16(AppError error, std::string_view key, std::uint16_t value);
AppError with_detail_path(AppError error, std::string_view key, const std::filesystem::path& value);
AppError with_detail_escaped(AppError error, std::string_view key, std::string_view value);

// Shorthand for the common `reason` detail.
inline AppError with_reason(AppError error, std::string_view reason) {
  return with_detail(std::move(error), "reason", reason);
}

// The character-by-character escape used by `with_detail_escaped`.
std::string escape_debug(std::string_view text);

// A file-system failure: NotFound when the item does not exist, Io otherwise;
// the system's text followed by " (os error N)"; detail `path`.
AppError io_error(std::error_code failure, const std::filesystem::path& path);
// The same for the current `errno`.
AppError io_error_errno(const std::filesystem::path& path);
// A failure of our own making that is reported like a file-system one.
AppError io_error_custom(ErrorKind kind, std::string message, const std::filesystem::path& path);
// The system's error number N of a failure made by `io_error` (its message
// ends in " (os error N)"); none for any other error.
std::optional<int> os_error_number(const AppError& error);

// A JSON reading failure (the reader's description) from `source`.
AppError parse_error(std::string_view description, std::string_view source);
AppError parse_error_string_source(std::string_view description, std::string source);

}  // namespace orv
