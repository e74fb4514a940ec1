/*
 * Passes the text straight to platform::Md5Hex and returns its hex digest.
 */
#include "rtspmd5.h"

#include "platform/md5.h"

namespace kxnet {

std::string Md5Hex(const std::string& text) { return platform::Md5Hex(text); }

}  // namespace kxnet
