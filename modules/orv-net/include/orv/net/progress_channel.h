// The events of a download batch and the unbounded queue that carries them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orv {

struct Progress {
  std::uint64_t tag = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t speed = 0;  // bytes per second over the whole batch
  bool operator==(const Progress&) const = default;
};

// A file moved to its final name; `name` is its `path` as given.
struct FileDone {
  std::string name;
  std::uint64_t tag = 0;
  bool operator==(const FileDone&) const = default;
};

using ProgressEvent = std::variant<Progress, FileDone>;

struct ProgressQueue;

// Copies feed the same queue; sending never blocks, and an event sent after
// the receiver has gone is dropped.
class ProgressSender {
 public:
  void send(ProgressEvent event) const;

 private:
  friend std::pair<ProgressSender, class ProgressReceiver> progress_channel();
  struct Token;
  std::shared_ptr<ProgressQueue> queue_;
  std::shared_ptr<Token> token_;  // the last copy gone closes the queue
};

class ProgressReceiver {
 public:
  ~ProgressReceiver();
  ProgressReceiver(ProgressReceiver&&) noexcept = default;
  ProgressReceiver& operator=(ProgressReceiver&&) noexcept = default;

  // The next event; nothing once every sender is gone and the queue is empty.
  std::optional<ProgressEvent> recv();
  // The next event if one comes within `wait`.
  std::optional<ProgressEvent> recv_for(std::chrono::milliseconds wait);
  // Everything queued right now.
  std::vector<ProgressEvent> drain();

 private:
  friend std::pair<ProgressSender, ProgressReceiver> progress_channel();
  explicit ProgressReceiver(std::shared_ptr<ProgressQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<ProgressQueue> queue_;
};

std::pair<ProgressSender, ProgressReceiver> progress_channel();

}  // namespace orv
