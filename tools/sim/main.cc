// vanto-sim: the service simulator from the command line. Prints one JSON line with the
// ports and files once both listeners run (also kept as <out>/vanto-sim.json), then
// serves until SIGINT or SIGTERM. Optionally answers the speed tests (echo responders on
// every node's address), slows chosen paths, and prints the SMS codes it sends.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulator.h"
#include "sim/udp_echo.h"

namespace {

// Both names are joined to --out, which gets a trailing slash first. The CA path is also handed to
// the simulator, whose Start writes the certificate there.
constexpr char kCaFileName[] = "vanto-sim-ca.pem";
constexpr char kUrlFileName[] = "vantourl.json";
// The start-up line, kept for tools that set up a client (vantoctl init --sim).
constexpr char kStartedFileName[] = "vanto-sim.json";
// The kernel's speed-test port when its configuration names none.
constexpr int kDefaultTestPort = 8000;

// Echo responders for every relay node of the world, each with the node's own profile.
std::unique_ptr<vanto::sim::UdpEchoFleet> NodeFleet(vanto::sim::Simulator& sim, int port) {
  // One entry per node of both pools, normal pool first, all on the same given port, each with the
  // node's own echo profile; the fleet takes the world's seed.
  vanto::sim::UdpEchoFleetOptions fleet;
  sim.WithWorld([&](vanto::sim::World& world) {
    for (const auto* pool : {&world.nodes.normal, &world.nodes.exclusive}) {
      for (const vanto::sim::SimNode& node : *pool) {
        fleet.nodes.push_back({node.address, static_cast<std::uint16_t>(port), node.echo});
      }
    }
    fleet.seed = world.seed;
  });
  return std::make_unique<vanto::sim::UdpEchoFleet>(std::move(fleet));
}

// Prints each SMS code as the world records it, standing in for the user's phone.
class SmsPrinter {
 public:
  // thread_ is the last member, so the thread starts only after the mutex, condition variable and
  // flag that Run uses are built.
  SmsPrinter(vanto::sim::Simulator& sim, std::mutex& output_mutex)
      : sim_(sim), output_mutex_(output_mutex), thread_([this] { Run(); }) {}
  // The flag is set under the lock so Run cannot miss it between its check and its wait. Run then
  // ends after its current pass, and the join waits for that.
  ~SmsPrinter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    // Remembers the last code printed for each phone, so a code is printed once and a new code for
    // the same phone is printed again.
    std::map<std::string, std::string> printed;
    std::unique_lock<std::mutex> lock(mutex_);
    // Polls every 100 ms; the wait returns true, ending the loop, once stopping_ is set.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_; })) {
      lock.unlock();  // no lock of ours is held while the world's and the output's are taken
      const auto codes = sim_.WithWorld(
          [](vanto::sim::World& world) { return world.accounts.phone_codes; });
      for (const auto& [phone, code] : codes) {
        if (printed[phone] == code) continue;
        printed[phone] = code;
        Json::Value line(Json::objectValue);
        line["sms"]["phone"] = phone;
        line["sms"]["code"] = code;
        std::lock_guard<std::mutex> output(output_mutex_);
        std::cout << vanto::sim::CompactJson(line) << std::endl;
      }
      lock.lock();
    }
  }

  vanto::sim::Simulator& sim_;
  std::mutex& output_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Service simulator: the web services and relay nodes on loopback"};
  vanto::sim::SimulatorOptions options;
  std::string out_dir;
  bool log_requests = false;
  std::string log_file;
  bool once = false;
  std::vector<std::string> udp_addresses;
  int udp_delay_ms = 0;
  int udp_jitter_ms = 0;
  double udp_loss = 0.0;
  app.add_option("--host", options.host, "Address both listeners bind")->capture_default_str();
  app.add_option("--https-port", options.https_port, "HTTPS port (0: ephemeral)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--http-port", options.http_port, "HTTP port (0: ephemeral)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--out", out_dir,
                 std::string("Folder that receives ") + kCaFileName + ", " + kUrlFileName +
                     " and " + kStartedFileName + " (the start-up line)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--seed", options.seed, "World seed")->capture_default_str();
  app.add_flag("--untrusted-certificate", options.untrusted_certificate,
               "Serve HTTPS with a certificate of an unknown CA");
  app.add_flag("--log", log_requests, "Print every request as a JSON line on stdout");
  app.add_option("--log-file", log_file, "Append every request as a JSON line to this file");
  app.add_option("--udp-echo", udp_addresses,
                 "Run a UDP echo responder on ADDRESS[:PORT] (repeatable)");
  app.add_option("--udp-delay-ms", udp_delay_ms, "Echo delay")->check(CLI::NonNegativeNumber);
  app.add_option("--udp-jitter-ms", udp_jitter_ms, "Echo jitter")->check(CLI::NonNegativeNumber);
  app.add_option("--udp-loss", udp_loss, "Share of datagrams dropped")->check(CLI::Range(0.0, 1.0));
  bool echo_nodes = false;
  int echo_port = kDefaultTestPort;
  bool print_sms = false;
  std::vector<std::string> slow_paths;
  app.add_flag("--echo-nodes", echo_nodes,
               "Answer the speed tests: an echo responder on every relay node's address, with "
               "the node's own delay, jitter and loss");
  app.add_option("--echo-port", echo_port, "UDP port of the node responders (the kernel's test port)")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  app.add_flag("--print-sms", print_sms,
               "Print every SMS code sent as a JSON line {\"sms\":{\"phone\",\"code\"}}");
  app.add_option("--slow", slow_paths,
                 "PATH=MS: every call to PATH waits MS milliseconds before it is answered "
                 "(repeatable)");
  app.add_flag("--once", once, "Start, print the start-up line, stop (a smoke test)");
  CLI11_PARSE(app, argc, argv);

  // Signals are taken by sigwait below, never by a listener thread. A shell starts a
  // background job with SIGINT ignored, and an ignored signal never reaches sigwait.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the simulator or any responder starts a thread. New threads inherit this mask,
  // so SIGINT and SIGTERM stay pending for sigwait in this thread.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::string ca_path, url_path;
  if (!out_dir.empty()) {
    // Example: --out /tmp/sim gives /tmp/sim/vanto-sim-ca.pem and /tmp/sim/vantourl.json.
    if (out_dir.back() != '/') out_dir += '/';
    ca_path = out_dir + kCaFileName;
    url_path = out_dir + kUrlFileName;
    // Simulator::Start writes the CA certificate to this path and fails if it cannot.
    options.ca_file = ca_path;
  }

  std::unique_ptr<vanto::sim::Simulator> sim;
  // The constructor builds certificates, the world and the routes; no listener runs yet.
  try {
    sim = std::make_unique<vanto::sim::Simulator>(options);
  } catch (const std::exception& failure) {
    std::cerr << "vanto-sim: " << failure.what() << "\n";
    return 1;
  }
  for (const std::string& text : slow_paths) {
    // rfind takes the last '=', so the path may itself hold '='. Example: /a=b=250 delays /a=b by
    // 250 ms, while /a= makes stoll throw and is rejected like a missing number.
    const std::size_t equals = text.rfind('=');
    long long ms = -1;
    try {
      if (equals != std::string::npos) ms = std::stoll(text.substr(equals + 1));
    } catch (const std::exception&) {
      ms = -1;
    }
    // Accepted only when the text starts with '/', has a path before the '=', and MS lies from 0
    // to 600000 (ten minutes).
    if (equals == std::string::npos || equals == 0 || text[0] != '/' || ms < 0 ||
        ms > 600000) {
      std::cerr << "vanto-sim: --slow takes /PATH=MS with MS from 0 to 600000, not " << text
                << "\n";
      return 1;
    }
    // A delay-only fault with the default count, so every matching call waits and is then handled
    // normally.
    sim->InjectFault(text.substr(0, equals),
                     vanto::sim::Fault::Delay(std::chrono::milliseconds(ms)));
  }
  // Shared by the request log lines, the start-up line and the SMS printer, so their lines never
  // interleave on stdout.
  std::mutex output_mutex;
  std::ofstream log_stream;
  if (!log_file.empty()) {
    log_stream.open(log_file, std::ios::app);
    if (!log_stream) {
      std::cerr << "vanto-sim: cannot open " << log_file << "\n";
      return 1;
    }
  }
  if (log_requests || log_stream.is_open()) {
    // The JSON line is built before the lock is taken, so only the writes happen inside it. The
    // callback runs on the listeners' worker threads.
    sim->SetRequestObserver([&](const vanto::sim::RecordedRequest& request) {
      std::string line = vanto::sim::CompactJson(vanto::sim::ToJson(request));
      std::lock_guard<std::mutex> lock(output_mutex);
      if (log_requests) std::cout << line << std::endl;
      if (log_stream.is_open()) log_stream << line << std::endl;
    });
  }
  // Binds both listeners; with port 0 the real ports are known only after this.
  if (!sim->Start()) {
    std::cerr << "vanto-sim: " << sim->error() << "\n";
    return 1;
  }
  // Written after Start because the file holds the HTTPS URL, and https_port() reports 0 until the
  // simulator runs.
  if (!url_path.empty() && !sim->WriteUrlOverrideFile(url_path)) {
    std::cerr << "vanto-sim: cannot write " << url_path << "\n";
    return 1;
  }

  vanto::sim::UdpEchoProfile profile{std::chrono::milliseconds(udp_delay_ms),
                                     std::chrono::milliseconds(udp_jitter_ms), udp_loss};
  std::vector<std::unique_ptr<vanto::sim::UdpEchoResponder>> responders;
  Json::Value udp(Json::arrayValue);
  for (const std::string& text : udp_addresses) {
    vanto::sim::UdpEchoOptions udp_options;
    udp_options.address = text;
    std::size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') == colon) {  // IPv4 with a port
      udp_options.address = text.substr(0, colon);
      try {
        udp_options.port = static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1)));
      } catch (const std::exception&) {
        std::cerr << "vanto-sim: bad UDP port in " << text << "\n";
        return 1;
      }
    }
    udp_options.profile = profile;
    // Each responder gets its own seed: with --seed 7 the first three get 7, 8 and 9.
    udp_options.seed = options.seed + responders.size();
    auto responder = std::make_unique<vanto::sim::UdpEchoResponder>(udp_options);
    if (!responder->Start()) {
      std::cerr << "vanto-sim: " << responder->error() << "\n";
      return 1;
    }
    // Listed as the address and port the responder actually runs on.
    udp.append(responder->address() + ":" + std::to_string(responder->port()));
    responders.push_back(std::move(responder));
  }

  std::unique_ptr<vanto::sim::UdpEchoFleet> node_fleet;
  if (echo_nodes) {
    // All node responders answer on the one --echo-port, 8000 unless given.
    node_fleet = NodeFleet(*sim, echo_port);
    if (!node_fleet->Start()) {
      std::cerr << "vanto-sim: " << node_fleet->error() << "\n";
      return 1;
    }
  }

  Json::Value started(Json::objectValue);
  started["https_port"] = sim->https_port();
  started["http_port"] = sim->http_port();
  started["https_url"] = sim->HttpsUrl();
  started["http_url"] = sim->HttpUrl();
  started["ca_file"] = ca_path;
  started["url_file"] = url_path;
  started["seed"] = Json::UInt64(options.seed);
  started["udp_echo"] = udp;
  // Both echo fields are 0 when --echo-nodes is off.
  started["echo_nodes"] = Json::UInt64(node_fleet ? node_fleet->size() : 0);
  started["echo_port"] = node_fleet ? echo_port : 0;
  if (!out_dir.empty()) {
    const std::string started_path = out_dir + kStartedFileName;
    const std::string temporary = started_path + ".tmp";
    // Written under a temporary name and renamed over the target, so a reader polling for the file
    // sees either nothing or a whole line.
    std::ofstream(temporary, std::ios::trunc) << vanto::sim::CompactJson(started) << "\n";
    if (std::rename(temporary.c_str(), started_path.c_str()) != 0) {
      std::cerr << "vanto-sim: cannot write " << started_path << "\n";
      return 1;
    }
  }
  {
    std::lock_guard<std::mutex> lock(output_mutex);
    std::cout << vanto::sim::CompactJson(started) << std::endl;
  }
  std::unique_ptr<SmsPrinter> sms;
  // Started after the start-up line, so no SMS line comes before it.
  if (print_sms) sms = std::make_unique<SmsPrinter>(*sim, output_mutex);

  if (!once) {
    int received = 0;
    // Blocks until SIGINT or SIGTERM; both stay blocked, so they are taken only here.
    sigwait(&signals, &received);
  }
  // The SMS printer reads the simulator's world, so its thread is joined before the responders,
  // the node fleet and finally the simulator are stopped.
  sms.reset();
  responders.clear();
  node_fleet.reset();
  sim->Stop();
  return 0;
}
