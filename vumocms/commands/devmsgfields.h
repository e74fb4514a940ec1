// Reply fields of a device message, read by the user-API and the V5 sharing
// commands alike.
#pragma once

#include "commandkit.h"
#include "vumocms/devices.h"

namespace vumocms {

// One entry per member of VumoDevMsg, in the order the service sends them.
constexpr Field kDevMsgFields[] = {
    VUMO_FIELD(VumoDevMsg, msg_id, kInt),
    VUMO_FIELD(VumoDevMsg, push_id, kUnbounded),
    VUMO_FIELD(VumoDevMsg, device_id, kUnbounded),
    VUMO_FIELD(VumoDevMsg, reporter_name, kUnbounded),
    VUMO_FIELD(VumoDevMsg, reporter_like_name, kUnbounded),
    VUMO_FIELD(VumoDevMsg, state, kInt),
    VUMO_FIELD(VumoDevMsg, msg_type, kInt),
    VUMO_FIELD(VumoDevMsg, msg_title, kUnbounded),
    VUMO_FIELD(VumoDevMsg, att_flag, kInt),
    VUMO_FIELD(VumoDevMsg, att_path, kUnbounded),
    VUMO_FIELD(VumoDevMsg, att_type, kUnbounded),
    VUMO_FIELD(VumoDevMsg, record_flag, kInt),
    VUMO_FIELD(VumoDevMsg, start_time, kDouble),
    VUMO_FIELD(VumoDevMsg, time_len, kInt),
    VUMO_FIELD(VumoDevMsg, save_site, kInt),
    VUMO_FIELD(VumoDevMsg, save_path, kUnbounded),
    VUMO_FIELD(VumoDevMsg, create_time, kDouble),
    VUMO_FIELD(VumoDevMsg, alarm_time, kDouble),
    VUMO_FIELD(VumoDevMsg, alarm_level, kInt),
    VUMO_FIELD(VumoDevMsg, alarm_raw_deviceid, kUnbounded),
    VUMO_FIELD(VumoDevMsg, chan_no, kInt),
    VUMO_FIELD(VumoDevMsg, is_read, kInt)};

}  // namespace vumocms
