/*
 * Fills the login and query records and walks a paged listing. QueryPages repeats one query into
 * one reply buffer until the last block, the callback, a failure or the page limit ends it.
 */
#include "NvrRecordQuery.h"

#include <algorithm>
#include <cstring>

#include "NvrPlaybackPorts.h"

namespace nvrquery {
namespace {
void CopyText(char* out, size_t size, const std::string& text) {
  // Leaves room for the terminator: a 40 character text keeps its first 31, fewer if the field is
  // smaller.
  const size_t n = std::min(text.size(), std::min<size_t>(size - 1, 31));
  memcpy(out, text.data(), n);
  out[n] = '\0';
}
}  // namespace

NVR_LOGIN_INFO MakeLogin(const std::string& address, const std::string& user, const std::string& password,
                         void* context) {
  NVR_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  CopyText(info.address, sizeof info.address, address);
  CopyText(info.userName, sizeof info.userName, user);
  CopyText(info.password, sizeof info.password, password);
  info.port = static_cast<uint16_t>(nvrports::LoginPort());
  info.timeoutSec = 5;
  info.userContext = context;
  return info;
}

NVR_RECORD_QUERY MakeQuery(int channel, uint32_t typeMask, uint32_t begin, uint32_t end) {
  NVR_RECORD_QUERY q{};
  // Channel 1 goes out as 0, so callers must pass 1 or more.
  q.channel = static_cast<uint32_t>(channel - 1);
  q.typeMask = typeMask;
  q.beginTime = begin;
  q.endTime = end;
  q.one1 = 1;
  q.one2 = 1;
  return q;
}

bool QueryPages(KX_HANDLE nvr, int code, NVR_RECORD_QUERY query, int replySize,
                const std::function<bool(const uint8_t* reply, int length)>& onPage) {
  std::vector<uint8_t> reply(static_cast<size_t>(replySize));
  for (int page = 0; page < kMaxPages; ++page) {
    const bool first = page == 0;
    query.one1 = first ? 1 : 0;
    reply[0] = 0;
    int length = 0;
    // Under 8 bytes there is no whole head to read, which counts as a failure. After the first
    // page a failure still answers true, since the earlier pages were delivered.
    if (NVR_NET_GetNvrConfig(nvr, code, &query, sizeof query, reply.data(), replySize, &length) != 0 || length < 8) {
      return !first;
    }
    if (!onPage(reply.data(), length)) return true;
    if (LastBlock(reply.data()) != 0) return true;
  }
  return true;
}

}  // namespace nvrquery
