// The subcommands of vantoctl. Each registers itself on the command-line parser and
// runs against a base directory of its own.
#ifndef VANTOCTL_COMMANDS_H_
#define VANTOCTL_COMMANDS_H_

#include <CLI/CLI.hpp>

namespace vantoctl {

// Options every subcommand shares.
struct CommonOptions {
  std::string library_dir;  // where the built libraries are
  bool json = false;        // machine-readable output
};

void AddInitCommand(CLI::App& app, CommonOptions& common);
void AddDemoCommand(CLI::App& app, CommonOptions& common);
// Needs no kernel: enciphers and deciphers the kernel's files.
void AddConfigCommand(CLI::App& app, CommonOptions& common);

}  // namespace vantoctl

#endif  // VANTOCTL_COMMANDS_H_
