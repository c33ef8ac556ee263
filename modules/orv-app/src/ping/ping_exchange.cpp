/*
 * Pings one game server over UDP. A host name is resolved by a blocking job started outside the
 * ping; the ping waits on a timer, and the job cancels that timer through the shared Lookup when
 * it has an answer. The ping then prefers an IPv4 address and opens a UDP socket connected to it.
 * Each attempt sends one unconnected ping and races every receive against a per-attempt deadline
 * until a parsed pong arrives. ping_server runs all of this on a fresh strand.
 */
#include "ping/ping_exchange.h"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <variant>

#include "orv/bedrock/random.h"

namespace orv::app {

namespace {

using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kReceiveBuffer = 2048;

// Every look-up failure carries the reason "dns", whether it timed out, came back empty or came
// from the resolver.
AppError dns_error(std::string message) {
  return with_reason(error_new(ErrorKind::Network, std::move(message)), "dns");
}

AppError socket_error(const std::error_code& ec) { return error_new(ErrorKind::Network, ec.message()); }

// One look-up job, shared with the waiting ping. The ping waits on `timer`;
// the job stores its answer and cancels the timer through the ping's
// executor, but only while the ping still waits.
// The job keeps no executor of its own once the ping stopped waiting.
struct Lookup {
  std::mutex mutex;
  asio::steady_timer* timer = nullptr;  // null once the ping stopped waiting
  std::optional<asio::any_io_executor> executor;
  // Set by the job only while timer is non-null; the ping takes it once, after its wait ends.
  std::optional<Result<UdpEndpoints>> result;
};

// An IP literal returns at once as one endpoint, with no job and no limit. Any other host starts a
// job and waits until the limit or the job's cancel, then detaches the job under the mutex and
// decides by whether a result was stored.
asio::awaitable<Result<UdpEndpoints>> resolve_with_limit(const std::string& host, std::uint16_t port,
                                                         const LookupStarter& start, const HostResolver& resolver,
                                                         std::chrono::milliseconds limit) {
  std::error_code ec;
  const auto literal = asio::ip::make_address(host, ec);
  if (!ec) co_return UdpEndpoints{udp::endpoint(literal, port)};

  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  auto lookup = std::make_shared<Lookup>();
  lookup->timer = &timer;
  lookup->executor = executor;
  // The job holds its own copies of host, resolver and the shared Lookup, so it can outlive this
  // coroutine frame and the timer on it.
  const bool started = start([lookup, resolver, host, port] {
    auto result = resolver(host, port);
    std::lock_guard lock(lookup->mutex);
    // The ping stopped waiting, so this late answer is dropped.
    if (!lookup->timer) return;
    lookup->result = std::move(result);
    // The cancel is posted to the ping's executor, so the timer is only touched where the ping
    // runs; timer is checked again there because the ping may have stopped waiting in between.
    asio::post(*lookup->executor, [lookup] {
      std::lock_guard inner(lookup->mutex);
      if (lookup->timer) lookup->timer->cancel();
    });
  });
  if (!started) throw std::bad_alloc();

  // The error code is ignored: expiry and cancel both end the wait, and only the stored result
  // tells them apart.
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  std::optional<Result<UdpEndpoints>> result;
  {
    std::lock_guard lock(lookup->mutex);
    // Cleared under the lock before the frame's timer is destroyed, so a later job or posted
    // cancel finds null and touches nothing.
    lookup->timer = nullptr;
    lookup->executor.reset();
    result = std::move(lookup->result);
  }
  // An answer stored just as the timer expired still counts, because the result is read after the
  // wait.
  if (!result) co_return fail(dns_error("can't resolve " + host + ": timeout"));
  // An error from the resolver passes through unchanged on the next line.
  if (*result && (*result)->empty()) co_return fail(dns_error("no address"));
  co_return std::move(*result);
}

// The list is never empty here: a literal gives one endpoint and an empty look-up was already
// refused.
udp::endpoint choose_address(const UdpEndpoints& endpoints) {
  for (const auto& endpoint : endpoints)
    if (endpoint.address().is_v4()) return endpoint;
  return endpoints.front();
}

std::int64_t whole_ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

AppError no_pong(const std::string& host, std::uint16_t port) {
  return with_reason(error_new(ErrorKind::Network, host + ":" + std::to_string(port) + " did not answer"),
                     "noPong");
}

// The exchange itself, on a strand: its socket, timers and look-up hand-off
// never run on two worker threads at once.
asio::awaitable<Result<bedrock::ServerPing>> exchange(std::string host, std::uint16_t port, LookupStarter start,
                                                      HostResolver resolver, PingLimits limits) {
  if (!bedrock::valid_host(host))
    co_return fail(with_reason(with_detail(error_new(ErrorKind::Other, "bad server address"), "host", host),
                               "badHost"));

  auto endpoints = co_await resolve_with_limit(host, port, start, resolver, limits.resolve);
  if (!endpoints) co_return fail(std::move(endpoints.error()));
  const udp::endpoint target = choose_address(*endpoints);

  auto executor = co_await asio::this_coro::executor;
  udp::socket socket(executor);
  std::error_code ec;
  const auto protocol = target.address().is_v4() ? udp::v4() : udp::v6();
  if (socket.open(protocol, ec); ec) co_return fail(socket_error(ec));
  // Port 0 lets the system choose a local port.
  if (socket.bind(udp::endpoint(protocol, 0), ec); ec) co_return fail(socket_error(ec));
  // Connecting limits receives to datagrams from the target and lets a refused port show up as a
  // socket error.
  if (socket.connect(target, ec); ec) co_return fail(socket_error(ec));

  // One random id per call, used by every attempt.
  const std::uint64_t client_id = bedrock::random_u64();
  std::array<std::uint8_t, kReceiveBuffer> buffer{};
  asio::steady_timer deadline_timer(executor);

  // With the default limits this makes two attempts of up to 2500 ms each, about 5 s after the
  // look-up. With attempts at zero or below, nothing is sent and the call fails with noPong.
  for (int attempt = 0; attempt < limits.attempts; ++attempt) {
    const auto start = Clock::now();
    const auto ping = bedrock::unconnected_ping(whole_ms_since(start) + 1, client_id);
    co_await socket.async_send(asio::buffer(ping), asio::redirect_error(asio::use_awaitable, ec));
    // The refusal of the previous attempt's ping can surface here: it ends
    // this attempt like a failed receive, not the whole call.
    if (ec == asio::error::connection_refused) continue;
    if (ec) co_return fail(socket_error(ec));

    // The window counts from the attempt's start, so time spent on datagrams that are not pongs
    // uses up the same window.
    deadline_timer.expires_at(start + limits.reply_window);
    while (true) {
      std::error_code receive_ec, timer_ec;
      // The `||` operator waits for whichever finishes first and cancels the other; index 0 holds
      // the received byte count, index 1 means the timer won.
      auto first = co_await (
          socket.async_receive(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, receive_ec)) ||
          deadline_timer.async_wait(asio::redirect_error(asio::use_awaitable, timer_ec)));
      if (first.index() == 1) break;  // the reply window ran out
      if (receive_ec) break;          // a failed receive ends the attempt
      const std::size_t received = std::get<0>(first);
      auto pong = bedrock::parse_unconnected_pong(std::span<const std::uint8_t>(buffer.data(), received));
      if (!pong) continue;  // not a pong: keep waiting for the rest of the window
      // Whole milliseconds from the start of this attempt, including the send.
      pong->latencyMs = static_cast<std::uint64_t>(whole_ms_since(start));
      pong->address = endpoint_text(target);
      co_return std::move(*pong);
    }
  }
  co_return fail(no_pong(host, port));
}

}  // namespace

// Blocks the calling thread, with its own io_context for each call. A look-up with no results
// returns an empty list, which the caller turns into "no address".
Result<UdpEndpoints> system_resolve(const std::string& host, std::uint16_t port) {
  asio::io_context io;
  udp::resolver resolver(io);
  std::error_code ec;
  auto results = resolver.resolve(host, std::to_string(port), ec);
  if (ec) return fail(dns_error("can't resolve " + host + ": " + ec.message()));
  UdpEndpoints endpoints;
  for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  return endpoints;
}

std::string endpoint_text(const udp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string port = std::to_string(endpoint.port());
  if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
  return address.to_string() + ":" + port;
}

asio::awaitable<Result<bedrock::ServerPing>> ping_server(std::string host, std::uint16_t port, LookupStarter start,
                                                         HostResolver resolver, PingLimits limits) {
  // Named, not temporaries of the co_await expression (see the command files).
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto work = exchange(std::move(host), port, std::move(start), std::move(resolver), limits);
  // The caller resumes with the exchange's result, or with its exception, such as std::bad_alloc
  // from a look-up that could not start.
  co_return co_await asio::co_spawn(strand, std::move(work), asio::use_awaitable);
}

}  // namespace orv::app
