#include "objectmessagedata.h"

// Cleared so that a payload used after its deletion fails the check.
ObjectMessageData::~ObjectMessageData() { check = 0; }
