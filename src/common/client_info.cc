/*
 * Builds the installation's identity from the client files under config/, the computed machine
 * code and the client executable's version, and holds it under mutex_ for the getters. Load reads
 * and derives every value without a lock, publishes them all in one locked block, and saves
 * afterwards, so no file work happens under mutex_. The identity text has its own mutex and cache,
 * which Load clears when the installation id changes. The edition predicates combine type_ with
 * addition_field_, and the version getters prefer VersionInfo's file_ver over the executable's
 * file version.
 */
#include "common/client_info.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/machine_identity.h"
#include "common/text.h"
#include "common/version_info.h"
#include "platform/platform.h"
#include "vanto_secrets.h"

namespace vanto {
namespace {

// The three candidate client files and the video hash file, all under the base directory; json is
// read without a key, bin and txt with the configuration key.
struct ClientFiles {
  std::string json;  // plain, as the installer may leave it
  std::string bin;
  std::string txt;  // the one the kernel writes
  std::string vid_hash;
};

ClientFiles FilesUnderBase() {
  const AppPaths& paths = AppPaths::Get();
  return {paths.Under("config/client.json"), paths.Under("config/client.bin"),
          paths.Under("config/client.txt"), paths.Under("config/vid_hash.txt")};
}

// Reads the first readable client file into |root|. |plain_only| tells that only the
// unenciphered file could be read (or none at all).
bool ReadClientFile(const ClientFiles& files, Json::Value& root, bool& plain_only) {
  // txt comes first because it is the file the kernel writes, so a record saved earlier wins over
  // the installer's bin and json.
  plain_only = false;
  if (ReadJsonFile(files.txt, root, secrets::kConfigKey)) return true;
  if (ReadJsonFile(files.bin, root, secrets::kConfigKey)) return true;
  // plain_only is true from here whether or not client.json reads, so Load also writes back when
  // no file was readable at all.
  plain_only = true;
  return ReadJsonFile(files.json, root);
}

// Milliseconds since 1970 UTC, "-", and a 64-bit number drawn uniformly from its whole
// range.
std::string NewInstallationId() {
  // The id has the form milliseconds, '-', random number, both in unpadded decimal, so its length
  // varies.
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  std::random_device device;
  // Eight draws from random_device seed the engine, so the random part does not depend on the
  // clock.
  std::seed_seq seed{device(), device(), device(), device(),
                     device(), device(), device(), device()};
  std::mt19937_64 engine(seed);
  std::uniform_int_distribution<std::uint64_t> draw;  // defaults to [0, max]
  return std::to_string(ms) + "-" + std::to_string(draw(engine));
}

// A version text such as "1, 0, 2, 3" as "1.0.2.3".
std::u16string FileVersionOf(const std::u16string& program) {
  std::string text = platform::Current().FileVersionText(Utf16ToUtf8(program));
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  std::replace(text.begin(), text.end(), ',', '.');
  return text.empty() ? std::u16string(kUnknownFileVersion) : Utf8ToUtf16(text);
}

std::string ReadVidHash(const std::string& path) {
  Json::Value root;
  if (!ReadJsonFile(path, root, secrets::kConfigKey)) return {};
  const Json::Value* install = GetObject(root, "Install");
  // An unreadable file, a missing Install object or a missing vid_hash member all give an empty
  // hash.
  return install ? GetString(*install, "vid_hash").value_or("") : "";
}

// Writes the current id and machine code into config/client.txt, keeping every other
// member of the client file it was read from.
void SaveClientFile(const ClientFiles& files, const std::string& installation_id,
                    const std::string& machine_code) {
  Json::Value root;
  bool plain_only = false;
  // The record is reread instead of taken from Load, so members Load does not track are carried
  // over; an unreadable or non-object root starts from an empty object.
  if (!ReadClientFile(files, root, plain_only) || !root.isObject()) {
    root = Json::Value(Json::objectValue);
  }
  // Only Guid and MachineCode are replaced; every other Install member keeps its stored value.
  const Json::Value* stored = GetObject(root, "Install");
  Json::Value install = stored ? *stored : Json::Value(Json::objectValue);
  install["Guid"] = installation_id;
  install["MachineCode"] = machine_code;
  root["Install"] = install;
  WriteJsonFile(files.txt, root, secrets::kConfigKey);
}

}  // namespace

void ClientInfo::Load(const std::u16string& client_path) {
  const ClientFiles files = FilesUnderBase();

  // 1-2. The installer's record.
  Json::Value root;
  bool save = false;
  // save starts as plain_only, so a record found only in the plain json, or nowhere, is written
  // back enciphered even when nothing is generated.
  ReadClientFile(files, root, save);
  const Json::Value empty(Json::objectValue);
  const Json::Value* found = GetObject(root, "Install");
  const Json::Value& install = found ? *found : empty;
  // Each member falls back to an empty or zero value when it is not found, so a missing Install
  // object behaves like an empty one.
  std::string machine_code = GetString(install, "MachineCode").value_or("");
  std::string installation_id = GetString(install, "Guid").value_or("");
  int type = GetInt(install, "Type").value_or(0);
  std::string channel_number = GetString(install, "ChannelNumber").value_or("");
  const int addition_field = GetInt(install, "AdditionField").value_or(0);
  const std::string bar_server_ip = GetString(install, "bar_server_ip").value_or("");
  const int bar_server_port = GetInt(install, "bar_server_port").value_or(0);

  // 3. An id belongs to the hardware it was made on. The stored code is replaced too:
  // keeping a stale one would make every later start regenerate the id.
  const std::string computed = GetMachineCode();
  // A changed code clears the id so that the next step generates a new one and sets save, which
  // also writes the new code.
  if (machine_code != computed) {
    machine_code = computed;
    installation_id.clear();
  }
  // 4.
  if (installation_id.empty()) {
    installation_id = NewInstallationId();
    save = true;
  }
  // 5.
  if (type < kClientPersonal || type > kClientStudio) type = kClientPersonal;
  // Type values outside 1 to 3 have become kClientPersonal above; for example a missing type, read
  // as 0, does. A missing channel likewise gets kDefaultChannelNumber.
  if (channel_number.empty()) channel_number = Utf16ToUtf8(kDefaultChannelNumber);

  // 7-8.
  const std::string vid_hash = ReadVidHash(files.vid_hash);
  // The hash read and the version query touch files and the platform, so they run before mutex_ is
  // taken.
  const std::u16string executable_path =
      client_path.empty() ? Utf8ToUtf16(platform::Current().ExecutablePath()) : client_path;
  const std::u16string file_version = FileVersionOf(executable_path);

  // 6, 9.
  const std::u16string id16 = Utf8ToUtf16(installation_id);
  bool id_changed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    type_ = type;
    channel_number_ = Utf8ToUtf16(channel_number);
    addition_field_ = addition_field;
    // True on the first load with any id and after an id was regenerated; an unchanged reload
    // keeps the cached identity text.
    id_changed = installation_id_ != id16;
    installation_id_ = id16;
    machine_code_ = Utf8ToUtf16(machine_code);
    bar_server_ip_ = Utf8ToUtf16(bar_server_ip);
    bar_server_port_ = bar_server_port;
    vid_hash_ = Utf8ToUtf16(vid_hash);
    executable_file_version_ = file_version;
    client_executable_path_ = executable_path;
  }
  if (id_changed) {  // a repeated load that made a new id must not keep the old text
    // Taken only after mutex_ is released; GetIdentityString holds identity_mutex_ and then takes
    // mutex_ through InstallationId, so holding both here in the other order could deadlock.
    std::lock_guard<std::mutex> lock(identity_mutex_);
    identity_string_.clear();
  }

