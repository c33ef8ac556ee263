/*
 * Builds and reads AppError values, each holding a kind, a message and a string-keyed map of
 * details. The with_detail helpers take the error by value, insert or overwrite one key and return
 * it, so calls chain as e = with_detail(std::move(e), ...). io_error turns OS codes into a message
 * ending in " (os error N)", which os_error_number parses back out. escape_debug renders text with
 * control and unprintable characters escaped.
 */
#include "orv/net/error.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "orv/net/text.h"

namespace orv {

// Every enumerator has a case; the trailing return covers values outside the enum.
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Network: return "Network";
    case ErrorKind::Http: return "Http";
    case ErrorKind::HashMismatch: return "HashMismatch";
    case ErrorKind::SizeMismatch: return "SizeMismatch";
    case ErrorKind::Io: return "Io";
    case ErrorKind::Parse: return "Parse";
    case ErrorKind::UnsafePath: return "UnsafePath";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::Offline: return "Offline";
    case ErrorKind::Process: return "Process";
    case ErrorKind::Database: return "Database";
    case ErrorKind::Other: return "Other";
  }
  return "Other";
}

std::string_view AppError::reason() const { return detail("reason"); }

// A missing key gives an empty view, the same as a present empty value. The view points into the
// map, so it is valid only while the error lives unchanged.
std::string_view AppError::detail(std::string_view key) const {
  auto it = context.find(std::string(key));
  return it == context.end() ? std::string_view{} : std::string_view{it->second};
}

AppError error_new(ErrorKind kind, std::string message) {
  AppError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

// insert_or_assign means a repeated key keeps the last value written.
AppError with_detail(AppError error, std::string_view key, std::string_view value) {
  error.context.insert_or_assign(std::string(key), std::string(value));
  return error;
}

AppError with_detail_display(AppError error, std::string_view key, std::string_view value) {
  return with_detail(std::move(error), key, value);
}

AppError with_detail_string(AppError error, std::string_view key, std::string value) {
  error.context.insert_or_assign(std::string(key), std::move(value));
  return error;
}

AppError with_detail_u64(AppError error, std::string_view key, std::uint64_t value) {
  return with_detail_string(std::move(error), key, std::to_string(value));
}

AppError with_detail_u16(AppError error, std::string_view key, std::uint16_t value) {
  return with_detail_string(std::move(error), key, std::to_string(value));
}

AppError with_detail_path(AppError error, std::string_view key, const std::filesystem::path& value) {
  return with_detail_string(std::move(error), key, text::path_text(value));
}

AppError with_detail_escaped(AppError error, std::string_view key, std::string_view value) {
  return with_detail_string(std::move(error), key, escape_debug(value));
}

std::string escape_debug(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  bool first = true;
  for (char32_t cp : text::decode(input)) {
    auto hex_escape = [&] {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    };
    switch (cp) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\'': out += "\\'"; break;
      default:
        if (first && text::is_grapheme_extend(cp)) {
          hex_escape();
        } else if (!text::is_printable(cp)) {
          hex_escape();
        } else {
          text::append_utf8(out, cp);
        }
    }
    first = false;
  }
  return out;
}

AppError io_error(std::error_code failure, const std::filesystem::path& path) {
  // Only no_such_file_or_directory maps to NotFound; every other code is Io.
  bool not_found = failure == std::errc::no_such_file_or_directory;
  std::string message;
  // System and generic codes get strerror text followed by " (os error N)", for example " (os
  // error 13)" for errno 13. Other categories use their own message with no number, so
  // os_error_number finds none for them.
  if (failure.category() == std::system_category() || failure.category() == std::generic_category()) {
    message = std::strerror(failure.value());
    message += " (os error " + std::to_string(failure.value()) + ")";
  } else {
    message = failure.message();
  }
  auto e = error_new(not_found ? ErrorKind::NotFound : ErrorKind::Io, std::move(message));
  return with_detail_path(std::move(e), "path", path);
}

AppError io_error_errno(const std::filesystem::path& path) {
  return io_error(std::error_code(errno, std::system_category()), path);
}

AppError io_error_custom(ErrorKind kind, std::string message, const std::filesystem::path& path) {
  return with_detail_path(error_new(kind, std::move(message)), "path", path);
}

// Takes the last " (os error " in a message ending in ')' and parses the text up to that
// parenthesis. For example, "... (os error 2)" gives 2, while an empty number, extra characters or
// an overflow give nothing.
std::optional<int> os_error_number(const AppError& error) {
  static constexpr std::string_view kOpen = " (os error ";
  std::string_view message = error.message;
  if (!message.ends_with(')')) return std::nullopt;
  const auto at = message.rfind(kOpen);
  if (at == std::string_view::npos) return std::nullopt;
  const auto digits = message.substr(at + kOpen.size(), message.size() - 1 - at - kOpen.size());
  int number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return number;
}

AppError parse_error(std::string_view description, std::string_view source) {
  return with_detail(error_new(ErrorKind::Parse, std::string(description)), "source", source);
}

AppError parse_error_string_source(std::string_view description, std::string source) {
  return with_detail_string(error_new(ErrorKind::Parse, std::string(description)), "source",
                            std::move(source));
}

}  // namespace orv
