/*
 * Compares one recorded request with an expectation and collects a line for each difference, so
 * one failing test shows them together. Only a body that does not parse ends the comparison early.
 * Member order counts: names are joined in the order sent and compared as one string, and the
 * nested body is printed back to compact JSON first, so the sender's whitespace does not matter.
 */
#include "support/request_check.h"

#include <cJSON.h>

#include <memory>
#include <vector>

namespace cmstest {
namespace {

std::string Names(const cJSON* object) {
  std::string names;
  for (const cJSON* c = object ? object->child : nullptr; c != nullptr; c = c->next)
    names += std::string(names.empty() ? "" : ",") + c->string;
  return names;
}

}  // namespace

std::string CheckRequest(const HttpsJsonServer::Request& got, const ExpectedRequest& want) {
  std::string diff;
  if (got.target != want.target) diff += "target " + got.target + " != " + want.target + "\n";
  // The deleter frees the parsed tree on every return path; cmd, id, page and size only point into
  // it.
  std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(got.body.c_str()), cJSON_Delete);
  if (!root) return diff + "body is not JSON: " + got.body;
  const std::string names = Names(root.get());
  const std::string wantNames = want.header == Header::kUser
                                    ? "cmd,request_id,vumo_time,app_did,session_key,app_type,body,page,page_size"
                                    : "cmd,request_id,app_did,app_core,vumo_time,body,page,page_size";
  if (names != wantNames) diff += "members " + names + "\n";
  const cJSON* cmd = cJSON_GetObjectItem(root.get(), "cmd");
  if (!cJSON_IsString(cmd) || want.cmd != cmd->valuestring) diff += "cmd differs\n";
  const cJSON* id = cJSON_GetObjectItem(root.get(), "request_id");
  if (!cJSON_IsNumber(id) || id->valueint != want.requestId) diff += "request_id differs\n";
  // The printed text is a separate allocation that has to be freed here. A missing "body" prints
  // as null, which becomes an empty string and is reported as a difference.
  char* body = cJSON_PrintUnformatted(cJSON_GetObjectItem(root.get(), "body"));
  const std::string bodyText = body ? body : "";
  cJSON_free(body);
  if (bodyText != want.body) diff += "body " + bodyText + " != " + want.body + "\n";
  const cJSON* page = cJSON_GetObjectItem(root.get(), "page");
  const cJSON* size = cJSON_GetObjectItem(root.get(), "page_size");
  if (!cJSON_IsNumber(page) || page->valueint != want.page || !cJSON_IsNumber(size) || size->valueint != want.pageSize)
    diff += "paging differs\n";
  return diff;
}

}  // namespace cmstest
