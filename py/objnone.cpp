// NoneType, bool and the singletons NotImplemented and Ellipsis.
#include "py/obj.h"
#include "py/print.h"
#include "py/runtime.h"

static void none_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)self_in;
    // Masking out PRINT_EXC_SUBCLASS leaves just the print kind, so JSON output writes null and
    // every other kind writes None.
    qk_print_str(print, (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON ? "null" : "None");
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_NoneType, QK_QSTR_NoneType, TYPE_FLAG_JSON_PRINTABLE,
    print, none_print);

static void bool_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    // bool has just the two singletons, so comparing with true decides the value.
    bool value = self_in == qk_const_true;
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON) {
        qk_print_str(print, value ? "true" : "false");
    } else {
        qk_print_str(print, value ? "True" : "False");
    }
}

static qk_obj_t bool_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    if (n_kw != 0) {
        qk_raise_TypeError(QK_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args > 1) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), 1, (int)n_args);
    }
    // No argument gives False; one argument gives its truth value, so bool([]) is False and
    // bool(3) is True.
    return qk_obj_new_bool(n_args == 1 && qk_obj_is_true(args[0]));
}

// Booleans take part in operators as the small integers 0 and 1; len(True) is unsupported.
static qk_obj_t bool_unary_op(qk_unary_op_t op, qk_obj_t o_in) {
    if (op == QK_UNARY_OP_LEN) {
        return QK_OBJ_NULL;
    }
    // Other unary operators run on 0 or 1 through int's slot; -True gives -1.
    qk_obj_t as_int = QK_OBJ_NEW_SMALL_INT(o_in == qk_const_true);
    return QK_OBJ_TYPE_GET_SLOT(&qk_type_int, unary_op)(op, as_int);
}

static qk_obj_t bool_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    qk_obj_t as_int = QK_OBJ_NEW_SMALL_INT(lhs_in == qk_const_true);
    // A bool on the right is converted too, so True + True is 2.
    if (qk_obj_is_bool(rhs_in)) {
        rhs_in = QK_OBJ_NEW_SMALL_INT(rhs_in == qk_const_true);
    }
    // Equality with a small int is decided by comparing the two words; True == 1 gives True and
    // False == 2 gives False.
    if (op == QK_BINARY_OP_EQUAL && qk_obj_is_small_int(rhs_in)) {
        return qk_obj_new_bool(as_int == rhs_in);
    }
    return QK_OBJ_TYPE_GET_SLOT(&qk_type_int, binary_op)(op, as_int, rhs_in);
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_bool, QK_QSTR_bool, TYPE_FLAG_EQ_ANY_TYPE | TYPE_FLAG_JSON_PRINTABLE,
    make_new, bool_make_new,
    print, bool_print,
    unary_op, bool_unary_op,
    binary_op, bool_binary_op,
    parent, &qk_type_int);

static void singleton_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    // Each singleton prints the qstr name stored in it, NotImplemented or Ellipsis.
    qk_printf(print, "%q", ((qk_obj_singleton_t *)QK_OBJ_TO_PTR(self_in))->name);
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_singleton, QK_QSTR_, 0,
    print, singleton_print);

const qk_obj_singleton_t qk_const_notimplemented_obj = {{&qk_type_singleton}, QK_QSTR_NotImplemented};
const qk_obj_singleton_t qk_const_ellipsis_obj = {{&qk_type_singleton}, QK_QSTR_Ellipsis};
