#pragma once
// What connect and accept check first, for either protocol's state.
#include "vumo_os.h"

// -1 without a state, 0 when it is already in use (nothing to do), 1 to go on.
template <class State>
int CheckOpenable(const State* s, const char* name) {
  if (s == nullptr) {
    dbg("%s rudp is invalid", name);
    return -1;
  }
  if (s->in_use) {
    dbg("%s is already in use", name);
    return 0;
  }
  return 1;
}
