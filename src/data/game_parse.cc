#include "data/game_parse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/text.h"
#include "data/answer_fields.h"

namespace vanto::DataCenter {
namespace {

// Byte limits of the texts of a game answer.
constexpr std::size_t kNameBytes = 99;
constexpr std::size_t kKeywordBytes = 99;
constexpr std::size_t kCategoryIdsBytes = 199;
constexpr std::size_t kCategoryNameBytes = 199;
constexpr std::size_t kGameSettingBytes = 255;
constexpr std::size_t kPatternTextBytes = 49;
constexpr std::size_t kAreaNameBytes = 2047;
constexpr std::size_t kStartupBytes = 255;
constexpr std::size_t kRunParamBytes = 1023;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// A JSON number as an integer (a fraction is dropped); nullopt for any other type and
// for a number beyond the 64-bit range.
std::optional<std::int64_t> IntegerOf(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      return value.asInt64();
    case Json::uintValue:
      return static_cast<std::int64_t>(value.asUInt64());
    case Json::realValue: {
      const double d = value.asDouble();
      if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default:
      return std::nullopt;
  }
}

template <std::size_t N>
std::optional<std::int64_t> ReadInteger(const Json::Value& object, const char (&name)[N]) {
  const Json::Value* member = Member(object, name);
  return member != nullptr ? IntegerOf(*member) : std::nullopt;
}

// Sets |field| from a number member; other types leave it alone. The field takes the
// value's low 32 bits, as an unsigned field of the service's own client does.
template <typename Field, std::size_t N>
void ReadNumber(const Json::Value& object, const char (&name)[N], Field& field) {
  if (std::optional<std::int64_t> value = ReadInteger(object, name)) {
    field = static_cast<Field>(*value);
  }
}

// The common form of an id list, a flat array of strings without escapes, read
// directly: a full list holds two per game, and a JSON reader per list costs more than
// the rest of the game. False for anything else (escapes, other values, comments,
// trailing text), which the JSON reader then decides.
bool ReadPlainStringArray(std::string_view text, std::vector<std::u16string>& ids) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_blanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  skip_blanks();
  if (i == n || text[i] != '[') return false;
  ++i;
  skip_blanks();
  if (i < n && text[i] == ']') {
    ++i;
  } else {
    for (;;) {
      if (i == n || text[i] != '"') return false;
      const std::size_t start = ++i;
      while (i < n && text[i] != '"') {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c < 0x20) return false;
        ++i;
      }
      if (i == n) return false;
      if (i > start) ids.push_back(Utf8ToUtf16(text.substr(start, i - start)));
      ++i;
      skip_blanks();
      if (i == n) return false;
      if (text[i] == ']') {
        ++i;
        break;
      }
      if (text[i] != ',') return false;
      ++i;
      skip_blanks();
    }
  }
  skip_blanks();
  return i == n;
}

// One reader per thread: building a reader costs more than parsing a short id list.
bool ParseArrayText(std::string_view text, Json::Value& out) {
  thread_local std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  try {
    return reader->parse(text.data(), text.data() + text.size(), &out, nullptr) && out.isArray();
  } catch (const std::exception&) {
    return false;  // past the reader's nesting limit
  }
}

void ReadSpeedPatterns(const Json::Value& list, std::vector<SpeedPattern>& out) {
  out.reserve(list.size());
  for (const Json::Value& item : list) {
    if (!item.isObject()) continue;
    SpeedPattern pattern;
    ReadNumber(item, "id", pattern.id);
    ReadText(item, "name", kPatternTextBytes, pattern.name);
    ReadText(item, "remark", kPatternTextBytes, pattern.remark);
    out.push_back(std::move(pattern));
  }
}

