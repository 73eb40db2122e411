#include "sim/world.h"

namespace vanto::sim {
namespace {

std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

}  // namespace

World World::Generate(std::uint64_t seed) {
  World world;
  world.seed = seed;
  return world;
}

std::mt19937_64 World::Stream(std::string_view purpose) const {
  return std::mt19937_64(SplitMix64(seed ^ SplitMix64(Fnv1a(purpose))));
}

}  // namespace vanto::sim
