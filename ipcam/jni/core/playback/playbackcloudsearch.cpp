// The cloud record searches through the cloud streaming library: a cloud
// camera's cloud storage, its memory card by a text command sent through the
// cloud's device service, and a cloud NVR channel's recordings.
#include <cjson/cJSON.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ZelkoraPullStream.h"
#include "debugtrace.h"
#include "playbackdebug.h"
#include "playbackdeviceimpl.h"
#include "playbacktime.h"
#include "recordparsers.h"

using namespace playback;

namespace {

constexpr int32_t kRecordType = 99;
constexpr int32_t kDaySeconds = 86400;
// Cloud storage is asked from just under half an hour before the day, so that
// a recording running over midnight is found.
constexpr int32_t kCloudStorageLead = 1799;
constexpr size_t kServiceReplySize = 4096;
// One byte less than the zeroed reply buffer, so that a reply filling the offered 4095 bytes still
// ends in a zero.
constexpr int kServiceOffered = 4095;
constexpr size_t kCardCommandSize = 160;
// Follow-up pages of a cloud NVR search after a full reply.
constexpr int kCloudFollowUps = 2;

// The message of a reply, read within its field.
std::string ReplyMessage(const VumoRecordListResult& r) { return std::string(r.message, strnlen(r.message, sizeof r.message)); }

// An entry's begin and end as local calendar times converted back.
bool SplitCloudRecordTimes(const VumoRecordEntry& e, int64_t* begin, int64_t* end) {
  struct tm start, stop;
  // The arithmetic is done in 64 bits. If either time cannot be converted the function returns
  // false, and the searches skip that entry.
  const int64_t b = e.begin;
  if (!LocalFields(b, &start) || !LocalFields(b + (static_cast<int64_t>(e.end) - b), &stop)) return false;
  return LocalSeconds(start, begin) && LocalSeconds(stop, end);
}

// A field of a device record as text, within the field.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// Common start of the storage and card searches. A list that already holds clips refuses the
// search, so results are not added twice; the search is counted even when the address then turns
// out empty. On false the callers return without calling Deliver.
bool PlaybackDeviceImpl::StartCloudSearch() {
  if (!mRecordList.empty()) return false;
  ++mSearchCount;
  mDeviceId = mChannelInfo.address;
  return !mDeviceId.IsEmpty();
}

void PlaybackDeviceImpl::SearchCloudStorageRecords() {
  if (!StartCloudSearch()) return;

  const int64_t windowBegin = mChannelInfo.beginTime;
  // The query fields take 32-bit seconds; clips are compared with the full 64-bit windowBegin
  // instead.
  const int32_t begin32 = static_cast<int32_t>(static_cast<uint32_t>(windowBegin));
  VumoRecordQuery query;
  memset(&query, 0, sizeof query);
  // For a window starting at 100000 this asks for 98201 to 186400.
  query.begin = begin32 - kCloudStorageLead;
  query.end = begin32 + kDaySeconds;
  query.type = kRecordType;
  query.maxCount = ZELK_RECORD_LIST_MAX;
  auto reply = std::make_unique<VumoRecordListResult>();
  memset(reply.get(), 0, sizeof *reply);
  Zelk_Stream_QueryCloudRecordList(mDeviceId.c_str(), &query, reply.get());

  if (reply->code == ZELK_CODE_OK && reply->count > 0) {
    // The reported count is capped at the array's length, so the loop cannot read past entries.
    const int count = std::min<int32_t>(reply->count, ZELK_RECORD_LIST_MAX);
    for (int i = 0; i < count; ++i) {
      PlaybackRecordClip clip;
      if (!SplitCloudRecordTimes(reply->entries[i], &clip.beginTime, &clip.endTime)) continue;
      // The early start of the query also brings in recordings of the evening before. One from
      // 23:50 to 00:10 is trimmed to start at 00:00; one that ended by midnight is dropped.
      if (clip.beginTime < windowBegin) {
        if (clip.endTime <= windowBegin) continue;
        clip.beginTime = windowBegin;
      }
      // Made after the trimming, so the text is built from the times that are delivered.
      clip.text = MakeRecordText(clip);
      mRecordList.push_back(clip);
      DebugOutput("clip begin %" PRId64 ", clip end %" PRId64 ", lastTime %" PRId64 "\n", clip.beginTime,
                  clip.endTime, windowBegin);
    }
  } else {
    CDT_TRACE(5)("erro = %s,errcode = %d,DevID = %s", ReplyMessage(*reply).c_str(), reply->code, mDeviceId.c_str());
  }
  // Also reached after a failed or empty reply, which delivers an empty list.
  Deliver();
}

void PlaybackDeviceImpl::SearchCardRecordsByCloud() {
  if (!StartCloudSearch()) return;

  const int64_t windowBegin = mChannelInfo.beginTime;
  const int32_t begin32 = static_cast<int32_t>(static_cast<uint32_t>(windowBegin));
  char from[32], to[32];
  FormatSearchTime(begin32, true, from, sizeof from);
  FormatSearchTime(begin32, false, to, sizeof to);
  bool more = false;
  for (int pages = 0;; ++pages) {
    // Asked from the second page on, so one request is sent in any case.
    if (pages > 0 && StopPaging(pages, "SearchCardRecordsByCloud")) break;
    char command[kCardCommandSize];
    // The first page sends -research 1 and follow-ups send 0 with the same time range, so the
    // place in the list is kept by the answering side, not here.
    snprintf(command, sizeof command,
             "searchfilecfg -act list -research %d -type 0 -suffix 2 -starttime \"%s\" -endtime \"%s\" -itemnum 50",
             more ? 0 : 1, from, to);
    cJSON* params = cJSON_CreateObject();
    cJSON_AddStringToObject(params, "qxpParams", command);
    char* printed = cJSON_Print(params);
    // The printed text is an allocation of its own: it outlives params and is released by
    // cJSON_free after the call.
    cJSON_Delete(params);
    auto reply = std::make_unique<char[]>(kServiceReplySize);
    memset(reply.get(), 0, kServiceReplySize);
    // A null from cJSON_Print counts as no answer, and the service is not called.
    const bool answered = printed != nullptr && Zelk_Stream_ThingService(mDeviceId.c_str(), "DataServicesByQXP",
                                                                         printed, reply.get(), kServiceOffered) != 0;
    cJSON_free(printed);
    if (!answered) {
      CDT_TRACE(5)("erro = not find recordlist");
      // Leaves just the paging loop; clips of earlier pages are still delivered.
      break;
    }
    std::string result;
    std::string list;
    if (CheckServiceReply(reply.get(), &result) && ExtractValue(result, "resultlist=", ";", &list) &&
        !list.empty()) {
      for (const CloudCardFile& f : ParseCloudCardList(list)) {
        PlaybackRecordClip clip;
        // The window begins at midnight: plain seconds into the day.
        clip.beginTime = windowBegin + f.hour * 3600 + f.minute * 60 + f.second;
        clip.endTime = clip.beginTime + f.duration;
        if (clip.beginTime < windowBegin && clip.endTime > windowBegin) clip.beginTime = windowBegin;
        clip.text = MakeCloudRecordText(clip);
        mRecordList.push_back(clip);
        DebugOutput("clip begin %" PRId64 ", clip end %" PRId64 ", lastTime %" PRId64 "\n", clip.beginTime,
                    clip.endTime, windowBegin);
      }
    }
    std::string complete;
    // Here "1" means that more pages follow. A missing field or another value ends the paging,
    // which also covers a reply that left result empty.
    if (!ExtractValue(result, "complete=", ";", &complete) || complete != "1") break;
    more = true;
  }
  Deliver();
}

// Turns a channel number into a cloud device id in two steps: the channel's name is read from the
// recorder at the address, then looked up among its sub-devices. Without a match mDeviceId keeps
// its former value, and SearchCloudRecords sends nothing while that is empty.
void PlaybackDeviceImpl::ResolveCloudChannel() {
  const CStringEx address = mChannelInfo.address;
  auto reply = std::make_unique<char[]>(kServiceReplySize);
  memset(reply.get(), 0, kServiceReplySize);
  // The return value is not needed: the buffer was zeroed, so a call that writes nothing leaves an
  // empty text to parse.
  Zelk_Stream_ThingService(address.c_str(), "ChannelInfo", "{}", reply.get(), kServiceOffered);
  std::string name;
  // An unnamed channel matches no sub-device (not the first one without a name).
  if (!ParseChannelDeviceName(reply.get(), mChannelInfo.channel, &name) || name.empty()) return;

  auto list = std::make_unique<ZelkDeviceList>();
  memset(list.get(), 0, sizeof *list);
  Zelk_Stream_GetSubDeviceList(address.c_str(), list.get());
  // Keeps a negative or oversized count within the devices array.
  const int count = std::clamp<int32_t>(list->count, 0, ZELK_DEVICE_LIST_MAX);
  for (int i = 0; i < count; ++i) {
    const ZelkDeviceRecord& d = list->devices[i];
    // The last match wins.
    if (Field(d.name, sizeof d.name) == name) mDeviceId = Field(d.id, sizeof d.id).c_str();
  }
}

// Does not go through StartCloudSearch, which would replace the id found by ResolveCloudChannel
// with the plain address.
void PlaybackDeviceImpl::SearchCloudRecords() {
  if (!mRecordList.empty()) return;
  ++mSearchCount;
  if (mDeviceId.IsEmpty()) return;

  const int64_t windowBegin = mChannelInfo.beginTime;
  const int32_t begin32 = static_cast<int32_t>(static_cast<uint32_t>(windowBegin));
  VumoRecordQuery query;
  memset(&query, 0, sizeof query);
  query.begin = begin32;
  query.end = begin32 + kDaySeconds;
  query.type = kRecordType;
  query.maxCount = ZELK_RECORD_LIST_MAX;
  auto reply = std::make_unique<VumoRecordListResult>();
  const bool cloudStorage = mChannelInfo.cloud == 1;
  int64_t nextBegin = begin32;
  // The budget runs 1, 0, -1 and is tested after each reply, which allows three requests: the
  // first and kCloudFollowUps more.
  for (int budget = kCloudFollowUps - 1;; --budget) {
    // The buffer is reused, so it is cleared before each request to keep the previous page's code
    // and entries from passing as a new answer.
    memset(reply.get(), 0, sizeof *reply);
    if (cloudStorage) {
      Zelk_Stream_QueryCloudRecordList(mDeviceId.c_str(), &query, reply.get());
    } else {
      Zelk_Stream_QueryRecordList(mDeviceId.c_str(), &query, reply.get());
    }
    CDT_TRACE(5)("nRetry = %d,recordTotal = %d,begin = %d,end = %d", budget, reply->count, query.begin, query.end);
    if (reply->code != ZELK_CODE_OK || reply->count <= 0) {
      CDT_TRACE(5)("erro = %s,outcode = %d,DevID = %s", ReplyMessage(*reply).c_str(), reply->code, mDeviceId.c_str());
      break;
    }
    const int count = std::min<int32_t>(reply->count, ZELK_RECORD_LIST_MAX);
    for (int i = 0; i < count; ++i) {
      PlaybackRecordClip clip;
      if (!SplitCloudRecordTimes(reply->entries[i], &clip.beginTime, &clip.endTime)) continue;
      if (clip.beginTime < windowBegin && clip.endTime > windowBegin) clip.beginTime = windowBegin;
      clip.text = MakeCloudRecordText(clip);
      mRecordList.push_back(clip);
      DebugOutput("clip begin %" PRId64 ", clip end %" PRId64 ", lastTime %" PRId64 "\n", clip.beginTime,
                  clip.endTime, windowBegin);
      // One second past the end of the last entry converted, so the next page does not begin
      // inside that clip. This follows reply order rather than the latest end, so paging relies on
      // entries sorted by time.
      nextBegin = clip.endTime + 1;
    }
    // A page with fewer entries than the maximum is the last one. A stop request is noticed here,
    // between two requests, and what was found so far is still delivered.
    if (count < ZELK_RECORD_LIST_MAX || budget < 0 || IsQuitting()) break;
    query.begin = static_cast<int32_t>(nextBegin);
  }
  Deliver();
}
