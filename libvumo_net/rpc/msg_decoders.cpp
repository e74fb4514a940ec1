// Every message decoder, one per row of the message table: the row names the
// function, the message, where its failure line goes and the line's text.
#include "rpc_log.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

#define VUMO_RPC_DECODER(fn, Msg, sink, what)                   \
  bool fn(Msg* rec, const RpcBody* body) {                      \
    return Decode(VUMO_MSG_##Msg, rec, body, Sink::sink, what); \
  }
#include "vumo_rpc_decoders.inc"
#undef VUMO_RPC_DECODER
