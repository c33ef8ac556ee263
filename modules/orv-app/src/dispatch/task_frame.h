// The frame every task command runs in: the body's answer is delivered
// exactly once, and whatever escapes the body becomes the kind-Other error.
#pragma once

#include <asio/awaitable.hpp>

#include "commands/commands.h"

namespace orv::app {

// The coroutine the runtime runs for one task call.
asio::awaitable<void> task_frame(const TaskBody* body, TaskCall call, Responder responder);

// The error an escaping exception becomes.
AppError escaped_failure(std::exception_ptr failure);

}  // namespace orv::app
