// Loading compiled module files (.qky) into a module context.
//
// Raises pass through here: every block is on the GC heap and the reader is closed by a jump
// callback, so a failed load leaves nothing behind but garbage.
#include "py/persistentcode.h"

#include <string.h>

#include "py/bc.h"
#include "py/builtin.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

// Ellipsis and nesting beyond this are not what a compiler writes: a limit keeps a damaged file
// from exhausting the machine stack.
constexpr unsigned MAX_NESTING = 32;

// Every structural check in the loader ends here, so a damaged file, an unknown version and a file
// that ends early all raise the same ValueError.
[[noreturn]] void raise_incompatible(void) {
    qk_raise_ValueError(QK_ERROR_TEXT("incompatible .qky file"));
}

// Reads one byte through the reader's callback. Running out of input is a structural error rather
// than a zero byte, so no caller has to test for the end itself.
byte read_byte(qk_reader_t *reader) {
    qk_uint_t b = reader->readbyte(reader->data);
    if (b == QK_READER_EOF) {
        raise_incompatible(); // the file ends early
    }
    return (byte)b;
}

void read_bytes(qk_reader_t *reader, byte *buf, size_t len) {
    while (len-- > 0) {
        *buf++ = read_byte(reader);
    }
}

// Reads the variable-length unsigned form the saver writes: 7-bit groups, most significant first,
// where a set top bit means another group follows. The bytes 0x82 0x2C give (2 << 7) | 44 = 300.
size_t read_uint(qk_reader_t *reader) {
    size_t value = 0;
    for (;;) {
        byte b = read_byte(reader);
        // Shifting a value above SIZE_MAX >> 7 left by seven bits would lose its top bits, so an
        // encoding wider than size_t is rejected instead of wrapping.
        if (value > (SIZE_MAX >> 7)) {
            raise_incompatible();
        }
        value = (value << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            return value;
        }
    }
}

// The low bit of the word chooses the form. An odd word is a built-in string number (7 gives
// string 3). An even word is the length of the text that follows, then a terminator byte (10 gives
// five bytes).
qstr load_qstr(qk_reader_t *reader) {
    size_t d = read_uint(reader);
    if (d & 1) {
        size_t q = d >> 1;
        // A number past the static table would name a string that does not exist.
        if (q >= QK_QSTRnumber_of_static) {
            raise_incompatible();
        }
        return (qstr)q;
    }
    size_t len = d >> 1;
    // The temporary buffer holds the text only until it is interned and is freed right after.
    char *text = (char *)m_malloc_without_collect(len + 1);
    read_bytes(reader, (byte *)text, len);
    read_byte(reader); // the terminator
    qstr q = qstr_from_strn(text, len);
    m_free(text);
    return q;
}

// Reads one constant: a type byte, then, for every type past Ellipsis, a length and either that
// many bytes or, for a tuple, that many nested constants. depth counts the enclosing tuples.
qk_obj_t load_obj(qk_reader_t *reader, unsigned depth) {
    byte type = read_byte(reader);
    switch (type) {
        case QK_PERSISTENT_OBJ_NONE:
            return qk_const_none;
        case QK_PERSISTENT_OBJ_FALSE:
            return qk_const_false;
        case QK_PERSISTENT_OBJ_TRUE:
            return qk_const_true;
        case QK_PERSISTENT_OBJ_ELLIPSIS:
            return qk_const_ellipsis;
        default:
            break;
    }
    // Type 0 and anything past the tuple are never constants in a file, so they are rejected
    // before any length is read.
    if (type > QK_PERSISTENT_OBJ_TUPLE || type == QK_PERSISTENT_OBJ_FUN_TABLE) {
        raise_incompatible();
    }
    size_t len = read_uint(reader);
    if (type == QK_PERSISTENT_OBJ_TUPLE) {
        // Each tuple level recurses once, so this limit bounds the stack a file can demand.
        if (depth >= MAX_NESTING) {
            raise_incompatible();
        }
        // The tuple is created at its final length and its slots are filled in place from the
        // stream.
        qk_obj_t tuple = qk_obj_new_tuple(len, nullptr);
        qk_obj_t *items;
        qk_obj_tuple_get(tuple, &len, &items);
        for (size_t i = 0; i < len; i++) {
            items[i] = load_obj(reader, depth + 1);
        }
        return tuple;
    }
    // An empty bytes constant becomes the shared empty object, but its terminator byte is still
    // consumed to keep the stream aligned.
    if (type == QK_PERSISTENT_OBJ_BYTES && len == 0) {
        read_byte(reader); // the terminator
        return qk_const_empty_bytes;
    }
    char *text = (char *)m_malloc_without_collect(len + 1);
    read_bytes(reader, (byte *)text, len);
    qk_obj_t obj;
    switch (type) {
        case QK_PERSISTENT_OBJ_STR:
            // Strings and bytes carry a terminator byte after their text, which is consumed but
            // not checked; numbers have none.
            read_byte(reader);
            obj = qk_obj_new_str(text, len);
            break;
        case QK_PERSISTENT_OBJ_BYTES:
            read_byte(reader);
            obj = qk_obj_new_bytes((const byte *)text, len);
            break;
        case QK_PERSISTENT_OBJ_INT:
            // Integers are stored as decimal text and parsed in base 10. With no lexer, bad text
            // raises ValueError rather than SyntaxError.
            obj = qk_parse_num_integer(text, len, 10, nullptr);
            break;
        default: // float or complex
            // Only the complex type allows a trailing j, so imaginary text stored under the float
            // type is rejected.
            obj = qk_parse_num_decimal(text, len, type == QK_PERSISTENT_OBJ_COMPLEX, false, nullptr);
            break;
    }
    m_free(text);
    return obj;
}

