// Notices, mail and downloads.
#include "common/async_task.h"
#include "common/result_codes.h"
#include "common/text.h"
#include "kernel/api/conventions.h"
#include "net/web_api.h"
#include "vanto/vanto_kernel.h"

using vanto::api::Guard;

extern "C" {

VANTO_API bool Vanto_DownloadFile(const void* context, const VantoChar* url, const VantoChar* path,
                                  AsyncCallback callback) {
  return Guard("Vanto_DownloadFile", false, [&] {
    // Both arguments are converted to UTF-8 on the caller's thread and moved into the job, which
    // therefore owns its strings after this export returns.
    std::string url_text = vanto::Utf16ToUtf8(vanto::CopyArg(url));
    std::string target = vanto::Utf16ToUtf8(vanto::CopyArg(path));
    return vanto::CommitAsyncRequest(
        context, callback, vanto::kResultDownloadFailed,
        [url_text = std::move(url_text), target = std::move(target)](vanto::Completion& done) {
          // done receives the code that DownloadFileReplacing returns.
          done(vanto::net::DownloadFileReplacing(url_text, target));
        });
  });
}

VANTO_API int Vanto_SyncDownloadFile(const VantoChar* url, const VantoChar* path) {
  // Runs the same download on the calling thread and returns its code; kResultDownloadFailed is
  // also the default handed to Guard.
  return Guard("Vanto_SyncDownloadFile", vanto::kResultDownloadFailed, [&] {
    return vanto::net::DownloadFileReplacing(vanto::Utf16ToUtf8(vanto::CopyArg(url)),
                                             vanto::Utf16ToUtf8(vanto::CopyArg(path)));
  });
}

}  // extern "C"
