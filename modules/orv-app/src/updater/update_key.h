// The public key update installers must be signed with. It is compiled in and
// never read from the environment or a file at run time.
#pragma once

#include <string_view>

namespace orv::app {

// The minisign public key line this build trusts: the maker's release key,
// or a test key when the build was configured with ORVB_UPDATE_TEST_PUBKEY.
std::string_view update_public_key_line();

// Whether this build trusts a test key instead of the maker's.
bool update_key_is_test_key();

}  // namespace orv::app
