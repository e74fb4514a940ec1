// Sharing and message commands of V5, account binding, push and safeguard
// plans, and the cloud-storage commands against the test server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "cmsstate.h"
#include "support/cms_fixture.h"
#include "support/request_check.h"
#include "vumocms/cloud.h"
#include "vumocms/sharing.h"
#include "vumocms/vumocms.h"

namespace {

using namespace cmstest;

// The targets differ by service. The three with "v5" up to the push one carry the client id after
// the token, as this one does, while the cloud target has the token alone.
constexpr char kDevice[] = "/v5/device?token=0.notoken&client_id=app-id-1";
constexpr char kMsg[] = "/v5/msg?token=0.notoken&client_id=app-id-1";
constexpr char kOAuth[] = "/v5/oauth?token=0.notoken&client_id=app-id-1";
constexpr char kPush[] = "/v5/push?token=0.notoken&client_id=app-id-1";
constexpr char kCloud[] = "/apiv5/vumo_cloud_service?token=0.notoken";
// The null in the middle ends the list: passing 3 as the count sends just "a", and "c" is not
// reached.
const char* kIds[] = {"a", nullptr, "c"};

class MoreCommands : public LoopbackCmsTest {
 protected:
  std::string DeviceServerTarget() { return "/apiv5/vumo_cloud_service?token=0.notoken"; }
  // Makes the test server play the device server too, so that its requests land in the same
  // record. The URL lives in the shared state, and the device-server commands read it from there.
  void PointDeviceServerHere() {
    vumocms::SetDeviceServerUrl("https://127.0.0.1:" + std::to_string(apiPort_) + "/apiv5/vumo_cloud_service");
  }
};

struct Case {
  const char* name;
  std::function<int()> call;
  ExpectedRequest want;
};

// Runs the rows of a table one by one; each must return 0 and cause exactly one request. take is a
// lambda made inside the test, which gives this free function the fixture's recorded requests. It
// has to empty the record as well, or the second row would find two.
void RunCases(MoreCommands* t, const std::vector<Case>& cases, const std::function<std::vector<HttpsJsonServer::Request>()>& take) {
  (void)t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What a call prints is caught and dropped, which keeps it out of the test's own output.
    // Nothing is asserted in between, so the capture always ends before a check can leave the
    // function.
    testing::internal::CaptureStdout();
    const int result = c.call();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    const auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CheckRequest(sent[0], c.want), "");
  }
}

