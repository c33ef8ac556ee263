// The window icon's PNG, embedded at build time from app/resources.
#pragma once

#include <span>

namespace orv::shell {

std::span<const unsigned char> window_icon_png();

}  // namespace orv::shell
