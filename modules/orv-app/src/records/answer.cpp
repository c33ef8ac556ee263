/*
 * Builds answers of three kinds and the Responder, which delivers at most one answer per call. The
 * first answer takes the sink and later ones do nothing. A responder destroyed or overwritten
 * while still holding a sink sends an Other error with kDroppedAnswerText. A move hands the sink
 * over and leaves the source empty, so the moved-from object answers nothing.
 */
#include "orv/app/answer.h"

#include "orv/app/records.h"

namespace orv::app {

Answer ok_answer(std::string compact_json) { return Answer{Answer::Kind::Ok, std::move(compact_json)}; }
Answer error_answer(const AppError& error) { return Answer{Answer::Kind::Error, error_record_json(error)}; }
Answer plain_answer(std::string text) { return Answer{Answer::Kind::Plain, std::move(text)}; }

Responder::Responder(std::function<void(Answer)> sink) : sink_(std::move(sink)) {}

Responder::Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The call this responder still owed is answered before the other's sink replaces it.
    if (sink_) answer(error_answer(error_new(ErrorKind::Other, std::string(kDroppedAnswerText))));
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (!sink_) return;
  try {
    answer(error_answer(error_new(ErrorKind::Other, std::string(kDroppedAnswerText))));
  } catch (...) {
    // Out of memory while building the record: the call stays unanswered.
  }
}

void Responder::answer(Answer answer) {
  // The sink is taken before it is called, so an answer from inside the sink, or a sink that
  // throws, still leaves the call answered once.
  auto sink = std::exchange(sink_, nullptr);
  if (!sink) return;
  try {
    sink(std::move(answer));
  } catch (...) {
    // The sink's own failure; the call counts as answered.
  }
}

void Responder::ok(std::string compact_json) { answer(ok_answer(std::move(compact_json))); }
void Responder::error(const AppError& error) { answer(error_answer(error)); }
void Responder::plain(std::string text) { answer(plain_answer(std::move(text))); }

}  // namespace orv::app
