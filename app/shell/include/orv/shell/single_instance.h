// The single-instance guard: a lock file and a local socket in the app data
// folder. Needs no session bus.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace orv::shell {

class InstanceGuard {
 public:
  enum class Outcome {
    First,      // this process holds the guard and listens for later launches
    Forwarded,  // another process holds it and was told of this launch
  };
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the guard of `folder` ("instance.lock", "instance.sock"), or, when
  // another process of the same user holds it, tells that one and answers
  // Forwarded. A guard that cannot be set up at all answers First without
  // listening, so a broken folder never stops the program.
  static std::unique_ptr<InstanceGuard> acquire(const std::filesystem::path& folder, Outcome& outcome);

  // The socket's file descriptor (-1 when not listening), for the event loop.
  int listen_fd() const { return listen_fd_; }
  // Accepts and drains one pending connection; true when it was a launch of
  // the same user (its message is ignored).
  bool accept_launch();

  // Whether ORVB_MULTI_INSTANCE leaves the guard out: only the exact value "1".
  static bool disabled_by(const char* env_value);

 private:
  InstanceGuard() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int dir_fd_ = -1;
};

}  // namespace orv::shell
