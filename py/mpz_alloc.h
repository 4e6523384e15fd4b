// Storage of big-integer digits: the one place where the integer arithmetic meets the heap.
#pragma once

#include "py/mpz.h"

// Digits hold no pointers, so the collector never scans them. Allocation failure raises
// MemoryError (may raise).
mpz_dig_t *mpz_dig_new(size_t num);
mpz_dig_t *mpz_dig_renew(mpz_dig_t *dig, size_t old_num, size_t new_num);
void mpz_dig_del(mpz_dig_t *dig, size_t num);
