/*
 * Turns typed fields into the bytes of a message body and such bytes back into records. On the way
 * out an encoder fills an RpcBody, which vumo_rpc_RpcHeader_encode or its v2 form then wraps into
 * a frame under a method name or command number that the caller gives separately. On the way in
 * the frame header is decoded, its body is deciphered, and the decoder for that message reads the
 * result. Three macros write out the families of like-shaped declarations and are undefined right
 * after use, so a new message of such a family needs one more row and a matching definition.
 */
#ifndef VUMO_RPC_MSGS_H
#define VUMO_RPC_MSGS_H
/*
 * Message wrappers: an encoder takes the output body and the fields and gives
 * true with body->length set; a decoder takes a cleared record and a body. On
 * false one line is written (dbg, or standard error where noted) and the
 * output is unusable; a failed encoder leaves body->length as it was. Texts
 * are zero-terminated; an optional text or scalar passed as null is absent.
 * Stateless; any thread.
 */
#include <stddef.h>
#include <stdint.h>

#include "vumo_rpc.h"
#include "vumo_rpc_records.h"

/* Decoders (rows of the message table): bool <name>(<Message>* rec, const
 * RpcBody* body); the caller clears rec first. */
#define VUMO_RPC_DECODER(fn, Msg, sink, what) bool fn(Msg* rec, const RpcBody* body);
#include "vumo_rpc_decoders.inc"
#undef VUMO_RPC_DECODER

/* ---- Connection, NAT, P2P and relay (EchoTest logs to standard error) */
bool AppLog_RpcRequest_encode(RpcBody* body, uint32_t log_owner, const char* device_id,
                              const char* device_hid, const char* user_name, const char* user_pass,
                              const char* server_id, uint32_t log_value10, const char* log_body);
/* Takes the arguments of AppLog_RpcRequest_encode with log_value11 put in before log_body. There
   are no default arguments, so a call written for one of the two does not compile for the other. */
bool ConnLog_RpcRequest_encode(RpcBody* body, uint32_t log_owner, const char* device_id,
                               const char* device_hid, const char* user_name, const char* user_pass,
                               const char* server_id, uint32_t log_value10, uint32_t log_value11,
                               const char* log_body);
/* There is no field to pass. A protobuf message with no field set encodes to zero bytes, so a
   body->length of 0 can be a good result; judge success by the return value and not by the length. */
bool Byebye_RpcRequest_encode(RpcBody* body);
/* The count stands before its array here, as in most list encoders below, while byte blocks put
   the pointer first and the size after it. Swapped arguments normally fail to compile, but a
   literal 0 converts to both a size and a null pointer and so slips through. */
bool c2sGetServ_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                  const char* device_hid, const char* user_name, const char* user_pass,
                                  size_t getsrv_type_count, const uint32_t* getsrv_types, const char* ver);
/* device_id with device_hid and user_name with user_pass form two identity pairs that many
   requests share in this order. All of them are const char*, so the compiler does not notice when
   two are exchanged. */
bool CheckSecurityKey_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                        const char* device_hid, const char* user_name, const char* user_pass,
                                        const char* security_key);
/* tick is passed by value, so the caller has to supply one; in ConsumerHb_RpcRequest_encode it is
   passed by address and can be left out. */
bool ConnHb_RpcRequest_encode_v2(RpcBody* body, int64_t tick, const char* session_key);
/* Null and the address of a zero are different requests: null means that tick is absent, the
   address of a zero hands over the value 0. */
bool ConsumerHb_RpcRequest_encode(RpcBody* body, const int64_t* tick);
/* The first two values are 64 bits wide and the last two 32 bits. Pointers to different integer
   types do not convert to each other, so a uint32_t variable cannot stand in for echo_value10.
   Nothing is kept after the return, so the values may be locals of the caller. */
bool EchoTest_RpcRequest_encode(RpcBody* body, const char* check_msg, const int64_t* echo_value10,
                                const int64_t* echo_value11, const uint32_t* echo_value12,
                                const uint32_t* echo_value13);
/* echo_flag3 has three states because it is passed by address: absent for null, false, and true.
   Testing the pointer alone therefore does not tell what the flag says. */
bool EchoTest_RpcResponse_encode(RpcBody* body, const char* ans_msg, const bool* echo_flag3,
                                 const uint32_t* echo_value13);
/* app_type and app_code are both addresses of 32-bit values and stand side by side, so an exchange
   of the two compiles. Either may be null on its own. */
bool OqtAuth_RpcRequest_encode_v2(RpcBody* body, const char* user_name, const char* user_pass,
                                  const uint32_t* app_type, const uint32_t* app_code,
                                  const char* app_device_id);
/* req_ids points to one block of 49-byte rows, each with room for 48 characters and the zero. Row
   0 starts at byte 0, row 1 at byte 49 and row 2 at byte 98. An array of separate char pointers
   has another layout and is not accepted by this type; RunMethod_RpcRequest_encode is the one that
   takes such an array. */
bool GetConnHelp_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                   uint32_t help_option, size_t req_id_count, const char (*req_ids)[49]);
/* Uses the row layout of GetConnHelp's req_ids: three ids take up 147 bytes, and a short id still
   occupies its full 49. */
bool GetMsInfo_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                 size_t device_id_count, const char (*device_ids)[49]);
/* Has the same parameter list as the NatGetInfo and NatOne requests, so calling the wrong one of
   the three compiles without a word. */
bool GetRelayServs_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                     const char* device_hid, const char* user_name, const char* user_pass);
/* The text names run opposite to EchoTest: there check_msg goes out in the request and ans_msg
   comes back, here ans_msg is in the request and check_msg in the response. Code copied from one
   exchange to the other has to swap them. */
bool LocalAuth_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                 const int64_t* auth_value3, const char* ans_msg);
/* auth_code is passed by value and is therefore given for a refusal as well as for a success,
   whatever the two texts hold. */
bool LocalAuth_RpcResponse_encode(RpcBody* body, uint32_t auth_code, const char* security_key,
                                  const char* check_msg);
bool LogCollect_RpcRequest_encode(RpcBody* body, const char* identity_msg);
/* identity_msg occurs in both directions, but here it sits between the port and the address, so
   listen_port and listen_ip are not neighbours in the call. */
bool LogCollect_RpcResponse_encode(RpcBody* body, uint32_t listen_port, const char* identity_msg,
                                   const char* listen_ip);
