// vantoctl init: lay out a base directory (libraries, and the files that point the
// kernel at a service) and start the kernel in it once.
#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "commands.h"
#include "echo_nodes.h"
#include "layout.h"
#include "output.h"
#include "service_setup.h"
#include "session.h"

namespace vantoctl {
namespace {

namespace fs = std::filesystem;

// An empty string or a 0 port means the option was not given; RunInit fills some of them from the
// vanto-sim folder.
struct InitOptions {
  std::string dir;
  bool fresh = false;
  std::string url_file;
  std::string ca_file;
  std::string sim_dir;
  int test_port = 0;
};

// The echo port a running vanto-sim reported in <out>/vanto-sim.json; 0 when none.
int SimEchoPort(const std::string& sim_dir) {
  std::ifstream in(fs::path(sim_dir) / "vanto-sim.json");
  Json::Value started;
  Json::CharReaderBuilder builder;
  std::string errors;
  // A missing file, unparsable JSON or a non-object all give 0, which RunInit treats as no port.
  if (!in || !Json::parseFromStream(builder, in, &started, &errors) || !started.isObject()) {
    return 0;
  }
  // A file without echo_port also gives 0.
  return started.get("echo_port", 0).asInt();
}

// Reads the whole file as bytes; a file that cannot be opened is an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs in a fixed order. First it settles which inputs to use and reads them. Then it lays out the
// directory and writes the URL, CA and test-port files into it. Then it starts the kernel once and
// reports its status.
void RunInit(const InitOptions& options, const CommonOptions& common) {
  const std::string base = NormalizeDir(options.dir);
  std::string url_file = options.url_file;
  std::string ca_file = options.ca_file;
  if (!options.sim_dir.empty()) {
    // What vanto-sim --out writes.
    if (url_file.empty()) url_file = (fs::path(options.sim_dir) / "vantourl.json").string();
    if (ca_file.empty()) ca_file = (fs::path(options.sim_dir) / "vanto-sim-ca.pem").string();
  }
  int test_port = options.test_port;
  // An explicit --test-port wins; the sim's echo port is used only without one, and 0 from either
  // means no port file is written.
  if (test_port == 0 && !options.sim_dir.empty()) test_port = SimEchoPort(options.sim_dir);
  // Read the inputs before the directory is emptied: they may live inside it.
  const std::string url_json = url_file.empty() ? "" : ReadText(url_file);
  const std::string ca_pem = ca_file.empty() ? "" : ReadText(ca_file);

  // LayOutBaseDir returns the names of the library files it copied, listed below under
  // "libraries".
  const auto copied = LayOutBaseDir(base, common.library_dir, options.fresh);
  if (!url_json.empty()) WriteUrlFile(base, url_json);
  if (!ca_pem.empty()) TrustCa(base, ca_pem);
  // Only a non-zero port is written.
  if (test_port != 0) WriteTestPort(base, static_cast<std::uint16_t>(test_port));

  // The kernel is started only after every file above is in place, so it starts against the new
  // configuration.
  StartedKernel kernel(base);
  const KernelStatus& status = kernel.status();
  if (common.json) {
    Json::Value out(Json::objectValue);
    out["base_dir"] = base;
    out["log_file"] = status.log_file;
    out["pool_threads"] = status.pool_threads;
    out["live_threads"] = status.live_threads;
    // The reported paths join the fixed file names straight onto base, as OpenKernel does with the
    // kernel library.
    out["url_file"] = url_json.empty() ? "" : base + "config/vantourl.json";
    out["ca_file"] = ca_pem.empty() ? "" : base + kServiceCaFileName;
    out["test_port"] = test_port;
    PrintJson(out);
    return;
  }
  PrintTitle("VantoKernel started");
  PrintField("base directory", base);
  std::string files;
  // Comma-joined as in the games command, e.g. two copied files give "a.so, b.so".
  for (const auto& f : copied) files += (files.empty() ? "" : ", ") + f;
  PrintField("libraries", files);
  PrintField("URL file", url_json.empty() ? "(unchanged)" : base + "config/vantourl.json",
             url_json.empty() ? Tone::kDim : Tone::kPlain);
  PrintField("service CA", ca_pem.empty() ? "(unchanged)" : base + kServiceCaFileName,
             ca_pem.empty() ? Tone::kDim : Tone::kPlain);
  if (test_port != 0) PrintField("test port", std::to_string(test_port) + " (config/config.json)");
  PrintField("log file", status.log_file.empty() ? "(no log library)" : status.log_file);
  PrintField("worker pool",
             fmt::format("{} of {} threads live", status.live_threads, status.pool_threads),
             status.pool_threads != 0 ? Tone::kGood : Tone::kBad);
  for (const std::string& warning : ServiceWarnings()) PrintField("note", warning, Tone::kBad);
}

}  // namespace

// init declares its own --dir and --json instead of using AddKernelOptions, since it has no
// --auto-login; --dir can also come from VANTOCTL_DIR.
void AddInitCommand(CLI::App& app, CommonOptions& common) {
  auto* cmd = app.add_subcommand(
      "init", "Lay out a base directory (libraries, service URL file and CA) and start the "
              "kernel in it once");
  auto options = std::make_shared<InitOptions>();
  cmd->add_option("--dir", options->dir, "Base directory to lay out")
      ->required()
      ->envname("VANTOCTL_DIR");
  cmd->add_flag("--fresh", options->fresh, "Empty the directory first");
  cmd->add_flag("--json", common.json, "Print machine-readable output");
  cmd->add_option("--url-file", options->url_file,
                  "Plain JSON object of service host keys to base URLs (enciphered into "
                  "config/vantourl.json)")
      ->check(CLI::ExistingFile);
  cmd->add_option("--ca-file", options->ca_file,
                  "PEM certificate of the CA that signs the service (copied in and named as "
                  "CA_BUNDLE_FILE in opensdk.txt)")
      ->check(CLI::ExistingFile);
  cmd->add_option("--test-port", options->test_port,
                  "UDP port the speed tests probe (written to config/config.json)")
      ->check(CLI::Range(1, 65535));
  cmd->add_option("--sim", options->sim_dir,
                  "The --out folder of a running vanto-sim: its URL file, CA and echo port")
      ->check(CLI::ExistingDirectory);
  cmd->callback([options, &common] { RunInit(*options, common); });
}

// Adds the options every kernel command shares and returns them behind a shared_ptr for the
// subcommand's callback to keep. --json writes into common.json, which every subcommand shares.
std::shared_ptr<KernelOptions> AddKernelOptions(CLI::App* cmd, CommonOptions& common) {
  auto options = std::make_shared<KernelOptions>();
  cmd->add_option("--dir", options->dir, "Base directory (see vantoctl init)")
      ->required()
      ->envname("VANTOCTL_DIR");
  cmd->add_flag("--auto-login", options->auto_login,
                "Sign in with the session kept from the last sign-in first");
  cmd->add_flag("--json", common.json, "Print machine-readable output");
  return options;
}

// Lays out the base directory only when libVantoKernel.so is missing from it, and never with
// --fresh. It then starts the kernel and, with --auto-login, signs in with the kept session before
// returning. Callers keep the returned pointer alive while they use the client() reference taken
// from it.
std::unique_ptr<StartedKernel> OpenKernel(const KernelOptions& options,
                                          const CommonOptions& common) {
  const std::string base = NormalizeDir(options.dir);
  if (!fs::exists(base + "libVantoKernel.so")) LayOutBaseDir(base, common.library_dir, false);
  auto kernel = std::make_unique<StartedKernel>(base);
  if (options.auto_login) {
    const KernelClient& client = kernel->client();
    Require(client,
            CallAsync([&](const void* context, AsyncCallback callback) {
              return VANTO_FN(client, Vanto_UserAutoLogin)(context, callback);
            }),
            "automatic sign-in");
  }
  return kernel;
}

}  // namespace vantoctl