std::vector<PackedAreaEntry> ReadAreaEntries(const Json::Value& list, uint32_t flags) {
  std::vector<PackedAreaEntry> entries;
  entries.reserve(list.size());
  for (const Json::Value& item : list) {
    if (!item.isObject()) continue;
    PackedAreaEntry entry;
    entry.flags = flags;
    ReadNumber(item, "id", entry.id);
    ReadText(item, "name", kAreaNameBytes, entry.name);
    ReadNumber(item, "is_all_server", entry.is_all_server);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void ReadStartUrlGroups(const Json::Value& list, std::vector<StartUrlGroup>& out) {
  out.reserve(list.size());
  for (const Json::Value& item : list) {
    if (!item.isObject()) continue;
    StartUrlGroup group;
    ReadNumber(item, "id", group.id);
    ReadNumber(item, "platform_id", group.platform_id);
    ReadText(item, "startup", kStartupBytes, group.startup);
    ReadText(item, "run_param", kRunParamBytes, group.run_param);
    out.push_back(std::move(group));
  }
}

// The members every answer carries ("id" .. "free_day"), with the derived tags.
void ReadListFields(const Json::Value& object, GameFields fields, GameInfo& game) {
  ReadNumber(object, "id", game.id);
  ReadText(object, "game_name", kNameBytes, game.name);
  ReadText(object, "keywords", kKeywordBytes, game.keywords);
  ReadNumber(object, "is_free", game.is_free);
  ReadText(object, "tips", kNoLimit, game.tips);
  ReadText(object, "route_table_new", kNoLimit, game.route_table);
  if (auto text = StringBytes(object, "first_ids")) {
    game.first_ids = ParseCategoryIds(CutUtf8(*text, kCategoryIdsBytes));
  }
  if (auto text = StringBytes(object, "second_ids")) {
    game.second_ids = ParseCategoryIds(CutUtf8(*text, kCategoryIdsBytes));
  }
  if (fields != GameFields::kSearch) ReadNumber(object, "is_cdn", game.is_cdn);
  if (auto mode = ReadInteger(object, "default_mode")) {
    game.default_mode = NormaliseDefaultMode(*mode);
  }
  ReadText(object, "message", kNoLimit, game.message);
  ReadText(object, "message_url", kNoLimit, game.message_url);
  if (fields != GameFields::kSearch) ReadNumber(object, "is_virtual", game.is_virtual);
  if (auto home_type = ReadInteger(object, "home_type")) ApplyHomeType(game, *home_type);
  if (auto free_day = ReadInteger(object, "free_day")) ApplyFreeDay(game, *free_day);
}

void ReadDetailFields(const Json::Value& object, GameInfo& game) {
  ReadText(object, "game_setting", kGameSettingBytes, game.game_setting);
  ReadNumber(object, "process_num", game.process_num);
  ReadNumber(object, "up_stream", game.up_stream);
  ReadNumber(object, "down_stream", game.down_stream);
  if (const Json::Value* list = ArrayMember(object, "start_url_group_list")) {
    ReadStartUrlGroups(*list, game.start_url_groups);
  }
}

void AddNodeIds(std::vector<uint32_t>& to, const std::vector<uint32_t>& from) {
  for (uint32_t id : from) {
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
  }
}

// The second conversion of an exclusive-IP game's list, merged in without building it:
// converting the same entries again gives the same names, so the merge adds bit 1 to
// every area and to the first server of each name within its area (a later server of
// the same name has no namesake left to match). The entries of a detail carry no node
// ids, so there are none to add.
void AddExclusivePass(std::vector<GameArea>& areas) {
  // One pass with a set of names: an answer may pack thousands of servers into one area.
  std::unordered_set<std::u16string_view> seen;
  for (GameArea& area : areas) {
    area.flags |= kAvailableExclusive;
    seen.clear();
    seen.reserve(area.servers.size());
    for (GameServer& server : area.servers) {
      if (seen.insert(server.name).second) server.flags |= kAvailableExclusive;
    }
  }
}

// The leading integer of |text| (blanks and a sign allowed), 0 when there is none.
std::int64_t LeadingInteger(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > std::numeric_limits<std::int32_t>::max()) break;  // far enough to saturate
  }
  return negative ? -value : value;
}

}  // namespace

std::vector<std::u16string> ParseCategoryIds(std::string_view json_text) {
  std::vector<std::u16string> ids;
  if (ReadPlainStringArray(json_text, ids)) return ids;
  ids.clear();
  Json::Value array;
  if (!ParseArrayText(json_text, array)) return ids;
  ids.reserve(array.size());
  for (const Json::Value& element : array) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!element.isString() || !element.getString(&begin, &end) || begin == end) continue;
    ids.push_back(Utf8ToUtf16(std::string_view(begin, static_cast<std::size_t>(end - begin))));
  }
  return ids;
}

bool ParseGame(const Json::Value& object, GameFields fields, GameInfo& out) {
  if (!object.isObject()) return false;
  GameInfo game;
  ReadListFields(object, fields, game);
  if (fields != GameFields::kList) {
    if (const Json::Value* list = ArrayMember(object, "speed_pattern_list")) {
      ReadSpeedPatterns(*list, game.speed_patterns);
    }
    if (const Json::Value* list = ArrayMember(object, "game_server_list")) {
      game.areas = BuildAreas(ReadAreaEntries(*list, kAvailableNormal));
      if (fields == GameFields::kDetail && game.is_virtual != 0) AddExclusivePass(game.areas);
    }
  }
  if (fields == GameFields::kDetail) ReadDetailFields(object, game);
  out = std::move(game);
  return true;
}

