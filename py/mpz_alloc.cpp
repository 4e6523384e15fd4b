// Storage of big-integer digits on the process heap, until the collector's heap takes it over.

#include "py/mpz_alloc.h"

#include <stdio.h>
#include <stdlib.h>

static mpz_dig_t *mpz_dig_check(void *p, size_t num) {
    if (p == nullptr && num != 0) {
        fprintf(stderr, "out of memory for %zu digits\n", num);
        abort();
    }
    return (mpz_dig_t *)p;
}

mpz_dig_t *mpz_dig_new(size_t num) {
    return mpz_dig_check(malloc(num * sizeof(mpz_dig_t)), num);
}

mpz_dig_t *mpz_dig_renew(mpz_dig_t *dig, size_t old_num, size_t new_num) {
    (void)old_num;
    return mpz_dig_check(realloc(dig, new_num * sizeof(mpz_dig_t)), new_num);
}

void mpz_dig_del(mpz_dig_t *dig, size_t num) {
    (void)num;
    free(dig);
}
