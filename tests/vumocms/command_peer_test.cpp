// The shared command sequence against the test server: envelopes as sent,
// results, reply limits, output records and list blocks, and secrets kept
// out of the log and the standard output.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "cmsstate.h"
#include "commandsequence.h"
#include "errorlog.h"
#include "listblock.h"
#include "replyfields.h"
#include "requestbody.h"
#include "support/cms_fixture.h"
#include "support/python_tool.h"
#include "vumocms/vumocms.h"

namespace {

using namespace cmstest;
using namespace vumocms;

// Runs RunCommand end to end against the fixture's loopback server and checks both ends: the
// request the server recorded, and the result code and output the caller got. A test builds a spec
// with Spec(), queues a reply where the default one won't do, then passes an optional body builder
// and an optional reply handler to RunCommand. The handler copies fields into records shaped like
// the commands' own outputs. Server, ports, settings and the temporary directory are state shared
// through the fixture, so a reply must be queued before the call that is to receive it.
struct JsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Walks cJSON's child list, which keeps the order of the text, so comparing the result checks
// member order as well as presence. A null object gives an empty vector, which fails a comparison
// instead of crashing. Pass objects only: array elements have no name to copy.
std::vector<std::string> MemberNames(const cJSON* object) {
  std::vector<std::string> names;
  for (const cJSON* c = object ? object->child : nullptr; c != nullptr; c = c->next) names.push_back(c->string);
  return names;
}

// A record and a list shaped like the commands' outputs.
struct Item {
  // The text sizes include the NUL: id holds up to 15 characters and name up to 7, the limit that
  // the list test probes from both sides.
  char id[16];
  char name[8];
  int32_t online;
  double created;
  uint8_t shared;
};
struct ItemList {
  ListHeader head;
  // Declared with one element but used as a trailing array: the block is allocated larger than the
  // struct, and head.count tells how many entries are valid.
  Item entries[1];
};
// Space for exactly three entries, so a reply with four elements has one too many.
constexpr size_t kItemBlock = sizeof(ListHeader) + 3 * sizeof(Item);

// The id is the one required member: without it the walk ends at this element. The other reads
// ignore their results, so a missing or unsuitable value leaves its field unfilled and the element
// is still stored.
WalkStep FillItem(const cJSON* e, Item* item) {
  if (!ReadTextBounded(e, "id", item->id, sizeof item->id)) return WalkStep::kStop;
  ReadTextBounded(e, "name", item->name, sizeof item->name);
  ReadInt(e, "online", &item->online);
  ReadDouble(e, "created", &item->created);
  ReadBool(e, "shared", &item->shared);
  return WalkStep::kStore;
}

class Command : public CmsTest {
 protected:
  void SetUp() override {
    CmsTest::SetUp();
    ResolveToLoopback();
  }
  static CommandSpec Spec(HeaderKind header = HeaderKind::kUser, PathFamily family = PathFamily::kUserV3) {
    CommandSpec s{"CVumoTestCommand", "TestCmd", 42, header};
    s.family = family;
    return s;
  }
  // The chain ends at the first addition that fails. It covers each kind of value plus two null
  // cases: a null text, which arrives as an empty string, and a null inside the id array, which
  // ends the array after "d2" although four entries are announced.
  static bool Body(cJSON* envelope) {
    cJSON* body = AddBodyObject(envelope);
    const char* ids[] = {"d1", "d2", nullptr, "d4"};
    return body && AddText(body, "name", "n") && AddInt(body, "count", 7) && AddDouble(body, "at", 1.5) &&
           AddBool(body, "flag", true) && AddText(body, "none", nullptr) && AddTextArray(body, "device_ids", ids, 4);
  }
  JsonPtr LastRequest() {
    const auto requests = server_.Requests();
    if (requests.empty()) return nullptr;
    return JsonPtr(cJSON_Parse(requests.back().body.c_str()));
  }
  std::string LogText() {
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // The file name depends on the local calendar day, so the log has to be read on the day it was
    // written.
    return ReadFile(dir_ + "/" + FormatLogFileName(today));
  }
};

TEST_F(Command, UserEnvelopeAsSent) {
  // The space in the password shows that the signature is taken over the raw characters, without
  // escaping.
  SetCredentials("carol", "pa ss");
  CommandSpec spec = Spec();
  spec.page = 1;
  spec.pageSize = 50;
  ASSERT_EQ(RunCommand(spec, Body, nullptr), 0);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/apiv3/user");
  EXPECT_NE(requests[0].body.find("\n\t\"cmd\":\t\"TestCmd\",\n"), std::string::npos);  // the indented printer
  JsonPtr r(cJSON_Parse(requests[0].body.c_str()));
  ASSERT_TRUE(r);
  EXPECT_EQ(MemberNames(r.get()), (std::vector<std::string>{"cmd", "request_id", "vumo_time", "app_did", "session_key",
                                                            "app_type", "body", "page", "page_size"}));
  EXPECT_EQ(cJSON_GetObjectItem(r.get(), "request_id")->valueint, 42);
  EXPECT_EQ(cJSON_GetObjectItem(r.get(), "page")->valueint, 1);
  EXPECT_EQ(cJSON_GetObjectItem(r.get(), "page_size")->valueint, 50);
  const cJSON* body = cJSON_GetObjectItem(r.get(), "body");
  EXPECT_EQ(MemberNames(body), (std::vector<std::string>{"name", "count", "at", "flag", "none", "device_ids"}));
  EXPECT_EQ(cJSON_GetObjectItem(body, "at")->valuedouble, 1.5);
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(body, "flag")));
  EXPECT_STREQ(cJSON_GetObjectItem(body, "none")->valuestring, "");
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(body, "device_ids")), 2);  // stops at the null

  // The key as an independent MD5 computes it.
  const int time = cJSON_GetObjectItem(r.get(), "vumo_time")->valueint;
  const std::string signing = "TestCmd42" + std::to_string(time) + "pa ss";
  const std::string out = dir_ + "/md5";
  // The script writes the hex digest without a line break, so the file's content can be compared
  // as it stands.
  ASSERT_EQ(RunPython({"-c", "import hashlib,sys; open(sys.argv[2],'w').write(hashlib.md5(sys.argv[1].encode()).hexdigest())",
                       signing, out}),
            0);
  EXPECT_EQ(std::string(cJSON_GetObjectItem(r.get(), "session_key")->valuestring), "carol " + ReadFile(out) + " 1");
}