/* Three texts of one type follow each other; req_id comes last, after the user pair. */
bool MsInit_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                              const char* req_id);
/* The encoder takes no method name; the caller gives that to the header encoder. Encoder and
   method have to be chosen together, since a body built here and framed under another method would
   be read as that other message by the receiver. */
bool NatGetInfo_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                  const char* device_hid, const char* user_name, const char* user_pass);
bool NatOne_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                              const char* device_hid, const char* user_name, const char* user_pass);
/* Like Byebye, this has no field to fill, so an empty body is a possible good result. */
bool NatOne_RpcResponse_encode(RpcBody* body);
/* tp may be null here and in the response, where it is the sole field. */
bool P2pConn_RpcRequest_encode(RpcBody* body, const char* security_key, const uint32_t* tp);
bool P2pConn_RpcResponse_encode(RpcBody* body, const uint32_t* tp);
/* hb_value8 comes before hb_value7 in the parameter list. Both are const uint32_t*, so arguments
   passed in number order compile and end up in each other's field. */
bool P2pHb_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id, const char* device_hid,
                             const char* user_name, const char* user_pass, uint32_t hb_value6,
                             const uint32_t* hb_value8, const uint32_t* hb_value7);
/* From local_port to upnp_port six uint32_t parameters stand in a row: local_port, p2p_value11,
   upnp_status, upnp_value2, upnp_value3 and upnp_port. One left out and another doubled would
   still compile, so check a call against this order whenever a parameter is added. */
bool P2pInit_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                               const char* device_hid, const char* user_name, const char* user_pass,
                               const char* req_id, const char* local_ip, uint32_t local_port,
                               uint32_t p2p_value11, uint32_t upnp_status, uint32_t upnp_value2,
                               uint32_t upnp_value3, uint32_t upnp_port, const char* upnp_ipaddr,
                               uint32_t nat_type, const char* outside_ip);
/* Carries much of what P2pInit carries, but in another order: the UPnP values and nat_type come
   before the local address and not after it, there is no upnp_value2, and outside_port follows
   outside_ip. An argument list cannot be copied from one call to the other. */
bool PutNatInfo_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                  const char* device_hid, const char* user_name, const char* user_pass,
                                  uint32_t upnp_status, uint32_t upnp_value3, uint32_t upnp_port,
                                  const char* upnp_ipaddr, uint32_t nat_type, const char* local_ip,
                                  uint32_t local_port, const char* outside_ip, uint32_t outside_port);
/* Rows are 64 bytes here, not 49, so a name has room for 63 characters and its zero. Two names
   make up a block of 128 bytes. */
bool QueryDns_RpcRequest_encode_v2(RpcBody* body, size_t name_count, const char (*names)[64]);
/* srv_port2 is passed by address, so a port that is not known is given as null and not as 0. */
bool RelayInit_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                 const char* device_hid, const char* user_name, const char* user_pass,
                                 const char* req_id, const char* security_key, const char* srv_ip2,
                                 const uint32_t* srv_port2);

/* ---- Device heartbeat, push subscription and maintenance */
bool AirlinkResult_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                     const char* check_code);
/* signal is text and ends at its zero, while signal_bytes and key are blocks whose size is given
   beside them and which may contain zero bytes. Running strlen on such a block would cut it at the
   first zero byte, so the caller has to carry the sizes along. The three auth_param values between
   them are optional by address. */
bool Auth_Auth_encode(RpcBody* body, uint32_t auth_type, const char* signal, const uint32_t* auth_param3,
                      const uint8_t* signal_bytes, size_t signal_bytes_len, const uint32_t* auth_param5,
                      const uint8_t* key, size_t key_len, const uint32_t* auth_param7);
bool CallPsp_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_id);
/* The numbers mix an unsigned 64-bit value (rec_value5), a signed one (rec_value10) and several
   32-bit ones. Integers convert silently, so a 64-bit value put in a 32-bit place loses its upper
   half: 4294967297 would arrive as 1. The warns list shares the body's 1000 bytes with everything
   before it. */
bool CloudRecordAdd_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                      uint64_t rec_value5, uint32_t rec_value6, uint32_t rec_value7,
                                      const char* save_path, uint32_t rec_value9, int64_t rec_value10,
                                      uint32_t rec_value11, uint32_t rec_value12, uint32_t rec_value13,
                                      size_t warns_count, const CloudRecordWarn* warns);
bool ConsumerListSub_RpcRequest_encode_v2(RpcBody* body, uint32_t page_no, uint32_t page_size);
bool ConsumerLogout_RpcRequest_encode_v2(RpcBody* body);
/* count is the number of records readable at subs. They are whole PushSubscription records laid
   end to end, not pointers to them. */
bool ConsumerSub_RpcRequest_encode_v2(RpcBody* body, size_t count, const PushSubscription* subs);
/* flag comes first and ch_no second, unlike CallPsp or SetVideo, which begin with ch_no. Both are
   uint32_t, so the usual order compiles here and exchanges the two. A null onoff is absent, which
   is not the same as passing the address of a 0. */
bool ControlLed_RpcRequest_encode(RpcBody* body, uint32_t flag, uint32_t ch_no, const uint32_t* onoff);
bool ControlLed_RpcResponse_encode(RpcBody* body, uint32_t led_result);
bool DevDef_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
bool DevReboot_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
/* rudp_protocol is a signed value by address: null leaves it out, and a negative number is a
   possible value that callers should not use as their own mark for absent. */
bool DevOqtHb_RpcRequest_encode(RpcBody* body, int64_t tick, uint32_t conn_type, const char* user_id,
                                const int32_t* rudp_protocol);
/* The two lists have separate counts. With user_id_count 2 and user_flag_count 3, user_ids has to
   cover two rows of 60 bytes, 120 in all, and user_flags three single bytes. Nothing in the
   parameters ties one count to the other, so a caller that pairs flags with ids has to keep them
   equal. */
bool DevOqtHb_RpcResponse_encode(RpcBody* body, int64_t tick, uint32_t hb_value2, uint32_t hb_value3,
                                 size_t user_id_count, const char (*user_ids)[60], size_t user_flag_count,
                                 const uint8_t* user_flags);
bool DevOqtProbe_RpcRequest_encode(RpcBody* body, int64_t tick);
/* Request and response have the same single tick, so the two calls differ in name alone; the
   direction is set by the rpc_type given to the header encoder. */
bool DevOqtProbe_RpcResponse_encode(RpcBody* body, int64_t tick);
bool DeviceRomCheck_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid);
/* extend is counted by extend_len and not ended by a zero. The block and its field overhead have
   to fit the 1000-byte body, and a body that is to be encrypted may hold at most 991 bytes: 991 is
   padded to 992, while 992 would grow to 1008 and no longer fit. */
