// Device commands of the user API and of V5 against the test server: every
// request as sent, and the outputs of reply fixtures with their edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmsstate.h"
#include "envelope.h"
#include "platform/netif.h"
#include "support/cms_fixture.h"
#include "support/request_check.h"
#include "vumocms/devices.h"

namespace {

using namespace cmstest;

// Calls the device functions of the user API and of V5 and checks two things: the request each one
// sends, and how its output record or list is filled from a canned reply. One table-driven test
// covers the requests; the others queue a reply with Reply, make the call, inspect the output and
// release it with the free function that matches the call. Their replies stress counts, text
// lengths, wrong types and missing members. The last test needs no server: it covers local lookups
// and the terminal id built from a network adapter.
const char* kIds[] = {"d1", "d2", nullptr, "d4", "d5"};
// Includes the query string because the recorded target is compared whole; "0.notoken" is what is
// sent while no access token has been set.
constexpr char kV5Device[] = "/v5/device?token=0.notoken&client_id=app-id-1";

class DeviceCommands : public LoopbackCmsTest {
 protected:
  // The one request a call made.
  HttpsJsonServer::Request Sent() {
    const auto requests = server_.Requests();
    // EXPECT rather than ASSERT, since gtest's fatal assertions can be used only in functions that
    // return void.
    EXPECT_EQ(requests.size(), 1u);
    // Without clearing, the next row of the table would find two requests and fail the count
    // above.
    server_.ClearRequests();
    // With nothing recorded an empty request is returned, so the caller's comparison reports a
    // mismatch instead of reading the back of an empty vector.
    return requests.empty() ? HttpsJsonServer::Request{} : requests.back();
  }
};

struct RequestCase {
  const char* name;
  // Makes the call, releases the list it may have received and returns the call's result, so the
  // loop has nothing left to own.
  std::function<int()> call;
  ExpectedRequest want;
};

TEST_F(DeviceCommands, EveryRequestAsSent) {
  const std::string v3 = "/apiv3/user";
  // The body expected whether 2 or 5 ids are passed: the null at index 2 of kIds ends the list, so
  // "d4" and "d5" are not sent.
  const std::string ids = R"({"device_ids":["d1","d2"]})";
  // Where a row ends in two more numbers, they are the paging values: CVumoUserDevList(2, 1, 10)
  // expects 2 in the body and 1, 10 outside it. The share list expects 1, 50 although its call
  // takes no paging arguments. An id count of 0 is accepted by the Wi-Fi password call, which
  // sends an empty array, while the V5 added-check refuses it.
  const std::vector<RequestCase> cases = {
      {"CheckIsAdded", [] { VumoDeviceCheckList* l = nullptr; int r = CVumoDeviceCheckIsAdded(kIds, 5, &l); CVumoFreeDeviceCheckIsAdded(&l); return r; },
       {v3, Header::kUser, "DeviceCheckIsAdded", 3, ids}},
      {"ProductInfo", [] { VumoDeviceProductInfo i{}; return CVumoDeviceProductInfo("d9", &i); },
       {v3, Header::kUser, "DeviceInfo", 3, R"({"device_ids":["d9"]})"}},
      {"RomCheckV2", [] { VumoRomCheckListV2* l = nullptr; int r = CVumoDeviceRomCheckV2(kIds, 1, &l); CVumoFreeDeviceRomCheckV2(&l); return r; },
       {v3, Header::kUser, "DeviceRomCheckV2", 3, R"({"device_ids":["d1"]})"}},
      {"ProductInfoList", [] { VumoDeviceProductInfoList* l = nullptr; int r = CVumoDevicesProductInfoList(kIds, 2, &l); CVumoFreeDevicesProductInfoList(&l); return r; },
       {v3, Header::kUser, "DeviceInfo", 3, ids}},
      {"DevMsgListV3", [] { VumoDevMsgList* l = nullptr; int r = CVumoGetDevMsgListV3("d1", 2, 3, 20, 1.5e9, 1600000000.25, 5, &l); CVumoFreeGetDevMsgListV3(&l); return r; },
       {v3, Header::kUser, "GetDevMsgList", 17,
        R"({"device_id":"d1","msg_type":2,"start_time":1500000000,"end_time":1600000000.25,"total_num":5})", 3, 20}},
      {"HandleShare", [] { return CVumoHandleUserDeviceShare("d1", "77", 1); },
       {v3, Header::kUser, "HandleUserDeviceShare", 4, R"({"device_id":"d1","msg_id":"77","action":1})"}},
      {"PushSetRead", [] { return CVumoPushSetRead(77); }, {v3, Header::kUser, "PushSetRead", 12, R"({"msg_id":77})"}},
      {"UserDevList", [] { VumoDeviceList* l = nullptr; int r = CVumoUserDevList(2, 1, 10, &l); CVumoFreeUserDevList(&l); return r; },
       {v3, Header::kUser, "UserDeviceList", 1, R"({"get_type":2})", 1, 10}},
      {"ServicesApply", [] { return CVumoUserDevServicesApply("d1", 3, 4); },
       {v3, Header::kUser, "UserDeviceServicesApply", 17, R"({"device_id":"d1","service":{"service_type":3,"service_value":4}})"}},
      {"ServicesGet", [] { VumoDeviceServiceList* l = nullptr; int r = CVumoUserDevServicesGet("d1", &l); CVumoFreeDevServicesGet(&l); return r; },
       {v3, Header::kUser, "UserDeviceServicesGet", 17, R"({"device_id":"d1"})"}},
      {"ShareDel", [] { return CVumoUserDevShareDel("d1"); }, {v3, Header::kUser, "UserDeviceShareDel", 7, R"({"device_id":"d1"})"}},
      {"Add", [] { return CVumoUserDeviceAdd("d1", "cam"); },
       {v3, Header::kUser, "UserDeviceAdd", 6, R"({"device_id":"d1","like_name":"cam"})"}},
      {"Del", [] { return CVumoUserDeviceDel("d1"); }, {v3, Header::kUser, "UserDeviceDel", 5, R"({"device_id":"d1"})"}},
      {"Detail", [] { VumoDeviceDetail d{}; return CVumoUserDeviceDetailInfo("d1", &d); },
       {v3, Header::kUser, "UserDeviceDetailInfo", 17, R"({"device_id":"d1"})"}},
      {"Edit", [] { return CVumoUserDeviceEdit("d1", "new"); },
       {v3, Header::kUser, "UserDeviceEdit", 6, R"({"device_id":"d1","like_name":"new"})"}},
      {"Share", [] { return CVumoUserDeviceShare("d1", "ann", 1, 0); },
       {v3, Header::kUser, "UserDeviceShare", 3, R"({"shares":[{"device_id":"d1","user_name":"ann","action":1,"need_confirm":0}]})"}},
      {"ShareList", [] { VumoDeviceShareList* l = nullptr; int r = CVumoUserDeviceShareList("d1", &l); CVumoFreeUserDeviceShareList(&l); return r; },
       {v3, Header::kUser, "UserDeviceShareList", 6, R"({"device_id":"d1"})", 1, 50}},
      {"SetLike", [] { return CVumoUserSetLike("d1", 1); }, {v3, Header::kUser, "UserSetLike", 17, R"({"device_id":"d1","active":1})"}},
      // V5
      {"CheckIsAddedV5", [] { VumoDeviceCheckList* l = nullptr; int r = CVumoDeviceCheckIsAddedV5(kIds, 5, &l); CVumoFreeDeviceCheckIsAddedV5(&l); return r; },
       {kV5Device, Header::kTerminal, "DeviceCheckIsAdded", 1, ids}},
      {"ProductInfoV5", [] { VumoDeviceProductInfo i{}; return CVumoDeviceProductInfoV5("d9", &i); },
       {kV5Device, Header::kTerminal, "DeviceInfo", 3, R"({"device_ids":["d9"]})"}},
      {"RomCheckV5", [] { VumoRomCheckList* l = nullptr; int r = CVumoDeviceRomCheckV5(kIds, 2, &l); CVumoFreeDeviceRomCheckV5(&l); return r; },
       {kV5Device, Header::kTerminal, "DeviceRomCheck", 1, ids}},
      {"ProductInfoListV5 (user header)", [] { VumoDeviceProductInfoList* l = nullptr; int r = CVumoDevicesProductInfoListV5(kIds, 2, &l); CVumoFreeDevicesProductInfoListV5(&l); return r; },
       {kV5Device, Header::kUser, "DeviceInfo", 3, ids}},
      {"BatteryV5", [] { return CVumoGetDeviceBatteryStatusV5(kIds, 1); },
       {kV5Device, Header::kTerminal, "GetDeviceBatteryStatus", 1, R"({"device_ids":["d1"]})"}},
      {"FeatureV5", [] { return CVumoGetDeviceFeatureV5(kIds, 2); }, {kV5Device, Header::kTerminal, "GetDeviceFeature", 1, ids}},
      {"OnlineV5", [] { VumoDeviceOnlineList* l = nullptr; int r = CVumoGetDeviceOnlineInfoV5(kIds, 2, &l); CVumoFreeDeviceOnlineInfoV5(&l); return r; },
       {kV5Device, Header::kTerminal, "GetDeviceOnlineInfo", 1, ids}},
      {"WifiPassV5", [] { return CVumoGetDeviceWifiPassV5(kIds, 0); },
       {kV5Device, Header::kTerminal, "GetDeviceWifiPass", 1, R"({"device_ids":[]})"}},
      {"ProductConfigV5", [] { VumoProductConfigList* l = nullptr; int r = CVumoGetProductConfigV5(kIds, 2, &l); CVumoFreeGetProductConfigV5(&l); return r; },
       {kV5Device, Header::kTerminal, "GetProductConfig", 1, ids}},
      {"SleepStatusV5", [] { VumoSleepStatusList* l = nullptr; int r = CVumoGetSleepStatusV5(kIds, 2, &l); CVumoFreeGetSleepStatusV5(&l); return r; },
       {kV5Device, Header::kTerminal, "GetSleepStatus", 1, ids}},
      {"MyAllDeviceListV5", [] { VumoDeviceList* l = nullptr; int r = CVumoMyAllDeviceListV5(30, 5, 2, 10, &l); CVumoFreeMyAllDeviceListV5(&l); return r; },
       {kV5Device, Header::kTerminal, "MyAllDeviceList", 1, R"({"size":30,"offset":5})", 2, 10}},
      {"SetSleepV5 (body array)", [] { return CVumoSetSleepStatusV5("d1", 0); },
       {kV5Device, Header::kTerminal, "SetSleepStatus", 7, R"([{"device_id":"d1","online":0}])"}},
      {"SetSuspendV5", [] { return CVumoSetSuspendV5("d1", 2); },
       {kV5Device, Header::kTerminal, "SetSuspend", 7, R"({"device_id":"d1","level":2})"}},
      {"AddV5", [] { return CVumoUserDeviceAddV5("d1", "cam", "home", "", 0); },
       {kV5Device, Header::kTerminal, "UserDeviceAdd", 1,
        R"({"device_id":"d1","like_name":"cam","location":"home","core_code":"","subscription":0})"}},
      {"DelV5", [] { return CVumoUserDeviceDelV5("d1", "cc"); },
       {kV5Device, Header::kTerminal, "UserDeviceDel", 6, R"({"device_id":"d1","core_code":"cc"})"}},
      {"DetailV5", [] { VumoDeviceDetail d{}; return CVumoUserDeviceDetailInfoV5("d1", &d); },
       {kV5Device, Header::kTerminal, "UserDeviceDetailInfo", 1, R"({"device_id":"d1"})"}},
      {"EditV5", [] { return CVumoUserDeviceEditV5("d1", "n"); },
       {kV5Device, Header::kTerminal, "UserDeviceEdit", 6, R"({"device_id":"d1","like_name":"n"})"}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The call has to run before Sent(), which fetches and clears what it recorded.
    EXPECT_EQ(c.call(), 0);
    // CheckRequest returns text, empty on a match, so a failure prints what differs; the trace
    // above adds the row's name.
    EXPECT_EQ(CheckRequest(Sent(), c.want), "");
  }
}

TEST_F(DeviceCommands, ZeroSizedListsAreRefusedUnsent) {
  VumoDevMsgList* msgs = nullptr;
  EXPECT_EQ(CVumoGetDevMsgListV3("d1", 0, 0, 0, 0, 0, 0, &msgs), -1);
  VumoDeviceList* devs = nullptr;
  // The last argument, the page size, is what causes the refusal: the same call with 0, 0, 0, 5
  // does reach the server in the failure test below.
  EXPECT_EQ(CVumoMyAllDeviceListV5(0, 0, 0, 0, &devs), -1);
  EXPECT_EQ(CVumoUserDevList(0, 0, 0, &devs), -1);
  VumoDeviceCheckList* check = nullptr;
  EXPECT_EQ(CVumoDeviceCheckIsAddedV5(kIds, 0, &check), -1);
  // Shows that the -1 results come from checking the arguments, before anything is sent.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(msgs, nullptr);
}

// One record is reused across all calls, so each check also shows which fields a call leaves
// alone. The two forms fill different members: V5 takes product_mode and skips product_code, the
// user API does the reverse. A caller that needs defined values must therefore initialize the
// record first.
TEST_F(DeviceCommands, ProductInfoRecords) {
  VumoDeviceProductInfo info;
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.product_code, "caller's");
  std::strcpy(info.product_mode, "old");
  Reply(R"({"code":0,"body":[]})");
  EXPECT_EQ(CVumoDeviceProductInfoV5("d1", &info), 0);
  EXPECT_STREQ(info.product_mode, "old");  // empty body: untouched
  // Sends members that the V5 form skips (product_code, core_code) next to those it fills, plus a
  // 40-digit phone number for a field that keeps 31 characters and the NUL. Here overlong text is
  // cut, whereas the list tests below expect an overlong like_name to come out empty.
  Reply(R"({"code":0,"body":[{"device_id":"d1","product_mode":"PM-2","product_code":"x","fac_phone":")" +
        std::string(40, '9') + R"(","is_media":1,"core_code":"cc"}]})");
  EXPECT_EQ(CVumoDeviceProductInfoV5("d1", &info), 0);
  EXPECT_STREQ(info.product_mode, "PM-2");
  EXPECT_STREQ(info.product_code, "caller's");
  EXPECT_STREQ(info.core_code, "");
  EXPECT_EQ(std::strlen(info.fac_phone), 31u);  // cut at its field
  EXPECT_EQ(info.is_media, 1);

  Reply(R"({"code":0,"body":[{"device_id":"d2","product_code":"PC","product_mode":"ignored"}]})");
  EXPECT_EQ(CVumoDeviceProductInfo("d2", &info), 0);
  EXPECT_STREQ(info.product_code, "PC");
  EXPECT_STREQ(info.product_mode, "PM-2");

  // The body holds a usable element, but the nonzero code keeps it from being read, so device_id
  // still has the value of the preceding successful call.
  Reply(R"({"code":9,"code_msg":"x","body":[{"device_id":"zz"}]})");
  EXPECT_EQ(CVumoDeviceProductInfoV5("d1", &info), 9);
  EXPECT_STREQ(info.device_id, "d2");
}

