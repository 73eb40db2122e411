// The POSIX socket work both probe runs share: the monotonic clock, the probe socket,
// one write, one read with the kernel's receive stamp.
#ifndef VANTO_NET_UDP_PROBE_IO_H_
#define VANTO_NET_UDP_PROBE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "net/udp_probe.h"

namespace vanto::net::probe_io {

// The monotonic clock (the steady clock) in nanoseconds.
std::int64_t MonotonicNs();
// CPU time of the calling thread in nanoseconds.
std::int64_t ThreadCpuNs();

// A non-blocking IPv4 UDP socket bound to 0.0.0.0 port 0 that delivers the kernel's
// receive stamps; -1 on failure (errno set). |port| receives the bound port.
int OpenProbeSocket(bool reuse_address, std::uint16_t* port);

// Writes |bytes| to |address| (network order) : |port| (host order); false on failure.
bool SendProbe(int fd, std::uint32_t address, std::uint16_t port, const ProbeBytes& bytes);

// Reads one datagram into |buffer| without blocking. Returns its full length (which may
// exceed |capacity|: the rest is cut) or -1 with errno set. |sender| gets the source
// IPv4 address in network order (0 for any other family); |recv_ns| the kernel's
// receive time on the monotonic clock (the time of the read when no stamp came).
ssize_t ReceiveDatagram(int fd, void* buffer, std::size_t capacity, std::uint32_t* sender,
                        std::int64_t* recv_ns);

}  // namespace vanto::net::probe_io

#endif  // VANTO_NET_UDP_PROBE_IO_H_
