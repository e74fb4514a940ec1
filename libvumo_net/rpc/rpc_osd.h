#ifndef VUMO_RPC_OSD_H
#define VUMO_RPC_OSD_H
// The OSD record's checks, shared by the GetOsd answer and the SetOsd
// request: a hidden item leaves its fields out, a shown one is checked and
// carries all of them, any other switch value is refused.
#include <stdint.h>

#include "vumo_rpc_records.h"

namespace vumo_rpc {

struct OsdArgs {
  uint32_t chan_name_show, show_name_x, show_name_y;
  uint32_t datetime_show, show_datetime_x, show_datetime_y, show_format, hour_format, show_week,
      datetime_attr;
  uint32_t custom1_show;
  const char* show_custom1_str;
  uint32_t show_custom1_x, show_custom1_y;
  uint32_t custom2_show;
  const char* show_custom2_str;
  uint32_t show_custom2_x, show_custom2_y;
};

// Fills a cleared record; false after one dbg line (what names the encoder
// for a shown custom text given as null).
bool FillOsd(OsdSettings* out, const OsdArgs& args, const char* what);

}  // namespace vumo_rpc

#endif
