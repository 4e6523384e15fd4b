// The cryptographic random source.
#pragma once

#include <cstddef>

// Fills `len` bytes at dst from the host's random source; 0 on success, a negative errno value
// when the source cannot deliver.
int sys_csrand_get(void *dst, size_t len);