// Checks the request of the commands in two tables, the first for the fixed services and the
// second for the device server. The arguments are mostly short distinct values, so two that were
// swapped would show in the body.
TEST_F(MoreCommands, EveryRequestAsSent) {
  PointDeviceServerHere();
  // One reply serves both tables. The array element with ret_code 0 suits commands that look into
  // it, and as there is no access token in it, later rows keep "0.notoken" in their targets.
  server_.SetDefaultReply(apiPort_, R"({"code":0,"body":[{"ret_code":0}]})");
  VumoSafeGuardPlan plan{};
  plan.plan_id = 3;
  plan.item_switch = true;
  plan.weekday_count = 2;
  // The array is sent in full: weekday_count says 2, but the body holds seven numbers with the
  // unused ones as 0.
  const int days[7] = {1, 3, 0, 0, 0, 0, 0};
  std::memcpy(plan.weekday, days, sizeof days);
  std::strcpy(plan.start_time, "08:00");
  std::strcpy(plan.end_time, "18:00");
  std::memset(plan.time_zone, 'Z', sizeof plan.time_zone);  // no NUL: read to the field's end
  // Built from the size of the field, so the expected text keeps pace if the field changes.
  const std::string zone(sizeof plan.time_zone, 'Z');
  // Rows that pass kIds with 3 expect ["a"] because of the null entry. Times such as 2.5 or 1.25
  // have exact binary forms, so they print without rounding. In the last row, 3 and 4 are not part
  // of the body but are checked as separate fields of the request. The cloud-state rows add
  // chan_no 1, which the caller does not pass.
  const std::vector<Case> cases = {
      {"ShareV5", [] { return CVumoUserDeviceShareV5("d", "+1", "u", "p", 1); },
       {kDevice, Header::kTerminal, "UserDeviceShare", 3,
        R"({"shares":[{"device_id":"d","phone_code":"+1","user_name":"u","permission":"p","action":1}]})"}},
      {"ShareDelV5", [] { return CVumoUserDeviceShareDelV5("d"); }, {kDevice, Header::kTerminal, "UserDeviceShareDel", 7, R"({"device_id":"d"})"}},
      {"DelSharerV5", [] { return CVumoDelDeviceSharerV5("u"); }, {kDevice, Header::kTerminal, "DelDeviceSharer", 6, R"({"user_name":"u"})"}},
      {"ListSharerV5", [] { VumoDeviceSharerList* l = nullptr; int r = CVumoListDeviceSharerV5(kIds, 3, &l); CVumoFreeListDeviceSharerV5(&l); return r; },
       {kDevice, Header::kTerminal, "ListDeviceSharer", 6, R"({"device_ids":["a"]})"}},
      {"GetPermissionV5", [] { VumoSharedPermissionList* l = nullptr; int r = CVumoGetSharedPermissionV5(2, kIds, 1, &l); CVumoFreeGetSharedPermissionV5(&l); return r; },
       {kDevice, Header::kTerminal, "GetSharedPermission", 3, R"({"type":2,"device_ids":["a"]})"}},
      {"SetPermissionV5", [] { return CVumoSetSharedPermissionV5("u", "d", "rw"); },
       {kDevice, Header::kTerminal, "SetSharedPermission", 3, R"({"shared_user":"u","shared_device":"d","permission":"rw"})"}},
      {"UnHandledV5", [] { return CVumoGetUnHandledSharesV5(); }, {kDevice, Header::kTerminal, "GetUnHandledShares", 7, "{}"}},
      {"HandleShareV5", [] { return CVumoHandleUserDeviceShareV5("d", "5", 1); },
       {kDevice, Header::kTerminal, "HandleUserDeviceShare", 4, R"({"device_id":"d","msg_id":"5","action":1})"}},
      {"AbstractV5 (user header)", [] { VumoDevMsgList* l = nullptr; int r = CVumoGetDevMsgAbstractV5(kIds, 1, 2, &l); CVumoFreeGetDevMsgAbstractV5(&l); return r; },
       {kMsg, Header::kUser, "GetDevMsgAbstract", 130, R"({"device_ids":["a"],"msg_type":2})"}},
      {"DevMsgListV5", [] { VumoDevMsgList* l = nullptr; int r = CVumoGetDevMsgListV5("d", 1, 2.5, 3, 4, &l); CVumoFreeGetDevMsgListV5(&l); return r; },
       {kMsg, Header::kTerminal, "GetDevMsgList", 17, R"({"device_id":"d","msg_type":1,"start_time":2.5,"end_time":3,"total_num":4})"}},
      {"BindEmail", [] { return CVumoBindEmailOrPhone(1, "+1", "u"); },
       {kOAuth, Header::kTerminal, "BindEmailOrPhone", 3, R"({"user_type":1,"phone_code":"+1","user_name":"u"})"}},
      {"BindThird", [] { return CVumoBindThirdAccount(1, 2, "cc", "cid", 3, "tok", 60, "ref", "nick", "fig"); },
       {kOAuth, Header::kTerminal, "BindThirdAccount", 6,
        R"({"account_type":1,"app_type":2,"core_code":"cc","client_id":"cid","third_mode":3,"third_token_or_code":"tok","third_expires_in":60,"third_refresh_token":"ref","third_nick_name":"nick","third_figure_url":"fig"})"}},
      {"Connect", [] { VumoConnectResult r{}; return CVumoConnectEmailOrPhone("p", "c", "cid", 1, "did", 4, "en", "l", "push", "t1", "t2", "t3", &r); },
       {kOAuth, Header::kTerminal, "ConnectEmailOrPhone", 4,
        R"({"user_pass":"p","check_code":"c","client_id":"cid","app_core":1,"app_did":"did","client_type":4,"app_lang":"en","location":"l","push_id":"push","terminal_device_id":"t1","terminal_device_name":"t2","terminal_device_type":"t3"})"}},
      {"EmailCheck", [] { return CVumoEmailOrPhoneCheck("p", "c", "t1", "t2", "t3"); },
       {kOAuth, Header::kTerminal, "EmailOrPhoneCheck", 5,
        R"({"user_pass":"p","check_code":"c","terminal_device_id":"t1","terminal_device_name":"t2","terminal_device_type":"t3"})"}},
      {"EmailVerify", [] { return CVumoEmailOrPhoneVerify("c"); }, {kOAuth, Header::kTerminal, "EmailOrPhoneVerify", 5, R"({"check_code":"c"})"}},
      {"Developer", [] { VumoDeveloperAccount a{}; return CVumoGetDeveloperAccount(1, "cc", "cid", 2, &a); },
       {kOAuth, Header::kTerminal, "GetDeveloperAccount", 1, R"({"account_type":1,"core_code":"cc","client_id":"cid","app_type":2})"}},
      {"ThirdMsg", [] { VumoThirdAccountMsg m{}; return CVumoGetThirdAccountMsg(1, "cid", "oid", "tok", 5, "ref", "cc", 4, &m); },
       {kOAuth, Header::kTerminal, "GetThirdAccountMsg", 8,
        R"({"account_type":1,"client_id":"cid","open_id":"oid","third_token_or_code":"tok","third_expires_in":5,"third_refresh_token":"ref","core_code":"cc","client_type":4})"}},
      {"Produce", [] { VumoAccessTokenResult r{}; return CVumoProduceAccessToken(1, "cc", "cid", 2, "tok", 3, "ref", "n", "f", 1, "did", 4, "en", "l", "p", 1, "t1", "t2", "t3", &r); },
       {kOAuth, Header::kTerminal, "ProduceAccessToken", 2,
        R"({"account_type":1,"core_code":"cc","client_id":"cid","third_mode":2,"third_token_or_code":"tok","third_expires_in":3,"third_refresh_token":"ref","third_nick_name":"n","third_figure_url":"f","app_core":1,"app_did":"did","client_type":4,"app_lang":"en","location":"l","push_id":"p","terminal_check":1,"terminal_device_id":"t1","terminal_device_name":"t2","terminal_device_type":"t3"})"}},
      {"Unbind", [] { return CVumoUnbindThirdAccount(3); }, {kOAuth, Header::kTerminal, "UnbindThirdAccount", 7, R"({"account_type":3})"}},
      {"GetPushSwitch", [] { int v = 0; return CVumoGetMsgPushSwitch("d", &v); }, {kPush, Header::kTerminal, "GetMsgPushSwitch", 1, R"({"device_id":"d"})"}},
      {"SetPushSwitch", [] { return CVumoSetMsgPushSwitch("d", 1); },
       {kPush, Header::kTerminal, "SetMsgPushSwitch", 1, R"({"device_id":"d","is_push_msg":1})"}},
      {"PushDurations", [] { VumoPushDurationList* l = nullptr; int r = CVumoGetPushDurationList(kIds, 3, &l); CVumoFreeGetPushDurationList(&l); return r; },
       {kPush, Header::kTerminal, "GetPushDuration", 2, R"({"device_ids":["a"]})"}},
      {"SetPushDuration", [] { return CVumoSetPushDuration("d", 30); },
       {kPush, Header::kTerminal, "SetPushDuration", 1, R"({"device_id":"d","push_duration":30})"}},
      {"GetPlan", [] { VumoSafeGuardPlanList* l = nullptr; int r = CVumoGetSafeGuardPlan("d", &l); CVumoFreeGetSafeGuardPlan(&l); return r; },
       {kPush, Header::kTerminal, "GetSafeGuardPlan", 5, R"({"device_id":"d"})"}},
      {"SetPlan", [&] { return CVumoSetSafeGuardPlan("d", &plan); },
       {kPush, Header::kTerminal, "SetSafeGuardPlan", 6,
        R"({"device_id":"d","plan":{"plan_id":3,"item_switch":true,"weekday_count":2,"weekday":[1,3,0,0,0,0,0],"start_time":"08:00","end_time":"18:00","time_zone":")" + zone + R"("}})"}},
      {"PlanSwitch", [] { return CVumoSetSafeGuardPlanSwitch("d", 3, false); },
       {kPush, Header::kTerminal, "SetSafeGuardPlanSwitch", 7, R"({"device_id":"d","plan_id":3,"switch":false})"}},
      {"DelPlan", [] { return CVumoDelSafeGuardPlan("d", 3); }, {kPush, Header::kTerminal, "DelSafeGuardPlan", 8, R"({"device_id":"d","plan_id":3})"}},
      // cloud service and device server
      {"CloudState2", [] { VumoCloudStateList* l = nullptr; int r = CVumoDeviceGetCloudState2(kIds, 3, &l); CVumoFreeDeviceGetCloudState2(&l); return r; },
       {kCloud, Header::kTerminal, "DeviceGetCloudState2", 1, R"({"device_inf":[{"device_id":"a","chan_no":1}]})"}},
      {"CloudState2ForOne", [] { VumoCloudState s{}; return CVumoDeviceGetCloudState2ForOne("d", &s); },
       {kCloud, Header::kTerminal, "DeviceGetCloudState2", 1, R"({"device_inf":[{"device_id":"d","chan_no":1}]})"}},
      {"LinkRecord", [] { return CVumoCheckMsgIsLinkRecord(5, "d", 2, 1.25); },
       {kCloud, Header::kTerminal, "CheckMsgIsLinkRecord", 6, R"({"infos":[{"msg_id":5,"device_id":"d","chan_no":2,"cur_time":1.25}]})"}},
      {"SecurityTokens (body array)", [] { VumoCloudTokens* t = nullptr; int r = CVumoGetCloudSecurityTokens(2, "d", 1, 9.5, 3, &t); CVumoFreeGetCloudSecurityTokens(&t); return r; },
       {kCloud, Header::kTerminal, "GetCloudSecurityTokens", 11,
        R"([{"version":2,"device_id":"d","chan_no":1,"cur_time":9.5,"num":3,"prefix":"","items":[]}])"}},
      {"DeviceServers", [] { return CVumoGetDeviceServers("d"); }, {kCloud, Header::kTerminal, "GetDeviceServers", 4, R"({"device_ids":["d"]})"}},
      {"OrderDetail", [] { VumoOrderDetail d{}; return CVumoGetOrderDetail("o", &d); }, {kCloud, Header::kTerminal, "GetOrderDetail", 10, R"({"order_id":"o"})"}},
      {"OrderList", [] { VumoOrderList* l = nullptr; int r = CVumoGetOrderList("o", &l); CVumoFreeGetOrderList(&l); return r; },
       {kCloud, Header::kTerminal, "GetOrderList", 9, R"({"order_id":"o"})"}},
      {"PayServers", [] { VumoPayWebServers s{}; return CVumoGetPayWebServers(&s); }, {kCloud, Header::kTerminal, "GetPayWebServers", 3, "{}"}},
      {"CloudInfo", [] { VumoUserCloudInfo i{}; return CVumoUserCloudInfo_v2(2, "d", 1, &i); },
       {kCloud, Header::kTerminal, "UserCloudInfo_v2", 2, R"({"service_type":2,"device_info":[{"device_id":"d","chan_no":1}]})"}},
      {"RecordInfoV2_V2", [] { VumoRecordFileInfo i{}; return CVumoUserDeviceRecordInfoV2_V2("d", 1, 7.5, &i); },
       {kCloud, Header::kTerminal, "UserDeviceRecordInfo_V2", 10, R"({"device_id":"d","chan_no":1,"cur_time":7.5})"}},
      {"OrderCloudList", [] { VumoOrderCloudList* l = nullptr; int r = CVumoUserOrderCloudList(1, 2, 3, 4, &l); CVumoFreeUserOrderCloudList(&l); return r; },
       {kCloud, Header::kTerminal, "UserOrderCloudList", 11, R"({"start_time":1,"end_time":2})", 3, 4}},
  };
  RunCases(this, cases, [this] { return TakeRequests(); });

  // The device-server commands, to the URL the last CVumoGetDeviceServers left.
  PointDeviceServerHere();
  // The text equals kCloud, because here one server and one path stand for both services.
  const std::string ds = DeviceServerTarget();
  // The names are close to those in the first table but the destinations are not:
  // CVumoUserDeviceRecordInfo_V2 goes to the device server as "UserDeviceRecordInfo", while
  // CVumoUserDeviceRecordInfoV2_V2 goes to the cloud service as "UserDeviceRecordInfo_V2". The 2
  // and 20 of the record list travel outside its body.
  const std::vector<Case> deviceServer = {
      {"RecordPeriod", [] { char p[VUMO_RECORD_PERIODS_SIZE]; return CVumoGetRecordPeriod("d", 1, 8.5, 3, p); },
       {ds, Header::kTerminal, "GetRecordPeriod", 9, R"({"device_id":"d","chan_no":1,"start_time":8.5,"days":3})"}},
      {"CloudToken", [] { VumoDeviceCloudToken t{}; return CVumoUserDeviceCloudToken(&t); }, {ds, Header::kTerminal, "UserDeviceCloudToken", 7, "{}"}},
      {"RecordDate", [] { return CVumoUserDeviceRecordDateList("d", 1, "2024-01-01", "2024-01-31"); },
       {ds, Header::kTerminal, "UserDeviceRecordDate", 8, R"({"device_id":"d","chan_no":1,"start_date":"2024-01-01","end_date":"2024-01-31"})"}},
      {"RecordInfo_V2", [] { VumoRecordStorageInfo i{}; return CVumoUserDeviceRecordInfo_V2("d", 1, 6.5, &i); },
       {ds, Header::kTerminal, "UserDeviceRecordInfo", 6, R"({"device_id":"d","chan_no":1,"cur_time":6.5})"}},
      {"RecordList", [] { VumoRecordList* l = nullptr; int r = CVumoUserDeviceRecordList("d", 1, 5.5, 2, 20, &l); CVumoFreeUserDeviceRecordList(&l); return r; },
       {ds, Header::kTerminal, "UserDeviceRecordList", 5, R"({"device_id":"d","chan_no":1,"data_time":5.5})", 2, 20}},
  };
  RunCases(this, deviceServer, [this] { return TakeRequests(); });
}

