/*
 * Keeps the calls handed to the back end in a ticket-keyed map behind one mutex. `open` notes a
 * call, and `settle` prints its answer and drops it under that lock. `end_process` takes the lock
 * for good, lists what is left and ends the process.
 */
#include "pending_calls.h"

#include <cstdio>
#include <utility>

namespace orv::headless {

namespace {

void name_unanswered(const PendingCalls::Call& call, std::chrono::seconds waited) {
  const std::string line = "orvb-headless: call " + call.id + " (" + call.command +
                           ") was not answered within " + std::to_string(waited.count()) + " s\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::uint64_t PendingCalls::open(Call call) {
  std::lock_guard hold(lock_);
  // Tickets count up from 0, so the map's order is the order the calls came in.
  const std::uint64_t ticket = next_ticket_++;
  open_.emplace(ticket, std::move(call));
  return ticket;
}

void PendingCalls::settle(std::uint64_t ticket, const std::function<void()>& print) {
  std::lock_guard hold(lock_);
  // Printing while the lock is held means `end_process` cannot list a call whose answer is already
  // out.
  print();
  open_.erase(ticket);
}

void PendingCalls::end_process(LineOut& out, std::chrono::seconds waited) {
  lock_.lock();  // held until the process has ended: no answer after the list
  for (const auto& [ticket, call] : open_) name_unanswered(call, waited);
  out.end_process(open_.empty() ? 0 : kUnansweredExit);
}

}  // namespace orv::headless
