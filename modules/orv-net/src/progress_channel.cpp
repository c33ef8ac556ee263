/*
 * Implements a one-receiver progress queue fed by any number of sender copies. All copies of a
 * sender share one Token, so the queue is marked as having no senders only when the last copy is
 * destroyed. The receiver's destructor marks its side gone and drops pending events; after that,
 * send discards what it is given. recv blocks, and recv_for waits up to a timeout, until an event
 * arrives or the senders are gone.
 */
#include "orv/net/progress_channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace orv {

struct ProgressQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<ProgressEvent> events;
  bool senders_gone = false;
  bool receiver_gone = false;
};

// Shared by every copy of a sender; closes the queue when the last goes.
struct ProgressSender::Token {
  explicit Token(std::shared_ptr<ProgressQueue> q) : queue(std::move(q)) {}
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  std::shared_ptr<ProgressQueue> queue;
  ~Token() {
    {
      std::lock_guard lock(queue->mutex);
      queue->senders_gone = true;
    }
    queue->ready.notify_all();
  }
};

std::pair<ProgressSender, ProgressReceiver> progress_channel() {
  auto queue = std::make_shared<ProgressQueue>();
  ProgressSender sender;
  sender.queue_ = queue;
  sender.token_ = std::make_shared<ProgressSender::Token>(queue);
  return {std::move(sender), ProgressReceiver(queue)};
}

void ProgressSender::send(ProgressEvent event) const {
  // A default-constructed sender has no queue and drops every event.
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->receiver_gone) return;
    queue_->events.push_back(std::move(event));
  }
  queue_->ready.notify_one();
}

ProgressReceiver::~ProgressReceiver() {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  queue_->receiver_gone = true;
  queue_->events.clear();
}

std::optional<ProgressEvent> ProgressReceiver::recv() {
  std::unique_lock lock(queue_->mutex);
  queue_->ready.wait(lock, [&] { return !queue_->events.empty() || queue_->senders_gone; });
  // Events still queued are delivered first; nullopt comes only when the queue is empty and the
  // senders are gone.
  if (queue_->events.empty()) return std::nullopt;
  auto event = std::move(queue_->events.front());
  queue_->events.pop_front();
  return event;
}

std::optional<ProgressEvent> ProgressReceiver::recv_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(queue_->mutex);
  // Gives nullopt both on timeout and once the senders are gone with nothing queued.
  queue_->ready.wait_for(lock, wait, [&] { return !queue_->events.empty() || queue_->senders_gone; });
  if (queue_->events.empty()) return std::nullopt;
  auto event = std::move(queue_->events.front());
  queue_->events.pop_front();
  return event;
}

std::vector<ProgressEvent> ProgressReceiver::drain() {
  // Takes everything queued at this moment, without waiting.
  std::lock_guard lock(queue_->mutex);
  std::vector<ProgressEvent> out(std::make_move_iterator(queue_->events.begin()),
                                 std::make_move_iterator(queue_->events.end()));
  queue_->events.clear();
  return out;
}

}  // namespace orv
