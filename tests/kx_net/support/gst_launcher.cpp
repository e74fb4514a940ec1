// The GStreamer RTSP server launcher, built from the one copy the other
// libraries' tests use.
#include "strivo/support/gst_server.cpp"
