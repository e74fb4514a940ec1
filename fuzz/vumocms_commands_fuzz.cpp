// Arbitrary reply texts through the reply readers of every command export,
// without network: the senders answer with the fuzz input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cmsstate.h"
#include "platform/netif.h"
#include "senders.h"
#include "vumocms/account.h"
#include "vumocms/cloud.h"
#include "vumocms/devices.h"
#include "vumocms/sharing.h"
#include "vumocms/userapi.h"

namespace {

// Runs one command export per input against a canned reply. The first input byte picks a function
// from the table, and the remaining bytes become the text returned for the requests that function
// makes. The entry point prepares the shared client state and the reply source under the API lock,
// lets go of the lock, runs the command, then takes the lock again to undo the set-up. Commands
// that hand back a list are paired with their own free export, called only when the command
// returned 0.
const char* kIds[] = {"a", "b", "c", "d"};

template <class List, class Free>
void Release(List* list, Free free) {
  free(&list);
}

// One command's reply reader per input, picked by the first byte: each run
// stays cheap. Records first, then lists, in the order of the seed files'
// first byte.
using Command = void (*)();
// The position in this table is the selector, so adding, removing or moving an entry changes which
// command an existing seed file reaches; a new one at the end still shifts the bytes that wrap
// around. With the 58 entries here, bytes 0 to 27 pick the commands without a list, 28 to 57 those
// with one, and 58 starts again at the first.
const Command kCommands[] = {
    [] {
      VumoDeviceProductInfo info{};
      CVumoDeviceProductInfo("d", &info);
    },
    [] {
      VumoDeviceProductInfo info{};
      CVumoDeviceProductInfoV5("d", &info);
    },
    [] {
      VumoDeviceDetail detail{};
      CVumoUserDeviceDetailInfo("d", &detail);
    },
    [] {
      VumoDeviceDetail detail{};
      CVumoUserDeviceDetailInfoV5("d", &detail);
    },
    [] {
      VumoLoginResult login{};
      CVumoLogInV5("c", "u", "p", 1, "", "", "", "", 0, "", "", "", &login);
    },
    [] {
      VumoUserInfoV5 userV5{};
      CVumoUserInfoV5("u", "", &userV5);
    },
    [] {
      int flag = 0;
      CVumoGetUserSetting(&flag);
    },
    [] {
      int flag = 0;
      CVumoGetMsgPushSwitch("d", &flag);
    },
    [] {
      // The call is given no size, so these 64 bytes must cover whatever the export writes as the
      // user id. Nothing in this entry reads the buffer afterwards.
      char userId[64];
      CVumoLogIn("u", "p", "", "", "", "", userId);
    },
    [] {
      VumoUserInfo user{};
      CVumoUserInfo("u", &user);
    },
    [] {
      VumoCurrentCountry country{};
      CVumoGetCurrentCountryCode("", "", &country);
    },
    [] {
      VumoUserAgreement agreement{};
      CVumoUserAgreementCheckV5("en", &agreement);
    },
    [] {
      VumoAppUpdateInfo update{};
      CVumoAppUpdateCheckV5("", "", "", 0, "", "", 0, &update);
    },
    [] {
      VumoCurrentRegion region{};
      CVumoGetCurrentRegionCodeV5("", "", &region);
    },
    [] {
      VumoConnectResult connect{};
      CVumoConnectEmailOrPhone("", "", "", 0, "", 0, "", "", "", "", "", "", &connect);
    },
    [] {
      VumoAccessTokenResult token{};
      CVumoProduceAccessToken(0, "", "", 0, "", 0, "", "", "", 0, "", 0, "", "", "", 0, "", "", "", &token);
    },
    [] {
      VumoDeveloperAccount developer{};
      CVumoGetDeveloperAccount(0, "", "", 0, &developer);
    },
    [] {
      VumoThirdAccountMsg third{};
      CVumoGetThirdAccountMsg(0, "", "", "", 0, "", "", 0, &third);
    },
    [] {
      VumoCloudState state{};
      CVumoDeviceGetCloudState2ForOne("d", &state);
    },
    [] {
      VumoOrderDetail order{};
      CVumoGetOrderDetail("o", &order);
    },
    [] {
      VumoPayWebServers pay{};
      CVumoGetPayWebServers(&pay);
    },
    [] {
      VumoUserCloudInfo cloudInfo{};
      CVumoUserCloudInfo_v2(0, "d", 1, &cloudInfo);
    },
    [] {
      VumoRecordFileInfo file{};
      CVumoUserDeviceRecordInfoV2_V2("d", 1, 0, &file);
    },
    [] {
      VumoDeviceCloudToken cloudToken{};
      CVumoUserDeviceCloudToken(&cloudToken);
    },
    [] {
      VumoRecordStorageInfo storage{};
      CVumoUserDeviceRecordInfo_V2("d", 1, 0, &storage);
    },
    [] {
      // Static storage keeps this buffer off the stack. It is not cleared between inputs, so it
      // may still hold the periods of an earlier run when the command starts.
      static char periods[VUMO_RECORD_PERIODS_SIZE];
      CVumoGetRecordPeriod("d", 1, 0, 1, periods);
    },
    [] {
      // There is no out pointer here or in the next entry, so nothing has to be received or freed
      // after the call.
      CVumoUserDeviceShareV5("d", "", "u", "", 1);
    },
    [] {
      CVumoGetDeviceServers("d");
    },
    [] {
      // The list entries from here on share one pattern. The pointer starts null, the command sets
      // it, and a return of 0 passes the block to the caller, who gives it back through the free
      // export of the same command. On any other result nothing is freed here, so a failing
      // command must not leave a block behind.
      VumoDeviceCheckList* check = nullptr;
      if (CVumoDeviceCheckIsAdded(kIds, 4, &check) == 0) CVumoFreeDeviceCheckIsAdded(&check);
    },
    [] {
      VumoDeviceCheckList* check = nullptr;
      if (CVumoDeviceCheckIsAddedV5(kIds, 4, &check) == 0) CVumoFreeDeviceCheckIsAddedV5(&check);
    },
    [] {
      VumoRomCheckListV2* romV2 = nullptr;
      if (CVumoDeviceRomCheckV2(kIds, 4, &romV2) == 0) CVumoFreeDeviceRomCheckV2(&romV2);
    },
    [] {
      VumoRomCheckList* rom = nullptr;
      if (CVumoDeviceRomCheckV5(kIds, 4, &rom) == 0) CVumoFreeDeviceRomCheckV5(&rom);
    },
    [] {
      VumoDeviceProductInfoList* products = nullptr;
      if (CVumoDevicesProductInfoList(kIds, 4, &products) == 0) CVumoFreeDevicesProductInfoList(&products);
    },
    [] {
      VumoDeviceProductInfoList* products = nullptr;
      if (CVumoDevicesProductInfoListV5(kIds, 4, &products) == 0) CVumoFreeDevicesProductInfoListV5(&products);
    },
    [] {
      VumoDevMsgList* msgs = nullptr;
      if (CVumoGetDevMsgListV3("d", 0, 0, 10, 0, 0, 8, &msgs) == 0) CVumoFreeGetDevMsgListV3(&msgs);
    },
    [] {
      // This shares its list type with the entries before and after it, yet each has its own free
      // export; keep the pairs together when copying an entry.
      VumoDevMsgList* msgs = nullptr;
      if (CVumoGetDevMsgAbstractV5(kIds, 4, 0, &msgs) == 0) CVumoFreeGetDevMsgAbstractV5(&msgs);
    },
    [] {
      VumoDevMsgList* msgs = nullptr;
      if (CVumoGetDevMsgListV5("d", 0, 0, 0, 8, &msgs) == 0) CVumoFreeGetDevMsgListV5(&msgs);
    },
    [] {
      VumoDeviceList* devices = nullptr;
      if (CVumoUserDevList(0, 0, 8, &devices) == 0) CVumoFreeUserDevList(&devices);
    },
    [] {
      VumoDeviceList* devices = nullptr;
      if (CVumoMyAllDeviceListV5(0, 0, 0, 8, &devices) == 0) CVumoFreeMyAllDeviceListV5(&devices);
    },
    [] {
      VumoDeviceServiceList* services = nullptr;
      if (CVumoUserDevServicesGet("d", &services) == 0) CVumoFreeDevServicesGet(&services);
    },
    [] {
      VumoDeviceShareList* shares = nullptr;
      if (CVumoUserDeviceShareList("d", &shares) == 0) CVumoFreeUserDeviceShareList(&shares);
    },
    [] {
      // A count of 2 passes only "a" and "b" from the id array, so a reply that names "c" or "d"
      // speaks of devices that were not asked for. The next two entries do the same.
      VumoDeviceOnlineList* online = nullptr;
      if (CVumoGetDeviceOnlineInfoV5(kIds, 2, &online) == 0) CVumoFreeDeviceOnlineInfoV5(&online);
    },
    [] {
      VumoSleepStatusList* sleep = nullptr;
      if (CVumoGetSleepStatusV5(kIds, 2, &sleep) == 0) CVumoFreeGetSleepStatusV5(&sleep);
    },
    [] {
      VumoProductConfigList* config = nullptr;
      if (CVumoGetProductConfigV5(kIds, 2, &config) == 0) CVumoFreeGetProductConfigV5(&config);
    },
    [] {
      VumoTerminalDeviceList* terminals = nullptr;
      if (CVumoGetAllTerminalDevice(&terminals) == 0) CVumoFreeGetAllTerminalDevice(&terminals);
    },
    [] {
      VumoSharedPermissionList* permissions = nullptr;
      if (CVumoGetSharedPermissionV5(0, kIds, 4, &permissions) == 0) CVumoFreeGetSharedPermissionV5(&permissions);
    },
    [] {
      VumoDeviceSharerList* sharers = nullptr;
      if (CVumoListDeviceSharerV5(kIds, 4, &sharers) == 0) CVumoFreeListDeviceSharerV5(&sharers);
    },
    [] {
      VumoCountryCodeList* codes = nullptr;
      if (CVumoGetCountryCodes("", &codes) == 0) CVumoFreeGetCountryCodes(&codes);
    },
    [] {
      VumoRegionCodeList* regions = nullptr;
      if (CVumoGetCountryCodesV5("", "", &regions) == 0) CVumoFreeGetCountryCodesV5(&regions);
    },
    [] {
      VumoSysMsgList* sys = nullptr;
      if (CVumoGetSysMsgListV2(0, 8, &sys) == 0) CVumoFreeGetSysMsgListV2(&sys);
    },
    [] {
      VumoSysMsgList* sys = nullptr;
      if (CVumoGetSysMsgListV5(0, 8, &sys) == 0) CVumoFreeGetSysMsgListV5(&sys);
    },
    [] {
      VumoPushDurationList* durations = nullptr;
      if (CVumoGetPushDurationList(kIds, 4, &durations) == 0) CVumoFreeGetPushDurationList(&durations);
    },
    [] {
      VumoSafeGuardPlanList* plans = nullptr;
      if (CVumoGetSafeGuardPlan("d", &plans) == 0) CVumoFreeGetSafeGuardPlan(&plans);
    },
    [] {
      VumoCloudStateList* states = nullptr;
      if (CVumoDeviceGetCloudState2(kIds, 4, &states) == 0) CVumoFreeDeviceGetCloudState2(&states);
    },
    [] {
      // The result is a single tokens block rather than a type named as a list, but it is owned
      // and freed by the same rule.
      VumoCloudTokens* tokens = nullptr;
      if (CVumoGetCloudSecurityTokens(0, "d", 1, 0, 2, &tokens) == 0) CVumoFreeGetCloudSecurityTokens(&tokens);
    },
    [] {
      VumoOrderList* orders = nullptr;
      if (CVumoGetOrderList("o", &orders) == 0) CVumoFreeGetOrderList(&orders);
    },
    [] {
      VumoOrderCloudList* orderClouds = nullptr;
      if (CVumoUserOrderCloudList(0, 0, 0, 8, &orderClouds) == 0) CVumoFreeUserOrderCloudList(&orderClouds);
    },
    [] {
      VumoRecordList* records = nullptr;
      if (CVumoUserDeviceRecordList("d", 1, 0, 0, 8, &records) == 0) CVumoFreeUserDeviceRecordList(&records);
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vumocms;
  // Byte 0 must exist because it is the selector. An input of one byte is still useful: it runs
  // its command on an empty reply.
  if (size < 1) return 0;
  // Built with an explicit length, so zero bytes inside the input stay in the reply.
  const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
  // No adapter look-up per request: the fuzzer is about replies.
  static const bool kNoAdapters = [] {
    // Reports success with an empty adapter list. The static initialiser installs this once per
    // process, and it stays in place for all later inputs.
    platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
      out->clear();
      return 0;
    });
    return true;
  }();
  (void)kNoAdapters;
  {
    // The enclosing braces end this lock before the command runs, so the export is entered with
    // the mutex free, as from an ordinary caller.
    ApiLock lock(ApiMutex());
    // The reset goes before the lines that fill in the address, the URL and the reply source, so
    // that they are written onto a fresh state.
    ResetStateForTest();
    std::strcpy(State().address[kVideoCms], "127.0.0.1");
    SetDeviceServerUrl("https://127.0.0.1:1/apiv5/vumo_cloud_service");
    // The lambda ignores its argument, so a command that sends several requests gets the same text
    // each time. It holds a reference to the local string, and must therefore be removed before
    // this function returns.
    SetReplySourceForTest([&](const char*) { return reply; });
  }
  // The modulo keeps every byte value inside the table: 60 gives 60 % 58 = 2, the first of the two
  // device detail commands.
  const Command command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
  command();

  ApiLock lock(ApiMutex());
  // Drops the lambda while the string it refers to still exists. The reset after it keeps what
  // this command stored from influencing the next input.
  SetReplySourceForTest(nullptr);
  ResetStateForTest();
  return 0;
}
