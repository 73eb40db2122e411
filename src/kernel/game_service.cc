/*
 * Runs the catalogue downloads and stores their results in CGameData. Each job builds the client
 * body with CatalogueRequest, posts it through PostCatalogue to the endpoint's host and path,
 * takes the payload through CatalogueData only when the envelope reports success, parses it into
 * GameInfo records and stores them at its level before replacing the index that names them
 * (categories, default list, search result). The detail job also reads and writes the per-game
 * file through GameDetailsCache, replaces the game's settings and raises two events.
 * QueryGameDetail answers from memory when a detail-level record is held.
 */
#include "kernel/game_service.h"

#include <utility>
#include <vector>

#include "common/client_info.h"
#include "common/debug_log.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "data/game_details_cache.h"
#include "data/game_parse.h"
#include "kernel/msg_center.h"
#include "net/envelope.h"
#include "net/web_api.h"

namespace vanto {
namespace {

using DataCenter::CGameData;
using DataCenter::GameFields;
using DataCenter::GameInfo;

// Log tag passed to every VLOG in this file.
constexpr const char* kLogSource = "kernel/Game.cpp";

// The client fields every catalogue request carries.
Json::Value CatalogueRequest() {
  const ClientInfo& client = ClientInfo::Get();
  Json::Value body(Json::objectValue);
  body["ct"] = client.Type();
  body["cn"] = Utf16ToUtf8(client.ChannelNumber());
  body["af"] = client.AdditionField();
  body["cv"] = Utf16ToUtf8(client.ClientVersion());
  return body;
}

// Ids in the order of |games|, duplicates kept, for the index stored after the records.
std::vector<std::uint32_t> IdsOf(const std::vector<GameInfo>& games) {
  std::vector<std::uint32_t> ids;
  ids.reserve(games.size());
  for (const GameInfo& game : games) ids.push_back(game.id);
  return ids;
}

// sizeof counts the terminating zero, so the member name's length is sizeof kData - 1, which is 4.
constexpr char kData[] = "data";

// Null for a non-object root, or when jsoncpp finds no data member.
const Json::Value* DataOf(const Json::Value& root) {
  return root.isObject() ? root.find(kData, kData + sizeof kData - 1) : nullptr;
}

// Posts one catalogue request; true when an answer came and parsed (|answer| holds it).
bool PostCatalogue(net::Endpoint endpoint, const Json::Value& body, Json::Value& answer) {
  const net::EndpointInfo& info = net::EndpointOf(endpoint);
  const std::string host = net::HostUrl(info.host_key);
  // No configured host means no request and a failed post.
  if (host.empty()) return false;
  return net::ApiPostJson(host + info.path, net::RequestBody(body), answer, info.timeout_seconds);
}

}  // namespace

// The data member is removed, the rest examined, then swapped back, so |answer| holds its data
// again whatever the envelope said and the pointer returned points into |answer|. With no data
// member the result is null even on success.
const Json::Value* CatalogueData(Json::Value& answer) {
  if (!answer.isObject()) return nullptr;
  Json::Value data;
  const bool had_data = answer.removeMember(kData, &data);
  const bool success = net::ExamineEnvelope(net::EnvelopeRule::kStandard, answer).success;
  if (!had_data) return nullptr;
  answer[kData].swap(data);
  return success ? DataOf(answer) : nullptr;
}

int CGameService::StoreFullList(Json::Value& answer) {
  const Json::Value* data = CatalogueData(answer);
  std::optional<DataCenter::FullList> list;
  if (data != nullptr) list = DataCenter::ParseFullList(*data);
  // A null data and a parse failure both return before any store.
  if (!list) return kResultGameListFailed;
  CGameData& catalogue = CGameData::Get();
  // Games first, then the category tree that refers to them.
  catalogue.StoreGames(std::move(list->games), DataCenter::kLevelList);
  catalogue.ReplaceCategories(std::move(list->categories));
  return kResultOk;
}

int CGameService::StoreDefaultList(Json::Value& answer) {
  const Json::Value* data = CatalogueData(answer);
  std::optional<std::vector<GameInfo>> games;
  if (data != nullptr) games = DataCenter::ParseGameList(*data, GameFields::kListWithAreas);
  if (!games) return kResultDefaultGameListFailed;
  // Ids are taken before the games are moved into the store.
  std::vector<std::uint32_t> ids = IdsOf(*games);
  CGameData& catalogue = CGameData::Get();
  catalogue.StoreGames(std::move(*games), DataCenter::kLevelList);
  catalogue.ReplaceDefaultList(std::move(ids));
  return kResultOk;
}

int CGameService::DownloadAllGameList() {
  Json::Value answer;
  // A failed post and a rejected answer share one code and one log line.
  if (!PostCatalogue(net::Endpoint::kGameList, CatalogueRequest(), answer) ||
      StoreFullList(answer) != kResultOk) {
    VLOG(kLogSource, kLogError, "获取全部游戏列表失败：接口调用失败");
    return kResultGameListFailed;
  }
  return kResultOk;
}

int CGameService::DownloadDefaultGameList() {
  Json::Value answer;
  if (!PostCatalogue(net::Endpoint::kDefaultGameList, CatalogueRequest(), answer) ||
      StoreDefaultList(answer) != kResultOk) {
    VLOG(kLogSource, kLogError, "获取默认游戏列表失败：接口调用失败");
    return kResultDefaultGameListFailed;
  }
  return kResultOk;
}

int CGameService::SearchGame(std::uint32_t search_key, const std::u16string& text) {
  Json::Value body = CatalogueRequest();
  body["name"] = Utf16ToUtf8(text);
  Json::Value answer;
  std::optional<std::vector<GameInfo>> games;
  if (PostCatalogue(net::Endpoint::kGameByName, body, answer)) {
    if (const Json::Value* data = CatalogueData(answer)) {
      // No games is an empty answer, whether as an empty list or as no list at all.
      games = data->isNull() ? std::vector<GameInfo>()
                             : DataCenter::ParseGameList(*data, GameFields::kSearch);
    }
  }
  if (!games) {
    VLOG(kLogSource, kLogError, "搜索游戏列表失败：接口调用失败");
    return kResultSearchGameFailed;
  }
  // A search that finds nothing also fails, returning before the previous result under the key is
  // replaced.
  if (games->empty()) {
    VLOG(kLogSource, kLogError, "未搜索到游戏");
    return kResultSearchGameFailed;
  }
  std::vector<std::uint32_t> ids = IdsOf(*games);
  CGameData& catalogue = CGameData::Get();
  catalogue.StoreGames(std::move(*games), DataCenter::kLevelSearch);
  catalogue.StoreSearchResult(search_key, std::move(ids));
  return kResultOk;
}

int CGameService::DownloadGameDetail(std::uint32_t game_id, DetailSource* source) {
  Json::Value body = CatalogueRequest();
  body["id"] = game_id;
  DataCenter::GameDetailsCache& cache = DataCenter::GameDetailsCache::Get();
  // Only a request that brought no answer at all falls back to the file; an answer
  // that says failure is the service's word and stands.
  Json::Value answer;
  DetailSource from = DetailSource::kService;
  bool answered = PostCatalogue(net::Endpoint::kGameNewDetail, body, answer);
  // The file is read only when the post failed; its content then goes through the same envelope
  // check and parse as a fresh answer.
  if (!answered && cache.ReadDetail(game_id, answer)) {
    answered = true;
    from = DetailSource::kFile;
  }
  const Json::Value* data = answered ? CatalogueData(answer) : nullptr;
  std::optional<GameInfo> game;
  if (data != nullptr) {
    game = DataCenter::ParseDetail(*data, DataCenter::BuiltInGameSetting(game_id));
  }
  // An answer for another game (or without a usable id) is no detail of this one: it
  // must neither be stored as this game's nor replace its file.
  if (!game || game->id != game_id) {
    VLOG(kLogSource, kLogError, "获取游戏详情失败：接口调用失败");
    return kResultGameDetailFailed;
  }
  // The file keeps the answer as it came (the built-in setting is not written into it).
  cache.WriteDetail(game_id, answer);

  // Split before *game is moved into the store below, since a moved-from game_setting is left
  // unspecified.
  std::optional<DataCenter::GameSetting> setting =
      DataCenter::SplitGameSetting(game_id, game->game_setting);
  CGameData& catalogue = CGameData::Get();
  catalogue.StoreDetail(std::move(*game));
  // The settings offered are those of the latest detail: a detail without a usable
  // setting withdraws an earlier one.
  std::vector<DataCenter::GameSetting> settings;
  if (setting) settings.push_back(std::move(*setting));
  catalogue.ReplaceGameSettings(game_id, std::move(settings));

  MsgCenter::CMsgCenter& events = MsgCenter::CMsgCenter::Get();
  // Stored is raised before updated, each with the game id.
  events.Notify(VANTO_EVENT_GAME_DETAIL_STORED, static_cast<int>(game_id));
  events.Notify(VANTO_EVENT_GAME_DETAIL_UPDATED, static_cast<int>(game_id));
  // |source| is written only on success, to kService or kFile.
  if (source != nullptr) *source = from;
  return kResultOk;
}

bool CGameService::DownloadGameDetailSync(std::uint32_t game_id) {
  // Runs the job on the calling thread and keeps only whether it succeeded.
  return DownloadGameDetail(game_id) == kResultOk;
}

int CGameService::QueryGameDetail(std::uint32_t game_id, DataCenter::GameSnapshot& detail,
                                  DetailSource& source) {
  CGameData& catalogue = CGameData::Get();
  // Only a detail-level record counts as loaded; a record stored at any other level leads to the
  // download.
  if (std::optional<DataCenter::StoredGame> stored = catalogue.FindWithLevel(game_id);
      stored && stored->level == DataCenter::kLevelDetail) {
    detail = std::move(stored->game);
    source = DetailSource::kMemory;
    return kResultOk;
  }
  const int code = DownloadGameDetail(game_id, &source);
  if (code != kResultOk) return code;
  // Reads the record back from the catalogue after the job stored it; a missing record gives
  // kResultGameDetailFailed.
  detail = catalogue.Find(game_id);
  return detail ? kResultOk : kResultGameDetailFailed;
}

}  // namespace vanto
