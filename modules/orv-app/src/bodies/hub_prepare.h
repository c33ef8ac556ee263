// The catalogue download behind `hub_prepare`: from a catalogue item's id to
// its package in the item's own `library` folder and the pre-install check.
#pragma once

#include <string>

#include "bodies/pack_bodies.h"
#include "orv/app/state.h"
#include "runtime/runtime.h"

namespace orv::app {

// Looks the item up, chooses its package file, asks for a download ticket,
// downloads the file (verified by md5, sha1 and size) into
// <data>/library/<file_safe_name(id)>/ and checks it; answers the check with
// the project's title and source "hub:<id>". A failure from the id check to
// the end of the download files an "install_fail" report (under the report
// rules, sent by a detached job of `runtime`) before it is returned; a
// failure to get the catalogue client or of the check itself does not.
// Preparations into one library folder take turns, from the download to the
// end of the check. Blocking.
Result<PackageCheck> prepare_hub_package(const AppState& state, Runtime& runtime, const std::string& id);

}  // namespace orv::app
