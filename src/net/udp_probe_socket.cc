// The socket variant: one UDP socket, a sender thread that writes the probes tick by
// tick and a receiver thread that reads the answers, both under one mutex.
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "net/udp_probe.h"
#include "net/udp_probe_io.h"

namespace vanto::net {
namespace {

// Reads per wake before the receiver returns to its loop and rechecks stop_ and the deadline, so a
// flood of answers cannot keep it inside read_all.
constexpr int kReadsPerWake = 1024;

// Gives wait_until in SendLoop an absolute deadline; it relies on steady_clock counting
// CLOCK_MONOTONIC from the same epoch as MonotonicNs.
std::chrono::steady_clock::time_point SteadyAt(std::int64_t monotonic_ns) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(monotonic_ns));
}

// Adds one to the eventfd counter so that a ppoll in ReceiveLoop returns; only EINTR is retried,
// and any other error leaves the counter as it was.
void Signal(int event_fd) {
  const std::uint64_t one = 1;
  while (::write(event_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Reads from the non-blocking eventfd until it fails; one read returns and zeroes the whole
// counter, so the second read normally ends the loop with EAGAIN.
void Drain(int event_fd) {
  std::uint64_t count = 0;
  while (::read(event_fd, &count, sizeof count) > 0) {
  }
}

}  // namespace

ProbeSocket::ProbeSocket() = default;

ProbeSocket::~ProbeSocket() { Close(); }

// A second Open on an open socket changes nothing; if either descriptor fails, Close resets both
// to -1 and local_port_ to 0, so a later Open starts again from scratch.
bool ProbeSocket::Open() {
  if (fd_ >= 0) return true;
  fd_ = probe_io::OpenProbeSocket(true, &local_port_);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0 || wake_ < 0) {
    Close();
    return false;
  }
  return true;
}

int ProbeSocket::Start(const std::vector<ProbeAddress>& addresses, const ProbeOptions& options) {
  if (fd_ < 0) return kResultStartTaskFailed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refused while a run is in progress: a book exists and the receiver has not yet set ended_.
    if (book_ && !ended_) return kResultStartTaskFailed;
  }
  // Reaps the threads of a finished run that no caller waited on; this may block on a sender still
  // working through its schedule.
  Join();
  ProbeBook book(addresses, options, ProbeBook::Numbering::kPerSocket);
  if (book.empty()) return kResultNoNodeData;
  // Clears a wake-up left over from the previous run, so the new receiver's first ppoll does not
  // return for nothing.
  Drain(wake_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The new book replaces the old one under the lock, and every run field is reset before either
    // thread exists, because both threads read this state as soon as they hold the mutex.
    book_.emplace(std::move(book));
    stop_ = false;
    sending_done_ = false;
    ended_ = false;
    receive_until_ns_ = 0;
    // Anchors the sender's schedule: tick k is due at started_ns_ + k × period, so with a 100 ms
    // period the ticks aim at +100, +200, +300 ms even when one fires late.
    started_ns_ = probe_io::MonotonicNs();
    ended_ns_ = 0;
    cpu_ns_ = 0;
  }
  sender_ = std::thread(&ProbeSocket::SendLoop, this);
  receiver_ = std::thread(&ProbeSocket::ReceiveLoop, this);
  return kResultOk;
}

void ProbeSocket::SendLoop() {
  const std::int64_t cpu_started = probe_io::ThreadCpuNs();
  std::unique_lock<std::mutex> lock(mutex_);
  const std::int64_t period_ns = std::int64_t{book_->run().period_ms} * 1'000'000;
  std::int64_t next_tick = started_ns_ + period_ns;
  while (!stop_) {
    // The mutex is released only while waiting; the call returns true only when stop_ is set, and
    // then the loop exits without marking sending_done_.
    if (changed_.wait_until(lock, SteadyAt(next_tick), [this] { return stop_; })) break;
    // Read before the burst, so the final receive window counts from the tick itself and not from
    // the end of the sends.
    const std::int64_t tick = probe_io::MonotonicNs();
    // The mutex stays held for the burst: the receiver's times are the kernel's stamps,
    // so waiting for it here does not lengthen any round trip.
    for (const ProbeRef& probe : book_->TakeBurst()) {
      // sequence_ carries on across runs of this socket; fetch_add returns the old value, so the
      // first probe gets 1, and the cast keeps only the low 16 bits, turning a count of 65536 into
      // 0.
      const std::uint16_t seq = static_cast<std::uint16_t>(sequence_.fetch_add(1) + 1);
      const ProbeBytes bytes = book_->MarkSent(probe, probe_io::MonotonicNs(), seq);
      const SpeedTarget& target = book_->TargetOf(probe);
      if (!probe_io::SendProbe(fd_, target.address, target.port, bytes)) {
        book_->MarkUnsent(probe);
      }
    }
    if (book_->done()) {
      sending_done_ = true;
      // A nonzero receive_until_ns_ switches the receiver from waiting without a timeout to a
      // deadline; with final_wait_ms 500 it is tick + 500,000,000 ns, and Signal wakes the ppoll
      // that has no timeout.
      receive_until_ns_ = tick + std::int64_t{book_->run().final_wait_ms} * 1'000'000;
      Signal(wake_);
      break;
    }
    next_tick += period_ns;
  }
  // cpu_ns_ sums the CPU time of both threads; the sender adds its share while it still holds the
  // lock.
  cpu_ns_ += probe_io::ThreadCpuNs() - cpu_started;
}