std::optional<FullList> ParseFullList(const Json::Value& data) {
  if (!data.isArray()) return std::nullopt;
  FullList list;
  list.categories.reserve(data.size());
  std::unordered_set<uint32_t> seen;
  for (const Json::Value& first : data) {
    if (!first.isObject()) continue;
    GameCategory category;
    ReadNumber(first, "id", category.id);
    ReadText(first, "name", kCategoryNameBytes, category.name);
    std::unordered_set<uint32_t> in_category;
    if (const Json::Value* seconds = ArrayMember(first, "second_game_list")) {
      for (const Json::Value& second : *seconds) {
        // A sub-category entry must name its id, its name and its games.
        if (Member(second, "id") == nullptr || Member(second, "name") == nullptr ||
            Member(second, "game_list") == nullptr) {
          continue;
        }
        GameSubCategory sub;
        ReadNumber(second, "id", sub.id);
        ReadText(second, "name", kCategoryNameBytes, sub.name);
        if (const Json::Value* games = ArrayMember(second, "game_list")) {
          sub.game_ids.reserve(games->size());
          for (const Json::Value& object : *games) {
            if (!object.isObject()) continue;
            GameInfo game;
            ReadNumber(object, "id", game.id);
            sub.game_ids.push_back(game.id);
            if (in_category.insert(game.id).second) category.game_ids.push_back(game.id);
            if (seen.insert(game.id).second) {
              ParseGame(object, GameFields::kList, game);
              list.games.push_back(std::move(game));
            }
          }
        }
        category.subcategories.push_back(std::move(sub));
      }
    }
    list.categories.push_back(std::move(category));
  }
  return list;
}

std::optional<std::vector<GameInfo>> ParseGameList(const Json::Value& data, GameFields fields) {
  if (!data.isArray()) return std::nullopt;
  std::vector<GameInfo> games;
  games.reserve(data.size());
  for (const Json::Value& object : data) {
    GameInfo game;
    if (ParseGame(object, fields, game)) games.push_back(std::move(game));
  }
  return games;
}

std::optional<GameInfo> ParseDetail(const Json::Value& data, std::string_view setting_fallback) {
  GameInfo game;
  if (data.empty() || !ParseGame(data, GameFields::kDetail, game)) return std::nullopt;
  if (!setting_fallback.empty() && Member(data, "game_setting") == nullptr) {
    game.game_setting = Utf8ToUtf16(CutUtf8(setting_fallback, kGameSettingBytes));
  }
  return game;
}

void MergeAreaFlags(std::vector<GameArea>& areas, const std::vector<GameArea>& exclusive) {
  std::unordered_map<std::u16string_view, GameArea*> by_name;
  by_name.reserve(areas.size());
  for (GameArea& area : areas) by_name.emplace(area.name, &area);
  for (const GameArea& incoming : exclusive) {
    auto it = by_name.find(incoming.name);
    if (it == by_name.end()) continue;
    GameArea& area = *it->second;
    area.flags |= incoming.flags;
    AddNodeIds(area.node_ids, incoming.node_ids);
    for (const GameServer& server : incoming.servers) {
      for (GameServer& own : area.servers) {
        if (own.name != server.name) continue;
        own.flags |= server.flags;
        AddNodeIds(own.node_ids, server.node_ids);
        break;
      }
    }
  }
}

std::string_view BuiltInGameSetting(std::uint32_t game_id) {
  // League client locale switches (the "pbe" test realm for 361) and the Steam sign-in
  // repair tool of the tool box.
  static constexpr std::string_view kPbe =
      "1*0*开启游戏界面汉化*C:\\ProgramData\\Riot Games\\Metadata\\league_of_legends.pbe\\"
      "league_of_legends.pbe.product_settings.yaml|zh_CN";
  static constexpr std::string_view kLive =
      "1*0*开启游戏界面汉化*C:\\ProgramData\\Riot Games\\Metadata\\league_of_legends.live\\"
      "league_of_legends.live.product_settings.yaml|zh_CN";
  static constexpr std::string_view kSteamRepair = "2*0*Steam登录问题修复*toolbox/SteamLoginRepair";
  switch (game_id) {
    case 361:
      return kPbe;
    case 1:
    case 4:
    case 11:
    case 17:
    case 368:
    case 812:
    case 1466:
    case 3692:
      return kLive;
    case 22:
      return kSteamRepair;
    default:
      return {};
  }
}

std::optional<GameSetting> SplitGameSetting(std::uint32_t game_id, std::u16string_view text) {
  std::vector<std::u16string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t star = text.find(u'*', start);
    pieces.push_back(text.substr(start, star == std::u16string_view::npos ? star : star - start));
    if (star == std::u16string_view::npos || pieces.size() > 4) break;
    start = star + 1;
  }
  if (pieces.size() != 4) return std::nullopt;
  GameSetting setting;
  setting.game_id = game_id;
  setting.type = static_cast<uint32_t>(LeadingInteger(pieces[0]));
  setting.enabled = LeadingInteger(pieces[1]) != 0;
  setting.name = std::u16string(pieces[2]);
  setting.value = std::u16string(pieces[3]);
  return setting;
}

}  // namespace vanto::DataCenter
