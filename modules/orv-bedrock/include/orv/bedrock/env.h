// Environment variables: a variable that is set but empty counts as unset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::bedrock {

std::optional<std::string> env_value(std::string_view name);

}  // namespace orv::bedrock
