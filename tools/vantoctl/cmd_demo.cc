// vantoctl demo: the main job. Starts the kernel in a fresh base directory, shows what
// it did, and shuts it down.
#include <fmt/core.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "commands.h"
#include "layout.h"
#include "output.h"
#include "session.h"

namespace vantoctl {
namespace {

using Clock = std::chrono::steady_clock;

std::string Micros(Clock::duration d) {
  const double us = std::chrono::duration<double, std::micro>(d).count();
  return us < 1000 ? fmt::format("{:.0f} µs", us) : fmt::format("{:.1f} ms", us / 1000);
}

std::size_t CountLines(const std::string& path) {
  std::ifstream in(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

void RunDemo(const std::string& requested_dir, const CommonOptions& common) {
  const std::string base =
      requested_dir.empty() ? MakeTempDir("vantoctl-demo") : NormalizeDir(requested_dir);
  PrintTitle("VantoKernel demo");
  LayOutBaseDir(base, common.library_dir, true);
  PrintField("base directory", base);

  KernelClient kernel(base);
  const auto init_start = Clock::now();
  VANTO_FN(kernel, Vanto_Init)(u"");
  PrintField("Vanto_Init", Micros(Clock::now() - init_start));

  KernelStatus status = ReadStatus(kernel);
  for (int i = 0; i < 200 && status.live_threads < status.pool_threads; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    status = ReadStatus(kernel);
  }
  const bool pool_ok = status.pool_threads == 40 && status.live_threads == 40;
  PrintField("worker pool",
             fmt::format("{} of {} threads live", status.live_threads, status.pool_threads),
             pool_ok ? Tone::kGood : Tone::kBad);
  if (!pool_ok) throw std::runtime_error("the worker pool did not start");

  // One asynchronous request, answered on a worker thread.
  Completion echo;
  const auto sent = Clock::now();
  if (!VANTO_FN(kernel, Vanto_InternalEcho)(&echo, 0, 0, &Completion::Callback)) {
    throw std::runtime_error("the kernel refused a request");
  }
  if (!echo.Wait(std::chrono::seconds(5))) throw std::runtime_error("no answer to a request");
  PrintField("request",
             fmt::format("answered with code {} in {} on a worker thread", echo.code(),
                         Micros(Clock::now() - sent)),
             echo.code() == 0 && !echo.on_caller_thread() ? Tone::kGood : Tone::kBad);

  VANTO_FN(kernel, Vanto_UnInit)();
  PrintField("Vanto_UnInit", "done");
  if (status.log_file.empty()) {
    PrintField("log file", "(no log library)", Tone::kDim);
  } else {
    PrintField("log file", fmt::format("{} ({} lines)", status.log_file,
                                       CountLines(status.log_file)));
  }
  fmt::print("{}\n", Paint("demo finished", Tone::kGood));
}

}  // namespace

void AddDemoCommand(CLI::App& app, CommonOptions& common) {
  auto* cmd = app.add_subcommand("demo", "Run the main job against a fresh base directory");
  auto dir = std::make_shared<std::string>();
  cmd->add_option("--dir", *dir, "Base directory to use (emptied first; default: a new temporary one)");
  cmd->callback([dir, &common] { RunDemo(*dir, common); });
}

}  // namespace vantoctl