bool ExtendMethod_RpcRequest_encode(RpcBody* body, uint32_t extend_type, const uint8_t* extend,
                                    size_t extend_len);
bool ExtendMethod_RpcResponse_encode(RpcBody* body, uint32_t extend_type, const uint8_t* extend,
                                     size_t extend_len);
/* args is again a counted block; for a text argument the caller decides through args_len whether
   the closing zero travels too. */
bool FactoryTest_RpcRequest_encode(RpcBody* body, uint32_t test_item, uint32_t test_param,
                                   const uint8_t* args, size_t args_len);

/* ---- LAN search (the _v2 set of SearchDevice logs to standard error; the v1 request decoder logs nothing)
 */
bool SearchDevice_RpcRequest_encode(RpcBody* body, const char* device_id, const uint32_t* device_type);
/* Takes the arguments of the plain form, so a change between the two is a rename in the caller,
   but the failure line then appears in the other place. */
bool SearchDevice_RpcRequest_encode_v2(RpcBody* body, const char* device_id, const uint32_t* device_type);
/* Two groups of texts are parted by p2pport: sn, ip and netmask before it, device_id and
   version_api after it. Within a group the compiler does not catch an exchange. */
bool SearchDevice_RpcResponse_encode(RpcBody* body, const char* sn, const char* ip, const char* netmask,
                                     uint32_t p2pport, const char* device_id, const char* version_api,
                                     uint32_t device_type, uint32_t search_value8);
bool SearchDevice_RpcResponse_encode_v2(RpcBody* body, const char* sn, const char* ip, const char* netmask,
                                        uint32_t p2pport, const char* device_id, const char* version_api,
                                        uint32_t device_type, uint32_t search_value8);
bool SearchNVR_RpcRequest_encode(RpcBody* body, const char* device_id);
/* The parameter list matches the SearchDevice response one for one. Code that fills both from the
   same data can share its arguments but has to pick the encoder by the request it answers. */
bool SearchNVR_RpcResponse_encode(RpcBody* body, const char* sn, const char* ip, const char* netmask,
                                  uint32_t p2pport, const char* device_id, const char* version_api,
                                  uint32_t device_type, uint32_t search_value8);
/* check_str comes before device_id, whereas the other search requests begin with device_id. */
bool SearchApp_RpcRequest_encode(RpcBody* body, const char* check_str, const char* device_id);
/* Texts over their limits (15 for the five addresses, 32 essid, 64 auth_key)
 * are refused before anything is copied. */
bool SetWifiAp_RpcRequest_encode(RpcBody* body, uint32_t wifiap_value1, uint32_t wifiap_value2,
                                 const char* ipaddr, const char* netmask, const char* gateway,
                                 const char* dns_name1, const char* dns_name2, const char* essid,
                                 const char* auth_key, uint32_t wifiap_value19);

/* ---- Push and notice messages. att_flag 1 needs att_path and att_type,
 * record_flag 1 needs save_path; other flag values send neither part.
 * push_value2 is always sent; alarm_rawdevice null is absent. */
bool PushMsg_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                               uint32_t push_value1, uint32_t push_value2, const char* msg_title,
                               const char* msg_body, int64_t push_value7, uint32_t att_flag,
                               const char* att_path, const char* att_type, uint32_t record_flag,
                               int64_t push_value13, uint32_t push_value14, uint32_t push_value15,
                               const char* save_path);
/* push_value4 comes first among the numbers, before push_value1, while PushMsg begins with
   push_value1; a call grown out of PushMsg needs the new value in front and not at the end. With
   att_flag 1 and record_flag 0, for example, att_path and att_type are required and save_path may
   be null. */
bool SendMsgAdv_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                  uint32_t push_value4, uint32_t push_value1, uint32_t push_value2,
                                  const char* msg_title, const char* msg_body, int64_t push_value7,
                                  uint32_t att_flag, const char* att_path, const char* att_type,
                                  uint32_t record_flag, int64_t push_value13, uint32_t push_value14,
                                  uint32_t push_value15, const char* save_path,
                                  const char* alarm_rawdevice);
/* Acknowledges by push_id, and MsgqdPush by msg_id. The two calls have the same shape, so the
   compiler cannot tell an id handed to the wrong one. */
bool PushMsgAdv_RpcResponse_encode_v2(RpcBody* body, const char* push_id);
bool MsgqdPush_RpcResponse_encode_v2(RpcBody* body, const char* msg_id);
/* error_msg is sent only when not empty. */
bool PushStatus_RpcRequest_encode(RpcBody* body, const char* device_id, uint32_t pushstatus_value2,
                                  uint32_t pushstatus_value3, const char* error_msg);

/* ---- Queries. The one-field channel requests (ch_no) of GetVideo, GetOsd,
 * GetColor, GetFlip, GetICR, GetPowerfreq, GetMotrack, GetScreen, GetLayout,
 * GetChanName, GetBc, GetNetinfo, GetWifi, GetWifiAp, GetTime, GetAlarm,
 * GetSafeguardPlan, GetBatteryStatus, GetWaringToneStatus, GetSdcStatus,
 * GetBaseinfo, GetFunlist, GetUserPass and GetWatchers. GetICR and GetWifi
 * log to standard error (limit lines included), as does the GetDeviceInfo
 * response decoder. Lists given with a count but no array fail. */
#define VUMO_CHANNEL_REQUEST(Msg) bool Msg##_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
/* Each row declares one function: this one becomes bool GetVideo_RpcRequest_encode(RpcBody* body,
   uint32_t ch_no). Since the channel number is the one field, the method in the frame header is
   what tells these requests apart. A message that gains a second field has to leave this list and
   get a declaration of its own, as GetPsp has, because the macro gives all its rows the same
   parameters. */
