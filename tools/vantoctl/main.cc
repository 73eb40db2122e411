// vantoctl: the reference client of the kernel.

#include <CLI/CLI.hpp>
#include <exception>

#include "commands.h"
#include "layout.h"
#include "output.h"

namespace {

// Each Add* call captures |common| by reference, so |common| must outlive parsing. parse() also
// runs the chosen subcommand's callback, so errors thrown by the commands land in the
// std::exception handler and give exit code 1.
int Run(int argc, char** argv) {
  CLI::App app{"vantoctl - drive the VantoKernel library the way the client's interface does"};
  app.require_subcommand(1);
  vantoctl::CommonOptions common;
  // The default is set before add_option so that capture_default_str shows it in the help text.
  common.library_dir = vantoctl::DefaultLibraryDir();
  app.add_option("--lib-dir", common.library_dir, "Folder holding the built libraries")
      ->capture_default_str();
  app.add_flag("--json", common.json, "Print machine-readable output");
  vantoctl::AddInitCommand(app, common);
  vantoctl::AddLoginCommand(app, common);
  vantoctl::AddGamesCommand(app, common);
  vantoctl::AddNodeCommands(app, common);
  vantoctl::AddSpeedTestCommand(app, common);
  vantoctl::AddConfigCommand(app, common);
  vantoctl::AddDemoCommand(app, common);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help requests and bad arguments both arrive here. CLI11 prints the message and returns the
    // exit code to use.
    return app.exit(e);
  } catch (const std::exception& e) {
    vantoctl::PrintError(e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
