#pragma once
// The parts of an RTSP URI that a camera's stream URI answer gives.
#include <string>

// User, password, host and port (554 when it names none) of uri, read after
// its first 7 characters (the "rtsp://", not checked). 1, or -1 for a host
// of 100 characters or more ("URL is too long" on standard output) or a port
// not within 1 to 65535 (told on the error output). Null outs are skipped.
int ParseRtspUrl(const char* uri, std::string* user, std::string* password, std::string* host, int* port);

// The stream's path with its query, as the RTSP layer puts it after
// "host:port/": everything after the URI's authority (the text after "://"
// up to the first '/' or '?'), without that '/'. False, path untouched, for
// a URI with blanks or control characters, which no request line may carry.
bool RtspStreamPath(const std::string& uri, std::string* path);