TEST_F(DeviceCommands, CheckListStopsAtAnElementWithoutDeviceId) {
  // The second element lacks device_id, so the walk ends there and the valid "c" after it is lost
  // as well. Both count and total come out as 1, whatever the reply's count of 7 says.
  Reply(R"({"code":0,"count":7,"body":[{"device_id":"a","is_added":1,"owner_name":"o","online":1,"is_exist":1},
        {"is_added":1},{"device_id":"c"}]})");
  VumoDeviceCheckList* list = nullptr;
  ASSERT_EQ(CVumoDeviceCheckIsAdded(kIds, 2, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(list->total, 1);
  EXPECT_STREQ(list->items[0].device_id, "a");
  EXPECT_EQ(list->items[0].is_exist, 0);  // only the V5 form fills it
  EXPECT_EQ(CVumoFreeDeviceCheckIsAdded(&list), 0);
  EXPECT_EQ(list, nullptr);

  Reply(R"({"code":0,"body":[{"device_id":"a","is_exist":1,"is_perfect":1}]})");
  // The pointer can be reused because the free call above reset it to null.
  ASSERT_EQ(CVumoDeviceCheckIsAddedV5(kIds, 1, &list), 0);
  EXPECT_EQ(list->items[0].is_exist, 1);
  EXPECT_EQ(list->items[0].is_perfect, 1);
  CVumoFreeDeviceCheckIsAddedV5(&list);
}

// Builds n comma-separated elements with two irregular ones: element 1 gets the extra text in
// place of its like_name, and element 2 has no channel_num. DeviceElements(3) gives dev0 with "n0"
// and 4 channels, dev1 with 4 channels and no name, and dev2 with "n2" and no channel number.
std::string DeviceElements(int n, const std::string& extra = "") {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += std::string(i ? "," : "") + R"({"device_id":"dev)" + std::to_string(i) + "\"" +
           (i == 1 ? extra : R"(,"like_name":"n)" + std::to_string(i) + "\"") + (i == 2 ? "" : R"(,"channel_num":4)") +
           "}";
  return out;
}

