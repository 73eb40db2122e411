// Catalogue ingest: from the bytes of an answer to stored records, next to jsoncpp
// parsing the same bytes alone. The answers come from the service simulator's world: the
// full list of 5,000 games, and the detail of one game with 300 areas of 10 servers
// (also as an exclusive-IP game, which converts its areas twice). Target: ingest within
// 2x the bare parse.
//
// Ingest runs what a job runs after the transport: the answer's acceptance (parse, shape
// check), the envelope, the conversion into records and the store. The steps are also
// timed one by one. Before the timings the resident memory of the catalogue is measured
// in this fresh process and printed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "data/game_data.h"
#include "data/game_parse.h"
#include "kernel/game_service.h"
#include "net/web_api.h"
#include "sim/envelope.h"
#include "sim/world.h"

namespace vanto::bench {
namespace {

using DataCenter::CGameData;
using DataCenter::GameInfo;

constexpr std::size_t kGames = 5000;
constexpr std::size_t kAreas = 300;
constexpr std::size_t kServersPerArea = 10;
constexpr std::uint64_t kSeed = 2024;

// The full list of a 5,000-game world, as the service sends it.
const std::string& FullListBytes() {
  static const std::string bytes = [] {
    sim::CatalogueSize size;
    size.game_count = kGames;
    size.category_count = 8;
    size.subcategories_per_category = 6;
    const sim::World world = sim::World::Generate(kSeed, size);
    return sim::CompactJson(sim::StandardEnvelope(world.FullListData()));
  }();
  return bytes;
}

// The detail of a game with 300 areas of 10 servers.
std::string DetailBytes(bool exclusive) {
  sim::CatalogueSize size;
  size.game_count = 1;
  size.areas_per_game = kAreas;
  size.servers_per_area = kServersPerArea;
  sim::World world = sim::World::Generate(kSeed, size);
  world.games[0].is_virtual = exclusive ? 1 : 0;
  return sim::CompactJson(sim::StandardEnvelope(world.DetailData(1)));
}

const std::string& DetailBytesFor(bool exclusive) {
  static const std::string plain = DetailBytes(false);
  static const std::string twice = DetailBytes(true);
  return exclusive ? twice : plain;
}

// jsoncpp alone: one reader, the same settings the web client reads answers with.
void BareParse(benchmark::State& state, const std::string& bytes) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state) {
    Json::Value root;
    reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, nullptr);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// What the full-list job runs once the answer's bytes have come.
bool IngestFullList(const std::string& bytes) {
  Json::Value root;
  return net::AcceptAnswer(bytes, root) && CGameService::Get().StoreFullList(root) == 0;
}

// What the detail job runs on the answer's bytes up to the stored record (its file
// write, settings and events are left out).
bool IngestDetail(const std::string& bytes) {
  Json::Value root;
  if (!net::AcceptAnswer(bytes, root)) return false;
  const Json::Value* data = CatalogueData(root);
  if (data == nullptr) return false;
  std::optional<GameInfo> game = DataCenter::ParseDetail(*data);
  if (!game) return false;
  CGameData::Get().StoreDetail(std::move(*game));
  return true;
}

void BM_FullList_BareParse(benchmark::State& state) { BareParse(state, FullListBytes()); }

void BM_FullList_Ingest(benchmark::State& state) {
  const std::string& bytes = FullListBytes();
  for (auto _ : state) {
    if (!IngestFullList(bytes)) state.SkipWithError("the answer did not ingest");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["games"] = static_cast<double>(CGameData::Get().GameCount());
}

// The steps of the full-list ingest one by one (each on a prepared input).
void BM_FullList_Step_Accept(benchmark::State& state) {
  const std::string& bytes = FullListBytes();
  for (auto _ : state) {
    Json::Value root;
    benchmark::DoNotOptimize(net::AcceptAnswer(bytes, root));
  }
}

void BM_FullList_Step_Envelope(benchmark::State& state) {
  Json::Value root;
  net::AcceptAnswer(FullListBytes(), root);
  for (auto _ : state) benchmark::DoNotOptimize(CatalogueData(root));
}

void BM_FullList_Step_Convert(benchmark::State& state) {
  Json::Value root;
  net::AcceptAnswer(FullListBytes(), root);
  for (auto _ : state) {
    std::optional<DataCenter::FullList> list = DataCenter::ParseFullList(root["data"]);
    benchmark::DoNotOptimize(list);
  }
}

void BM_FullList_Step_Store(benchmark::State& state) {
  Json::Value root;
  net::AcceptAnswer(FullListBytes(), root);
  const DataCenter::FullList list = *DataCenter::ParseFullList(root["data"]);
  for (auto _ : state) {
    state.PauseTiming();
    DataCenter::FullList copy = list;
    state.ResumeTiming();
    CGameData::Get().StoreGames(std::move(copy.games), DataCenter::kLevelList);
    CGameData::Get().ReplaceCategories(std::move(copy.categories));
  }
}

void BM_Detail_BareParse(benchmark::State& state) {
  BareParse(state, DetailBytesFor(state.range(0) != 0));
}

void BM_Detail_Ingest(benchmark::State& state) {
  const std::string& bytes = DetailBytesFor(state.range(0) != 0);
  for (auto _ : state) {
    if (!IngestDetail(bytes)) state.SkipWithError("the answer did not ingest");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  const DataCenter::GameSnapshot game = CGameData::Get().Find(1);
  state.counters["areas"] = static_cast<double>(game->areas.size());
  state.counters["servers_per_area"] = static_cast<double>(game->areas[0].servers.size());
}

void BM_Detail_Step_Convert(benchmark::State& state) {
  Json::Value root;
  net::AcceptAnswer(DetailBytesFor(state.range(0) != 0), root);
  for (auto _ : state) {
    std::optional<GameInfo> game = DataCenter::ParseDetail(root["data"]);
    benchmark::DoNotOptimize(game);
  }
}

void BM_Detail_Step_Accept(benchmark::State& state) {
  const std::string& bytes = DetailBytesFor(state.range(0) != 0);
  for (auto _ : state) {
    Json::Value root;
    benchmark::DoNotOptimize(net::AcceptAnswer(bytes, root));
  }
}

// The store replaces the record the previous round stored, as a refresh does.
void BM_Detail_Step_Store(benchmark::State& state) {
  Json::Value root;
  net::AcceptAnswer(DetailBytesFor(state.range(0) != 0), root);
  const GameInfo game = *DataCenter::ParseDetail(root["data"]);
  for (auto _ : state) {
    state.PauseTiming();
    GameInfo copy = game;
    state.ResumeTiming();
    CGameData::Get().StoreDetail(std::move(copy));
  }
}

BENCHMARK(BM_FullList_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullList_Ingest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullList_Step_Accept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullList_Step_Envelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullList_Step_Convert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullList_Step_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detail_BareParse)->Arg(0)->Arg(1)->ArgName("exclusive")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detail_Ingest)->Arg(0)->Arg(1)->ArgName("exclusive")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detail_Step_Accept)->Arg(0)->ArgName("exclusive")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detail_Step_Convert)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("exclusive")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detail_Step_Store)->Arg(0)->ArgName("exclusive")->Unit(benchmark::kMicrosecond);

