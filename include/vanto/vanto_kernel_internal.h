/*
 * Diagnostic functions of libVantoKernel.so for the reference client, the tests
 * and the benchmarks. They follow the conventions of vanto_kernel.h; a user
 * interface has no need of them.
 */
#ifndef VANTO_KERNEL_INTERNAL_H_
#define VANTO_KERNEL_INTERNAL_H_

#include "vanto/vanto_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Asynchronous echo: queues one task that waits |delayMs| milliseconds and
 * calls back with |code| and a null data pointer. A negative |code| makes the
 * task fail by throwing instead; the callback then gets 65537. Follows
 * convention 5 (refused before Vanto_Init).
 */
VANTO_API bool Vanto_InternalEcho(const void* context, int code, unsigned delayMs,
                                  AsyncCallback callback);

/* Copies the worker pool's configured and live thread counts (either may be null). */
VANTO_API void Vanto_InternalPoolState(unsigned* configured, unsigned* live);

/* Copies the UTF-8 path of the log file opened by Vanto_Init (string getter
 * convention, in bytes); empty when no log is open. */
VANTO_API void Vanto_InternalLogFilePath(char* buffer, unsigned capacity);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_INTERNAL_H_ */