TEST_F(DeviceCommands, DeviceListsByPageAndTheirBoundedCopies) {
  // Twelve elements for a page of ten: the page size limits what is stored, while total repeats
  // the server's 57 so that a caller can tell there is more to fetch.
  Reply(R"({"code":0,"count":57,"body":[)" + DeviceElements(12, R"(,"like_name":")" + std::string(128, 'L') + "\"") + "]}");
  VumoDeviceList* list = nullptr;
  ASSERT_EQ(CVumoMyAllDeviceListV5(0, 0, 1, 10, &list), 0);
  EXPECT_EQ(list->count, 10);
  EXPECT_EQ(list->total, 57);
  EXPECT_STREQ(list->items[1].like_name, "");  // 128 characters do not fit with the NUL
  EXPECT_STREQ(list->items[1].device_id, "dev1");
  // A missing channel number becomes 1, not 0.
  EXPECT_EQ(list->items[2].channel_num, 1);  // no "channel_num"
  EXPECT_EQ(list->items[3].channel_num, 4);
  EXPECT_STREQ(list->items[9].device_id, "dev9");
  CVumoFreeMyAllDeviceListV5(&list);

  // The user-API list bounds like_name at 48 and stops at total.
  Reply(R"({"code":0,"count":3,"body":[)" + DeviceElements(5, R"(,"like_name":")" + std::string(48, 'L') + "\"") + "]}");
  ASSERT_EQ(CVumoUserDevList(0, 1, 20, &list), 0);
  EXPECT_EQ(list->count, 3);
  EXPECT_STREQ(list->items[1].like_name, "");
  EXPECT_STREQ(list->items[1].sn, "");
  EXPECT_STREQ(list->items[2].like_name, "n2");
  CVumoFreeUserDevList(&list);
}

