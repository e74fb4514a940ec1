/*
 * Recognises a refused login by the result code, then by the bag's fault code, so a 401 is
 * recognised even without a bag.
 */
#include "OnvifLoginRefused.h"

#include <string>

#include "KeyValueEx.h"

namespace {
constexpr int kHttpUnauthorized = 401;  // the SOAP layer's code for that status
}  // namespace

bool IsOnvifLoginRefused(int result, const KeyValueEx* bag) {
  if (result == 0) return false;
  if (result == kHttpUnauthorized) return true;
  if (!bag) return false;
  const std::string code = bag->GetString("__OnvifFaultCode", "");
  // For "ter:NotAuthorized" the colon is at 3 and the comparison starts at 4; without a colon the
  // whole code is compared.
  const size_t colon = code.rfind(':');
  return code.compare(colon == std::string::npos ? 0 : colon + 1, std::string::npos, "NotAuthorized") == 0;
}