VUMO_CHANNEL_REQUEST(GetVideo)
VUMO_CHANNEL_REQUEST(GetOsd)
VUMO_CHANNEL_REQUEST(GetColor)
VUMO_CHANNEL_REQUEST(GetFlip)
VUMO_CHANNEL_REQUEST(GetICR)
VUMO_CHANNEL_REQUEST(GetPowerfreq)
VUMO_CHANNEL_REQUEST(GetMotrack)
VUMO_CHANNEL_REQUEST(GetScreen)
VUMO_CHANNEL_REQUEST(GetLayout)
VUMO_CHANNEL_REQUEST(GetChanName)
VUMO_CHANNEL_REQUEST(GetBc)
VUMO_CHANNEL_REQUEST(GetNetinfo)
VUMO_CHANNEL_REQUEST(GetWifi)
VUMO_CHANNEL_REQUEST(GetWifiAp)
VUMO_CHANNEL_REQUEST(GetTime)
VUMO_CHANNEL_REQUEST(GetAlarm)
VUMO_CHANNEL_REQUEST(GetSafeguardPlan)
VUMO_CHANNEL_REQUEST(GetBatteryStatus)
VUMO_CHANNEL_REQUEST(GetWaringToneStatus)
VUMO_CHANNEL_REQUEST(GetSdcStatus)
VUMO_CHANNEL_REQUEST(GetBaseinfo)
VUMO_CHANNEL_REQUEST(GetFunlist)
VUMO_CHANNEL_REQUEST(GetUserPass)
VUMO_CHANNEL_REQUEST(GetWatchers)
#undef VUMO_CHANNEL_REQUEST

/* Picture and image settings. OSD: each item's show flag 0 leaves its fields
 * out, 1 checks them (positions 0-100, show_format 0-5, the other flags 0 or
 * 1, custom texts up to 44 and required when shown); GetBc refuses more than
 * 4 entries and a bc_data size over 68. */
bool GetVideo_RpcResponse_encode(RpcBody* body, uint32_t video_value);
/* The answer has no channel number, as is the case for the other one-value picture answers here.
   The asking side has to remember from its own request which channel the value belongs to. */
bool GetFlip_RpcResponse_encode(RpcBody* body, uint32_t flip_value);
bool GetICR_RpcResponse_encode(RpcBody* body, uint32_t icr_value);
bool GetPowerfreq_RpcResponse_encode(RpcBody* body, uint32_t powerfreq_value);
bool GetMotrack_RpcResponse_encode(RpcBody* body, uint32_t motrack_value);
/* The parameters follow the field order of OsdArgs. Take chan_name_show 1 with show_name_x 50 and
   show_name_y 101: the message is refused, since 101 is over 100. With chan_name_show 0 the same
   101 is not looked at and both positions stay out. A switch of 2 is refused and not treated as
   shown. One bad item fails the whole message, so the other items are not sent either. */
bool GetOsd_RpcResponse_encode(RpcBody* body, uint32_t chan_name_show, uint32_t show_name_x, uint32_t show_name_y,
                               uint32_t datetime_show, uint32_t show_datetime_x, uint32_t show_datetime_y,
                               uint32_t show_format, uint32_t hour_format, uint32_t show_week,
                               uint32_t datetime_attr, uint32_t custom1_show, const char* show_custom1_str,
                               uint32_t show_custom1_x, uint32_t show_custom1_y, uint32_t custom2_show,
                               const char* show_custom2_str, uint32_t show_custom2_x, uint32_t show_custom2_y);
/* Has four values where the SetColor request has five after its channel, and the numbers in their
   names do not line up. Values read here cannot be passed on to SetColor by position. */
bool GetColor_RpcResponse_encode(RpcBody* body, uint32_t color_value1, uint32_t color_value2,
                                 uint32_t color_value3, uint32_t color_value4);
/* chans and use_chs are separate lists with separate counts, and two scalars stand between them.
   An empty list is given as count 0, for which the array may be null by the rule of Missing. */
bool GetLayout_RpcResponse_encode(RpcBody* body, uint32_t layout_value1, uint32_t layout_value2,
                                  size_t chans_count, const uint32_t* chans, uint32_t layout_value5,
                                  uint32_t layout_value6, size_t use_chs_count, const uint32_t* use_chs);
bool GetChanName_RpcResponse_encode(RpcBody* body, const char* chan_name);
/* A fifth entry fails the call instead of being dropped, so a caller with more than four has to
   choose which to send before calling. */
bool GetBc_RpcResponse_encode(RpcBody* body, size_t bc_count, const BcEntry* bc);

/* Network, Wi-Fi and time. GetWifiAp cuts its list to 20 and sends an entry
 * whose essid has no room for its zero as an empty entry in its place;
 * GetTime's null servers are absent. */
bool GetNetinfo_RpcResponse_encode(RpcBody* body, uint32_t netinfo_value1, const char* ipaddr, const char* netmask,
                                   const char* gateway, uint32_t netinfo_value9, const char* dns_name1,
                                   const char* dns_name2, uint32_t netinfo_value15);
/* essid and auth_key come before the number, and there is no channel; SetWifi has the same three
   in the same order behind ch_no. */
bool GetWifi_RpcResponse_encode(RpcBody* body, const char* essid, const char* auth_key, uint32_t wifi_value3);
/* With 25 networks the first 20 are sent and the call still gives true, so the cut shows in the
   log and not in the result. An entry that is emptied keeps its position: if entry 3 has an
   unended essid, entry 4 stays entry 4 and the receiver meets an empty one before it. Code that
   reads the list has to expect such gaps. */
bool GetWifiAp_RpcResponse_encode(RpcBody* body, uint32_t wifiap_value1, size_t count, const WifiListEntry* list);
bool GetTime_RpcResponse_encode(RpcBody* body, int64_t time_value, const char* time_zone, const char* ntpServer1,
                                const char* ntpServer2);
bool GetServTime_RpcRequest_encode(RpcBody* body, uint32_t authType, const char* device_id, const char* device_hid,
                                   const char* userName, const char* userPass);
bool GetAutoSet_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid);

/* Alarm, guard plan, power, card and record period. Guard plans are cut to 6
 * and a plan with more than 7 weekdays is sent empty in its place; GetPsp
 * refuses more than 10 entries and cuts names to 59; GetRecordPeriod needs a
 * span of 1 to 64 steps and cuts its answer to 64. */
bool GetAlarm_RpcResponse_encode(RpcBody* body, uint32_t alarm_value1, uint32_t alarm_value3, uint32_t alarm_value5,
                                 uint32_t alarm_value7, uint32_t alarm_value9, uint32_t alarm_value11,
                                 const uint32_t* alarm_value13);
/* sg_values is passed by address here but by value in SetSafeguardPlan. Of eight plans the first
   six are sent. A plan with eight weekdays becomes an empty plan rather than moving the later ones
   up, so positions stay as the caller gave them. */
bool GetSafeguardPlan_RpcResponse_encode(RpcBody* body, uint32_t safeguard_value1, const SafeguardValues* sg_values,
                                         size_t plan_count, const SafeguardPlan* plans);
