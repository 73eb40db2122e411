/* The public headers compile as plain C, and their records keep their layout. */
#include <stddef.h>

#include "vanto/vanto_debug.h"
#include "vanto/vanto_kernel.h"
#include "vanto/vanto_kernel_internal.h"

_Static_assert(sizeof(VantoChar) == 2, "VantoChar is one UTF-16 unit");

static void OnDone(const void* context, int code, const void* data) {
  (void)context;
  (void)code;
  (void)data;
}

int main(void) {
  AsyncCallback callback = OnDone;
  void (*init)(const VantoChar*) = Vanto_Init;
  void (*uninit)(void) = Vanto_UnInit;
  (void)callback;
  (void)init;
  (void)uninit;
  return VANTO_RESULT_START_TASK_FAILED == 0x10001 ? 0 : 1;
}
