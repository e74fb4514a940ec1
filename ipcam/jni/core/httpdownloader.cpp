/*
 * Downloads one URL to a local file with libcurl, blocking the caller until the transfer ends.
 * Download sets up the handle and a Transfer record; during curl_easy_perform, OnWrite stores the
 * pieces and OnProgress watches for cancellation. Afterwards the curl code, the cancel flag and
 * the file state are folded into one Result. An HTTP error status does not by itself make the
 * result a failure; it is kept in mHttpStatus.
 */
#include "httpdownloader.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

#include "debugtrace.h"
#include "platform/secrets.h"

// Handed to both callbacks as their user pointer. It lives on Download's stack and borrows the
// path, which works because curl_easy_perform returns only after the last callback.
struct CHttpDownloader::Transfer {
  CHttpDownloader* self = nullptr;
  const char* path = nullptr;
  FILE* file = nullptr;
  bool fileFailed = false;
};

namespace {
void InitCurlOnce() {
  // curl_global_init is not thread-safe in every libcurl build, so downloaders created on several
  // threads at once must share a single call.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

CHttpDownloader::CHttpDownloader() { InitCurlOnce(); }
CHttpDownloader::~CHttpDownloader() = default;

size_t CHttpDownloader::OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  if (t->self->Cancelled()) return 0;
  // The file is opened with the first piece, so a connection that never delivers data leaves an
  // existing file at that path untouched.
  if (t->file == nullptr) {
    t->file = fopen(t->path, "wb");
    if (t->file == nullptr) {
      t->fileFailed = true;
      return 0;
    }
  }
  // libcurl may call with no bytes for an empty body. Returning 0 then equals the length and
  // counts as success, whereas 0 for a non-empty piece aborts the transfer.
  if (len == 0) return 0;
  if (static_cast<int>(len) > t->self->mLargestPiece) t->self->mLargestPiece = static_cast<int>(len);
  if (fwrite(data, 1, len, t->file) != len) {
    t->fileFailed = true;
    return 0;
  }
  t->self->mReceived += static_cast<int64_t>(len);
  return len;
}

int CHttpDownloader::OnProgress(void* user, int64_t, int64_t, int64_t, int64_t) {
  auto* t = static_cast<Transfer*>(user);
  // A non-zero answer makes libcurl abort. It calls this even while no data arrives, so a stalled
  // transfer can be cancelled too.
  return t->self->Cancelled() ? 1 : 0;
}

CHttpDownloader::Result CHttpDownloader::Download(const CStringEx& url, const CStringEx& localPath) {
  mReceived = 0;
  mLargestPiece = 0;
  mHttpStatus = 0;
  if (Cancelled()) return kAborted;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return kOpenFailed;
  Transfer t;
  t.self = this;
  t.path = localPath.c_str();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy
  // Keeps libcurl from using signals for its timeouts, which is needed when transfers run in a
  // multi-threaded program.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kPieceSize));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, mConnectTimeoutMs);
  // No limit is set on the total time: a large file may take as long as it needs, and only a rate
  // below kLowSpeedBytes per second for mLowSpeedSeconds ends it.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, mLowSpeedSeconds);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CHttpDownloader::OnWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CHttpDownloader::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  mHttpStatus = status;

  Result result = kOk;
  if (rc == CURLE_OK) {
    // An empty body still leaves the file.
    if (t.file == nullptr) {
      t.file = fopen(t.path, "wb");
      if (t.file == nullptr) result = kFileFailed;
    }
  } else if (Cancelled()) {
    result = kAborted;
  } else if (t.fileFailed) {
    result = kFileFailed;
  } else {
    // No status and no file means that the server never answered. A connection lost after a 200
    // header gives kTransferFailed instead.
    result = status == 0 && t.file == nullptr ? kOpenFailed : kTransferFailed;
  }
  // The fclose stands before the test of result, so the file is closed after failures too. An
  // error in this last flush turns kOk into kFileFailed, and the file is then removed below.
  if (t.file != nullptr && fclose(t.file) != 0 && result == kOk) result = kFileFailed;
  if (result != kOk) {
    CDT_TRACE(3)("http download failed,url=%s,error=%d(%s),result=%d", platform::MaskSecrets(url.c_str()).c_str(),
                 static_cast<int>(rc), curl_easy_strerror(rc), static_cast<int>(result));
    // What is left of an incomplete transfer is not a usable file.
    if (t.file != nullptr) remove(t.path);
  }
  return result;
}