TEST_F(DeviceCommands, HugeOrHostileCountsStayInsideTheBlock) {
  // Sixty elements in answer to two ids: the number of ids asked for puts no bound on the reply,
  // so the walk has to stop at the block's own room.
  std::string many;
  for (int i = 0; i < 60; ++i) many += std::string(i ? "," : "") + R"({"device_id":"x","is_added":1})";
  Reply(R"({"code":0,"count":-5,"body":[)" + many + "]}");
  VumoDeviceCheckList* check = nullptr;
  ASSERT_EQ(CVumoDeviceCheckIsAdded(kIds, 2, &check), 0);
  EXPECT_EQ(check->count, 47);  // the 12288-byte block's room
  CVumoFreeDeviceCheckIsAdded(&check);

  // A total far beyond the one element sent is passed on as it is, while count reflects what was
  // stored. Loops over items must use count, not total.
  Reply(R"({"code":0,"count":100000000,"body":[{"msg_id":1,"device_id":"d","chan_no":3.9,"start_time":1.25}]})");
  VumoDevMsgList* msgs = nullptr;
  ASSERT_EQ(CVumoGetDevMsgListV3("d", 0, 0, 10, 0, 0, 10, &msgs), 0);
  EXPECT_EQ(msgs->count, 1);
  EXPECT_EQ(msgs->total, 100000000);
  // The fraction is cut off, not rounded: 3.9 becomes 3. Times are doubles and keep theirs.
  EXPECT_EQ(msgs->items[0].chan_no, 3);
  EXPECT_EQ(msgs->items[0].start_time, 1.25);
  CVumoFreeGetDevMsgListV3(&msgs);

  std::string forty;
  // Thirty elements for one requested id, with a count that isn't a number. The total falls back
  // to 0, but the elements are still stored up to the block's room.
  for (int i = 0; i < 30; ++i) forty += std::string(i ? "," : "") + R"({"device_id":"o","online":1})";
  Reply(R"({"code":0,"count":"many","body":[)" + forty + "]}");
  VumoDeviceOnlineList* online = nullptr;
  ASSERT_EQ(CVumoGetDeviceOnlineInfoV5(kIds, 1, &online), 0);  // 1024 bytes: room for 14
  EXPECT_EQ(online->count, 14);
  EXPECT_EQ(online->total, 0);
  CVumoFreeDeviceOnlineInfoV5(&online);

  // A body that is an object is treated as having no elements. The call still succeeds and returns
  // an empty list, which has to be released like a full one.
  Reply(R"({"code":0,"count":2,"body":{"device_id":"not an array"}})");
  VumoRomCheckList* rom = nullptr;
  ASSERT_EQ(CVumoDeviceRomCheckV5(kIds, 2, &rom), 0);
  EXPECT_EQ(rom->count, 0);
  CVumoFreeDeviceRomCheckV5(&rom);
}

