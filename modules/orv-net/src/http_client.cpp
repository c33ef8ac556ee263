/*
 * Pools libcurl easy handles behind a mutex. create sets up the library once per process and seeds
 * the pool with one handle; acquire pops an idle handle or makes a fresh one; release resets a
 * handle and keeps it only while fewer than kMaxIdle are idle.
 */
#include "http_client.h"

namespace orv {

namespace {

// Idle handles kept beyond this are closed.
constexpr std::size_t kMaxIdle = 32;

bool curl_ready() {
  // Process-wide library set-up, done once and never undone.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create() {
  // The outcome of the one-time set-up is remembered, so once it fails every later create fails
  // too.
  if (!curl_ready()) return std::unexpected(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  std::shared_ptr<HttpClient> client(new HttpClient());
  CURL* first = curl_easy_init();
  if (!first) return std::unexpected(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  client->idle_.push_back(first);
  return client;
}

// Only idle handles are cleaned up here; the pool does not track handles that are still borrowed.
HttpClient::~HttpClient() {
  for (CURL* h : idle_) curl_easy_cleanup(h);
}

CURL* HttpClient::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      CURL* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  // Made outside the lock.
  return curl_easy_init();
}

void HttpClient::release(CURL* handle) {
  curl_easy_reset(handle);
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(handle);
}

}  // namespace orv