long ResidentKb() {
  long pages_total = 0, pages_resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
  }
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long HeapInUseKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// The memory the catalogue holds: heap bytes in use (exact) and resident memory (what
// the system sees, including freed pages the allocator keeps), each as the growth over
// the process before the first store.
void ReportCatalogueMemory() {
  const std::string& list = FullListBytes();
  const std::string& detail = DetailBytesFor(false);
  malloc_trim(0);
  const long heap0 = HeapInUseKb(), rss0 = ResidentKb();
  if (!IngestFullList(list)) std::printf("full list did not ingest\n");
  malloc_trim(0);
  const long heap1 = HeapInUseKb(), rss1 = ResidentKb();
  if (!IngestDetail(detail)) std::printf("detail did not ingest\n");
  malloc_trim(0);
  const long heap2 = HeapInUseKb(), rss2 = ResidentKb();
  std::printf("answer sizes: full list %zu bytes (%zu games), detail %zu bytes (%zu x %zu)\n",
              list.size(), CGameData::Get().GameCount(), detail.size(), kAreas, kServersPerArea);
  std::printf("catalogue of %zu games: heap %ld KiB, resident %ld KiB\n", kGames, heap1 - heap0,
              rss1 - rss0);
  std::printf("plus one detail of %zu areas x %zu servers: heap %ld KiB, resident %ld KiB\n",
              kAreas, kServersPerArea, heap2 - heap1, rss2 - rss1);
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  vanto::bench::ReportCatalogueMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