// The outer code is 0, so the request as such succeeded; the ret_code inside the first body
// element is what the call returns, and its ret_msg goes to the log file.
TEST_F(MoreCommands, ShareRetCodeIsLoggedAndReturned) {
  ASSERT_EQ(CVumoLogCollectOn(dir_.c_str()), 0);
  Reply(R"({"code":0,"body":[{"ret_code":5,"ret_msg":"not your device"}]})");
  EXPECT_EQ(CVumoUserDeviceShareV5("d", "", "u", "", 1), 5);
  // Logging is switched off before the file is read, and so that later tests do not write into
  // this folder.
  CVumoLogCollectOff();
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  char name[64];
  // The file name uses the local date without padding, so month 3 and day 5 appear as 3-5 and not
  // 03-05. tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(name, sizeof name, "%d-%d-%d_Log.txt", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  EXPECT_NE(ReadFile(dir_ + "/" + name).find("__CVumoUserDeviceShareV5__not your device\n"), std::string::npos);
}

// Looks at two kinds of list memory: the sharer list, which owns separately allocated device
// texts, and the message abstracts, whose room depends on how many ids the caller announces.
TEST_F(MoreCommands, SharersAndAbstracts) {
  Reply(R"({"code":0,"count":2,"body":[{"user_name":"ann","shared_devices":["a","b"]},
        {"user_name":"bob","shared_devices":[1,2,3,4,5,6,7,8,9,10,11,12]}]})");
  VumoDeviceSharerList* sharers = nullptr;
  ASSERT_EQ(CVumoListDeviceSharerV5(kIds, 1, &sharers), 0);
  ASSERT_EQ(sharers->count, 2);
  EXPECT_EQ(sharers->items[0].shared_device_count, 2);
  // The entries are kept as JSON text, so a string retains its quotes while the number 10 further
  // down becomes the bare text 10.
  EXPECT_STREQ(sharers->items[0].shared_devices[0], "\"a\"");
  EXPECT_STREQ(sharers->items[0].shared_devices[1], "\"b\"");
  // Twelve devices came in; the count is cut to what was stored, so a loop over
  // shared_device_count stays within the array.
  EXPECT_EQ(sharers->items[1].shared_device_count, 10);  // ten pointers of room
  EXPECT_STREQ(sharers->items[1].shared_devices[9], "10");
  EXPECT_EQ(CVumoFreeListDeviceSharerV5(&sharers), 0);  // texts go with the list (ASan would tell)
  EXPECT_EQ(sharers, nullptr);

  Reply(R"({"code":0,"body":[{"device_id":"a","last_msg":{"msg_id":4,"chan_no":2.7}},{"device_id":"b"},
        {"last_msg":{"msg_id":9}}]})");
  VumoDevMsgList* abstracts = nullptr;
  // The count argument sets the room, not the number of ids sent: the null entry leaves just "a"
  // in the request, yet three elements of the reply are taken.
  ASSERT_EQ(CVumoGetDevMsgAbstractV5(kIds, 3, 0, &abstracts), 0);  // room for three
  EXPECT_EQ(abstracts->count, 3);
  EXPECT_EQ(abstracts->total, 3);
  // The fraction is cut off, not rounded: 2.7 becomes 2.
  EXPECT_EQ(abstracts->items[0].chan_no, 2);
  EXPECT_EQ(abstracts->items[1].msg_id, 0);  // no "last_msg": zero-filled
  EXPECT_EQ(abstracts->items[2].msg_id, 9);
  CVumoFreeGetDevMsgAbstractV5(&abstracts);
  // A count of zero leaves no room for a result and is refused with -1. The message list below
  // treats a total of zero the same way.
  EXPECT_EQ(CVumoGetDevMsgAbstractV5(kIds, 0, 0, &abstracts), -1);
  EXPECT_EQ(CVumoGetDevMsgListV5("d", 0, 0, 0, 0, &abstracts), -1);
}

