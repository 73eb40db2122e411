/*
 * Starts loopback UDP echo responders for the nodes a simulated server lists, and writes a test
 * port into a base directory's kernel configuration. StartEchoNodes reads the world inside
 * WithWorld and gathers the addresses of both node kinds, each with its own echo profile. It then
 * starts one fleet with every responder on a single shared port, moving to another port when
 * starting fails. WriteTestPort is tied to StartEchoNodes only through the port value it is given.
 */
#include "echo_nodes.h"

#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vantoctl {

namespace sim = vanto::sim;

EchoNodes StartEchoNodes(sim::Simulator& simulator, std::uint32_t entry_id) {
  EchoNodes echo;
  sim::UdpEchoFleetOptions options;
  // All reading of the world happens inside this callback; only the collected addresses, profiles
  // and seed leave it.
  simulator.WithWorld([&](sim::World& world) {
    for (sim::NodeKind kind : {sim::NodeKind::kNormal, sim::NodeKind::kExclusive}) {
      for (const sim::NodeAddress& node : world.nodes.ServerNodeAddresses(world, entry_id, kind)) {
        echo.nodes.push_back(node);
        sim::UdpEchoNode echo_node;
        echo_node.address = node.address;
        // A node address with no matching SimNode keeps the default echo profile.
        if (const sim::SimNode* found = world.nodes.FindNode(node.node_id)) {
          echo_node.profile = found->echo;
        }
        options.nodes.push_back(echo_node);
      }
    }
    // The fleet gets the world's seed.
    options.seed = world.seed;
  });
  if (options.nodes.empty()) throw std::runtime_error("the server lists no node");

  std::random_device entropy;
  // The first port lies in 20000..59999. The highest try is first + 19 * 97 = first + 1843, at
  // most 61842, so the uint16_t never wraps.
  const std::uint16_t first = static_cast<std::uint16_t>(20000 + entropy() % 40000);
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto port = static_cast<std::uint16_t>(first + attempt * 97);
    for (sim::UdpEchoNode& node : options.nodes) node.port = port;
    // Each attempt builds a new fleet. One that fails to start is destroyed at the end of the
    // iteration, before the next port is tried.
    auto fleet = std::make_unique<sim::UdpEchoFleet>(options);
    if (fleet->Start()) {
      echo.fleet = std::move(fleet);
      echo.port = port;
      return echo;
    }
  }
  throw std::runtime_error("no free test port for the echo nodes");
}

// Other keys of config.json are kept only when the file parses as a JSON object. A missing file
// leaves an empty object, and broken or non-object content is replaced by one.
void WriteTestPort(const std::string& base_dir, std::uint16_t port) {
  namespace fs = std::filesystem;
  const fs::path path = fs::path(base_dir) / "config" / "config.json";
  Json::Value root(Json::objectValue);
  {
    std::ifstream in(path);
    Json::CharReaderBuilder builder;
    std::string errors;
    if (in && !Json::parseFromStream(builder, in, &root, &errors)) root = Json::objectValue;
    if (!root.isObject()) root = Json::objectValue;
  }
  Json::Value ports(Json::arrayValue);
  ports.append(port);
  root["test_speed_ports"] = ports;
  fs::create_directories(path.parent_path());
  // The file is written beside config.json and then renamed over it. A failed write throws before
  // the rename, so config.json is left as it was.
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    Json::StreamWriterBuilder writer;
    out << Json::writeString(writer, root) << "\n";
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::rename(temporary, path);
}

}  // namespace vantoctl
