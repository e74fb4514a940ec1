#pragma once
// Moved to tests/support/ (library vyr_test_support): include
// "support/fake_trace_viewer.h". Kept for the tests that still use the old path.
#include "../../support/fake_trace_viewer.h"
