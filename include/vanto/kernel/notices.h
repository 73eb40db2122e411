/* Notices, mail and downloads. Part of vanto/vanto_kernel.h; include that header. */
#ifndef VANTO_KERNEL_NOTICES_H_
#define VANTO_KERNEL_NOTICES_H_

#ifndef VANTO_KERNEL_H_
#error "include vanto/vanto_kernel.h instead"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Downloads |url| into the file |path| (asynchronous, convention 5). The file is
 * replaced only by a complete download: the data goes to "<path>.tmp" first, and a
 * stale "<path>.tmp" is removed before. The callback gets 0, or 65539 (0x10003,
 * "调用下载接口失败") with the old file untouched; the data pointer is null. The
 * request carries the common headers; an HTTPS URL is never redirected to plain HTTP.
 */
VANTO_API bool Vanto_DownloadFile(const void* context, const VantoChar* url,
                                  const VantoChar* path, AsyncCallback callback);

/* The same download on the caller's thread; returns 0 or 65539. */
VANTO_API int Vanto_SyncDownloadFile(const VantoChar* url, const VantoChar* path);

#ifdef __cplusplus
}
#endif

#endif /* VANTO_KERNEL_NOTICES_H_ */
