// The LAN record searches: an NVR's record list over its control channel and
// the files on a camera's memory card, through the device network library.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "debugtrace.h"
#include "playbackdebug.h"
#include "playbackdeviceimpl.h"
#include "playbacktime.h"
#include "recordparsers.h"

using namespace playback;

namespace {

constexpr int kLoginTimeoutSec = 5;
// Six 32-bit words for the new query, five for the old one; fill must write exactly as many.
constexpr size_t kNvrNewBodySize = 24;
constexpr size_t kNvrOldBodySize = 20;

// Writes the lowest byte first whatever the machine's byte order or alignment: 0x01020304 becomes
// 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The inverse of PutU32. Each byte is widened before its shift, since a byte of 0x80 or more
// shifted by 24 would not fit a signed int.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// At most size - 1 characters, always terminated.
void CopyText(char* dst, size_t size, const char* src) {
  // The source is read for at most size - 1 characters, so it needs no terminator within that
  // length; size itself must be at least 1, or the subtraction wraps.
  const size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// The peer's count, within what its reply can hold.
int ClampCount(int32_t count, int max) { return std::clamp<int32_t>(count, 0, max); }

// The window's begin through its calendar fields, the second at most 59.
int64_t WindowBegin(int64_t begin) {
  struct tm f;
  int64_t out = begin;
  if (!LocalFields(begin, &f)) return begin;
  f.tm_sec = std::min(f.tm_sec, 59);
  return LocalSeconds(f, &out) ? out : begin;
}

// Zero when t cannot be converted.
RecordTime ToRecordTime(int64_t t) {
  RecordTime r{};
  // The result can be ignored because LocalRecordTime leaves r, zeroed above, untouched when it
  // fails.
  LocalRecordTime(t, &r);
  return r;
}

// A clip text for the trace: every line but the password's.
CStringEx WithoutPassword(const CStringEx& text) {
  std::string s = text.c_str();
  const size_t at = s.find("PASSWORD=");
  if (at != std::string::npos && (at == 0 || s[at - 1] == '\n')) {
    const size_t end = s.find("\r\n", at);
    // Takes the line end along with the line; a password line without one is erased to the end of
    // the text.
    s.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }
  return CStringEx(s.c_str());
}

// The login of a search: the channel's address and account on the given port.
template <class Info>
Info SearchLogin(const PlaybackChannelInfo& c, int port, void* context) {
  Info info;
  // Fields not set below reach the library as zero.
  memset(&info, 0, sizeof info);
  CopyText(info.address, sizeof info.address, c.address.c_str());
  CopyText(info.userName, sizeof info.userName, c.user.c_str());
  CopyText(info.password, sizeof info.password, c.password.c_str());
  info.port = static_cast<uint16_t>(port);
  info.timeoutSec = kLoginTimeoutSec;
  info.userContext = context;
  return info;
}

}  // namespace

// ---------------------------------------------------------------- NVR

bool PlaybackDeviceImpl::AddNvrClip(uint32_t flags, uint32_t begin, uint32_t end, bool firstReply,
                                    int oldProtocol) {
  struct tm f;
  PlaybackRecordClip clip;
  // The unsigned 32-bit time is widened to 64 bits, so a value above 0x7FFFFFFF stays positive.
  if (!LocalFields(begin, &f)) return false;
  // The NVR's begin is one second early; 58 and 59 both become 59.
  f.tm_sec = std::min(f.tm_sec + 1, 59);
  if (!LocalSeconds(f, &clip.beginTime)) return false;
  if (!LocalFields(end, &f) || !LocalSeconds(f, &clip.endTime)) return false;
  // Flag 4 wins when both are set: flags 12 gives kind 1.
  clip.kind = (flags & 4) != 0 ? 1 : ((flags & 8) != 0 ? 2 : 0);
  const int64_t windowBegin = mChannelInfo.beginTime;
  // A clip that runs across the window's begin is cut to it, in the first reply only: with a
  // window from 1000, a clip 900 to 1100 starts at 1000, while one ending at 1000 is left as it
  // is. This must precede MakeRecordText, which writes the begin into BEGIN_TIME and the URL.
  if (firstReply && clip.beginTime < windowBegin && clip.endTime > windowBegin)
    clip.beginTime = WindowBegin(windowBegin);
  clip.text = MakeRecordText(clip);
  clip.oldProtocol = oldProtocol;
  mRecordList.push_back(clip);
  if (firstReply)
    CDT_TRACE(5)("add nvr record clip , begin = %d, end = %d", static_cast<int>(begin), static_cast<int>(end));
  return true;
}

void PlaybackDeviceImpl::SearchNvrRecords() {
  // Returning before the count is raised means that waiting for the probe costs no try.
  if (!mRecordList.empty() || mOnline.load() == 0) return;
  const PlaybackChannelInfo& c = mChannelInfo;
  DebugOutput("search nvr %s, channel %d\n", c.address.c_str(), c.channel);
  // Counted before the login, so a failed connection uses up a try as well and an NVR that refuses
  // is not asked without end.
  ++mSearchCount;

  // The context is converted to PlaybackDevice* before it becomes void*: with two base classes
  // that address can differ from this, so whoever reads it back must cast to the same type.
  NVR_LOGIN_INFO info = SearchLogin<NVR_LOGIN_INFO>(c, c.nvrPort, static_cast<PlaybackDevice*>(this));

  mLan->NvrInit();
  KX_HANDLE nvr = 0;
  const int login = mLan->NvrLogin(&nvr, &info);
  if (login == KX_NET_ERR_NVR_CONNECT) {
    DebugOutput("failed to connect nvr %s, channel %d\n", info.address, c.channel);
  } else if (login == KX_NET_ERR_NVR_LOGIN) {
    DebugOutput("failed to login nvr %s, channel %d\n", info.address, c.channel);
  } else if (login == 0) {
    uint8_t newBody[kNvrNewBodySize];
    uint8_t oldBody[kNvrOldBodySize];
    // Prepares both queries at once, so that the old one is ready when the new one fails. The
    // channel goes out counted from 0, the times cut to 32 bits, and the fifth word is 1 for the
    // first page and 0 for the following ones.
    auto fill = [&](uint32_t first) {
      const uint32_t channel = static_cast<uint32_t>(c.channel - 1);
      const uint32_t begin = static_cast<uint32_t>(c.beginTime);
      const uint32_t end = static_cast<uint32_t>(c.endTime);
      const uint32_t n[6] = {channel, kNvrMaskNew, begin, end, first, 1};
      const uint32_t o[5] = {channel, kNvrMaskOld, begin, end, first};
      for (int i = 0; i < 6; ++i) PutU32(newBody + 4 * i, n[i]);
      for (int i = 0; i < 5; ++i) PutU32(oldBody + 4 * i, o[i]);
    };
    // One buffer serves all pages: a reply must be converted before the next query overwrites it.
    std::vector<uint8_t> reply(kNvrReplySize, 0);
    // 0 new query answered, 1 only the old one, -1 neither.
    auto query = [&](bool first) {
      int length = 0;
      if (mLan->NvrGetConfig(nvr, kNvrQueryNew, newBody, kNvrNewBodySize, reply.data(), kNvrReplySize,
                             &length) == 0)
        return 0;
      if (first) CDT_TRACE(5)("new NVR failed to NVR_NET_GetNvrConfig nvr %s, channel %d", info.address, c.channel);
      // The failed call may have written the length, and the library expects 0 on entry.
      length = 0;
      if (mLan->NvrGetConfig(nvr, kNvrQueryOld, oldBody, kNvrOldBodySize, reply.data(), kNvrReplySize,
                             &length) == 0)
        return 1;
      DebugOutput("Old NVR failed to NVR_NET_GetNvrConfig nvr %s, channel %d\n", info.address, c.channel);
      return -1;
    };
    // Word 0 of the reply tells whether more follows, word 1 is the number of entries, and the
    // entries start at byte 8, each with flags, begin and end in its first 12 bytes. The count
    // returned includes entries that AddNvrClip skipped because their times could not be
    // converted.
    auto convert = [&](bool first, int oldProtocol) {
      const int count = ClampCount(static_cast<int32_t>(GetU32(reply.data() + 4)), kNvrEntriesPerReply);
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = reply.data() + 8 + kNvrEntrySize * static_cast<size_t>(i);
        AddNvrClip(GetU32(e), GetU32(e + 4), GetU32(e + 8), first, oldProtocol);
      }
      return count;
    };

    fill(1);
    const int first = query(true);
    if (first >= 0) {
      int found = convert(true, first == 1 ? 1 : 0);
      int pages = 1;
      // A zero first word means that more pages follow. The check reads the newest reply, as query
      // has replaced the buffer by then.
      while (GetU32(reply.data()) == 0) {
        if (StopPaging(pages++, "SearchNvrRecords")) break;
        fill(0);
        if (query(false) < 0) break;
        // Clips of later pages are neither cut to the window nor marked as old protocol, even when
        // the old query answered.
        found += convert(false, 0);
      }
      DebugOutput("搜索到 %d 个文件 , channel %d\n", found, c.channel);
    }
  }
  // The session is closed before the host is called, so a slow callback does not keep it open on
  // the NVR.
  mLan->NvrLogout(nvr);
  Deliver();
}

