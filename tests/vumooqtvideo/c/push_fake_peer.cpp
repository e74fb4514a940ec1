// The loopback directory and push server for the C caller: prints
// "ports <directory port> <push port>", then on each line "push" sends one
// JSON MsgqdPush to the connected client and answers "ok" (or "none"). Ends
// when its standard input closes.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/push_fakes.h"
#include "support/wait.h"
#include "vumo_rpc_msgs.h"

int main() {
  FakePushServer server;
  FakeDirectory dir(server.Port());
  printf("ports %s %u\n", dir.PortList().c_str(), server.Port());
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin) != nullptr) {
    if (strncmp(line, "push", 4) != 0) continue;
    MsgqdPush_RpcRequest q{};
    q.qd_msg.msg_type = 2;
    const char body[] = "{\"camera\":\"c-1\"}";
    q.qd_msg.msg_body.size = sizeof body - 1;
    memcpy(q.qd_msg.msg_body.bytes, body, sizeof body - 1);
    strcpy(q.qd_msg.msg_id, "C-1");
    bool sent = vyrtest::WaitUntil([&] { return server.Accepted() > 0; }) &&
                server.Send(PushFrame("MsgqdPush", 1, 0, PushBody(VUMO_MSG_MsgqdPush_RpcRequest, &q), 1));
    printf("%s\n", sent ? "ok" : "none");
    fflush(stdout);
  }
  return 0;
}