TEST_F(Command, TerminalEnvelopeOnAV5Family) {
  // With a null body builder the envelope still carries an empty "body" object, and the page
  // members are present although the spec leaves them unset. The terminal header has no session
  // key; its token travels in the URL instead.
  ASSERT_EQ(RunCommand(Spec(HeaderKind::kTerminal, PathFamily::kV5Device), nullptr, nullptr), 0);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v5/device?token=0.notoken&client_id=app-id-1");
  JsonPtr r(cJSON_Parse(requests[0].body.c_str()));
  EXPECT_EQ(MemberNames(r.get()),
            (std::vector<std::string>{"cmd", "request_id", "app_did", "app_core", "vumo_time", "body", "page", "page_size"}));
  EXPECT_TRUE(cJSON_IsObject(cJSON_GetObjectItem(r.get(), "body")));
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(r.get(), "body")), 0);
}

// Only a numeric code 0 reaches the handler. A code given as a string, text that isn't JSON and an
// oversized reply give 2, while a nonzero numeric code is returned unchanged. The last row is
// valid JSON with code 0, but its 17 + 5000 + 2 = 5019 bytes exceed the limit, so it is refused
// all the same.
TEST_F(Command, ResultsByReply) {
  struct Case {
    std::string reply;
    int result;
    bool filled;
  };
  const Case cases[] = {
      {R"({"code":0,"body":[]})", 0, true},
      {R"({"code":"0","body":[]})", 2, false},
      {"<html>oops</html>", 2, false},
      {R"({"code":17,"code_msg":"nope"})", 17, false},
      {std::string(R"({"code":0,"pad":")") + std::string(5000, 'p') + "\"}", 2, false},  // over 4096 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 40));
    server_.QueueReply(apiPort_, c.reply);
    bool filled = false;
    EXPECT_EQ(RunCommand(Spec(), nullptr,
                         [&](const cJSON*) {
                           filled = true;
                           return 0;
                         }),
              c.result);
    EXPECT_EQ(filled, c.filled);
  }
  // Comes after the loop because it replaces the port setting that the table's calls rely on. With
  // nothing listening the call gives -1 and the session state becomes 101.
  Set("UserApiPorts", std::to_string(UnusedLoopbackPort()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunCommand(Spec(), nullptr, nullptr), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(CVumoSessionState(), 101);
}

TEST_F(Command, RecordFieldsAndListBlocks) {
  server_.QueueReply(apiPort_, R"({"code":0,"count":900,"body":[
      {"id":"a","name":"1234567","online":1,"created":1.6e9,"shared":true},
      {"id":"b","name":"12345678","online":"x","created":2.5,"shared":3},
      {"id":"c"},
      {"id":"d","name":"n"}]})");
  ItemList* list = nullptr;
  // The handler runs inside RunCommand while the parsed reply is available, and it hands the block
  // to the outer pointer only once it is filled.
  const int r = RunCommand(Spec(), nullptr, [&](const cJSON* reply) {
    auto* block = static_cast<ItemList*>(AllocListBlock(kItemBlock));
    if (block == nullptr) return -1;
    // The block less its header, divided by the entry size, gives 3. This bounds the walk, so "d"
    // is not stored and i stays within 0 to 2.
    const int room = ListRoom(kItemBlock, sizeof(ListHeader), sizeof(Item));
    block->head.total = ClampCount(cJSON_GetObjectItem(reply, "count"), ArraySize(BodyArray(reply)));
    block->head.count = WalkArray(BodyArray(reply), room, [&](const cJSON* e, int i) { return FillItem(e, &block->entries[i]); });
    list = block;
    return 0;
  });
  ASSERT_EQ(r, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->head.total, 4);  // 900 clamped to the elements sent
  EXPECT_EQ(list->head.count, 3);  // the block's room
  EXPECT_STREQ(list->entries[0].name, "1234567");
  EXPECT_EQ(list->entries[0].online, 1);
  EXPECT_EQ(list->entries[0].created, 1.6e9);
  EXPECT_EQ(list->entries[0].shared, 1);
  EXPECT_STREQ(list->entries[1].id, "b");
  EXPECT_STREQ(list->entries[1].name, "");  // one character too long
  EXPECT_EQ(list->entries[1].online, 0);    // wrong type: untouched
  // The reply's 3 is stored as 1: a nonzero number is normalized, not copied.
  EXPECT_EQ(list->entries[1].shared, 1);
  EXPECT_STREQ(list->entries[2].id, "c");
  // Takes the address of the pointer so that it can reset it to null, which is what makes the
  // repeated call below harmless.
  EXPECT_EQ(ReleaseList(&list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ReleaseList(&list), 0);  // a second call does nothing
}

TEST_F(Command, EmptyBodyGivesAnEmptyListThatIsStillReleased) {
  ItemList* list = nullptr;
  // No reply is queued, so the server's default success answers. The walk finds nothing and
  // returns 0, yet the caller still owns a block.
  ASSERT_EQ(RunCommand(Spec(), nullptr,
                       [&](const cJSON* reply) {
                         auto* block = static_cast<ItemList*>(AllocListBlock(kItemBlock));
                         block->head.count = WalkArray(BodyArray(reply), 3, [&](const cJSON* e, int i) {
                           return FillItem(e, &block->entries[i]);
                         });
                         list = block;
                         return 0;
                       }),
            0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->head.count, 0);
  EXPECT_EQ(ReleaseList(&list), 0);  // freed (under ASan a leak would show)
  EXPECT_EQ(list, nullptr);
}

TEST_F(Command, SecretsReachNeitherTheLogNorTheStandardOutput) {
  const std::string password = "canary-pw-5d1e";
  const std::string token = "canary-token-8a7f33";
  // Logging has to be on before the credentials are set, so that those calls are covered too.
  ASSERT_EQ(CVumoLogCollectOn(dir_.c_str()), 0);
  SetCredentials("dave", password.c_str());
  SetAccessToken(token.c_str());
  testing::internal::CaptureStdout();
  // The server echoes the password in its error message, so the reply text is itself a way for the
  // secret to reach the output.
  server_.QueueReply(apiPort_, R"({"code":12,"code_msg":"bad password=)" + password + "\"}");
  EXPECT_EQ(RunCommand(Spec(HeaderKind::kTerminal, PathFamily::kV5User), nullptr, nullptr), 12);
  EXPECT_EQ(RunCommand(Spec(HeaderKind::kUser, PathFamily::kV5User), nullptr, nullptr), 0);
  // Both ports are unused, which drives the connection failure path with the secrets still set.
  Set("UserApiPorts", PortList({UnusedLoopbackPort(), UnusedLoopbackPort()}));
  EXPECT_EQ(RunCommand(Spec(HeaderKind::kUser, PathFamily::kV5User), nullptr, nullptr), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  CVumoLogCollectOff();
  const std::string log = LogText();
  // Proves that the log was written and read; with an empty log the searches below would pass
  // without testing anything.
  EXPECT_NE(log.find("__CVumoTestCommand__"), std::string::npos);
  for (const std::string& secret : {password, token}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
  }
  // The token did go to the server, in the URL.
  EXPECT_NE(server_.Requests().front().target.find(token), std::string::npos);
}

// Overlapping callers wait for each other: each gets its own whole reply.
TEST_F(Command, OverlappingCallersGetTheirOwnReplies) {
  // The reply is 25 + 3000 + 4 = 3029 bytes, long but below the 4096-byte limit, so a truncated or
  // mixed reply would show in the length of the id.
  const std::string big = std::string(R"({"code":0,"body":[{"id":")") + std::string(3000, 'z') + "\"}]}";
  server_.SetDefaultReply(apiPort_, big);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        CommandSpec spec = Spec();
        const int r = RunCommand(spec, nullptr, [&](const cJSON* reply) {
          const cJSON* first = FirstBodyElement(reply);
          char id[4096];
          return ReadTextUnbounded(first, "id", id, sizeof id) && std::strlen(id) == 3000 ? 0 : 99;
        });
        if (r == 0) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with three calls each. The joins come first, so the counter is final here.
  EXPECT_EQ(good.load(), 12);
}

}  // namespace
