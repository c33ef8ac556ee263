// The two file pickers: the test override and the native dialog through the host.
#pragma once

#include <optional>
#include <string>

#include "orv/app/host.h"

namespace orv::app {

// ORVB_TEST_PICK_FILE when it is set and valid UTF-8, even when empty: the
// pickers answer it without a dialog. Read as it stands (an empty value counts).
std::optional<std::string> test_pick_file();

FileFilter package_filter();  // "Minecraft package": mcpack, mcaddon, mcworld, mctemplate, zip
FileFilter world_filter();    // "Minecraft world": mcworld

// The dialog's choice as display text; none when cancelled.
std::optional<std::string> pick_package_blocking(Host& host);
std::optional<std::string> pick_world_file_blocking(Host& host);

}  // namespace orv::app
