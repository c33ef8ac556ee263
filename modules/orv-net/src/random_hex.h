// Unpredictable names for the temporary files of the common services.
#pragma once

#include <string>

namespace orv {

// 16 lower-case hexadecimal digits from the system's random source.
std::string random_hex16();

}  // namespace orv