// Compares two commands that receive a token: CVumoProduceAccessToken stores it in the state when
// is_terminal is 1, while CVumoConnectEmailOrPhone just hands it to the caller.
TEST_F(MoreCommands, ProduceAccessTokenStoresTokenAndUserName) {
  VumoAccessTokenResult r;
  std::memset(&r, 0, sizeof r);
  // A known text, to show below that the call leaves the caller's token field alone when
  // is_terminal is 0.
  std::strcpy(r.access_token, "caller");
  Reply(R"({"code":0,"body":{"is_terminal":0,"user_type":3,"user_name":"ext","access_token":"tok-zzzzzzzz"}})");
  // Unlike CVumoLogInV5, this returns 0 when is_terminal is 0. The user type and user name are
  // still taken over, but the stored token ends up empty and not as "0.notoken".
  ASSERT_EQ(CVumoProduceAccessToken(0, "", "", 0, "", 0, "", "", "", 0, "", 0, "", "", "", 0, "", "", "", &r), 0);
  EXPECT_EQ(r.user_type, 3);
  EXPECT_STREQ(r.access_token, "caller");
  EXPECT_STREQ(vumocms::State().userName, "ext");
  EXPECT_STREQ(vumocms::State().accessToken, "");

  Reply(R"({"code":0,"body":{"is_terminal":1,"user_name":"ext2","access_token":"tok-12345678","user_id":"u"}})");
  ASSERT_EQ(CVumoProduceAccessToken(0, "", "", 0, "", 0, "", "", "", 0, "", 0, "", "", "", 0, "", "", "", &r), 0);
  VumoConnectResult c{};
  Reply(R"({"code":0,"body":{"is_terminal":1,"access_token":"other-token-999"}})");
  ASSERT_EQ(CVumoConnectEmailOrPhone("", "", "", 0, "", 0, "", "", "", "", "", "", &c), 0);
  EXPECT_STREQ(c.access_token, "other-token-999");
  // Called for the sake of its request, whose target shows which token the state holds after the
  // two calls before it.
  ASSERT_EQ(CVumoUnbindThirdAccount(1), 0);
  const auto sent = TakeRequests();
  ASSERT_EQ(sent.size(), 4u);
  // The stored token was empty before this second call, and its request still went out with
  // "0.notoken".
  EXPECT_EQ(sent[1].target, kOAuth);  // its own request carries the token stored before
  // The token is the one from the second call, so "other-token-999" was returned to the caller
  // without replacing it.
  EXPECT_EQ(sent[3].target, "/v5/oauth?token=tok-12345678&client_id=app-id-1");
  // The connect reply has no user_name, and the name from the call before it is kept.
  EXPECT_STREQ(vumocms::State().userName, "ext2");

  // Cleared first, so that the check below sees this one call. It answers 0 without asking the
  // server.
  server_.ClearRequests();
  EXPECT_EQ(CVumoUserHasThirdAccount(), 0);
  EXPECT_TRUE(server_.Requests().empty());
}

