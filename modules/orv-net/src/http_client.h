// The HTTP client inside `NetClient`: libcurl handles kept for reuse, so that
// their open connections serve later requests to the same host.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "orv/net/net_client.h"

namespace orv {

// The user agent of every request the system makes itself.
inline constexpr const char* kUserAgent = "orvanta-launcher/0.2.4 (support@orvanta.net)";
inline constexpr long kMaxRedirects = 10;

class HttpClient {
 public:
  static std::expected<std::shared_ptr<HttpClient>, std::string> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A handle for one request (possibly one with live connections); nullptr
  // when libcurl cannot make one.
  CURL* acquire();
  // Back to the pool, its options cleared but its connections kept.
  void release(CURL* handle);

 private:
  HttpClient() = default;

  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

// Borrows a handle for one scope.
class PooledHandle {
 public:
  explicit PooledHandle(HttpClient& client) : client_(client), handle_(client.acquire()) {}
  ~PooledHandle() {
    if (handle_) client_.release(handle_);
  }
  PooledHandle(const PooledHandle&) = delete;
  PooledHandle& operator=(const PooledHandle&) = delete;
  CURL* get() const { return handle_; }

 private:
  HttpClient& client_;
  CURL* handle_;
};

}  // namespace orv
