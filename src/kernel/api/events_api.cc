// Event receiver and result text exports.
#include "common/result_code_table.h"
#include "kernel/api/conventions.h"
#include "kernel/msg_center.h"
#include "vanto/vanto_kernel.h"

using vanto::api::Guard;
using vanto::api::GuardVoid;

extern "C" {

VANTO_API void Vanto_RegisterMsg(unsigned int key, void* userData, VantoMsgReceiver function) {
  // Nothing is reported back to the caller: an exception during registration is only logged.
  GuardVoid("Vanto_RegisterMsg",
            [&] { vanto::MsgCenter::CMsgCenter::Get().Register(key, userData, function); });
}

VANTO_API void Vanto_UnRegisterMsg(unsigned int key) {
  GuardVoid("Vanto_UnRegisterMsg", [&] { vanto::MsgCenter::CMsgCenter::Get().UnRegister(key); });
}

VANTO_API bool Vanto_GetMsgCodeString(int code, VantoChar* buffer, int* length) {
  // False comes both from CopyText itself and from an exception thrown while it runs.
  return Guard("Vanto_GetMsgCodeString", false,
               [&] { return vanto::ResultCodeTable::Get().CopyText(code, buffer, length); });
}

}  // extern "C"
