#pragma once
// Symbols marked VUMOCMS_API are the only ones the shared library exports.
#define VUMOCMS_API __attribute__((visibility("default")))
