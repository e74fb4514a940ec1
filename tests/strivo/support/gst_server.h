#pragma once
// Moved to tests/support/ (library vyr_test_support): include
// "support/gst_server.h". Kept for the tests that still use the old path.
#include "../../support/gst_server.h"
