#pragma once
// printf-style checking for our own formatting functions. Indexes count from 1;
// for a non-static member function the hidden this is argument 1.
#define VYR_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