/* battery_value1 is a plain value and thus given in each call; the other two are by address and
   can be left out one by one. */
bool GetBatteryStatus_RpcResponse_encode(RpcBody* body, uint32_t battery_value1, const uint32_t* battery_value3,
                                         const uint32_t* battery_value4);
bool GetWaringToneStatus_RpcResponse_encode(RpcBody* body, uint32_t tone_value1, uint32_t tone_value2);
bool GetPsp_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_param2, uint32_t psp_param3);
/* An eleventh entry fails the message, but a name that is too long is merely shortened. SetPsp is
   stricter and refuses a name of 60 characters, so a name that was cut in this answer may be
   accepted there in its short form and differ from the one first stored. */
bool GetPsp_RpcResponse_encode(RpcBody* body, uint32_t psp_value1, size_t psp_count, const PspEntry* psp);
/* A caller that knows the state but not the three further values passes null for them, which keeps
   unknown apart from 0. */
bool GetSdcStatus_RpcResponse_encode(RpcBody* body, uint32_t sdc_value1, const uint32_t* sdc_value2,
                                     const uint32_t* sdc_value3, const uint32_t* sdc_value4);
/* The span from tm_start to tm_end is measured in steps of tm_interval. With tm_start 1000, tm_end
   4600 and tm_interval 60 the span is 3600, or 60 steps, and is accepted. With tm_interval 30 it
   is 120 steps and is refused, and equal start and end give 0 steps and are refused too. For a
   longer span, raise the interval or split the span into several requests. */
bool GetRecordPeriod_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint64_t tm_start, uint64_t tm_end,
                                       uint64_t tm_interval);
/* The limit of 64 is that of the request, so an answer with one entry for each requested step is
   not cut. */
bool GetRecordPeriod_RpcResponse_encode(RpcBody* body, size_t status_count, const uint32_t* status);

/* Cloud storage and index: the identity pair up to 48 characters each. */
bool GetCloudConf_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                    const uint32_t* cloudconf_value4);
/* Has the parameter list of GetCloudConf, with a last value that is absent when null; the two are
   told apart by name and method alone. */
bool GetCloudSnapConf_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                        const uint32_t* snapconf_value4);
bool GetCloudRec_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid);
bool GetCloudRec_RpcResponse_encode(RpcBody* body, uint32_t cloudrec_value1, uint32_t cloudrec_value3);
bool GetIndexId_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                  uint32_t indexid_value5);
/* Takes GetIndexId's parameters and adds path at the end. */
bool GetSnapIndexId_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                      uint32_t snapindex_value5, const char* path);

/* Device identity, configuration and services. GetBaseinfo refuses a null
 * work_channel array even with count 0 and sends value13 only when not 0;
 * GetFunlist cuts to 160; GetServices refuses more than 4 entries. */
bool GetBaseinfo_RpcResponse_encode(RpcBody* body, const char* vumo_id, const char* api_ver, const char* sn,
                                    const char* device_name, const char* rom_ver, uint32_t baseinfo_value11,
                                    uint32_t baseinfo_value13, uint64_t baseinfo_value15, uint64_t baseinfo_value17,
                                    size_t work_channel_count, const uint32_t* work_channel);
/* A list of 200 numbers goes out as its first 160 with a result of true. SetDeviceFeature also
   carries a list of numbers but refuses more than 152, so a list that passes here can fail there. */
bool GetFunlist_RpcResponse_encode(RpcBody* body, size_t methods_count, const uint32_t* methods);
/* device_id comes last, after the user pair, and there is no device_hid. Most requests with a
   device identity put it first, so the habitual order would exchange the texts unnoticed. */
bool GetDeviceInfo_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                     const char* device_id);
bool GetDeviceidAdv_RpcRequest_encode(RpcBody* body, const char* chip_code, const char* scheme_code,
                                      const char* product_code);
/* Ends in the same three codes as GetDeviceidAdv, with the agent pair placed in front of them. */
bool GetConf_RpcRequest_encode(RpcBody* body, const char* agent_user, const char* agent_pass, const char* chip_code,
                               const char* scheme_code, const char* product_code);
bool GetRomInfo_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid);
bool GetServices_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid);
/* services points to whole ServiceEntry records; a fifth one makes the call fail, and none of the
   first four is sent. */
bool GetServices_RpcResponse_encode(RpcBody* body, size_t services_count, const ServiceEntry* services);
bool GetToken_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid);

/* Users, sharing and pushed messages. Watcher ids are cut to 16 and to 59
 * characters, push ids to 1 and to 48; GetShareUser refuses more than 7. */
bool GetUserPass_RpcResponse_encode(RpcBody* body, const char* user_id, const char* user_pass);
/* Rows are 60 bytes: 59 characters and the zero. With 20 watchers the first 16 are sent and the
   result is true, so a receiver that finds 16 ids cannot be sure that there are no more. */
bool GetWatchers_RpcResponse_encode(RpcBody* body, size_t user_ids_count, const char (*user_ids)[60]);
bool GetOwnerUser_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid);
bool GetOwnerUser_RpcResponse_encode(RpcBody* body, const char* user_name, const char* user_id);
bool GetShareUser_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid);
/* The number share_value3 follows the list rather than leading it. An eighth entry fails the call,
   in contrast to GetWatchers, which shortens its list. */
bool GetShareUser_RpcResponse_encode(RpcBody* body, size_t share_users_count, const ShareUserEntry* share_users,
                                     uint32_t share_value3);
/* The array form allows several ids, but with three given only the first goes out and the result
   is still true. A caller that wants all three messages makes three calls, each with a count of 1. */
bool GetPushMsg_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass, size_t push_ids_count,
                                  const char (*push_ids)[49]);

/* ---- Settings: picture, OSD, channel and preset (SetICR logs to standard
 * error). SetOsd follows GetOsd's item rules; SetChan cuts to 33 channels;
 * SetChanAdv refuses more than 64, SetBc more than 4 entries or a bc_data
 * size over 68, SetPsp a name of 60 or more; its flags take the lowest byte. */
bool SetVideo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t video_value);
bool SetVideo_RpcResponse_encode(RpcBody* body, uint32_t setvideo_value1);
/* color_value2 to color_value10 are five uint32_t after ch_no, numbered in steps of two. The names
   are not positions: color_value4 is the third number in the call, with ch_no the first. */
bool SetColor_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t color_value2, uint32_t color_value4,
                                uint32_t color_value6, uint32_t color_value8, uint32_t color_value10);