// ---------------------------------------------------------------- memory card

void PlaybackDeviceImpl::AddCardClips(const CardFileSearchRecord& reply, const char* disk, bool firstReply) {
  // Card file names give a time but no date; the day of the window's begin supplies it for the
  // clip times and for the folder in the path.
  const RecordTime day = ToRecordTime(mChannelInfo.beginTime);
  const int64_t windowBegin = mChannelInfo.beginTime;
  const int count = ClampCount(reply.count, kCardNamesPerReply);
  for (int i = 0; i < count; ++i) {
    // One byte more than the reply's name field, since a name may fill the field without a
    // terminator.
    char name[kCardNameSize + 1];
    CopyText(name, sizeof name, reply.names[i]);
    CDT_TRACE(5)("搜索到文件 %s\n", name);
    RecordTime start{};
    start.year = day.year;
    start.month = day.month;
    start.day = day.day;
    RecordTime end = start;
    // Sets the time of start and all of end; a name that does not parse is skipped and the rest of
    // the reply still counts.
    if (!ParseCardFileName(name, start, end)) continue;
    PlaybackRecordClip clip;
    if (!RecordTimeSeconds(start, &clip.beginTime) || !RecordTimeSeconds(end, &clip.endTime)) continue;
    // The path is parked in text because MakeRecordText reads it from there as the URL; its result
    // then replaces it.
    clip.text.Format("/opt/media/%s/IPCamera/%04d%02d%02d/%s", disk, day.year, day.month, day.day, name);
    // Unlike NVR clips, those of every reply are cut: with a window from 10:00:00, a file from
    // 09:59:50 lasting 60 seconds begins at 10:00:00 and still ends at 10:00:50.
    if (clip.beginTime < windowBegin && clip.endTime > windowBegin) clip.beginTime = WindowBegin(windowBegin);
    clip.text = MakeRecordText(clip);
    mRecordList.push_back(clip);
    if (firstReply) CDT_TRACE(5)("%s", WithoutPassword(clip.text).c_str());
  }
}

