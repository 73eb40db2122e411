/*
 * VantoKernel: the business kernel of the game-acceleration client.
 *
 * The user interface loads libVantoKernel.so and drives it through the Vanto_*
 * functions declared here. Conventions shared by every function:
 *
 *  1. Text. Every string crossing this interface is UTF-16 in 2-byte units
 *     (VantoChar), null-terminated. A null string argument counts as empty text.
 *     Every string argument is copied before the function returns; the kernel
 *     keeps no caller pointer except the opaque context of an asynchronous
 *     request, which it hands back unchanged.
 *
 *  2. String getters take a buffer and its capacity in VantoChar units and
 *     return nothing. Nothing happens when the buffer is null or the capacity
 *     is 0. The text and its terminator are copied only when the capacity is
 *     greater than the text's length; otherwise the buffer is left untouched.
 *
 *  3. Record getters take the key arguments, then a pointer to the caller's
 *     record, and return bool: false (record untouched) when the pointer is
 *     null or the kernel holds no such data; otherwise every text field is
 *     copied into its fixed array, cut to the array's capacity minus one and
 *     terminated, and the result is true. Records are packed (1-byte
 *     alignment); their sizes and field offsets are part of this interface.
 *
 *  4. List getters take the key arguments, a pointer to the caller's item
 *     array and a pointer to an unsigned count, and return bool. With a null
 *     array they store the number of items in *count and return whether it is
 *     non-zero. With an array they fill at most *count items in the kernel's
 *     order, store the number filled and return whether it is non-zero. Call
 *     twice: once for the count, once with an array of that size. A null count
 *     pointer gives false.
 *
 *  5. Asynchronous requests take the caller's opaque context first, then the
 *     request arguments, then an AsyncCallback (may be null), and return bool.
 *     True means the request was queued: the callback will be called exactly
 *     once, later, on one of the kernel's worker threads, with the context, a
 *     result code (0 for success) and a data pointer that is valid only during
 *     the call. False means it was not queued (for example before Vanto_Init):
 *     the callback has then already been called once, on the caller's thread,
 *     with code 65537 (0x10001) and a null data pointer. A null callback is
 *     never called.
 *
 *  6. Threads. Every function may be called from any thread at any time.
 *     Callbacks and event receivers run on the kernel's threads, several at
 *     once; the interface marshals them to its own thread itself. No function
 *     throws or crashes on bad input: failures come back as false, an
 *     untouched buffer or a result code.
 *
 *  7. Lifecycle. Vanto_Init starts the kernel; functions called before it work
 *     on empty data, and asynchronous requests are refused as in 5.
 *     Vanto_UnInit ends the kernel's waiting loops; the process exit ends the
 *     rest.
 */
#ifndef VANTO_KERNEL_H_
#define VANTO_KERNEL_H_

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(VANTO_KERNEL_BUILD) && defined(__GNUC__)
#define VANTO_API __attribute__((visibility("default")))
#else
#define VANTO_API
#endif

/* Layout checks of the packed records, in C and C++ alike. */
#ifdef __cplusplus
#define VANTO_LAYOUT_ASSERT static_assert
#else
#define VANTO_LAYOUT_ASSERT _Static_assert
#endif

/* One UTF-16 code unit. */
typedef char16_t VantoChar;

/* Completion callback of every asynchronous request (convention 5). */
typedef void (*AsyncCallback)(const void* context, int code, const void* data);

/* Result code of a request that could not be queued ("启动任务失败"). */
#define VANTO_RESULT_START_TASK_FAILED 0x10001

/* ---------------------------------------------------------------- Lifecycle */

/*
 * Starts the kernel. |clientPath| names the client executable whose file
 * version is the client version; null or empty means the host process's own
 * executable. The base directory is the folder of libVantoKernel.so: the
 * kernel reads its configuration there, opens the log (log/<name>_YYYYMMDD.log)
 * when libVantoDebug.so is present, and starts its 40 worker threads. Calling
 * it again re-reads the files on the existing objects.
 */
VANTO_API void Vanto_Init(const VantoChar* clientPath);

/*
 * Ends the kernel's waiting loops (message window, session, acceleration).
 * Worker threads keep running and queued requests still complete; nothing is
 * written or released. Safe without Vanto_Init and when called twice.
 */
VANTO_API void Vanto_UnInit(void);

#ifdef __cplusplus
}
#endif

/* The export families, one header each. Include this header, not those. */
#include "vanto/kernel/events.h"   /* event receivers and result texts */
#include "vanto/kernel/identity.h" /* client identity */
#include "vanto/kernel/settings.h" /* settings, remembered accounts, reminders */
#include "vanto/kernel/notices.h"  /* notices, mail and downloads */
#include "vanto/kernel/catalogue.h" /* game catalogue queries */
#include "vanto/kernel/catalogue_downloads.h" /* game catalogue downloads */
#include "vanto/kernel/game_local.h" /* per-game launch paths, settings, last acceleration */
#include "vanto/kernel/entitlements.h" /* entitlements and my games */
#include "vanto/kernel/nodes.h" /* relay nodes and the node cache */
#include "vanto/kernel/speed_test.h" /* speed tests of relay nodes */
#include "vanto/kernel/session.h" /* sign-in, session and heartbeat */
#include "vanto/kernel/reports.h" /* reports to the analytics service */

#endif /* VANTO_KERNEL_H_ */