// A raw code and, recursively, its children.
qk_raw_code_t *load_raw_code(qk_reader_t *reader, unsigned depth) {
    // The first word packs the kind in bits 0..1, a children flag in bit 2 and the body length
    // above them. For example, 84 means kind 0, children present and a 10-byte body.
    size_t kind_len = read_uint(reader);
    if ((kind_len & 3) != QK_PERSISTENT_CODE_BYTECODE || depth >= MAX_NESTING) {
        raise_incompatible();
    }
    bool has_children = (kind_len & 4) != 0;
    size_t fun_data_len = kind_len >> 3;
    if (fun_data_len == 0) {
        raise_incompatible();
    }
    byte *fun_data = (byte *)m_malloc_without_collect(fun_data_len);
    read_bytes(reader, fun_data, fun_data_len);

    // The scope flags ride in the signature: bit 6 of each continuation byte, least
    // significant first. Everything else of the prelude is read when a function runs.
    uint16_t scope_flags = 0;
    // Each signature byte with its top bit set is followed by another byte, and bit 6 of that next
    // byte gives one scope flag. For 0x80 0xC0 0x00 only flag 0 is set, and the loop stops before
    // the last byte.
    for (size_t i = 0, bit = 0; i + 1 < fun_data_len && (fun_data[i] & 0x80); i++, bit++) {
        if (fun_data[i + 1] & 0x40) {
            scope_flags |= (uint16_t)(1u << bit);
        }
    }

    qk_raw_code_t **children = nullptr;
    size_t n_children = 0;
    if (has_children) {
        n_children = read_uint(reader);
        // The extra zeroed slot leaves a null entry after the last child.
        children = m_new0(qk_raw_code_t *, n_children + 1);
        for (size_t i = 0; i < n_children; i++) {
            children[i] = load_raw_code(reader, depth + 1);
        }
    }
    // Children are loaded before their parent's raw code is created, so the whole subtree is
    // complete when it is assigned.
    qk_raw_code_t *rc = qk_emit_glue_new_raw_code();
    qk_emit_glue_assign_bytecode(rc, fun_data, fun_data_len, children, n_children, scope_flags);
    return rc;
}

void check_header(const byte header[4]) {
    if (header[0] == QK_PERSISTENT_MAGIC_UPSTREAM) {
        qk_raise_ValueError(QK_ERROR_TEXT("Quokka .qky file; use Larkspur qky-cross"));
    }
    if (header[0] != QK_PERSISTENT_MAGIC || header[1] != QK_PERSISTENT_VERSION ||
        header[3] > QK_PERSISTENT_SMALL_INT_BITS_MAX) {
        raise_incompatible();
    }
    byte feature = header[2];
    // Bits 2..7 of the feature byte form the architecture field. Its bit 4, which is feature bit
    // 6, is masked off here and tested on its own below. A feature byte of 0x0B gives field 2 with
    // both low bits set, which raises the native-code error.
    unsigned arch = (feature >> 2) & ~0x10u; // bit 4 of the architecture field is not one
    if (arch != 0) {
        if ((feature & 3) != 3) {
            raise_incompatible();
        }
        qk_raise_ValueError(QK_ERROR_TEXT("native code in .qky unsupported"));
    }
    if (feature & 0x40) {
        raise_incompatible();
    }
}

// Adapts the reader's close callback to the jump callback's single untyped argument.
void close_reader(void *reader_in) {
    qk_reader_t *reader = (qk_reader_t *)reader_in;
    reader->close(reader->data);
}

} // namespace

void qk_raw_code_load(qk_reader_t *reader, qk_compiled_module_t *cm) {
    nlr_jump_callback_node_call_function_1_t ctx;
    ctx.func = close_reader;
    ctx.arg = reader;
    // The close callback is pushed before the first read, so a raise at any later point closes the
    // reader as it unwinds.
    nlr_push_jump_callback(&ctx.callback, qk_call_function_1_from_nlr_jump_callback);

    byte header[4];
    read_bytes(reader, header, sizeof(header));
    check_header(header);

    size_t n_qstr = read_uint(reader);
    size_t n_obj = read_uint(reader);
    if (n_qstr == 0) {
        raise_incompatible(); // entry 0 names the source file
    }
    qk_module_constants_t *constants = &cm->context->constants;
    // Both tables are attached to the context before they are filled, so a failure part way leaves
    // them partly filled on the heap.
    constants->qstr_table = m_new(uint16_t, n_qstr);
    for (size_t i = 0; i < n_qstr; i++) {
        constants->qstr_table[i] = (uint16_t)load_qstr(reader);
    }
    constants->obj_table = n_obj > 0 ? m_new(qk_obj_t, n_obj) : nullptr;
    for (size_t i = 0; i < n_obj; i++) {
        constants->obj_table[i] = load_obj(reader, 0);
    }
    // The raw codes come last and nest depth-first, matching the order in which the saver writes
    // them.
    cm->rc = load_raw_code(reader, 0);

    nlr_pop_jump_callback(true); // closes the reader
}

void qk_raw_code_load_file(qstr filename, qk_compiled_module_t *cm) {
    qk_reader_t reader;
    // The reader lives on this frame; qk_raw_code_load closes it before it returns or raises.
    qk_import_reader_new(&reader, filename);
    qk_raw_code_load(&reader, cm);
}
