// vantoctl init: lay out a base directory and start the kernel in it once.
#include <fmt/core.h>

#include <chrono>
#include <thread>

#include "commands.h"
#include "layout.h"
#include "output.h"
#include "session.h"

namespace vantoctl {

void AddInitCommand(CLI::App& app, CommonOptions& common) {
  auto* cmd = app.add_subcommand("init", "Lay out a base directory and start the kernel in it");
  auto dir = std::make_shared<std::string>();
  auto fresh = std::make_shared<bool>(false);
  cmd->add_option("--dir", *dir, "Base directory to lay out")->required();
  cmd->add_flag("--fresh", *fresh, "Empty the directory first");
  cmd->callback([dir, fresh, &common] {
    const std::string base = NormalizeDir(*dir);
    const auto copied = LayOutBaseDir(base, common.library_dir, *fresh);
    KernelClient kernel(base);
    VANTO_FN(kernel, Vanto_Init)(u"");
    // The workers start in the background; give them a moment to check in.
    KernelStatus status = ReadStatus(kernel);
    for (int i = 0; i < 100 && status.live_threads < status.pool_threads; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      status = ReadStatus(kernel);
    }
    if (common.json) {
      fmt::print(R"({{"base_dir":"{}","log_file":"{}","pool_threads":{},"live_threads":{}}})"
                 "\n",
                 base, status.log_file, status.pool_threads, status.live_threads);
    } else {
      PrintTitle("VantoKernel started");
      PrintField("base directory", base);
      std::string files;
      for (const auto& f : copied) files += (files.empty() ? "" : ", ") + f;
      PrintField("libraries", files);
      PrintField("log file", status.log_file.empty() ? "(no log library)" : status.log_file);
      PrintField("worker pool", fmt::format("{} of {} threads live", status.live_threads,
                                            status.pool_threads),
                 status.pool_threads != 0 ? Tone::kGood : Tone::kBad);
    }
    VANTO_FN(kernel, Vanto_UnInit)();
  });
}

}  // namespace vantoctl
