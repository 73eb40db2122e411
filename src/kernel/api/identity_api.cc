// Client identity exports.
#include "common/client_info.h"
#include "kernel/api/conventions.h"
#include "vanto/vanto_kernel.h"

using vanto::ClientInfo;
using vanto::api::CopyStringOut;
using vanto::api::Guard;
using vanto::api::GuardVoid;

extern "C" {

VANTO_API int Vanto_GetClientType(void) {
  // Reads the type from the ClientInfo singleton on every call, so this export caches nothing;
  // Guard gets the export name, 0 as its default and the lambda that reads the value.
  return Guard("Vanto_GetClientType", 0, [] { return ClientInfo::Get().Type(); });
}

VANTO_API int Vanto_GetClientAdditionField(void) {
  // Follows the same pattern as the type export, returning the addition field as an int with 0
  // handed to Guard as the default.
  return Guard("Vanto_GetClientAdditionField", 0, [] { return ClientInfo::Get().AdditionField(); });
}

VANTO_API void Vanto_GetClientGUID(VantoChar* buffer, unsigned capacity) {
  // The lambda captures by reference because it runs inside this call; CopyStringOut writes the
  // identity string into the caller's buffer, bounded by capacity.
  GuardVoid("Vanto_GetClientGUID",
            [&] { CopyStringOut(ClientInfo::Get().GetIdentityString(), buffer, capacity); });
}

VANTO_API void Vanto_GetClientChannelNumber(VantoChar* buffer, unsigned capacity) {
  GuardVoid("Vanto_GetClientChannelNumber",
            [&] { CopyStringOut(ClientInfo::Get().ChannelNumber(), buffer, capacity); });
}

VANTO_API void Vanto_GetClientVersion(VantoChar* buffer, unsigned capacity) {
  GuardVoid("Vanto_GetClientVersion",
            [&] { CopyStringOut(ClientInfo::Get().ClientVersion(), buffer, capacity); });
}

// Reads ClientVersionEx, a different accessor from the one behind Vanto_GetClientVersion, into the
// same kind of caller-owned buffer and capacity.
VANTO_API void Vanto_GetClientVersionEx(VantoChar* buffer, unsigned capacity) {
  GuardVoid("Vanto_GetClientVersionEx",
            [&] { CopyStringOut(ClientInfo::Get().ClientVersionEx(), buffer, capacity); });
}

VANTO_API bool Vanto_IsPersonalVersionClientVersion(void) {
  // Each of the six edition checks from here on forwards one ClientInfo predicate and hands Guard
  // false as its default.
  return Guard("Vanto_IsPersonalVersionClientVersion", false,
               [] { return ClientInfo::Get().IsPersonal(); });
}

VANTO_API bool Vanto_IsNetBarBaoYueClientVersion(void) {
  return Guard("Vanto_IsNetBarBaoYueClientVersion", false,
               [] { return ClientInfo::Get().IsNetBarBaoYue(); });
}

VANTO_API bool Vanto_IsNetBarSaoMaClientVersion(void) {
  return Guard("Vanto_IsNetBarSaoMaClientVersion", false,
               [] { return ClientInfo::Get().IsNetBarSaoMa(); });
}

VANTO_API bool Vanto_IsStudioBaoYueClientVersion(void) {
  return Guard("Vanto_IsStudioBaoYueClientVersion", false,
               [] { return ClientInfo::Get().IsStudioBaoYue(); });
}

VANTO_API bool Vanto_IsStudioSaoMaClientVersion(void) {
  return Guard("Vanto_IsStudioSaoMaClientVersion", false,
               [] { return ClientInfo::Get().IsStudioSaoMa(); });
}

VANTO_API bool Vanto_IsBaoYueSwitchToSaoMaClientVersion(void) {
  return Guard("Vanto_IsBaoYueSwitchToSaoMaClientVersion", false,
               [] { return ClientInfo::Get().IsBaoYueSwitchToSaoMa(); });
}

}  // extern "C"
