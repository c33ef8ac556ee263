/*
 * Picks the trusted minisign key line at compile time: ORVB_UPDATE_TEST_PUBKEY, when defined,
 * replaces the built-in key, and update_key_is_test_key reports which one was chosen.
 */
#include "updater/update_key.h"

namespace orv::app {

namespace {

// The maker's release-signing key (minisign, Ed25519).
constexpr std::string_view kMakerUpdateKey = "RWS14V2lmm9Seo/pucXibCT0odsyBixYHowWSmGjjSbmvNEx4RgmlgIw";

}  // namespace

std::string_view update_public_key_line() {
#ifdef ORVB_UPDATE_TEST_PUBKEY
  return ORVB_UPDATE_TEST_PUBKEY;
#else
  return kMakerUpdateKey;
#endif
}

bool update_key_is_test_key() {
#ifdef ORVB_UPDATE_TEST_PUBKEY
  return true;
#else
  return false;
#endif
}

}  // namespace orv::app