void PlaybackDeviceImpl::SearchCardRecords() {
  if (!mRecordList.empty() || mOnline.load() == 0) return;
  const PlaybackChannelInfo& c = mChannelInfo;
  ++mSearchCount;

  KX_LOGIN_INFO info = SearchLogin<KX_LOGIN_INFO>(c, c.port, static_cast<PlaybackDevice*>(this));

  mLan->CameraInit();
  KX_HANDLE device = 0;
  if (mLan->CameraLogin(&device, &info) != 0) {
    CDT_TRACE(5)("failed to connect  %s", info.address);
  } else {
    // Zeroed, so the disk name reads as empty if the library leaves that part unwritten.
    std::vector<char> config(kRecordConfigSize, 0);
    int length = 0;
    if (mLan->CameraGetConfig(device, "", kRecordConfigId, config.data(), &length) != 0) {
      CDT_TRACE(5)("failed to KX_NET_GetServerConfig %s", info.address);
    } else {
      // The first disk's name, read within its entry.
      char disk[kDiskEntrySize + 1];
      CopyText(disk, sizeof disk, config.data() + kDiskEntryOffset);
      auto record = std::make_unique<CardFileSearchRecord>();
      // The library clears the whole record for its reply: fill it every time.
      auto ask = [&](int kind) {
        memset(record.get(), 0, sizeof *record);
        // Set after the memset, which would otherwise wipe it.
        record->size = sizeof *record;
        record->type = 0;
        record->start = ToRecordTime(c.beginTime);
        record->end = ToRecordTime(c.endTime);
        record->kind = kind;
        length = 0;
        if (mLan->CameraGetConfig(device, "", kFileSearchConfigId, record.get(), &length) == 0) return true;
        CDT_TRACE(5)("搜索前端录像失败\n");
        return false;
      };
      if (ask(kCardSearchNew)) {
        AddCardClips(*record, disk, true);
        int pages = 1;
        // Despite its name, a nonzero complete means here that another page is to be asked for.
        while (record->complete != 0) {
          // The stop check comes first, so a worker told to quit sends no further request.
          if (StopPaging(pages++, "SearchCardRecords") || !ask(kCardSearchNext)) break;
          AddCardClips(*record, disk, false);
        }
      }
    }
  }
  mLan->CameraLogout(device);
  Deliver();
}