TEST_F(DeviceCommands, ServicesAndRomV2Lists) {
  // The reply's count of 2 ends the walk before "s3", although the element is there and valid.
  // "s2" shows that an id alone is enough for an entry.
  Reply(R"({"code":0,"count":2,"body":[{"device_id":"s1","service_type":2,"service_arg":"a","expire_time":1.7e9},
        {"device_id":"s2"},{"device_id":"s3"}]})");
  VumoDeviceServiceList* services = nullptr;
  ASSERT_EQ(CVumoUserDevServicesGet("d", &services), 0);
  EXPECT_EQ(services->count, 2);  // the first int
  EXPECT_EQ(services->items[0].expire_time, 1.7e9);
  EXPECT_STREQ(services->items[1].device_id, "s2");
  CVumoFreeDevServicesGet(&services);

  // The opposite case: five announced and one sent, so count stays at 1 while total keeps the 5.
  // The 64-character version doesn't fit and is left empty, but its element is still stored.
  Reply(R"({"code":0,"count":5,"body":[{"device_id":"r","rom_ver":")" + std::string(64, 'v') +
        R"(","create_time":1600000000.5,"rom_status":2}]})");
  VumoRomCheckListV2* rom = nullptr;
  ASSERT_EQ(CVumoDeviceRomCheckV2(kIds, 1, &rom), 0);
  EXPECT_EQ(rom->total, 5);
  EXPECT_EQ(rom->count, 1);  // the body is shorter than total
  EXPECT_STREQ(rom->items[0].rom_ver, "");
  EXPECT_EQ(rom->items[0].create_time, 1600000000.5);
  CVumoFreeDeviceRomCheckV2(&rom);
}

