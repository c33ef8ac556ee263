// The one answer of a command call, and the responder that delivers it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orv/net/error.h"

namespace orv::app {

struct Answer {
  enum class Kind : std::uint8_t { Ok, Error, Plain };
  Kind kind = Kind::Error;
  // Ok: compact JSON of the result; Error: compact JSON of the error record
  // {"code","message","context"}; Plain: the argument or unknown-command text.
  std::string text;

  bool operator==(const Answer&) const = default;
};

// Built here so that every path that answers uses the same forms.
Answer ok_answer(std::string compact_json);
Answer error_answer(const AppError& error);
Answer plain_answer(std::string text);

// The message of the kind-Other error a call gets when its responder is
// dropped without answering.
inline constexpr std::string_view kDroppedAnswerText = "the command ended without an answer";

// Delivers the answer of one call. Move-only. Answers exactly once (later
// calls are ignored); when destroyed unanswered it answers Kind::Error with
// the kind-Other error record and `kDroppedAnswerText`. The sink may be
// called from any thread; a sink that throws loses only that answer.
class Responder {
 public:
  explicit Responder(std::function<void(Answer)> sink);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void answer(Answer answer);
  void ok(std::string compact_json);
  void error(const AppError& error);  // written as the error record
  void plain(std::string text);

  // True once this responder has answered (or was moved from).
  bool answered() const { return !sink_; }

 private:
  std::function<void(Answer)> sink_;
};

}  // namespace orv::app
