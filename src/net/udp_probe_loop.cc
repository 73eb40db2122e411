// The event-loop run: a libuv loop on the calling thread, one UDP socket bound to port 0
// that the loop polls (so each answer is read with recvmsg and its kernel receive stamp),
// and one timer that sends the probes tick by tick. The timer is re-armed at each tick
// for the next tick of the run's own schedule (start + k x period): a plain repeating
// timer counts each period from a late firing, and over 57 ticks that drift alone would
// take the run past its budget.
#include <unistd.h>
#include <uv.h>

#include <cerrno>

#include "net/udp_probe.h"
#include "net/udp_probe_io.h"

namespace vanto::net {
namespace {

// Answers read per readiness callback: a flood of datagrams cannot keep the timer from
// ending the run.
constexpr int kReadsPerCallback = 1024;

struct LoopRun {
  explicit LoopRun(ProbeBook b) : book(std::move(b)) {}
  ProbeBook book;
  int fd = -1;
  uv_loop_t loop{};
  uv_timer_t timer{};
  uv_poll_t poll{};
  std::int64_t next_tick_ns = 0;
};

// Milliseconds from now until |when|, to the nearest (libuv's timers count whole ones).
std::uint64_t MillisecondsUntil(std::int64_t when) {
  const std::int64_t left = when - probe_io::MonotonicNs();
  return left <= 0 ? 0 : static_cast<std::uint64_t>((left + 500'000) / 1'000'000);
}

void OnReadable(uv_poll_t* handle, int status, int events) {
  auto* run = static_cast<LoopRun*>(handle->data);
  if (status < 0 || (events & UV_READABLE) == 0) return;
  unsigned char buffer[64];
  for (int i = 0; i < kReadsPerCallback; ++i) {
    std::uint32_t sender = 0;
    std::int64_t recv_ns = 0;
    const ssize_t size =
        probe_io::ReceiveDatagram(run->fd, buffer, sizeof buffer, &sender, &recv_ns);
    if (size < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: drained; anything else is not ours to mend mid-run
    }
    run->book.Accept(sender, buffer, static_cast<std::size_t>(size), recv_ns);
  }
}

void OnTick(uv_timer_t* handle) {
  auto* run = static_cast<LoopRun*>(handle->data);
  if (run->book.done()) {
    // The final wait is over: closing both handles leaves the loop nothing to run.
    uv_close(reinterpret_cast<uv_handle_t*>(&run->timer), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&run->poll), nullptr);
    return;
  }
  for (const ProbeRef& probe : run->book.TakeBurst()) {
    const SpeedTarget& target = run->book.TargetOf(probe);
    const ProbeBytes bytes = run->book.MarkSent(probe, probe_io::MonotonicNs());
    if (!probe_io::SendProbe(run->fd, target.address, target.port, bytes)) {
      run->book.MarkUnsent(probe);
    }
  }
  if (run->book.done()) {
    uv_timer_start(&run->timer, OnTick, run->book.run().final_wait_ms, 0);
    return;
  }
  run->next_tick_ns += std::int64_t{run->book.run().period_ms} * 1'000'000;
  uv_timer_start(&run->timer, OnTick, MillisecondsUntil(run->next_tick_ns), 0);
}

}  // namespace

SpeedTestResult RunSpeedTest(const std::vector<ProbeAddress>& addresses,
                             const ProbeOptions& options) {
  SpeedTestResult result;
  const std::int64_t started = probe_io::MonotonicNs();
  const std::int64_t cpu_started = probe_io::ThreadCpuNs();
  LoopRun run(ProbeBook(addresses, options, ProbeBook::Numbering::kPerAddress));
  if (run.book.empty()) {
    result.code = kResultNoNodeData;
    return result;
  }

  run.fd = probe_io::OpenProbeSocket(false, nullptr);
  bool loop_ready = false;
  if (run.fd >= 0 && uv_loop_init(&run.loop) == 0) {
    loop_ready = true;
    run.timer.data = &run;
    run.poll.data = &run;
    if (uv_timer_init(&run.loop, &run.timer) == 0 &&
        uv_poll_init(&run.loop, &run.poll, run.fd) == 0) {
      uv_poll_start(&run.poll, UV_READABLE, OnReadable);
      const std::uint16_t period = run.book.run().period_ms;
      run.next_tick_ns = probe_io::MonotonicNs() + std::int64_t{period} * 1'000'000;
      uv_timer_start(&run.timer, OnTick, period, 0);
      uv_run(&run.loop, UV_RUN_DEFAULT);
    } else {
      result.code = kResultStartTaskFailed;
    }
  } else {
    result.code = kResultStartTaskFailed;
  }
  if (loop_ready) {
    // Handles initialised but never closed (a failed set-up) are closed here.
    uv_walk(
        &run.loop,
        [](uv_handle_t* handle, void*) {
          if (!uv_is_closing(handle)) uv_close(handle, nullptr);
        },
        nullptr);
    uv_run(&run.loop, UV_RUN_DEFAULT);
    uv_loop_close(&run.loop);
  }
  if (run.fd >= 0) ::close(run.fd);

  result.stats = run.book.Statistics();
  result.ignored = run.book.ignored();
  result.elapsed_us = (probe_io::MonotonicNs() - started) / 1000;
  result.cpu_us = (probe_io::ThreadCpuNs() - cpu_started) / 1000;
  return result;
}

}  // namespace vanto::net