TEST_F(DeviceCommands, ShareListShowsTheLastElementWithPrintedUsers) {
  // Both elements have three users, so the count alone could not tell them apart; the device id
  // and the names show that the last one replaced the first.
  Reply(R"({"code":0,"body":[{"device_id":"first","share_users":["x","y","z"]},
        {"device_id":"second","share_users":["ann",7,")" + std::string(60, 'u') + R"("]}]})");
  VumoDeviceShareList* list = nullptr;
  ASSERT_EQ(CVumoUserDeviceShareList("d", &list), 0);
  EXPECT_STREQ(list->device_id, "second");
  EXPECT_EQ(list->count, 3);
  // Users are stored as printed JSON, so a string keeps its quotes and a number appears bare. The
  // quotes use up space too: 60 characters become 62, plus the NUL, against a field of 48.
  EXPECT_STREQ(list->users[0], "\"ann\"");
  EXPECT_STREQ(list->users[1], "7");
  EXPECT_STREQ(list->users[2], "");  // too long for 48 with its quotes
  EXPECT_EQ(CVumoFreeUserDeviceShareList(&list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(CVumoFreeUserDeviceShareList(&list), 0);
}

TEST_F(DeviceCommands, DetailRecordsFromTheBodyObject) {
  VumoDeviceDetail detail;
  std::memset(&detail, 0, sizeof detail);
  // A marker that differs from the reply's 5, so an untouched field can be told from a filled one.
  detail.device_type = 77;
  Reply(R"({"code":0,"body":{"device_id":"dd","like_name":"cam","channel_num":4,"device_type":5,"online":1,
        "class_code":"cc","sup_netset":")" + std::string(100, 's') + R"("}})");
  ASSERT_EQ(CVumoUserDeviceDetailInfoV5("dd", &detail), 0);
  EXPECT_STREQ(detail.like_name, "cam");
  EXPECT_EQ(detail.device_type, 77);  // the V5 form does not set it
  EXPECT_STREQ(detail.class_code, "cc");
  // An overlong value is cut to the field's size less one for the NUL, not dropped.
  EXPECT_EQ(std::strlen(detail.sup_netset), VUMO_SUP_NETSET_SIZE - 1u);
  // The same record goes to the user-API form, which does set device_type. The short "n" would
  // replace the run of 's' if this form copied sup_netset, so the first character is enough to
  // tell.
  Reply(R"({"code":0,"body":{"device_id":"dd","device_type":5,"sup_netset":"n"}})");
  ASSERT_EQ(CVumoUserDeviceDetailInfo("dd", &detail), 0);
  EXPECT_EQ(detail.device_type, 5);
  EXPECT_EQ(detail.sup_netset[0], 's');  // not filled by the user-API form
}

