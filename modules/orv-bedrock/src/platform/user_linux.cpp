// Linux implementation of the user's home folder and login name.
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "orv/bedrock/platform/platform.h"
#include "orv/net/text.h"

namespace orv::bedrock {

namespace {

// A field of the password database entry of the effective user, when it is
// there and valid UTF-8.
template <class Pick>
std::optional<std::string> passwd_field(Pick pick) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  const char* value = pick(entry);
  if (!value || !*value || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> valid_text(std::optional<std::string> value) {
  if (value && !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> Platform::home_folder() const {
  if (auto home = valid_text(env("HOME"))) return home;
  return passwd_field([](const passwd& p) { return p.pw_dir; });
}

std::optional<std::string> Platform::user_name() const {
  if (auto user = valid_text(env("USER"))) return user;
  return passwd_field([](const passwd& p) { return p.pw_name; });
}

}  // namespace orv::bedrock
