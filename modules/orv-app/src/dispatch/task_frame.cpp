/*
 * Runs one task body and delivers its answer, or turns any exception into a kind-Other error.
 */
#include "dispatch/task_frame.h"

#include <new>

namespace orv::app {

AppError escaped_failure(std::exception_ptr failure) {
  try {
    // Rethrowing sorts the failure: bad_alloc first, since it is itself a std::exception, then any
    // other what() text, then a fixed message.
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return error_new(ErrorKind::Other, "out of memory");
  } catch (const std::exception& e) {
    return error_new(ErrorKind::Other, e.what());
  } catch (...) {
    return error_new(ErrorKind::Other, "the command failed");
  }
}

asio::awaitable<void> task_frame(const TaskBody* body, TaskCall call, Responder responder) {
  std::exception_ptr failure;
  try {
    Answer answer = co_await (*body)(std::move(call));
    responder.answer(std::move(answer));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) responder.error(escaped_failure(failure));
}

}  // namespace orv::app
