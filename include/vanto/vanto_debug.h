/*
 * VantoDebug: the diagnostic log library that the kernel loads at run time.
 *
 * The kernel binds the nine entry points below by name from the library file
 * named in its configuration (libVantoDebug.so by default) and drives it:
 *
 *   1. Debug_Init opens the log file (path in UTF-8, size limit in bytes).
 *      A second Debug_Init while initialised does nothing.
 *   2. Debug_LogSetEnable / Debug_LogSetLevel switch logging on and choose the
 *      lowest level written (1 progress, 2 details, 3 failures).
 *   3. Debug_LogA / Debug_LogW write one line each, printf-style. Every line
 *      carries the time, the thread, the level, the source file and line, and
 *      the formatted text. Calls are accepted from any thread at any time,
 *      also before Debug_Init (then they are dropped).
 *
 * A line looks like
 *   [2026-12-04 10:11:12.345] [tid 1234] [3] kernel/Accel.cpp:120 text
 * and Debug_Init starts with one line naming the process and its pid.
 *
 * The file is limited in size; when a line would pass the limit the file is
 * rotated (kernel.log -> kernel.1.log -> ...; the three newest older files are
 * kept). All entry points use the C calling convention and never throw.
 */
#ifndef VANTO_DEBUG_H_
#define VANTO_DEBUG_H_

#include <stdbool.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VANTO_DEBUG_API __attribute__((visibility("default")))
#define VANTO_DEBUG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VANTO_DEBUG_API
#define VANTO_DEBUG_PRINTF(fmt, args)
#endif

/* Opens the log at |log_path| (UTF-8) with a size limit of |max_bytes|.
 * argc/argv are the host process's arguments (kept for the log's header line;
 * may be 0/NULL). */
VANTO_DEBUG_API void Debug_Init(int argc, char** argv, const char* log_path,
                                unsigned max_bytes);
/* Flushes and closes the log; later log calls are dropped until Debug_Init. */
VANTO_DEBUG_API void Debug_UnInit(void);
VANTO_DEBUG_API bool Debug_IsInit(void);
VANTO_DEBUG_API void Debug_LogSetEnable(bool enable);
VANTO_DEBUG_API bool Debug_LogGetEnable(void);
VANTO_DEBUG_API void Debug_LogSetLevel(int level);
VANTO_DEBUG_API int Debug_LogGetLevel(void);
/* |format| and its arguments are UTF-8 text in the manner of printf. */
VANTO_DEBUG_API void Debug_LogA(const char* source_file, int line, int level,
                                const char* format, ...) VANTO_DEBUG_PRINTF(4, 5);
/* |format| and its arguments are the platform's wide text, as for wprintf. */
VANTO_DEBUG_API void Debug_LogW(const char* source_file, int line, int level,
                                const wchar_t* format, ...);

/* Function-pointer types, for binding the entry points by name. */
typedef void (*Debug_Init_Fn)(int, char**, const char*, unsigned);
typedef void (*Debug_UnInit_Fn)(void);
typedef bool (*Debug_IsInit_Fn)(void);
typedef void (*Debug_LogSetEnable_Fn)(bool);
typedef bool (*Debug_LogGetEnable_Fn)(void);
typedef void (*Debug_LogSetLevel_Fn)(int);
typedef int (*Debug_LogGetLevel_Fn)(void);
typedef void (*Debug_LogA_Fn)(const char*, int, int, const char*, ...);
typedef void (*Debug_LogW_Fn)(const char*, int, int, const wchar_t*, ...);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_DEBUG_H_ */
