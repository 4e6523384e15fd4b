// Storage of big-integer digits on the collector's heap, in blocks it does not scan.

#include "py/mpz_alloc.h"

#include "py/malloc.h"

mpz_dig_t *mpz_dig_new(size_t num) {
    return (mpz_dig_t *)m_malloc_without_collect(num * sizeof(mpz_dig_t));
}

mpz_dig_t *mpz_dig_renew(mpz_dig_t *dig, size_t old_num, size_t new_num) {
    if (dig == nullptr) {
        return mpz_dig_new(new_num);
    }
    (void)old_num;
    return (mpz_dig_t *)m_realloc(dig, new_num * sizeof(mpz_dig_t));
}

void mpz_dig_del(mpz_dig_t *dig, size_t num) {
    m_del(mpz_dig_t, dig, num);
}
