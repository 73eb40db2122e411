// Echo responders standing in for a game server's relay nodes, so the kernel's speed
// tests get real answers on loopback: one per node address of the simulated world, each
// with the node's own delay, jitter and loss, all on one test port.
#ifndef VANTOCTL_ECHO_NODES_H_
#define VANTOCTL_ECHO_NODES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "sim/udp_echo.h"

namespace vantoctl {

struct EchoNodes {
  std::unique_ptr<vanto::sim::UdpEchoFleet> fleet;
  std::uint16_t port = 0;
  std::vector<vanto::sim::NodeAddress> nodes;
};

// Starts responders for the nodes the simulator lists for server entry |entry_id| (both
// kinds). Tries ports from a random one on until all addresses bind on one of them (other
// runs may hold some ports). Throws when no port works.
EchoNodes StartEchoNodes(vanto::sim::Simulator& sim, std::uint32_t entry_id);

// Writes <base>config/config.json naming |port| as the only speed-test port.
void WriteTestPort(const std::string& base_dir, std::uint16_t port);

}  // namespace vantoctl

#endif  // VANTOCTL_ECHO_NODES_H_
