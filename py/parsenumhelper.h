// Number literals for the parser: the current token's text to an int or float object.
#pragma once

#include "py/lexer.h"
#include "py/obj.h"

// The INTEGER token's value (base from its prefix): a small integer or an int object.
// Malformed text raises SyntaxError at the token's line. May raise MemoryError.
qk_obj_t qk_parse_helper_integer(qk_lexer_t *lex);
// The FLOAT_OR_IMAG token's value. Malformed text raises SyntaxError at the token's line.
qk_obj_t qk_parse_helper_decimal(qk_lexer_t *lex);
