// The subcommands of vantoctl. Each registers itself on the command-line parser and
// runs against a base directory of its own.
#ifndef VANTOCTL_COMMANDS_H_
#define VANTOCTL_COMMANDS_H_

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace vantoctl {

class StartedKernel;

// Options every subcommand shares.
struct CommonOptions {
  std::string library_dir;  // where the built libraries are
  bool json = false;        // machine-readable output
};

// Options of a subcommand that starts the kernel in an existing base directory.
struct KernelOptions {
  std::string dir;          // the base directory
  bool auto_login = false;  // sign in with the kept session first
};

// Adds --dir (also from VANTOCTL_DIR), --auto-login and --json (the same as before the
// subcommand) to |cmd|.
std::shared_ptr<KernelOptions> AddKernelOptions(CLI::App* cmd, CommonOptions& common);

// Starts the kernel in the base directory, copying the libraries there first when it
// has none, and signs in with the kept session when asked to.
std::unique_ptr<StartedKernel> OpenKernel(const KernelOptions& options,
                                          const CommonOptions& common);

void AddInitCommand(CLI::App& app, CommonOptions& common);
void AddDemoCommand(CLI::App& app, CommonOptions& common);
void AddLoginCommand(CLI::App& app, CommonOptions& common);
void AddGamesCommand(CLI::App& app, CommonOptions& common);
// nodes, used and collect.
void AddNodeCommands(CLI::App& app, CommonOptions& common);
void AddSpeedTestCommand(CLI::App& app, CommonOptions& common);
// Needs no kernel: enciphers and deciphers the kernel's files.
void AddConfigCommand(CLI::App& app, CommonOptions& common);

}  // namespace vantoctl

#endif  // VANTOCTL_COMMANDS_H_
