/*
 * Keeps one process-wide set of bindings, built empty on first use.
 */
#include "RecordHooks.h"

namespace {
RecordHooks& Hooks() {
  static RecordHooks hooks;
  return hooks;
}
}  // namespace

void SetRecordHooks(const RecordHooks& hooks) { Hooks() = hooks; }
const RecordHooks& GetRecordHooks() { return Hooks(); }
