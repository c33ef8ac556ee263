// Unpredictable names for temporary files and the like.
#pragma once

#include <string>

namespace orv {

// 16 lower-case hexadecimal digits from the system's random source.
std::string random_hex16();

}  // namespace orv