bool SetFlip_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t flip_value);
bool SetICR_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t icr_value);
bool SetPowerfreq_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t powerfreq_value);
bool SetMotrack_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t motrack_value);
bool SetPspDef_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_id);
/* The list is that of the GetOsd response with ch_no put in front, so values read there can be
   passed on in the same order. A shown custom item needs its text: custom1_show 1 with a null
   show_custom1_str is refused, while custom1_show 0 accepts the null. To change one item without
   hiding the others, pass their current switches and fields as well. */
bool SetOsd_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t chan_name_show, uint32_t show_name_x,
                              uint32_t show_name_y, uint32_t datetime_show, uint32_t show_datetime_x,
                              uint32_t show_datetime_y, uint32_t show_format, uint32_t hour_format,
                              uint32_t show_week, uint32_t datetime_attr, uint32_t custom1_show,
                              const char* show_custom1_str, uint32_t show_custom1_x, uint32_t show_custom1_y,
                              uint32_t custom2_show, const char* show_custom2_str, uint32_t show_custom2_x,
                              uint32_t show_custom2_y);
/* With 40 channels this sends the first 33 and answers true, where SetChanAdv would send all 40.
   With 70 channels this still sends 33, but SetChanAdv refuses the message. A caller that must not
   lose channels has to compare its count with 33 beforehand. */
bool SetChan_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t chans_count, const uint32_t* chans);
bool SetChanAdv_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t chanadv_value2, uint32_t chanadv_value3,
                                  size_t chans_count, const uint32_t* chans);
bool SetChanName_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* chan_name);
/* The same two limits as in the GetBc answer apply, so a list accepted there in this form is
   within them here as well. */
bool SetBc_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t bc_count, const BcEntry* bc);
/* The flags are cut to their lowest byte, not tested for being non-zero: 1 stays 1, 257 becomes 1
   and 256 becomes 0. Pass 0 or 1 and not a masked bit from a higher place. */
bool SetPsp_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_id, const char* psp_name,
                              uint32_t psp_flag3, uint32_t psp_flag5);

/* Settings: network, time, user, alarm and power. Texts over their limits are
 * refused in argument order; guard plans are cut to 6 and a plan with more
 * than 7 weekdays goes as an empty plan in its place; null optional values
 * and servers are absent, SetBatteryStatus's value5 is sent when not 0. */
bool SetNetinfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t netinfo_value2, const char* ipaddr,
                                  const char* netmask, const char* gateway, uint32_t netinfo_value9,
                                  const char* dns_name1, const char* dns_name2, uint32_t netinfo_value15);
/* Since texts are checked in argument order, an essid and an auth_key that are both too long
   produce the line for essid; the second fault shows once the first is mended. */
bool SetWifi_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* essid, const char* auth_key,
                               uint32_t wifi_value6);
/* The two servers are independent: either can be null and thus absent while the other is sent. */
bool SetTime_RpcRequest_encode(RpcBody* body, uint32_t ch_no, int64_t time_value, const char* time_zone,
                               const char* ntpServer1, const char* ntpServer2);
bool SetUserPass_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* user_id, const char* user_pass);
/* Behind ch_no and alarm_value2 the values run as in the GetAlarm answer from alarm_value3 on,
   with alarm_value13 by address in both. */
bool SetAlarm_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t alarm_value2, uint32_t alarm_value3,
                                uint32_t alarm_value5, uint32_t alarm_value7, uint32_t alarm_value9,
                                uint32_t alarm_value11, const uint32_t* alarm_value13);
/* sg_values is copied into the call, so it has to be filled completely and cannot be left out. The
   plan list is treated as in the GetSafeguardPlan answer: the result is true even if plans beyond
   the sixth were dropped or an oversized one was sent empty, which the receiver would then read as
   a plan without days. */
bool SetSafeguardPlan_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t safeguard_value2,
                                        SafeguardValues sg_values, size_t plan_count, const SafeguardPlan* plans);
bool SetWaringToneStatus_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t tone_value3,
                                           uint32_t tone_value5);
/* The two last values say absent in different ways. battery_value4 is left out by null, so the
   address of a 0 can still be given. battery_value5 is left out by being 0, so a receiver cannot
   tell a 0 that was meant from a value that was not given. */
bool SetBatteryStatus_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                        uint32_t battery_value3, const uint32_t* battery_value4,
                                        uint32_t battery_value5);

/* ---- Identity, configuration, key and method messages. SetDeviceFeature's
 * identifiers stop at 32 characters and its list at 152 (refused); the
 * SecKeyGet answer cuts its methods to 32; keys over 512 bytes, RunMethod
 * lists over 20 and method texts over 19 are refused. */
bool SetDeviceInfo_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                     uint32_t devinfo_value5, uint32_t devinfo_value6, const char* rom_ver,
                                     const char* api_ver, const char* rom_md5, const char* cloud_ver);
/* The identifier limit is tighter here than in the cloud requests: a device_id of 40 characters
   passes there, where 48 are allowed, and is refused here, where 32 are. A list of 153 numbers is
   refused too and not cut to 152. */
bool SetDeviceFeature_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                        size_t fun_list_count, const uint32_t* fun_list);
bool PutConf_RpcResponse_encode(RpcBody* body, uint32_t putconf_value1, const char* device_id);
/* Two lists with counts of their own; chan_nos holds plain numbers and hd_status whole HdStatus
   records. One can be empty while the other is not. */
bool SetNvrState_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                   size_t chan_nos_count, const uint32_t* chan_nos, size_t hd_status_count,
                                   const HdStatus* hd_status);
bool SecKeyGet_RpcRequest_encode(RpcBody* body, uint32_t seckey_value1);
/* Here the array comes first and its count second, the reverse of the list encoders above. The two
   oversize cases end differently: 40 methods are cut to 32 and the message is sent, while a key of
   513 bytes fails the call, since a shortened key would be another key. sec_key is counted by
   sec_key_size and may contain zero bytes. */
bool SecKeyGet_RpcResponse_encode(RpcBody* body, const uint32_t* enc_methods, size_t enc_methods_count,
                                  uint32_t seckey_value4, const uint8_t* sec_key, size_t sec_key_size);
/* The key follows the rule of the SecKeyGet answer: up to 512 bytes, counted, and refused when
   longer. */
bool SecKeySet_RpcRequest_encode(RpcBody* body, uint32_t seckey_value1, uint32_t seckey_value3,
                                 const uint8_t* sec_key, size_t sec_key_size);