  // 10.
  if (save) SaveClientFile(files, installation_id, machine_code);
}

int ClientInfo::Type() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_;
}

int ClientInfo::AdditionField() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return addition_field_;
}

std::u16string ClientInfo::ChannelNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channel_number_;
}

std::u16string ClientInfo::InstallationId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return installation_id_;
}

std::u16string ClientInfo::MachineCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return machine_code_;
}

std::u16string ClientInfo::BarServerIp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bar_server_ip_;
}

int ClientInfo::BarServerPort() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bar_server_port_;
}

std::u16string ClientInfo::VidHash() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return vid_hash_;
}

std::u16string ClientInfo::ExecutableFileVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return executable_file_version_;
}

std::u16string ClientInfo::ClientExecutablePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_executable_path_;
}

std::u16string ClientInfo::ClientVersion() const {
  std::u16string version = VersionInfo::Get().FileVer();
  return version.empty() ? ExecutableFileVersion() : version;
}

std::u16string ClientInfo::ClientVersionEx() const {
  // One Current() snapshot supplies file_ver and file_gray together, so both come from the same
  // read.
  const VersionInfo::Values values = VersionInfo::Get().Current();
  std::u16string version = values.file_ver.empty() ? ExecutableFileVersion() : values.file_ver;
  if (!version.empty() && values.file_gray) version += u"_beta";
  return version;
}

bool ClientInfo::IsPersonal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_ == kClientPersonal;
}

bool ClientInfo::IsNetBarBaoYue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The monthly package needs an addition field of exactly 1, and the scan-code predicate is its
  // complement within the type, so for a netbar client exactly one of the pair holds.
  return type_ == kClientNetBar && addition_field_ == kAdditionMonthlyPackage;
}

bool ClientInfo::IsNetBarSaoMa() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_ == kClientNetBar && addition_field_ != kAdditionMonthlyPackage;
}

bool ClientInfo::IsStudioBaoYue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The same split as the netbar pair, for kClientStudio.
  return type_ == kClientStudio && addition_field_ == kAdditionMonthlyPackage;
}

bool ClientInfo::IsStudioSaoMa() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_ == kClientStudio && addition_field_ != kAdditionMonthlyPackage;
}

bool ClientInfo::IsBaoYueSwitchToSaoMa() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bao_yue_switch_to_sao_ma_;
}

void ClientInfo::SetBaoYueSwitchToSaoMa(bool value) {
  std::lock_guard<std::mutex> lock(mutex_);
  bao_yue_switch_to_sao_ma_ = value;
}

std::u16string ClientInfo::GetIdentityString() {
  std::lock_guard<std::mutex> lock(identity_mutex_);
  // Holding identity_mutex_ during the computation makes concurrent first callers wait and then
  // reuse the one result.
  if (identity_string_.empty()) {
    // Before Load sets an id, the uncached text is returned, so a call made after Load computes
    // and keeps the text that carries the id.
    const std::u16string id = InstallationId();
    // Before the load there is no id yet: answer, but do not keep a text without it.
    if (id.empty()) return MakeIdentityString(id);
    identity_string_ = MakeIdentityString(id);
  }
  return identity_string_;
}

}  // namespace vanto
