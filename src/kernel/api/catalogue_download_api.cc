// Catalogue download exports: each queues one job of the game service.
#include <cstdint>
#include <string>

#include "common/async_task.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/game_data.h"
#include "kernel/api/conventions.h"
#include "kernel/game_service.h"
#include "vanto/vanto_kernel.h"

using vanto::CGameService;
using vanto::CommitAsyncRequest;
using vanto::Completion;
using vanto::DetailSource;
using vanto::api::Guard;
using vanto::DataCenter::GameArea;
using vanto::DataCenter::GameServer;
using vanto::DataCenter::kAvailableNormal;

namespace {

// Ids arrive as int; the catalogue's are unsigned.
std::uint32_t Id(int value) { return static_cast<std::uint32_t>(value); }

// The record of a loaded detail, counted as the list functions count.
GameDetailInfo DetailInfoOf(const vanto::DataCenter::GameInfo& game, DetailSource source) {
  // Value-initialised, so both counters start at zero and any field not set below reads as zero.
  GameDetailInfo info{};
  info.id = game.id;
  CopyField(info.name, game.name);
  info.source = static_cast<std::uint32_t>(source);
  for (const GameArea& area : game.areas) {
    // An area counts only when its flags carry kAvailableNormal, and the servers of a skipped area
    // are never counted, whatever their own flags. Example: areas A (available, servers flagged
    // yes/yes/no) and B (not available, two flagged servers) give areaCount 1 and serverCount 2.
    if ((area.flags & kAvailableNormal) == 0) continue;
    ++info.areaCount;
    for (const GameServer& server : area.servers) {
      if ((server.flags & kAvailableNormal) != 0) ++info.serverCount;
    }
  }
  info.accelModeCount = static_cast<std::uint32_t>(game.speed_patterns.size());
  info.defaultAccelMode = game.default_mode;
  info.processNum = game.process_num;
  info.upStream = game.up_stream;
  info.downStream = game.down_stream;
  // The two flags are normalised to exactly 0 or 1, whatever non-zero value the catalogue holds.
  info.isExip = game.is_virtual != 0 ? 1 : 0;
  info.isCdn = game.is_cdn != 0 ? 1 : 0;
  return info;
}

}  // namespace

extern "C" {

VANTO_API bool Vanto_DownloadAllGameDataList(const void* context, AsyncCallback callback) {
  // The export returns whatever CommitAsyncRequest returns, or false when queueing throws; the
  // job's own result code reaches |callback| through done.
  return Guard("Vanto_DownloadAllGameDataList", false, [&] {
    return CommitAsyncRequest(
        context, callback, vanto::kResultGameListFailed,
        [](Completion& done) { done(CGameService::Get().DownloadAllGameList()); });
  });
}

VANTO_API bool Vanto_DownloadDefaultGameDataList(const void* context, AsyncCallback callback) {
  return Guard("Vanto_DownloadDefaultGameDataList", false, [&] {
    return CommitAsyncRequest(
        context, callback, vanto::kResultDefaultGameListFailed,
        [](Completion& done) { done(CGameService::Get().DownloadDefaultGameList()); });
  });
}

VANTO_API bool Vanto_SearchGame(const void* context, unsigned searchKey, const VantoChar* text,
                                AsyncCallback callback) {
  return Guard("Vanto_SearchGame", false, [&] {
    // The text is copied into an owned string and moved into the job, so the caller's pointer is
    // needed only for the duration of this call.
    std::u16string search_text = vanto::CopyArg(text);
    return CommitAsyncRequest(context, callback, vanto::kResultSearchGameFailed,
                              [searchKey, search_text = std::move(search_text)](Completion& done) {
                                done(CGameService::Get().SearchGame(searchKey, search_text));
                              });
  });
}

VANTO_API bool Vanto_DownloadGameDataFromGameID(const void* context, int gameId,
                                                AsyncCallback callback) {
  return Guard("Vanto_DownloadGameDataFromGameID", false, [&] {
    // The id is converted before capture; a negative int wraps, so -1 becomes 4294967295.
    const std::uint32_t game_id = Id(gameId);
    return CommitAsyncRequest(
        context, callback, vanto::kResultGameDetailFailed,
        [game_id](Completion& done) { done(CGameService::Get().DownloadGameDetail(game_id)); });
  });
}

VANTO_API bool Vanto_QueryGameDetailInfo(const void* context, int gameId, AsyncCallback callback) {
  return Guard("Vanto_QueryGameDetailInfo", false, [&] {
    const std::uint32_t game_id = Id(gameId);
    return CommitAsyncRequest(
        context, callback, vanto::kResultGameDetailFailed, [game_id](Completion& done) {
          vanto::DataCenter::GameSnapshot detail;
          // Starts as kMemory and is the source reported unless QueryGameDetail sets another.
          DetailSource source = DetailSource::kMemory;
          const int code = CGameService::Get().QueryGameDetail(game_id, detail, source);
          // On failure the callback gets the code alone, with no record.
          if (code != vanto::kResultOk) {
            done(code);
            return;
          }
          const GameDetailInfo info = DetailInfoOf(*detail, source);
          // |info| is a local of the job, so the pointer handed to done is valid only while that
          // call runs.
          done(code, &info);
        });
  });
}

}  // extern "C"