void ProbeSocket::ReceiveLoop() {
  const std::int64_t cpu_started = probe_io::ThreadCpuNs();
  unsigned char buffer[64];
  auto read_all = [&] {
    for (int i = 0; i < kReadsPerWake; ++i) {
      std::uint32_t sender = 0;
      std::int64_t recv_ns = 0;
      const ssize_t size = probe_io::ReceiveDatagram(fd_, buffer, sizeof buffer, &sender, &recv_ns);
      if (size < 0) {
        if (errno == EINTR) continue;
        return;  // EAGAIN: nothing more now
      }
      // The lock is held only around Accept, never across ppoll, so the sender can send its bursts
      // while the receiver is blocked.
      std::lock_guard<std::mutex> lock(mutex_);
      book_->Accept(sender, buffer, static_cast<std::size_t>(size), recv_ns);
    }
  };
  for (;;) {
    std::int64_t until = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
      until = receive_until_ns_;
    }
    timespec timeout{};
    const timespec* wait = nullptr;  // until the sender is done: data or a wake-up
    if (until != 0) {
      const std::int64_t left = until - probe_io::MonotonicNs();
      if (left <= 0) {
        read_all();  // what arrived before the window closed
        break;
      }
      // Splits the time left into a timespec; 1,250,000,000 ns gives tv_sec 1 and tv_nsec
      // 250,000,000.
      timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
      wait = &timeout;
    }
    pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ready = ::ppoll(watched, 2, wait, nullptr);
    if (ready < 0) {
      // Interrupted or retried waits loop again; any other ppoll error ends receiving at once.
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (watched[1].revents != 0) Drain(wake_);
    if (watched[0].revents != 0) read_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Set together with the end time under the lock, and the notify below wakes any caller blocked
  // in Wait.
  ended_ = true;
  ended_ns_ = probe_io::MonotonicNs();
  cpu_ns_ += probe_io::ThreadCpuNs() - cpu_started;
  changed_.notify_all();
}

// Returns true if no run was ever started or the receiver has ended, and then joins both threads;
// the join happens after unlocking because the threads need the mutex to finish.
bool ProbeSocket::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool ended = changed_.wait_for(lock, timeout, [this] { return !book_ || ended_; });
  lock.unlock();
  if (ended) Join();
  return ended;
}

// The flag is set under the lock, the notify wakes the sender's wait_until, and Signal wakes a
// receiver blocked in ppoll without a timeout; only then are the threads joined. stop_ stays set
// until the next Start.
void ProbeSocket::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (wake_ >= 0) Signal(wake_);
  Join();
}

void ProbeSocket::Join() {
  if (sender_.joinable()) sender_.join();
  if (receiver_.joinable()) receiver_.join();
}

void ProbeSocket::Close() {
  Stop();
  // Each descriptor is set to -1 after closing, so the destructor's Close after an explicit one
  // does not close it again.
  for (int* fd : {&fd_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  local_port_ = 0;
}

SpeedTestResult ProbeSocket::Results() const {
  std::lock_guard<std::mutex> lock(mutex_);
  SpeedTestResult result;
  if (!book_) {
    result.code = kResultNoNodeData;
    return result;
  }
  result.stats = book_->Statistics();
  result.ignored = book_->ignored();
  // During a run the elapsed time runs up to now; cpu_us includes only the threads that have
  // already finished.
  result.elapsed_us = ((ended_ ? ended_ns_ : probe_io::MonotonicNs()) - started_ns_) / 1000;
  result.cpu_us = cpu_ns_ / 1000;
  return result;
}

SpeedTestResult RunSpeedTestOnSocket(const std::vector<ProbeAddress>& addresses,
                                     const ProbeOptions& options) {
  SpeedTestResult result;
  ProbeSocket socket;
  if (!socket.Open()) {
    // A book is built even without a socket, to tell empty input (no node data) apart from a
    // failed open.
    const ProbeBook book(addresses, options, ProbeBook::Numbering::kPerSocket);
    result.code = book.empty() ? kResultNoNodeData : kResultStartTaskFailed;
    result.stats = book.Statistics();
    return result;
  }
  result.code = socket.Start(addresses, options);
  if (result.code != kResultOk) return result;
  // The schedule bounds the run; the margin only guards against a stalled machine.
  while (!socket.Wait(std::chrono::seconds(60))) {
  }
  result = socket.Results();
  socket.Close();
  return result;
}

}  // namespace vanto::net