/* methods is an array of pointers to zero-terminated texts, not a block of rows as in GetConnHelp.
   GetWaringToneStatus with its 19 characters just fits; one character more fails the message. The
   same holds for a twenty-first entry. */
bool RunMethod_RpcRequest_encode(RpcBody* body, uint32_t runmethod_value1, size_t methods_count,
                                 const char* const* methods);

/* Recording and storage. RecList's 64-bit value goes to field 10; its answer
 * is cut to 35 entries, RecPlanGet's to 3 plans (a plan of more than 7 weeks
 * goes empty in its place); RecPlanSet refuses more than 7 weeks before its
 * texts; RecordAdd refuses more than 2 entries (answer: 2 values), RecordDel
 * more than 20, the RecordList answer more than 3; RecordList's order text
 * is sent when not empty. */
bool RecAction_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t action);
/* ch_no and rate are both uint32_t, so an exchange of the two compiles. */
bool RecSetrate_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t rate);
bool RecList_RpcRequest_encode(RpcBody* body, uint32_t ch_no, int64_t reclist_value10, uint32_t reclist_value7,
                               uint32_t reclist_value8);
/* With 50 recordings the first 35 are sent and the result is true. The answer has no field for a
   total, so its receiver cannot see from it that more exist. */
bool RecList_RpcResponse_encode(RpcBody* body, size_t count, const RecListEntry* entries);
bool RecPlanGet_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
bool RecStop_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
bool SdcFormat_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
/* Of five plans the first three are sent. A plan with eight weeks keeps its place but goes empty,
   so the receiver still finds the next plan at its own index. */
bool RecPlanGet_RpcResponse_encode(RpcBody* body, size_t count, const RecPlan* plans);
/* A week_count of 8 fails the call here, although RecPlanGet merely empties such a plan. Because
   this check runs before the text checks, a call with eight weeks and a start_time that is too
   long logs the line for the weeks. */
bool RecPlanSet_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t recplan_value2, size_t week_count,
                                  const uint32_t* week, const char* start_time, const char* end_time,
                                  uint32_t recplan_value9);
bool RecPlay_RpcRequest_encode(RpcBody* body, uint32_t ch_no, int64_t recplay_value5);
bool PutSdcStatus_RpcRequest_encode(RpcBody* body, const char* device_id, uint32_t sdc_value7);
/* records points to whole records, and more than two need several calls: five records go as 2, 2
   and 1. */
bool RecordAdd_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid, size_t count,
                                 const RecordEntry* records);
/* The limit of two results matches the two records a request can carry. */
bool RecordAdd_RpcResponse_encode(RpcBody* body, size_t count, const uint32_t* results);
/* To delete 45 records the caller makes three calls with 20, 20 and 5, since a list of 45 would be
   refused as a whole and delete nothing. */
bool RecordDel_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid, size_t count,
                                 const RecordRef* records);
/* start_time_order is left out when it is empty, so an empty text cannot be sent as a value of its
   own. */
bool RecordList_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                  uint32_t recordlist_value5, uint32_t recordlist_value7, uint32_t recordlist_value8,
                                  const char* start_time_order);
/* recordlist_value1 comes before the list. A fourth record fails the answer instead of being cut,
   so the answering side has to hand over its records in portions of at most three. */
bool RecordList_RpcResponse_encode(RpcBody* body, uint32_t recordlist_value1, size_t count,
                                   const RecordInfo* records);
bool RecordStatus_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                    uint32_t recordstatus_value4, uint32_t recordstatus_value5);

/* Stream, talk and PTZ: optional values by address, absent when null. */
bool StartVideo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t startvideo_value2,
                                  uint32_t startvideo_value4, uint32_t startvideo_value6);
bool StartVideo_RpcResponse_encode(RpcBody* body, uint32_t startvideo_value1);
bool StopVideo_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
bool StartAudio_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
/* All four values are by address, so a caller may leave out every one of them; the body can then
   be empty and the call still succeed. */
bool StartAudio_RpcResponse_encode(RpcBody* body, const uint32_t* startaudio_value1,
                                   const uint32_t* startaudio_value2, const uint32_t* startaudio_value3,
                                   const uint32_t* startaudio_value4);
bool StopAudio_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
/* The four parameters after ch_no are independent of each other: each can be null without
   affecting its neighbours. They share one pointer type, so their order is up to the caller to get
   right. */
bool StartTalkback_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const uint32_t* talkback_param2,
                                     const uint32_t* talkback_param3, const uint32_t* talkback_param4,
                                     const uint32_t* talkback_param5);
/* talkback_value1 is by value, unlike startaudio_value1 in the StartAudio answer, so it cannot be
   left out here. */
bool StartTalkback_RpcResponse_encode(RpcBody* body, uint32_t talkback_value1, const uint32_t* talkback_value2,
                                      const uint32_t* talkback_value3, const uint32_t* talkback_value4);
bool StopTalkback_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
bool PtzCtrl_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t ptz_value2, uint32_t ptz_value6,
                               uint32_t ptz_value7);

/* ---- Flight control and NVR channels (standard error). Doubles travel bit
 * for bit; FlightControl always sends all eight fields; way-point lists are
 * cut to 24 and channel lists to 128 with a warning; NVR flags other than 0
 * and 1 are left out without a line; null NvrSetDevInfo texts are absent. */
bool FlightCmd_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t flight_cmd);
/* A control value of 0 is sent like any other and not left out, so the receiver gets a full set
   each time. A caller that wants to change one value has to repeat the current ones for the rest,
   because 0 would count as a new setting. */
bool FlightControl_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t control_value2, uint32_t control_value3,
                                     uint32_t control_value4, uint32_t control_value5, uint32_t control_value6,
                                     uint32_t control_value7, uint32_t control_value8);
bool FlightStatus_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
/* Eight doubles stand between four leading and three trailing uint32_t values. Numbers convert
   silently between these types, so an argument shifted by one place compiles and arrives in the
   wrong field, with its fraction lost where a double lands in an integer. The doubles are neither
   rounded nor scaled on the way, so both sides have to agree on the units. */
bool FlightStatus_RpcResponse_encode(RpcBody* body, uint32_t status_value1, uint32_t status_value2,
                                     uint32_t status_value3, uint32_t status_value4, double status_d5,
                                     double status_d6, double status_d7, double status_d8, double status_d9,
                                     double status_d10, double status_d11, double status_d12,
                                     uint32_t status_value13, uint32_t status_value14, uint32_t status_value15);
bool GetWayPoint_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t waypoint_value2);
/* With 30 way points the first 24 are sent, so the list the receiver gets ends early, although the
   call answers true. waypoint_value5 follows the list. */
