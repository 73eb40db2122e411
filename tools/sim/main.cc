// vanto-sim: the service simulator from the command line. Prints one JSON line with the
// ports and files once both listeners run, then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "sim/udp_echo.h"

namespace {

constexpr char kCaFileName[] = "vanto-sim-ca.pem";
constexpr char kUrlFileName[] = "vantourl.json";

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
                 std::string("Folder that receives ") + kCaFileName + " and " + kUrlFileName)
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
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::string ca_path, url_path;
  if (!out_dir.empty()) {
    if (out_dir.back() != '/') out_dir += '/';
    ca_path = out_dir + kCaFileName;
    url_path = out_dir + kUrlFileName;
    options.ca_file = ca_path;
  }

  std::unique_ptr<vanto::sim::Simulator> sim;
  try {
    sim = std::make_unique<vanto::sim::Simulator>(options);
  } catch (const std::exception& failure) {
    std::cerr << "vanto-sim: " << failure.what() << "\n";
    return 1;
  }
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
    sim->SetRequestObserver([&](const vanto::sim::RecordedRequest& request) {
      std::string line = vanto::sim::CompactJson(vanto::sim::ToJson(request));
      std::lock_guard<std::mutex> lock(output_mutex);
      if (log_requests) std::cout << line << std::endl;
      if (log_stream.is_open()) log_stream << line << std::endl;
    });
  }
  if (!sim->Start()) {
    std::cerr << "vanto-sim: " << sim->error() << "\n";
    return 1;
  }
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
    udp_options.seed = options.seed + responders.size();
    auto responder = std::make_unique<vanto::sim::UdpEchoResponder>(udp_options);
    if (!responder->Start()) {
      std::cerr << "vanto-sim: " << responder->error() << "\n";
      return 1;
    }
    udp.append(responder->address() + ":" + std::to_string(responder->port()));
    responders.push_back(std::move(responder));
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
  {
    std::lock_guard<std::mutex> lock(output_mutex);
    std::cout << vanto::sim::CompactJson(started) << std::endl;
  }

  if (!once) {
    int received = 0;
    sigwait(&signals, &received);
  }
  responders.clear();
  sim->Stop();
  return 0;
}
