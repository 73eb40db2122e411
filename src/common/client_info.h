// Who this installation is to the services: client type and edition variant, channel,
// installation id, machine code, netbar server, video hash and client version. Loaded
// at Vanto_Init from the installer's files under config/; what is missing is derived
// and written back.
#ifndef VANTO_COMMON_CLIENT_INFO_H_
#define VANTO_COMMON_CLIENT_INFO_H_

#include <mutex>
#include <string>

#include "common/singleton.h"

namespace vanto {

// Client types the installer writes.
enum ClientType : int { kClientPersonal = 1, kClientNetBar = 2, kClientStudio = 3 };
// Addition field value of the monthly-package variant; any other is the scan-code one.
inline constexpr int kAdditionMonthlyPackage = 1;
// Channel of an installation whose files name none.
inline constexpr char16_t kDefaultChannelNumber[] = u"PV00001";
// File version of a client executable that records none.
inline constexpr char16_t kUnknownFileVersion[] = u"0.0.0.0";

class ClientInfo {
 public:
  // Reads config/client.txt, else config/client.bin (both enciphered), else the plain
  // config/client.json; checks the machine code, generates an installation id when it
  // is missing or the hardware changed, reads config/vid_hash.txt and the client
  // executable's file version, and writes config/client.txt back when it generated
  // something or only the plain file was readable. |client_path| is the client
  // executable; empty means the host process's executable.
  void Load(const std::u16string& client_path);

  int Type() const;
  int AdditionField() const;
  std::u16string ChannelNumber() const;
  std::u16string InstallationId() const;
  std::u16string MachineCode() const;
  std::u16string BarServerIp() const;
  int BarServerPort() const;
  std::u16string VidHash() const;
  std::u16string ExecutableFileVersion() const;
  std::u16string ClientExecutablePath() const;

  // The client version: verinfo.json's "file_ver" when it gives one, otherwise the
  // executable's file version.
  std::u16string ClientVersion() const;
  // The same, with "_beta" appended when it is not empty and the release is gray.
  std::u16string ClientVersionEx() const;

  bool IsPersonal() const;
  bool IsNetBarBaoYue() const;
  bool IsNetBarSaoMa() const;
  bool IsStudioBaoYue() const;
  bool IsStudioSaoMa() const;

  // Whether a monthly-package netbar client was switched to scan-code sign-in; the
  // netbar sign-in flows set it.
  bool IsBaoYueSwitchToSaoMa() const;
  void SetBaoYueSwitchToSaoMa(bool value);

  // The identity text of Vanto_GetClientGUID (see MakeIdentityString), computed on the
  // first request once an installation id is known, then kept.
  std::u16string GetIdentityString();

  static ClientInfo& Get() { return TSingleton<ClientInfo>::Instance(); }

 private:
  mutable std::mutex mutex_;
  int type_ = 0;
  std::u16string channel_number_;
  int addition_field_ = 0;
  std::u16string installation_id_;
  std::u16string machine_code_;
  std::u16string bar_server_ip_;
  int bar_server_port_ = 0;
  std::u16string vid_hash_;
  std::u16string executable_file_version_;
  std::u16string client_executable_path_;
  bool bao_yue_switch_to_sao_ma_ = false;

  // Computing the identity text probes the hardware: it has a mutex of its own so
  // concurrent first callers compute it once without holding up the getters.
  std::mutex identity_mutex_;
  std::u16string identity_string_;
};

}  // namespace vanto

#endif  // VANTO_COMMON_CLIENT_INFO_H_