bool GetWayPoint_RpcResponse_encode(RpcBody* body, size_t points_count, const WayPoint* points,
                                    uint32_t waypoint_value5);
/* The cut at 24 applies to a route that is being set, too. Compare the count with 24 before the
   call if an incomplete route must not be sent, since true does not show the cut. */
bool SetWayPoint_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t points_count, const WayPoint* points);
/* ch_no is an array here in spite of its singular name, and count says how many numbers it holds.
   A single channel is passed as count 1 with the address of the number. Of 130 channels the first
   128 are sent. */
bool NvrAddDevs_RpcRequest_encode(RpcBody* body, size_t count, const uint32_t* ch_no);
bool NvrAddDevs_RpcResponse_encode(RpcBody* body, size_t count, const uint32_t* ch_no);
bool NvrDelDevs_RpcRequest_encode(RpcBody* body, size_t count, const uint32_t* ch_no);
bool NvrDelDevs_RpcResponse_encode(RpcBody* body, size_t count, const uint32_t* ch_no);
bool NvrListDevs_RpcRequest_encode(RpcBody* body, uint32_t list_value1);
bool NvrListDevs_RpcResponse_encode(RpcBody* body, size_t count, const uint32_t* ch_no);
bool NvrGetDevInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
/* A dev_flag7 of 2 does not fail the call: the flag is left out and no line is written, so the
   receiver finds no flag while the sender sees true. Check the value beforehand if it can be other
   than 0 or 1. */
bool NvrGetDevInfo_RpcResponse_encode(RpcBody* body, uint32_t ch_no, const char* device_id, const char* alias,
                                      const char* username, const char* userpass, uint32_t dev_value6,
                                      uint32_t dev_flag7);
/* A null text is absent and thus differs from an empty one. dev_flag5 follows the rule of
   dev_flag7 in the NvrGetDevInfo answer. */
bool NvrSetDevInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* alias, const char* username,
                                     const char* userpass, uint32_t dev_flag5);
bool NvrDevAuthInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no);
/* port is a plain uint32_t, so its type does not keep it to the 16 bits of a network port. */
bool NvrDevAuthInfo_RpcResponse_encode(RpcBody* body, const char* device_id, const char* username_encrypted,
                                       const char* userpass_encrypted, const char* ip, uint32_t port);

/* ---- Sensors, pairing and event links (standard error): each encoder in a
 * _v1 and a _v2 set that differ only in their lines' head. Texts over 48
 * (event_arg 511) and counts over 8, 16 and 160 are refused; report_type 3
 * leaves the status out unchecked; a pushed link never carries event_arg. */
#define VUMO_SENSOR_TWINS(V)                                                                                      \
  bool DelEventLink_RpcRequest_encode_##V(RpcBody* body, uint32_t eventlink_id);                                 \
  bool DelPair_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id);                                      \
  bool MakePair_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id);                                     \
  bool GetEventLink_RpcRequest_encode_##V(RpcBody* body, uint32_t eventlink_id);                                 \
  bool GetEventLink_RpcResponse_encode_##V(RpcBody* body, const char* sensor_id, uint32_t sensor_param,          \
                                           const char* ans_sensor_id, uint32_t ans_sensor_param,                \
                                           uint32_t event_param, const char* event_arg);                        \
  bool GetSensorStatus_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id);                              \
  bool GetSensorStatus_RpcResponse_encode_##V(                                                                   \
      RpcBody* body, const char* sensor_name, uint32_t status_code, const uint32_t* status_value,                \
      const SensorGroupA* group_a, const SensorGroupB* group_b, const SensorGroupC* group_c,                     \
      const SensorGroupD* group_d, const SwitchSetEntry* switchset, size_t switchset_count,                     \
      const SensorGroupE* group_e);                                                                             \
  bool ListEventLink_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id, uint32_t list_param);          \
  bool ListEventLink_RpcResponse_encode_##V(RpcBody* body, const uint32_t* eventlink_ids, size_t count);        \
  bool ListSensor_RpcRequest_encode_##V(RpcBody* body, uint32_t list_param1, uint32_t list_param2,               \
                                        uint32_t list_param3);                                                  \
  bool ListSensor_RpcResponse_encode_##V(RpcBody* body, const char (*sensor_ids)[49], size_t count,              \
                                         uint32_t list_result);                                                 \
  bool PushEventLink_RpcRequest_encode_##V(RpcBody* body, const char* device_id, const char* device_hid,         \
                                           uint32_t push_param3, uint32_t push_param4,                          \
                                           const EventLinkRecord* eventlink);                                   \
  bool ReportSensorStatus_RpcRequest_encode_##V(                                                                 \
      RpcBody* body, const char* device_id, const char* device_hid, const char* sensor_id, uint32_t report_type, \
      const char* sensor_name, uint32_t status_code, const uint32_t* status_value, const SensorGroupA* group_a,  \
      const SensorGroupB* group_b, const SensorGroupC* group_c, const SensorGroupD* group_d,                     \
      const SwitchSetEntry* switchset, size_t switchset_count, const SensorGroupE* group_e);                     \
  bool SetEvent_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id, uint32_t sensor_param,               \
                                      uint32_t event_param, uint32_t event_option, const char* event_arg);      \
  bool SetEventLink_RpcRequest_encode_##V(RpcBody* body, uint32_t eventlink_id, const char* sensor_id,           \
                                          uint32_t sensor_param, const char* ans_sensor_id,                     \
                                          uint32_t ans_sensor_param, uint32_t event_param,                      \
                                          const char* event_arg);                                               \
  bool SetEventLink_RpcResponse_encode_##V(RpcBody* body, uint32_t eventlink_id,                                 \
                                           const uint32_t* loop_eventlink_ids, size_t count,                    \
                                           const uint32_t* set_result);                                         \
  bool SetSensorName_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id, const char* sensor_name);
/* The ## operator pastes the argument to the end of each name, so this row declares
   DelPair_RpcRequest_encode_v1 and its companions and the next row the same list ending in _v2. A
   parameter changed in the macro changes both sets, so both definitions have to follow. In this
   family an array comes before its count, the reverse of most lists above. In ReportSensorStatus a
   report_type of 3 lets through status arguments that would otherwise be refused, because they are
   neither checked nor sent. */
VUMO_SENSOR_TWINS(v1)
VUMO_SENSOR_TWINS(v2)
#undef VUMO_SENSOR_TWINS

#endif