// Separates the numbers the server claims from the number of elements that arrived, and checks
// that an empty plan list is still an object to release.
TEST_F(MoreCommands, SafeGuardPlansAndPushDurations) {
  Reply(R"({"code":0,"body":{"all_switch":2,"plan_count":4,"plan_list":[
        {"plan_id":1,"item_switch":1,"weekday":[1,3,5],"start_time":"08:00","time_zone":"UTC+8"},
        {"plan_id":2,"item_switch":0,"weekday":[]}]}})");
  VumoSafeGuardPlanList* plans = nullptr;
  ASSERT_EQ(CVumoGetSafeGuardPlan("d", &plans), 0);
  // total and plan_count repeat the 4 from the reply, while count is the 2 plans present. Loops
  // over items must use count.
  EXPECT_EQ(plans->total, 4);
  EXPECT_EQ(plans->plan_count, 4);
  // The switch arrives as 2; any non-zero number here reads as true.
  EXPECT_TRUE(plans->all_switch);
  EXPECT_EQ(plans->count, 2);
  // Weekdays are returned as text with a blank after each comma, whereas CVumoSetSafeGuardPlan
  // takes them as an array of seven integers. A plan read from the server cannot be passed back
  // unchanged.
  EXPECT_STREQ(plans->items[0].weekday, "[1, 3, 5]");
  EXPECT_STREQ(plans->items[1].weekday, "[]");
  EXPECT_TRUE(plans->items[0].item_switch);
  EXPECT_STREQ(plans->items[0].time_zone, "UTC+8");
  EXPECT_EQ(CVumoFreeGetSafeGuardPlan(&plans), 0);

  Reply(R"({"code":0,"body":{"all_switch":0,"plan_count":0,"plan_list":[]}})");
  ASSERT_EQ(CVumoGetSafeGuardPlan("d", &plans), 0);
  EXPECT_EQ(plans->count, 0);
  EXPECT_EQ(CVumoFreeGetSafeGuardPlan(&plans), 0);
  EXPECT_EQ(plans, nullptr);

  Reply(R"({"code":0,"count":2,"body":[{"device_id":"a","push_duration":30},{"device_id":"c","push_duration":60}]})");
  VumoPushDurationList* durations = nullptr;
  // Just "a" was requested because of the null entry, but the element for "c" is taken as well:
  // the reply is not matched against the ids sent.
  ASSERT_EQ(CVumoGetPushDurationList(kIds, 3, &durations), 0);
  EXPECT_EQ(durations->count, 2);
  EXPECT_EQ(durations->items[1].push_duration, 60);
  CVumoFreeGetPushDurationList(&durations);
  // As with the abstracts, a count of zero is refused with -1.
  EXPECT_EQ(CVumoGetPushDurationList(kIds, 0, &durations), -1);
}

