#pragma once
// The lower-case hex MD5 that RTSP Digest authentication is made of.
#include <string>

namespace kxnet {

// 32 lower-case hex characters of the MD5 of text's bytes. Kept as the RTSP
// client's own name for the Digest helper; the digest is platform/md5's.
std::string Md5Hex(const std::string& text);

}  // namespace kxnet
