// The simulated world (games, areas, servers, nodes, accounts), generated from one seed so a
// scenario sees the same world on every run.
#ifndef VANTO_TOOLS_SIM_WORLD_H_
#define VANTO_TOOLS_SIM_WORLD_H_

#include <cstdint>
#include <random>
#include <string_view>

namespace vanto::sim {

struct World {
  std::uint64_t seed = 1;

  static World Generate(std::uint64_t seed);

  // A random source of its own for each purpose ("games", "nodes", ...), so what one
  // generator draws never shifts what another sees.
  std::mt19937_64 Stream(std::string_view purpose) const;
};

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_WORLD_H_
