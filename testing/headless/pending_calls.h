// The calls the headless driver has handed to the back end and not yet seen
// answered. A driver that ends before its calls are answered names them on
// standard error and fails, instead of ending as if every call had been
// answered: a test that closes its input with a slow call in flight must not
// read the missing answer as a success.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "recording.h"

namespace orv::headless {

// The exit code of a driver that ended with calls unanswered. Neither 0 nor
// 1: a sanitizer report and the App's own end with abandoned work both exit
// 1, and a caller that sees this code knows the calls were given up on.
inline constexpr int kUnansweredExit = 3;

class PendingCalls {
 public:
  struct Call {
    std::string id;       // the JSON text of the call's id, as it came in
    std::string command;  // the name the call was dispatched under
  };

  // Notes a call before it is dispatched (an immediate command answers inside
  // the dispatch). The ticket names this call to `settle`, whatever its id:
  // ids may repeat or be null.
  std::uint64_t open(Call call);

  // Prints the call's answer through `print` and forgets the call, as one
  // step: the end of the process sees each call either printed or still
  // noted, never both and never neither.
  void settle(std::uint64_t ticket, const std::function<void()>& print);

  // Ends the process between two output lines (`LineOut::end_process`): with
  // 0 when every call was answered; otherwise with kUnansweredExit, after one
  // line per unanswered call on standard error, in the order the calls came
  // in, saying it was not answered within `waited`. No answer is printed
  // once the calls have been listed.
  [[noreturn]] void end_process(LineOut& out, std::chrono::seconds waited);

 private:
  std::mutex lock_;
  std::uint64_t next_ticket_ = 0;
  std::map<std::uint64_t, Call> open_;
};

}  // namespace orv::headless
