// The type `type` (the type of every type record) and the base type `object`.
#include "py/obj.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

static void type_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    const qk_obj_type_t *self = (const qk_obj_type_t *)QK_OBJ_TO_PTR(self_in);
    qk_printf(print, "<class '%q'>", (qstr)self->name);
}

// type(x) is the type of x.
static qk_obj_t type_make_new(const qk_obj_type_t *type_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type_in;
    if (n_args == 1 && n_kw == 0) {
        return QK_OBJ_FROM_PTR((void *)qk_obj_get_type(args[0]));
    }
    qk_raise_TypeError(QK_ERROR_TEXT("type takes 1 or 3 arguments"));
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_type, QK_QSTR_type, 0,
    make_new, type_make_new,
    print, type_print);

// object() takes no arguments and is a bare base.
static qk_obj_t object_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)args;
    if (n_args != 0 || n_kw != 0) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"), 0,
            (int)(n_args + n_kw));
    }
    qk_obj_base_t *o = qk_obj_malloc(qk_obj_base_t, type);
    return QK_OBJ_FROM_PTR(o);
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_object, QK_QSTR_object, 0,
    make_new, object_make_new);

bool qk_obj_is_subclass_fast(qk_const_obj_t object, qk_const_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        const qk_obj_type_t *self = (const qk_obj_type_t *)object;
        if (!QK_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        const void *parent = QK_OBJ_TYPE_GET_SLOT(self, parent);
        if (((const qk_obj_base_t *)parent)->type == &qk_type_tuple) {
            // Several bases: search each; the last one continues the loop.
            const qk_obj_tuple_t *bases = (const qk_obj_tuple_t *)parent;
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (qk_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            if (bases->len == 0) {
                return false;
            }
            object = bases->items[bases->len - 1];
        } else {
            object = parent;
        }
    }
}