TEST_F(DeviceCommands, ListsAreUntouchedOnFailure) {
  // A marker address that is compared but not dereferenced. It shows that a failing call doesn't
  // write to the caller's pointer at all, not even null, so a caller should start from null if it
  // frees the list regardless of the result.
  VumoDeviceList* list = reinterpret_cast<VumoDeviceList*>(0x1);
  Reply(R"({"code":44,"code_msg":"no","body":[]})");
  EXPECT_EQ(CVumoUserDevList(0, 0, 5, &list), 44);
  // A code given as a string is not accepted as success, even when it reads "0"; the result is 2.
  Reply(R"({"code":"0"})");
  EXPECT_EQ(CVumoMyAllDeviceListV5(0, 0, 0, 5, &list), 2);
  EXPECT_EQ(list, reinterpret_cast<VumoDeviceList*>(0x1));
}

TEST(LocalDeviceExports, PtzTypeDeviceTypeAndDigest) {
  struct Ptz {
    const char* code;
    int supported;
    int kind;
  };
  // Codes are found inside longer text, as in "x4107x4105". An unknown or empty code is not an
  // error: the call returns 0 and reports the lack of support in the record.
  for (const Ptz& c : std::vector<Ptz>{{"x4107x4105", 1, 1}, {"4106", 1, 2}, {"4108", 1, 4}, {"4109", 0, 0}, {"", 0, 0}}) {
    // Starts from values that no row expects, so a field left unwritten would show up.
    VumoPtzSupport s{9, 9};
    EXPECT_EQ(CVumoGetDeviceSupportPtzType(c.code, &s), 0);
    EXPECT_EQ(s.supported, c.supported) << c.code;
    EXPECT_EQ(s.ptz_kind, c.kind) << c.code;
  }
  struct Type {
    const char* type;
    const char* product;
    int result;
  };
  // "60000" decides the result by itself. "60001" and "60002" need a product code as well, and in
  // these rows the result is that code less one: 4143 gives 4142, 4141 gives 4140 and 4145 gives
  // 4144. If either part isn't recognized, the result is 99999, even when the other one is valid.
  for (const Type& c : std::vector<Type>{{"60000", "", 60000},
                                         {"a60002", "x4143", 4142},
                                         {"60001", "4141 4143", 4140},
                                         {"60001", "4145", 4144},
                                         {"", "4140", 99999},
                                         {"12345", "4140", 99999},
                                         {"60001", "4139", 99999}})
    EXPECT_EQ(CVumoGetDeviceType(c.type, c.product), c.result) << c.type << " " << c.product;

  // Installs a fixed adapter so that the terminal id doesn't depend on the network cards of the
  // machine running the test.
  platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
    platform::Adapter eth;
    eth.type = platform::kIfTypeEthernet;
    const unsigned char mac[6] = {1, 2, 3, 4, 5, 0xab};
    std::memcpy(eth.mac, mac, 6);
    eth.macLength = 6;
    *out = {eth};
    return 0;
  });
  VumoDigestAndAppId out;
  // Filling with a nonzero byte means the terminating NULs must come from the call itself; a
  // zeroed record would hide a missing one.
  std::memset(&out, 'x', sizeof out);
  EXPECT_EQ(CVumoDealMd5PswdAndGetAppID("", &out), 0);
  EXPECT_STREQ(out.digest, "d41d8cd98f00b204e9800998ecf8427e");
  // The six address bytes as two-digit uppercase hex joined by dashes: 1 becomes "01" and 0xab
  // becomes "AB".
  EXPECT_STREQ(out.terminal_id, "01-02-03-04-05-AB");
  // Removes the fake adapter, whose source would otherwise stay installed for later tests in the
  // same process.
  platform::SetAdapterSource(nullptr);
}

}  // namespace
