#pragma once
// The log-in body and the account service's reply.
#include <string>
#include <string_view>

#include "login_results.h"

namespace Nimbrix {

// Appends text as a JSON string: quotation mark, backslash and control
// characters escaped, everything else byte for byte.
void AppendJsonString(std::string* out, std::string_view text);

// {"password":…,"devTenantId":…,"grant_type":"password","phone":…,"scope":"all",
//  ["phoneCode":…,]"tenantIdList":[…]} without white space, in this order.
std::string BuildLoginBody(std::string_view phone, std::string_view password, std::string_view phoneCode,
                           std::string_view tenantId);

// Reads code, success and msg; the members of data only when success is true.
// A member that cannot be converted ends the parse with what was read; a text
// that is not a JSON object gives the defaults. Never throws.
BrenlowLoginResult ParseLoginReply(const std::string& text);

}  // namespace Nimbrix
