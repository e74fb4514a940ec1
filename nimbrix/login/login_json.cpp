/*
 * Writes the log-in request as JSON text by hand and reads the reply with jsoncpp. BuildLoginBody
 * passes each value through AppendJsonString, which keeps the member order fixed and the text well
 * formed. ParseLoginReply parses the text and hands the root to ParseInto, which fills the result
 * through small typed readers and stops at the first one that fails.
 */
#include "login_json.h"

#include <json/json.h>

#include <cstdio>
#include <memory>

namespace Nimbrix {

void AppendJsonString(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test for
    // control characters below; the cast prevents that.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          *out += buf;
        } else {
          out->push_back(ch);
        }
    }
  }
  out->push_back('"');
}

std::string BuildLoginBody(std::string_view phone, std::string_view password, std::string_view phoneCode,
                           std::string_view tenantId) {
  std::string b = "{\"password\":";
  AppendJsonString(&b, password);
  b += ",\"devTenantId\":";
  AppendJsonString(&b, tenantId);
  b += ",\"grant_type\":\"password\",\"phone\":";
  AppendJsonString(&b, phone);
  b += ",\"scope\":\"all\"";
  // An empty code leaves the member out instead of sending an empty string.
  if (!phoneCode.empty()) {
    b += ",\"phoneCode\":";
    AppendJsonString(&b, phoneCode);
  }
  // The list always holds exactly one element, the same tenant as devTenantId.
  b += ",\"tenantIdList\":[";
  AppendJsonString(&b, tenantId);
  b += "]}";
  return b;
}

namespace {

// Each reader takes a member; false when it is there but cannot be converted.
bool ReadText(const Json::Value& obj, const char* name, std::string* out) {
  // On a const object a missing name gives a null value and inserts nothing. Null counts as
  // convertible, so a missing member reads as empty and is no failure.
  const Json::Value& v = obj[name];
  if (!v.isConvertibleTo(Json::stringValue)) return false;
  *out = v.isNull() ? "" : v.asString();
  return true;
}

bool ReadInt(const Json::Value& obj, const char* name, int* out) {
  const Json::Value& v = obj[name];
  // A number such as 200.0 converts, but the string "200" does not and makes the reader fail.
  if (!v.isConvertibleTo(Json::intValue)) return false;
  *out = v.isNull() ? 0 : v.asInt();
  return true;
}

bool ReadBool(const Json::Value& obj, const char* name, bool* out) {
  const Json::Value& v = obj[name];
  if (!v.isConvertibleTo(Json::booleanValue)) return false;
  *out = v.isNull() ? false : v.asBool();
  return true;
}

bool ReadList(const Json::Value& obj, const char* name, std::vector<std::string>* out) {
  const Json::Value& v = obj[name];
  if (v.isNull()) return true;
  if (!v.isArray()) return false;
  // Items before one that fails stay in the list.
  for (const Json::Value& item : v) {
    if (!item.isConvertibleTo(Json::stringValue)) return false;
    out->push_back(item.isNull() ? "" : item.asString());
  }
  return true;
}

// The order of reading decides what survives a bad member: if expires_in cannot be converted, the
// three tokens are already set, but open_id and the rest stay empty.
void ParseInto(const Json::Value& root, BrenlowLoginResult* r) {
  if (!ReadInt(root, "code", &r->code) || !ReadBool(root, "success", &r->success) ||
      !ReadText(root, "msg", &r->msg)) {
    return;
  }
  // A refusal keeps its code and msg, and its data is ignored.
  if (!r->success || !root.isMember("data")) return;
  const Json::Value& d = root["data"];
  if (!d.isObject()) return;
  struct TextField {
    const char* name;
    std::string* field;
  };
  const TextField first[] = {{"access_token", &r->access_token}, {"token_type", &r->token_type},
                             {"refresh_token", &r->refresh_token}};
  for (const auto& f : first) {
    if (!ReadText(d, f.name, f.field)) return;
  }
  if (!ReadInt(d, "expires_in", &r->expires_in)) return;
  const TextField rest[] = {{"license", &r->license},       {"user_id", &r->user_id},
                            {"user_name", &r->user_name},   {"nick_name", &r->nick_name},
                            {"avatar", &r->avatar},         {"dept_id", &r->dept_id},
                            {"client_id", &r->client_id},   {"account", &r->account},
                            {"jti", &r->jti},               {"open_id", &r->open_id},
                            {"phone", &r->phone},           {"product_key", &r->product_key},
                            {"device_key", &r->device_key}};
  for (const auto& f : rest) {
    if (!ReadText(d, f.name, f.field)) return;
  }
  if (!ReadList(d, "tenant_id", &r->tenant_id) || !ReadList(d, "role_name", &r->role_name)) return;
  // Nothing is read after this, so its result does not matter.
  ReadList(d, "role_id", &r->role_id);
}

}  // namespace

BrenlowLoginResult ParseLoginReply(const std::string& text) {
  BrenlowLoginResult r;
  try {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // The object test is needed because looking up a member by name in an array or a number makes
    // jsoncpp throw.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) {
      return BrenlowLoginResult{};
    }
    ParseInto(root, &r);
  } catch (...) {
    // jsoncpp throws on conversions it cannot make; what was read stays.
  }
  return r;
}

}  // namespace Nimbrix