// Follows the device-server URL from its absence, through two server lists, to the commands that
// use it. The order matters, since the first check relies on no URL being set yet.
TEST_F(MoreCommands, DeviceServersAndDeviceServerCommands) {
  char periods[VUMO_RECORD_PERIODS_SIZE] = "";
  EXPECT_EQ(CVumoGetRecordPeriod("d", 1, 0, 1, periods), -1);  // no device server yet: nothing sent
  EXPECT_TRUE(TakeRequests().empty());

  Reply(R"({"code":0,"body":[{"device_id":"d","server":"127.0.0.9","port":8443},{"device_id":"d","server":"127.0.0.1","port":)" +
        std::to_string(apiPort_) + R"(},{"server":"10.0.0.1","port":1}]})");
  ASSERT_EQ(CVumoGetDeviceServers("d"), 0);
  // The second element wins: it overwrites the first, and the third is passed over for want of a
  // device_id. Its server and port are put into an https URL with the fixed service path.
  EXPECT_EQ(vumocms::State().deviceServerUrl, "https://127.0.0.1:" + std::to_string(apiPort_) + "/apiv5/vumo_cloud_service");
  Reply(R"({"code":0,"body":[{"server":"x","port":1}]})");
  ASSERT_EQ(CVumoGetDeviceServers("d"), 0);  // no element with "device_id": unchanged
  EXPECT_NE(vumocms::State().deviceServerUrl.find("127.0.0.1"), std::string::npos);

  Reply(R"({"code":0,"body":[{"is_existed":{"2024-01-02":[1,0,1]}}]})");
  // This call prints to standard output, so the text is caught to keep the test's own output
  // readable.
  testing::internal::CaptureStdout();
  ASSERT_EQ(CVumoGetRecordPeriod("d", 1, 0, 1, periods), 0);
  testing::internal::GetCapturedStdout();
  // The is_existed object is written into the buffer as formatted JSON, so the line breaks and
  // tabs are part of the value a caller has to parse.
  EXPECT_STREQ(periods, "{\n\t\"2024-01-02\":\t[1, 0, 1]\n}");

  std::string records;
  // Start times run from 0.5 to 29.5, so an element's time tells its index. The comma goes before
  // every record but the first.
  for (int i = 0; i < 30; ++i) records += std::string(i ? "," : "") + R"({"device_id":"d","start_time":)" + std::to_string(i) + ".5}";
  Reply(R"({"code":0,"count":50,"body":[)" + records + "]}");
  VumoRecordList* list = nullptr;
  testing::internal::CaptureStdout();
  // The page size of 20 sets the room, so 20 of the 30 records are taken and the last of them is
  // number 19 with 19.5. total comes from the reply's own count of 50.
  ASSERT_EQ(CVumoUserDeviceRecordList("d", 1, 0, 1, 20, &list), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(list->count, 20);
  EXPECT_EQ(list->total, 50);
  EXPECT_EQ(list->items[19].start_time, 19.5);
  CVumoFreeUserDeviceRecordList(&list);
}

// Checks how replies are fitted into fixed structures: entries that failed are left out, fractions
// are cut, and surplus elements are dropped.
TEST_F(MoreCommands, CloudRecordsAndTokens) {
  Reply(R"({"code":0,"body":[{"device_id":"d","url_prefix":"p","sign_info":[
        {"ret_code":0,"name":"n1","sign":"s1","size":1},{"ret_code":7,"name":"bad"},{"ret_code":0,"name":"n2","size":2}]}]})");
  VumoCloudTokens* tokens = nullptr;
  ASSERT_EQ(CVumoGetCloudSecurityTokens(1, "d", 1, 0, 1, &tokens), 0);
  // The entry with ret_code 7 is skipped and the next one moves up, so signs has no gap. The call
  // asked for 1, but both good entries are returned, so that number does not limit the result.
  EXPECT_EQ(tokens->sign_count, 2);
  EXPECT_STREQ(tokens->signs[0].name, "n1");
  EXPECT_STREQ(tokens->signs[1].name, "n2");
  EXPECT_EQ(tokens->signs[1].size, 2);
  EXPECT_EQ(CVumoFreeGetCloudSecurityTokens(&tokens), 0);
  EXPECT_EQ(tokens, nullptr);

  Reply(R"({"code":0,"body":[]})");
  // A reply without elements still hands over an object, which is released like any other.
  ASSERT_EQ(CVumoGetCloudSecurityTokens(1, "d", 1, 0, 1, &tokens), 0);
  EXPECT_EQ(tokens->sign_count, 0);  // handed over zeroed
  CVumoFreeGetCloudSecurityTokens(&tokens);

  VumoOrderDetail detail{};
  Reply(R"({"code":0,"body":{"total_fee":12.5,"create_time":1700000000.9,"currency":"EUR"}})");
  ASSERT_EQ(CVumoGetOrderDetail("o", &detail), 0);
  // Both numbers lose their fraction although their fields are floating point: 12.5 becomes 12 and
  // the .9 of the time is dropped.
  EXPECT_EQ(detail.total_fee, 12.0f);
  EXPECT_EQ(detail.create_time, 1700000000.0);
  EXPECT_STREQ(detail.currency, "EUR");

  std::string orders;
  // 430 orders are four more than the list can hold, which tests the upper limit.
  for (int i = 0; i < 430; ++i) orders += std::string(i ? "," : "") + R"({"order_id":"o"})";
  Reply(R"({"code":0,"body":[)" + orders + "]}");
  VumoOrderList* list = nullptr;
  ASSERT_EQ(CVumoGetOrderList("o", &list), 0);
  EXPECT_EQ(list->count, 426);  // the block's room
  // The reply has no count of its own, and total matches the orders that were kept, not the 430
  // sent.
  EXPECT_EQ(list->total, 426);
  CVumoFreeGetOrderList(&list);

  Reply(R"({"code":0,"count":3,"body":[{"device_id":"a","state":1},{"device_id":"b"}]})");
  VumoCloudStateList* states = nullptr;
  ASSERT_EQ(CVumoDeviceGetCloudState2(kIds, 3, &states), 0);
  // Here total is the 3 from the reply and count the 2 elements present. The element without a
  // state counts too, so a missing value does not end the list.
  EXPECT_EQ(states->total, 3);
  EXPECT_EQ(states->count, 2);
  CVumoFreeDeviceGetCloudState2(&states);
}

}  // namespace
