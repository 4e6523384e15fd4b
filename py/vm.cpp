// The bytecode interpreter loop: runs one frame until it returns, yields or lets an exception escape.
//
// Rules for anyone editing this file:
//  1. Every instruction starts by storing its address in code_state->ip (DISPATCH does it). Anything
//     may raise or collect, and the exception path reads code_state->ip to find the handler, the
//     traceback line and the StopIteration fast paths. Instructions that need the stack pointer in
//     the exception path (FOR_ITER, YIELD_FROM) store code_state->sp before calling out.
//  2. Locals that change after nlr_push and are read after a raise lands here are volatile
//     (exc_sp, inject_exc). ip and sp are reloaded from the code state after a raise.
//  3. Nothing with a destructor lives in qk_execute_bytecode: a raise jumps over it.
//  4. The frame's words (on the Python stack or inside a generator instance) are scanned by the
//     collector, so a value is safe once it is on the value stack; keep intermediate objects there
//     or in a local that the next call receives.
//  5. The handler table has 256 entries built from the opcode table in py/bc.h; opcodes without an
//     entry raise NotImplementedError "opcode".
#include "py/vm.h"

#include <assert.h>
#include <string.h>

#include "py/bc.h"
#include "py/builtin.h"
#include "py/builtinreduce.h"
#include "py/emitglue.h"
#include "py/floatops.h"
#include "py/map_find.h"
#include "py/modbuiltins.h"
#include "py/objfunbc.h"
#include "py/objgenerator.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/pystack.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/smallint.h"

namespace {

// Handler number of each opcode: 0 for an invalid opcode, else 1 + the opcode's position in the
// opcode table. The label list in qk_execute_bytecode follows the same order.
struct handler_index_table {
    uint8_t index[256];
};

constexpr handler_index_table make_handler_index() {
    handler_index_table t{};
    uint8_t n = 1;
#define QK_VM_X_INDEX(first, last, name, fmt, stack) \
    for (unsigned op = first; op <= last; ++op) { \
        t.index[op] = n; \
    } \
    ++n;
    QK_BC_OPCODES(QK_VM_X_INDEX)
#undef QK_VM_X_INDEX
    return t;
}

constexpr handler_index_table handler_index = make_handler_index();
static_assert(handler_index.index[0x00] == 0 && handler_index.index[0xff] == 0, "invalid opcodes have no handler");
static_assert(handler_index.index[QK_BC_LOAD_CONST_STRING] == 1, "handlers follow the opcode table");

// a OP b for the six comparison operators, on machine values (small ints, floats). NaN compares
// unequal to everything, itself included, as the C operators already do.
template <typename T>
inline bool compare_values(qk_binary_op_t bop, T a, T b) {
    switch (bop) {
        case QK_BINARY_OP_LESS:
            return a < b;
        case QK_BINARY_OP_MORE:
            return a > b;
        case QK_BINARY_OP_LESS_EQUAL:
            return a <= b;
        case QK_BINARY_OP_MORE_EQUAL:
            return a >= b;
        case QK_BINARY_OP_EQUAL:
            return a == b;
        default:
            return a != b;
    }
}

// The operands of an arithmetic operation as floats, when each is a float or a small int. Ints
// convert as the general float operations convert them, so results match theirs exactly.
QK_ALWAYSINLINE bool as_float_pair(qk_obj_t lhs, qk_obj_t rhs, qk_float_t *a, qk_float_t *b) {
    if (qk_obj_is_float(lhs)) {
        *a = qk_obj_float_get(lhs);
    } else if (qk_obj_is_small_int(lhs)) {
        *a = (qk_float_t)QK_OBJ_SMALL_INT_VALUE(lhs);
    } else {
        return false;
    }
    if (qk_obj_is_float(rhs)) {
        *b = qk_obj_float_get(rhs);
    } else if (qk_obj_is_small_int(rhs)) {
        *b = (qk_float_t)QK_OBJ_SMALL_INT_VALUE(rhs);
    } else {
        return false;
    }
    return true;
}

// For an operation on two ints (small or int objects; not bools, not subclasses) that the
// interpreter's small-int paths did not finish: the result computed in a machine word, as the int
// type's own operation computes it there, or null when a value or the result does not fit (or op
// is not one the word routine knows). Skips the generic dispatch that would end in the same routine.
QK_ALWAYSINLINE qk_obj_t int_word_op(qk_binary_op_t plain_op, qk_obj_t lhs, qk_obj_t rhs) {
    if ((qk_obj_is_small_int(lhs) || qk_obj_is_exact_type(lhs, &qk_type_int)) &&
        (qk_obj_is_small_int(rhs) || qk_obj_is_exact_type(rhs, &qk_type_int))) {
        return qk_obj_int_binary_op_word(plain_op, lhs, rhs);
    }
    return QK_OBJ_NULL;
}

// The nearest exception being handled, searching the handler blocks from `top` down.
qk_obj_t active_exception(qk_exc_stack_t *top, qk_exc_stack_t *bottom) {
    for (qk_exc_stack_t *e = top; e >= bottom; --e) {
        if (e->prev_exc != QK_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return QK_OBJ_NULL;
}

// An exception raised while another is being handled remembers it as its context.
void set_context(qk_obj_t exc, qk_obj_t active) {
    if (active != QK_OBJ_NULL && active != exc && qk_obj_is_exception_instance(exc)) {
        qk_obj_exception_get_native(exc)->context = active;
    }
}

[[noreturn]] NOINLINE void raise_unbound_local(void) {
    qk_raise_msg(&qk_type_NameError, QK_ERROR_TEXT("local variable referenced before assignment"));
}

// Calls fun through its type's call slot; what qk_call_function_n_kw does, without the extra call.
inline qk_obj_t call_through_slot(qk_obj_t fun, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const qk_obj_type_t *type = qk_obj_get_type(fun);
    if (likely(QK_OBJ_TYPE_HAS_SLOT(type, call))) {
        return QK_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    return qk_call_function_n_kw(fun, n_args, n_kw, args); // raises TypeError
}

// Machine stack that a call nested natively takes (the call slot, fun_bc_call and another
// qk_execute_bytecode: about 400 bytes on the host). A frame the loop enters itself reserves as much
// of the machine-stack budget while it runs, so runaway recursion stops at the depth it did when
// every call nested natively, and native code called from deep inside meets the same limit.
constexpr size_t CALL_STACK_RESERVE = 400;

// Up to this many argument words of a closure call (cells first) are assembled in the loop's frame.
constexpr size_t CLOSURE_INLINE_WORDS = 8;

// True for the callables whose calls may end in a plain bytecode function: such functions, bound
// methods and closures.
inline bool is_bytecode_callable(qk_obj_t o) {
    if (!qk_obj_is_obj(o)) {
        return false;
    }
    const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(o))->type;
    return type == &qk_type_fun_bc || type == &qk_type_bound_meth || type == &qk_type_closure;
}

// True for a bytecode function or a closure: callables whose call from the loop needs no word in
// front of the arguments (a bound method's self takes that word).
inline bool is_function_or_closure(qk_obj_t o) {
    if (!qk_obj_is_obj(o)) {
        return false;
    }
    const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(o))->type;
    return type == &qk_type_fun_bc || type == &qk_type_closure;
}

// True for a plain bytecode function (not a generator or coroutine function).
inline bool is_plain_fun_bc(qk_obj_t o) {
    return qk_obj_is_obj(o) && ((qk_obj_base_t *)QK_OBJ_TO_PTR(o))->type == &qk_type_fun_bc;
}

// True for a class object whose calls go through `type`'s call slot (no metaclass of its own).
inline bool is_class_object(qk_obj_t o) {
    return qk_obj_is_obj(o) && ((qk_obj_base_t *)QK_OBJ_TO_PTR(o))->type == &qk_type_type;
}

// An instance's member named by the interned string name, or null: what qk_map_find answers, with
// a miss in a small table of interned names (most instances' members) settled here by comparing its
// few words, without the call.
inline qk_map_elem_t *instance_member(qk_obj_instance_t *inst, qk_obj_t name) {
    qk_map_t *map = &inst->members;
    qk_map_elem_t *elem = qk_map_cached(map, name);
    if (likely(elem != nullptr)) {
        return elem;
    }
    if (likely(map->all_keys_are_qstrs && !map->is_ordered && qk_map_is_small(map->alloc))) {
        for (size_t pos = 0; pos < map->alloc; pos++) {
            if (map->table[pos].key == name) {
                QK_STATE_VM(map_lookup_cache)[qk_map_cache_index(name)] = (uint8_t)pos;
                return &map->table[pos];
            }
        }
        return nullptr;
    }
    return qk_map_lookup_uncached(map, name, QK_MAP_LOOKUP);
}

// Whether init, a class's __init__ (a bytecode function or a closure over one), can run as a frame
// of the loop for a call with n_words argument words: a closure's cells and the arguments, self
// included, must fit the loop's closure words.
inline bool init_fits(qk_obj_t init, size_t n_words) {
    if (((qk_obj_base_t *)QK_OBJ_TO_PTR(init))->type == &qk_type_fun_bc) {
        return true;
    }
    const qk_obj_closure_t *closure = (const qk_obj_closure_t *)QK_OBJ_TO_PTR(init);
    return closure->n_closed + n_words + 1 <= CLOSURE_INLINE_WORDS && is_plain_fun_bc(closure->fun);
}

// A frame the loop entered to run __init__ for a class it called has bit 0 of its caller link set:
// its return value must be None, and the caller's slot already holds the new instance.
constexpr uintptr_t CONSTRUCTOR_LINK = 1;

// A generator's frame that the loop resumed for sum(), list() or another consumer of
// py/builtinreduce.h called on it has bit 1 of its caller link set: each value it yields goes to the
// consumer whose state the caller's call slot holds (see qk_consumer_start), and the caller waits at
// its call instruction.
constexpr uintptr_t CONSUMER_LINK = 2;

inline qk_code_state_t *frame_caller(const qk_code_state_t *frame) {
    return (qk_code_state_t *)((uintptr_t)frame->caller & ~(CONSTRUCTOR_LINK | CONSUMER_LINK));
}

inline bool frame_feeds_consumer(const qk_code_state_t *frame) {
    return ((uintptr_t)frame->caller & CONSUMER_LINK) != 0;
}

inline bool frame_constructs(const qk_code_state_t *frame) {
    return ((uintptr_t)frame->caller & CONSTRUCTOR_LINK) != 0;
}

// For the instance in *sp: its built-in part from the arguments of the call instruction at call_ip,
// unless __init__ built it already.
NOINLINE void finish_native_part(const byte *call_ip, qk_obj_t *sp) {
    const byte *p = call_ip;
    byte op = *p++;
    qk_uint_t unum = 0;
    do {
        unum = (unum << 7) | (*p & 0x7f);
    } while ((*p++ & 0x80) != 0);
    qk_obj_instance_finish_native(*sp, unum & 0xff, (unum >> 8) & 0xff, sp + 1 + (op == QK_BC_CALL_METHOD));
}

[[noreturn]] NOINLINE void raise_init_result(qk_obj_t ret) {
    qk_raise_TypeError_varg(QK_ERROR_TEXT("__init__() should return None, not '%s'"), qk_obj_get_type_str(ret));
}

// The end of a frame's Python-stack block, as qk_pystack_alloc rounded it.
uint8_t *frame_block_end(qk_code_state_t *code_state) {
    const byte *p = code_state->fun_bc->bytecode;
    qk_bc_signature_t sig;
    qk_bc_decode_signature(&p, &sig);
    size_t n = qk_code_state_size(sig.n_state, sig.n_exc_stack);
    return (uint8_t *)code_state + ((n + QK_PYSTACK_ALIGN - 1) & ~(QK_PYSTACK_ALIGN - 1));
}

// Whether a frame that the loop entered itself belongs to a generator (or coroutine) rather than to
// a call: a generator's frame has the generator function, whose type is not the plain function's.
inline bool is_gen_frame(const qk_code_state_t *frame) {
    return frame->fun_bc->base.type != &qk_type_fun_bc;
}

// The generator (or coroutine) o when the loop may resume it in its own frame chain, else null: it
// must be idle with no pend_throw() exception waiting, not finished, and able to take value (one not
// started takes only None), and the resuming frame must run in its module's globals, which the loop
// restores when the generator stops. Every other case goes through qk_obj_gen_resume, which raises
// what it must ("generator already executing" ...).
inline qk_obj_gen_instance_t *enterable_gen(qk_obj_t o, qk_obj_t value, const qk_module_context_t *context) {
    if (!qk_obj_is_obj(o)) {
        return nullptr;
    }
    const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(o))->type;
    if (type != &qk_type_gen_instance && type != &qk_type_coro_instance) {
        return nullptr;
    }
    qk_obj_gen_instance_t *gen = (qk_obj_gen_instance_t *)QK_OBJ_TO_PTR(o);
    qk_code_state_t *frame = &gen->code_state;
    if (gen->pend_exc != qk_const_none || frame->ip == nullptr ||
        (value != qk_const_none && frame->sp < &frame->state[0]) ||
        QK_STATE_THREAD(dict_globals) != context->module.globals) {
        return nullptr;
    }
    return gen;
}

// The Python stack's top while `frame` runs: the end of the nearest frame of its chain that lives on
// the Python stack (a generator's frame lives in its instance), or the top when the loop started.
uint8_t *frame_pystack_top(qk_code_state_t *frame, const qk_code_state_t *entry_frame, uint8_t *entry_pystack) {
    while (frame != entry_frame) {
        if (!is_gen_frame(frame)) {
            return frame_block_end(frame);
        }
        frame = frame_caller(frame);
    }
    return entry_pystack;
}

// Whether qk_iternext_unpacked may take the items of iter without a tuple (zip, enumerate, a dict
// view's iterator): the loops over anything else, lists of tuples above all, skip the call.
inline bool may_step_unpacked(qk_obj_t iter) {
    const qk_obj_type_t *type = qk_obj_get_type(iter);
    if (type == &qk_type_polymorph_iter) {
        return ((qk_obj_polymorph_iter_t *)QK_OBJ_TO_PTR(iter))->iternext == qk_dict_view_it_iternext;
    }
    return type == &qk_type_zip || type == &qk_type_enumerate;
}

// A global name's value: from the globals dict through the map's lookup cache, else a built-in.
inline qk_obj_t load_global_cached(qstr qst) {
    qk_map_elem_t *elem = qk_map_find(&QK_STATE_THREAD(dict_globals)->map, QK_OBJ_NEW_QSTR(qst));
    return likely(elem != nullptr) ? elem->value : qk_load_builtin(qst);
}

// Stores key in a dict: in place when the lookup cache has the key's element (code stores the same
// few names and keys over and over), else through the dict's store, which adds the key or raises
// for a read-only dict.
inline void dict_store_cached(qk_obj_t dict, qk_obj_t key, qk_obj_t value) {
    qk_map_t *map = qk_obj_dict_get_map(dict);
    qk_map_elem_t *elem = qk_map_cached(map, key);
    if (likely(elem != nullptr && !map->is_fixed)) {
        elem->value = value;
        return;
    }
    qk_obj_dict_store(dict, key, value);
}

// Runs queued background work, then raises a pending exception (keyboard interrupt, reload).
inline void pending_check(void) {
    background_callback_run_all();
    if (unlikely(*(volatile qk_obj_t *)&QK_STATE_THREAD(qk_pending_exception) != QK_OBJ_NULL)) {
        qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// WITH_CLEANUP: calls __exit__ (sp[-2] method, sp[-1] self) for the state on top and leaves the
// state in place of the two __exit__ slots; returns the new sp.
NOINLINE qk_obj_t *with_cleanup(qk_obj_t *sp) {
    qk_obj_t state = sp[0];
    if (state == qk_const_none) {
        // Normal exit: __exit__(None, None, None); None stays.
        sp[1] = qk_const_none;
        sp[2] = qk_const_none;
        qk_call_method_n_kw(3, 0, sp - 2);
        sp -= 2;
        sp[0] = qk_const_none;
    } else if (qk_obj_is_small_int(state)) {
        // A return or jump is in progress: its value lies below the small integer.
        qk_obj_t value = sp[-1];
        sp[-1] = qk_const_none;
        sp[0] = qk_const_none;
        sp[1] = qk_const_none;
        qk_call_method_n_kw(3, 0, sp - 3);
        sp[-3] = value;
        sp[-2] = state;
        sp -= 2;
    } else {
        assert(qk_obj_is_exception_instance(state));
        sp[0] = QK_OBJ_FROM_PTR((void *)qk_obj_get_type(state));
        sp[1] = state;
        sp[2] = qk_const_none;
        qk_obj_t ret = qk_call_method_n_kw(3, 0, sp - 2);
        sp -= 2;
        sp[0] = qk_obj_is_true(ret) ? qk_const_none : state;
    }
    return sp;
}

} // namespace

// Weak default for hosts without a supervisor: the firmware's background-callback queue replaces it.
__attribute__((weak)) void background_callback_run_all(void) {}

void qk_code_state_add_traceback(const qk_code_state_t *code_state, qk_obj_t exc) {
    if (!qk_obj_is_exception_instance(exc)) {
        return;
    }
    const qk_obj_fun_bc_t *fun = code_state->fun_bc;
    qk_obj_exception_add_traceback_code(exc, fun, (size_t)(code_state->ip - fun->bytecode));
}

void qk_code_traceback_entry(const void *fun_bc, size_t offset, size_t *entry) {
    const qk_obj_fun_bc_t *fun = (const qk_obj_fun_bc_t *)fun_bc;
    qk_bc_prelude_t prelude;
    qk_bc_decode_prelude(fun->bytecode, &prelude);
    size_t bc_offset = offset - (size_t)(prelude.opcodes - fun->bytecode);
    const uint16_t *qstr_table = fun->context->constants.qstr_table;
    entry[0] = qstr_table[0];
    entry[1] = qk_bc_get_source_line(prelude.line_info, prelude.line_info_top, (uint32_t)bc_offset);
    entry[2] = qstr_table[prelude.name_idx];
}

// Left as written: this formatter version puts a space before the colon of a label that opens a
// block (`L_X : {`), and the handlers below are such labels.
// clang-format off
qk_vm_return_kind_t qk_execute_bytecode(qk_code_state_t *entry_frame, qk_obj_t inject_exc_in) {
    // ---- The handler table ----
    static const void *const handler_labels[] = {
        &&L_invalid,
#define QK_VM_X_LABEL(first, last, name, fmt, stack) &&L_##name,
        QK_BC_OPCODES(QK_VM_X_LABEL)
#undef QK_VM_X_LABEL
    };
    static const void *dispatch_table[256];
    if (unlikely(dispatch_table[0] == nullptr)) {
        for (unsigned op = 0; op < 256; op++) {
            dispatch_table[op] = handler_labels[handler_index.index[op]];
        }
        // Small-int fast paths of the commonest binary operations have handlers of their own.
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_ADD] = &&L_binary_add;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_INPLACE_ADD] = &&L_binary_add;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_SUBTRACT] = &&L_binary_subtract;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_INPLACE_SUBTRACT] = &&L_binary_subtract;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_MULTIPLY] = &&L_binary_multiply;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_INPLACE_MULTIPLY] = &&L_binary_multiply;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_LESS] = &&L_binary_compare;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_MORE] = &&L_binary_compare;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_LESS_EQUAL] = &&L_binary_compare;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_MORE_EQUAL] = &&L_binary_compare;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_EQUAL] = &&L_binary_compare;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_NOT_EQUAL] = &&L_binary_compare;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_IN] = &&L_binary_in;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_TRUE_DIVIDE] = &&L_binary_true_divide;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_INPLACE_TRUE_DIVIDE] = &&L_binary_true_divide;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_FLOOR_DIVIDE] = &&L_binary_floor_divide;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_INPLACE_FLOOR_DIVIDE] = &&L_binary_floor_divide;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_POWER] = &&L_binary_power;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_INPLACE_POWER] = &&L_binary_power;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_MODULO] = &&L_binary_modulo;
        dispatch_table[QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_INPLACE_MODULO] = &&L_binary_modulo;
        dispatch_table[QK_BC_UNARY_OP_MULTI + (int)QK_UNARY_OP_NOT] = &&L_unary_not;
    }

    // ---- The running frame ----
    // entry_frame, or above it on the Python stack the frames of calls that the loop runs itself,
    // each linked to its caller. `current` is the innermost; the pointers into it are reloaded
    // whenever the loop changes frames.
    qk_code_state_t *volatile current = entry_frame;
    uint8_t *const entry_pystack = QK_STATE_THREAD(pystack_cur);
    qk_exc_stack_t *volatile exc_sp =
        (qk_exc_stack_t *)(entry_frame->state + entry_frame->n_state) + entry_frame->exc_sp_idx - 1;
    volatile qk_obj_t inject_exc = inject_exc_in;
    // A StopIteration escaped a generator that the loop resumed: its RuntimeError is raised in the
    // resuming frame once that frame runs again.
    volatile bool stop_escaped = false;
    // The machine stack this loop uses, the same for every frame it runs: each frame it enters
    // itself lowers the thread's limit by CALL_STACK_RESERVE instead, so that Python recursion
    // stops where it would with a native call per frame. Measured at the loop's first call, so that
    // the many runs that make none (a generator stepped by native code) don't pay for it; asked of
    // a function of its own, since taking this function's frame address would cost the loop a
    // register everywhere.
    volatile size_t loop_stack_usage = 0;

#define LOAD_FRAME() \
    do { \
        fastn = &code_state->state[code_state->n_state - 1]; \
        exc_stack = (qk_exc_stack_t *)(code_state->state + code_state->n_state); \
        fun_bc = code_state->fun_bc; \
        context = fun_bc->context; \
        qstr_table = context->constants.qstr_table; \
        obj_table = context->constants.obj_table; \
    } while (0)

// Instruction macros, meant only for this function. ip points just past the opcode in a handler.
#define DISPATCH() \
    do { \
        code_state->ip = ip; \
        op = *ip++; \
        goto *dispatch_table[op]; \
    } while (0)
#define DISPATCH_WITH_PEND_CHECK() \
    do { \
        pending_check(); \
        DISPATCH(); \
    } while (0)
#define TOP() (*sp)
#define SET_TOP(val) (*sp = (val))
#define PUSH(val) (*++sp = (val))
#define POP() (*sp--)
#define DECODE_UINT \
    qk_uint_t unum = 0; \
    do { \
        unum = (unum << 7) | (*ip & 0x7f); \
    } while ((*ip++ & 0x80) != 0)
#define DECODE_QSTR \
    qstr qst; \
    do { \
        DECODE_UINT; \
        qst = qstr_table[unum]; \
    } while (0)
#define DECODE_ULABEL \
    size_t ulab; \
    do { \
        if (ip[0] & 0x80) { \
            ulab = (size_t)(ip[0] & 0x7f) | ((size_t)ip[1] << 7); \
            ip += 2; \
        } else { \
            ulab = ip[0]; \
            ip += 1; \
        } \
    } while (0)
#define DECODE_SLABEL \
    ptrdiff_t slab; \
    do { \
        if (ip[0] & 0x80) { \
            slab = (ptrdiff_t)((size_t)(ip[0] & 0x7f) | ((size_t)ip[1] << 7)) - 0x4000; \
            ip += 2; \
        } else { \
            slab = (ptrdiff_t)ip[0] - 64; \
            ip += 1; \
        } \
    } while (0)
#define PUSH_EXC_BLOCK(is_finally) \
    do { \
        DECODE_ULABEL; \
        qk_exc_stack_t *e = exc_sp + 1; \
        e->handler = ip + ulab; \
        e->val_sp = (qk_obj_t *)((uintptr_t)sp | ((is_finally) ? QK_EXC_STACK_FINALLY_BIT : 0)); \
        e->prev_exc = QK_OBJ_NULL; \
        exc_sp = e; \
    } while (0)
// An active finally handler (its handler already runs) is cancelled by removing its state from
// under the value on top: two words for a return/jump state (value and small int), else one.
#define CANCEL_ACTIVE_FINALLY() \
    do { \
        if (qk_obj_is_small_int(sp[-1])) { \
            sp[-2] = sp[0]; \
            sp -= 2; \
        } else { \
            assert(sp[-1] == qk_const_none || qk_obj_is_exception_instance(sp[-1])); \
            sp[-1] = sp[0]; \
            sp -= 1; \
        } \
    } while (0)
#define RAISE(o) nlr_raise(o)
// Leaves the frame of a generator that the loop resumed for the frame that resumed it, which waits
// at its resuming instruction (FOR_ITER, YIELD_FROM, or the call of next or send) with sp stored.
#define LEAVE_GEN_FRAME() \
    do { \
        qk_code_state_t *resumer = frame_caller(code_state); \
        QK_STATE_THREAD(stack_limit) += CALL_STACK_RESERVE; \
        code_state = resumer; \
        current = resumer; \
        LOAD_FRAME(); \
        QK_STATE_THREAD(dict_globals) = context->module.globals; \
        exc_sp = exc_stack + code_state->exc_sp_idx - 1; \
        sp = code_state->sp; \
        ip = code_state->ip; \
    } while (0)
// Steps ip past a FOR_ITER instruction, to the loop body.
#define SKIP_FOR_ITER() (ip += (ip[1] & 0x80) ? 3 : 2)

run_code_state:;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_code_state_t *code_state = current;
        qk_obj_t *fastn;
        qk_exc_stack_t *exc_stack;
        qk_obj_fun_bc_t *fun_bc;
        qk_module_context_t *context;
        const uint16_t *qstr_table;
        qk_obj_t *obj_table;
        LOAD_FRAME();
        const byte *ip = code_state->ip;
        qk_obj_t *sp = code_state->sp;
        byte op;
        // The call being made: the function, its positionals and keyword pairs (see call_any).
        qk_obj_t call_fun;
        size_t call_n_args, call_n_kw;
        qk_obj_t *call_args;
        uintptr_t call_link; // the tag of the new frame's caller link (CONSTRUCTOR_LINK or 0)
        qk_obj_t closure_words[CLOSURE_INLINE_WORDS];
        // The generator being resumed in this chain of frames, and the value its yield returns.
        qk_obj_gen_instance_t *resume_gen;
        qk_obj_t resume_value;

        if (unlikely(stop_escaped)) {
            stop_escaped = false;
            RAISE(qk_obj_gen_stop_escaped());
        }
        if (inject_exc != QK_OBJ_NULL && *ip != QK_BC_YIELD_FROM) {
            // A generator's throw(): raise at the instruction where it was suspended.
            qk_obj_t exc = inject_exc;
            inject_exc = QK_OBJ_NULL;
            RAISE(qk_make_raise_obj(exc));
        }

        DISPATCH();

        // ---- Constants ----

    L_LOAD_CONST_FALSE:
        PUSH(qk_const_false);
        DISPATCH();

    L_LOAD_CONST_NONE:
        PUSH(qk_const_none);
        DISPATCH();

    L_LOAD_CONST_TRUE:
        PUSH(qk_const_true);
        DISPATCH();

    L_LOAD_NULL:
        PUSH(QK_OBJ_NULL);
        DISPATCH();

    L_LOAD_CONST_SMALL_INT: {
        qk_int_t num = (ip[0] & 0x40) ? -1 : 0;
        do {
            num = (qk_int_t)(((qk_uint_t)num << 7) | (*ip & 0x7f));
        } while ((*ip++ & 0x80) != 0);
        PUSH(QK_OBJ_NEW_SMALL_INT(num));
        DISPATCH();
    }

    L_LOAD_CONST_SMALL_INT_MULTI:
        PUSH(QK_OBJ_NEW_SMALL_INT((qk_int_t)op - QK_BC_LOAD_CONST_SMALL_INT_MULTI - QK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
        DISPATCH();

    L_LOAD_CONST_STRING: {
        DECODE_QSTR;
        PUSH(QK_OBJ_NEW_QSTR(qst));
        DISPATCH();
    }

    L_LOAD_CONST_OBJ: {
        DECODE_UINT;
        PUSH(obj_table[unum]);
        DISPATCH();
    }

        // ---- Locals and cells ----

    L_LOAD_FAST_MULTI: {
        qk_obj_t v = fastn[-(ptrdiff_t)(op - QK_BC_LOAD_FAST_MULTI)];
        if (unlikely(v == QK_OBJ_NULL)) {
            raise_unbound_local();
        }
        PUSH(v);
        DISPATCH();
    }

    L_LOAD_FAST_N: {
        DECODE_UINT;
        qk_obj_t v = fastn[-(ptrdiff_t)unum];
        if (unlikely(v == QK_OBJ_NULL)) {
            raise_unbound_local();
        }
        PUSH(v);
        DISPATCH();
    }

    L_STORE_FAST_MULTI:
        fastn[-(ptrdiff_t)(op - QK_BC_STORE_FAST_MULTI)] = POP();
        DISPATCH();

    L_STORE_FAST_N: {
        DECODE_UINT;
        fastn[-(ptrdiff_t)unum] = POP();
        DISPATCH();
    }

    L_DELETE_FAST: {
        DECODE_UINT;
        if (fastn[-(ptrdiff_t)unum] == QK_OBJ_NULL) {
            raise_unbound_local();
        }
        fastn[-(ptrdiff_t)unum] = QK_OBJ_NULL;
        DISPATCH();
    }

    L_LOAD_DEREF: {
        DECODE_UINT;
        qk_obj_t v = qk_obj_cell_get(fastn[-(ptrdiff_t)unum]);
        if (unlikely(v == QK_OBJ_NULL)) {
            raise_unbound_local();
        }
        PUSH(v);
        DISPATCH();
    }

    L_STORE_DEREF: {
        DECODE_UINT;
        qk_obj_cell_set(fastn[-(ptrdiff_t)unum], POP());
        DISPATCH();
    }

    L_DELETE_DEREF: {
        DECODE_UINT;
        qk_obj_t cell = fastn[-(ptrdiff_t)unum];
        if (qk_obj_cell_get(cell) == QK_OBJ_NULL) {
            raise_unbound_local();
        }
        qk_obj_cell_set(cell, QK_OBJ_NULL);
        DISPATCH();
    }

        // ---- Names ----

    L_LOAD_NAME: {
        DECODE_QSTR;
        if (likely(qk_locals_get() == QK_STATE_THREAD(dict_globals))) {
            // fast path: module-level code, whose names are its globals
            PUSH(load_global_cached(qst));
        } else {
            PUSH(qk_load_name(qst));
        }
        DISPATCH();
    }

    L_LOAD_GLOBAL: {
        DECODE_QSTR;
        PUSH(load_global_cached(qst));
        DISPATCH();
    }

    L_STORE_NAME: {
        DECODE_QSTR;
        dict_store_cached(QK_OBJ_FROM_PTR(qk_locals_get()), QK_OBJ_NEW_QSTR(qst), POP());
        DISPATCH();
    }

    L_STORE_GLOBAL: {
        DECODE_QSTR;
        dict_store_cached(QK_OBJ_FROM_PTR(QK_STATE_THREAD(dict_globals)), QK_OBJ_NEW_QSTR(qst), POP());
        DISPATCH();
    }

    L_DELETE_NAME: {
        DECODE_QSTR;
        qk_delete_name(qst);
        DISPATCH();
    }

    L_DELETE_GLOBAL: {
        DECODE_QSTR;
        qk_delete_global(qst);
        DISPATCH();
    }

    L_LOAD_BUILD_CLASS:
        PUSH(qk_load_build_class());
        DISPATCH();

        // ---- Attributes and subscripts ----

    L_LOAD_ATTR: {
        DECODE_QSTR;
        qk_obj_t top = TOP();
        if (qk_obj_is_obj(top)) {
            const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(top))->type;
            if (type->flags & TYPE_FLAG_USER_CLASS) {
                // fast path: an instance attribute, straight from the member map
                qk_obj_instance_t *inst = (qk_obj_instance_t *)QK_OBJ_TO_PTR(top);
                qk_map_elem_t *elem = instance_member(inst, QK_OBJ_NEW_QSTR(qst));
                if (elem != nullptr) {
                    SET_TOP(elem->value);
                    DISPATCH();
                }
                // then what the class gave last time, when nothing changed since: a property
                // whose getter is Python code runs as a call from here, its result in place of
                // the instance
                const qk_attr_cache_entry_t *e = qk_attr_cache_entry(type, qst);
                if (e->bind == QK_ATTR_CACHE_GETTER && e->cls == type && e->attr == qst && e->epoch == qk_class_epoch &&
                    is_function_or_closure(e->member)) {
                    call_fun = e->member;
                    call_n_args = 1;
                    call_n_kw = 0;
                    call_args = sp;
                    call_link = 0;
                    goto call_any;
                }
                qk_obj_t dest[2];
                if (qk_attr_cache_load(type, qst, top, dest)) {
                    SET_TOP(dest[1] == QK_OBJ_NULL ? dest[0] : qk_obj_new_bound_meth(dest[0], dest[1]));
                    DISPATCH();
                }
            }
        }
        SET_TOP(qk_load_attr(top, qst));
        DISPATCH();
    }

    L_LOAD_METHOD: {
        DECODE_QSTR;
        qk_obj_t top = TOP();
        const qk_obj_type_t *type = qk_obj_get_type(top);
        if (type->flags & TYPE_FLAG_USER_CLASS) {
            // fast path: an instance's own callable attribute, else the class's cached method
            qk_obj_instance_t *inst = (qk_obj_instance_t *)QK_OBJ_TO_PTR(top);
            qk_map_elem_t *elem = instance_member(inst, QK_OBJ_NEW_QSTR(qst));
            if (elem != nullptr) {
                sp[0] = elem->value;
                sp[1] = QK_OBJ_NULL;
                sp += 1;
                DISPATCH();
            }
            if (qk_attr_cache_load(type, qst, top, sp)) {
                sp += 1;
                DISPATCH();
            }
        } else if (!QK_OBJ_TYPE_HAS_SLOT(type, attr) && qk_attr_cache_load(type, qst, top, sp)) {
            // fast path: a method of a built-in type, found by an earlier load
            sp += 1;
            DISPATCH();
        }
        qk_load_method(top, qst, sp);
        sp += 1;
        DISPATCH();
    }

    L_LOAD_SUPER_METHOD: {
        DECODE_QSTR;
        sp -= 1;
        qk_load_super_method(qst, sp - 1);
        DISPATCH();
    }

    L_STORE_ATTR: {
        DECODE_QSTR;
        qk_obj_t base = sp[0];
        if (qk_obj_is_obj(base) && sp[-1] != QK_OBJ_NULL) { // (a null value deletes)
            const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(base))->type;
            if ((type->flags & TYPE_FLAG_USER_CLASS)
                && (!(type->flags & TYPE_FLAG_SPECIAL_ACCESSORS) || qk_obj_instance_store_is_plain(type, qst))) {
                // fast path: replacing a member the instance already has, else adding it
                qk_obj_instance_t *inst = (qk_obj_instance_t *)QK_OBJ_TO_PTR(base);
                qk_map_elem_t *elem = instance_member(inst, QK_OBJ_NEW_QSTR(qst));
                if (elem != nullptr) {
                    elem->value = sp[-1];
                } else {
                    qk_obj_instance_add_member(base, qst, sp[-1]);
                }
                sp -= 2;
                DISPATCH();
            }
        }
        qk_store_attr(base, qst, sp[-1]);
        sp -= 2;
        DISPATCH();
    }

    L_LOAD_SUBSCR: {
        qk_obj_t index = POP();
        qk_obj_t base = TOP();
        if (qk_obj_is_small_int(index) && qk_obj_is_obj(base)) {
            // fast path: an item of a list or tuple at an index in range (negative from the end)
            const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(base))->type;
            qk_int_t i = QK_OBJ_SMALL_INT_VALUE(index);
            if (type == &qk_type_list) {
                qk_obj_list_t *list = (qk_obj_list_t *)QK_OBJ_TO_PTR(base);
                if (i < 0) {
                    i += (qk_int_t)list->len;
                }
                if ((qk_uint_t)i < list->len) {
                    SET_TOP(list->items[i]);
                    DISPATCH();
                }
            } else if (type == &qk_type_tuple) {
                qk_obj_tuple_t *tuple = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(base);
                if (i < 0) {
                    i += (qk_int_t)tuple->len;
                }
                if ((qk_uint_t)i < tuple->len) {
                    SET_TOP(tuple->items[i]);
                    DISPATCH();
                }
            }
        }
        if (qk_obj_is_dict_exact(base)) {
            // fast path: a key of a plain dict, through the lookup cache when it is there
            qk_map_elem_t *elem = qk_map_find(qk_obj_dict_get_map(base), index);
            if (elem != nullptr) {
                SET_TOP(elem->value);
                DISPATCH();
            }
        }
        SET_TOP(qk_obj_subscr(base, index, QK_OBJ_SENTINEL));
        DISPATCH();
    }

    L_STORE_SUBSCR: {
        qk_obj_t index = sp[0];
        qk_obj_t base = sp[-1];
        if (qk_obj_is_small_int(index) && sp[-2] != QK_OBJ_NULL && qk_obj_is_exact_type(base, &qk_type_list)) {
            // fast path: replacing a list item at an index in range (a null value deletes)
            qk_obj_list_t *list = (qk_obj_list_t *)QK_OBJ_TO_PTR(base);
            qk_int_t i = QK_OBJ_SMALL_INT_VALUE(index);
            if (i < 0) {
                i += (qk_int_t)list->len;
            }
            if ((qk_uint_t)i < list->len) {
                list->items[i] = sp[-2];
                sp -= 3;
                DISPATCH();
            }
        }
        if (sp[-2] != QK_OBJ_NULL && qk_obj_is_dict_exact(base)) {
            // fast path: a plain dict
            dict_store_cached(base, index, sp[-2]);
            sp -= 3;
            DISPATCH();
        }
        qk_obj_subscr(base, index, sp[-2]);
        sp -= 3;
        DISPATCH();
    }

        // ---- Stack manipulation ----

    L_DUP_TOP: {
        qk_obj_t top = TOP();
        PUSH(top);
        DISPATCH();
    }

    L_DUP_TOP_TWO:
        sp += 2;
        sp[0] = sp[-2];
        sp[-1] = sp[-3];
        DISPATCH();

    L_POP_TOP:
        sp -= 1;
        DISPATCH();

    L_ROT_TWO: {
        qk_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = top;
        DISPATCH();
    }

    L_ROT_THREE: {
        qk_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = top;
        DISPATCH();
    }

        // ---- Building containers ----

    L_BUILD_TUPLE: {
        DECODE_UINT;
        sp = sp - (ptrdiff_t)unum + 1;
        SET_TOP(qk_obj_new_tuple(unum, sp));
        DISPATCH();
    }

    L_BUILD_LIST: {
        DECODE_UINT;
        sp = sp - (ptrdiff_t)unum + 1;
        SET_TOP(qk_obj_new_list(unum, sp));
        DISPATCH();
    }

    L_BUILD_MAP: {
        DECODE_UINT;
        PUSH(qk_obj_new_dict(unum));
        DISPATCH();
    }

    L_STORE_MAP:
        sp -= 2;
        qk_obj_dict_store(sp[0], sp[2], sp[1]);
        DISPATCH();

    L_BUILD_SET: {
        DECODE_UINT;
        sp = sp - (ptrdiff_t)unum + 1;
        SET_TOP(qk_obj_new_set(unum, sp));
        DISPATCH();
    }

    L_BUILD_SLICE: {
        DECODE_UINT;
        qk_obj_t step = qk_const_none;
        if (unum == 3) {
            step = POP();
        }
        qk_obj_t stop = POP();
        qk_obj_t start = TOP();
        if (*ip == QK_BC_LOAD_SUBSCR || *ip == QK_BC_STORE_SUBSCR) {
            qk_obj_t container = sp[-1];
            if (qk_obj_get_type(container)->flags & TYPE_FLAG_STACK_SLICE_OK) {
                // The slice only lives for this subscript: build it on the machine stack.
                qk_obj_slice_t slice = {{&qk_type_slice}, start, stop, step};
                qk_obj_t slice_obj = QK_OBJ_FROM_PTR(&slice);
                code_state->ip = ip; // the subscript is the instruction that runs now
                if (*ip++ == QK_BC_LOAD_SUBSCR) {
                    sp -= 1;
                    SET_TOP(qk_obj_subscr(container, slice_obj, QK_OBJ_SENTINEL));
                } else {
                    qk_obj_subscr(container, slice_obj, sp[-2]);
                    sp -= 3;
                }
                DISPATCH();
            }
        }
        SET_TOP(qk_obj_new_slice(start, stop, step));
        DISPATCH();
    }

    L_STORE_COMP: {
        DECODE_UINT;
        qk_obj_t collection = sp[-(ptrdiff_t)(unum >> 2)];
        switch (unum & 3) {
            case QK_BC_STORE_COMP_LIST:
                qk_obj_list_append(collection, sp[0]);
                sp -= 1;
                break;
            case QK_BC_STORE_COMP_DICT:
                // the index counts from the value, the lower of the two added entries
                collection = sp[-(ptrdiff_t)(unum >> 2) - 1];
                qk_obj_dict_store(collection, sp[0], sp[-1]);
                sp -= 2;
                break;
            default:
                qk_obj_set_store(collection, sp[0]);
                sp -= 1;
                break;
        }
        DISPATCH();
    }

    L_UNPACK_SEQUENCE: {
        DECODE_UINT;
        qk_obj_t seq = POP();
        if (qk_obj_is_tuple_exact(seq) && ((qk_obj_tuple_t *)QK_OBJ_TO_PTR(seq))->len == unum) {
            // fast path: a tuple of the right length, the first item left on top
            const qk_obj_t *items = ((qk_obj_tuple_t *)QK_OBJ_TO_PTR(seq))->items;
            for (size_t i = 0; i < unum; i++) {
                sp[unum - i] = items[i];
            }
            sp += unum;
            DISPATCH();
        }
        qk_unpack_sequence(seq, unum, sp + 1);
        sp += unum;
        DISPATCH();
    }

    L_UNPACK_EX: {
        DECODE_UINT;
        qk_obj_t seq = POP();
        qk_unpack_ex(seq, unum, sp + 1);
        sp += (unum & 0xff) + ((unum >> 8) & 0xff) + 1;
        DISPATCH();
    }

        // ---- Functions and calls ----

    L_MAKE_FUNCTION: {
        DECODE_UINT;
        PUSH(qk_make_function_from_proto_fun(fun_bc->child_table[unum], context, nullptr));
        DISPATCH();
    }

    L_MAKE_FUNCTION_DEFARGS: {
        DECODE_UINT;
        sp -= 1;
        SET_TOP(qk_make_function_from_proto_fun(fun_bc->child_table[unum], context, sp));
        DISPATCH();
    }

    L_MAKE_CLOSURE: {
        DECODE_UINT;
        size_t n_closed = *ip++;
        sp = sp - (ptrdiff_t)n_closed + 1;
        SET_TOP(qk_make_closure_from_proto_fun(fun_bc->child_table[unum], context, n_closed, sp));
        DISPATCH();
    }

    L_MAKE_CLOSURE_DEFARGS: {
        DECODE_UINT;
        size_t n_closed = *ip++;
        sp = sp - 2 - (ptrdiff_t)n_closed + 1;
        SET_TOP(qk_make_closure_from_proto_fun(fun_bc->child_table[unum], context, 0x100 | n_closed, sp));
        DISPATCH();
    }

    L_CALL_FUNCTION: {
        DECODE_UINT;
        // unum: n_pos in the low byte, n_kw in the next; the function lies below the arguments
        sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe);
        if (is_bytecode_callable(*sp)) {
            call_fun = *sp;
            call_n_args = unum & 0xff;
            call_n_kw = (unum >> 8) & 0xff;
            call_args = sp + 1;
            call_link = 0;
            goto call_any;
        }
        if (unum == 1) {
            if (*sp == QK_OBJ_FROM_PTR(&qk_builtin_next_obj)) {
                goto gen_next;
            }
            if (qk_consumer_is_fusable(*sp)) {
                goto consume_enter;
            }
        }
        if (is_class_object(*sp)) {
            call_fun = *sp;
            call_n_args = unum & 0xff;
            call_n_kw = (unum >> 8) & 0xff;
            call_args = sp + 1;
            goto call_class;
        }
        SET_TOP(call_through_slot(*sp, unum & 0xff, (unum >> 8) & 0xff, sp + 1));
        DISPATCH();
    }

    L_CALL_FUNCTION_VAR_KW: {
        DECODE_UINT;
        sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 1;
        SET_TOP(qk_call_method_n_kw_var(false, unum, sp));
        DISPATCH();
    }

    L_CALL_METHOD: {
        DECODE_UINT;
        sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 1;
        // [method, self or null, arguments...]: self, when there, is the first argument
        size_t with_self = sp[1] != QK_OBJ_NULL;
        if (is_bytecode_callable(sp[0])) {
            call_fun = sp[0];
            call_n_args = (unum & 0xff) + with_self;
            call_n_kw = (unum >> 8) & 0xff;
            call_args = sp + 2 - with_self;
            call_link = 0;
            goto call_any;
        }
        if (sp[0] == QK_OBJ_FROM_PTR(&qk_gen_instance_send_obj) && unum == 1 && with_self) {
            goto gen_send;
        }
        if (is_class_object(sp[0])) {
            call_fun = sp[0];
            call_n_args = (unum & 0xff) + with_self;
            call_n_kw = (unum >> 8) & 0xff;
            call_args = sp + 2 - with_self;
            goto call_class;
        }
        SET_TOP(call_through_slot(sp[0], (unum & 0xff) + with_self, (unum >> 8) & 0xff, sp + 2 - with_self));
        DISPATCH_WITH_PEND_CHECK();
    }

    // Both calls of a function, bound method or closure: sp is the function's slot, which receives
    // the result; the word below call_args (the function's slot or the empty self slot) is free. A
    // call that ends in a plain bytecode function runs here; any other goes through the call slot.
    call_any: {
        {
            const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(call_fun))->type;
            if (likely(type == &qk_type_fun_bc)) {
                goto call_bc;
            }
            if (type == &qk_type_bound_meth) {
                qk_obj_bound_meth_t *bound = (qk_obj_bound_meth_t *)QK_OBJ_TO_PTR(call_fun);
                if (is_plain_fun_bc(bound->meth)) {
                    // self goes into the free word in front of the arguments
                    call_args -= 1;
                    call_args[0] = bound->self;
                    call_n_args += 1;
                    call_fun = bound->meth;
                    goto call_bc;
                }
            } else if (type == &qk_type_closure) {
                qk_obj_closure_t *closure = (qk_obj_closure_t *)QK_OBJ_TO_PTR(call_fun);
                size_t n_closed = closure->n_closed;
                size_t n_words = call_n_args + 2 * call_n_kw;
                if (n_closed + n_words <= CLOSURE_INLINE_WORDS && is_plain_fun_bc(closure->fun)) {
                    // the cells are the first positionals
                    for (size_t i = 0; i < n_closed; i++) {
                        closure_words[i] = closure->closed[i];
                    }
                    for (size_t i = 0; i < n_words; i++) {
                        closure_words[n_closed + i] = call_args[i];
                    }
                    call_args = closure_words;
                    call_n_args += n_closed;
                    call_fun = closure->fun;
                    goto call_bc;
                }
            }
        }
    call_native:
        SET_TOP(call_through_slot(call_fun, call_n_args, call_n_kw, call_args));
        if (op == QK_BC_CALL_METHOD) {
            DISPATCH_WITH_PEND_CHECK();
        }
        DISPATCH();
    }

    // Calling a class: one whose __init__ the loop can run itself gets its instance here, in the
    // function's slot (the call's result) and in the free word in front of the arguments (self),
    // and its __init__ runs as a frame of this loop; any other class goes through its call slot.
    call_class: {
        if (unlikely(QK_STATE_THREAD(dict_globals) != context->module.globals)) {
            goto call_native;
        }
        const qk_obj_type_t *cls = (const qk_obj_type_t *)QK_OBJ_TO_PTR(call_fun);
        if (!qk_obj_type_is_user_class(cls)) {
            goto call_native;
        }
        // A class made by a class statement, without __new__, whose __init__ is Python code.
        const qk_class_cache_t *cache = qk_obj_class_cache(cls);
        qk_obj_t init = cache->init;
        if (init == QK_OBJ_NULL || (cache->has & QK_CLASS_HAS_NEW) != 0 || !init_fits(init, call_n_args + 2 * call_n_kw)) {
            goto call_native;
        }
        const qk_obj_type_t *native_base = cache->native_base;
        if (native_base != nullptr && call_args != sp + 1 + (op == QK_BC_CALL_METHOD)) {
            // (the return reads the arguments again for the built-in part, where the instruction put
            // them: not after a self of its own)
            goto call_native;
        }
        qk_obj_t inst = qk_obj_new_instance(cls, native_base);
        *sp = inst;
        call_args -= 1;
        call_args[0] = inst;
        call_n_args += 1;
        call_fun = init;
        // (call_any takes a plain __init__ or a closure over one to call_bc, nowhere else)
        call_link = CONSTRUCTOR_LINK;
        goto call_any;
    }

    call_bc: {
        qk_obj_fun_bc_t *callee = (qk_obj_fun_bc_t *)QK_OBJ_TO_PTR(call_fun);
        if (unlikely(QK_STATE_THREAD(dict_globals) != context->module.globals)) {
            // This frame runs in globals other than its module's (exec with a dict of its own):
            // the native call keeps and restores them. (A class call never gets here then: call_class
            // checks the same first.)
            goto call_native;
        }
        size_t limit = QK_STATE_THREAD(stack_limit);
        size_t usage = loop_stack_usage;
        if (unlikely(usage == 0)) {
            usage = qk_stack_usage();
            loop_stack_usage = usage;
        }
        if (unlikely(usage + CALL_STACK_RESERVE >= limit)) {
            qk_raise_recursion_depth();
        }
        // Binding errors belong to this (the calling) frame; its exception path releases the block.
        qk_code_state_t *frame = qk_fun_bc_frame(callee, call_n_args, call_n_kw, call_args);

        // The caller waits at this instruction with its handler blocks kept and the function's slot on top.
        code_state->sp = sp;
        code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
        frame->caller = (qk_code_state_t *)((uintptr_t)code_state | call_link);
        QK_STATE_THREAD(stack_limit) = limit - CALL_STACK_RESERVE;
        code_state = frame;
        current = frame;
        LOAD_FRAME();
        QK_STATE_THREAD(dict_globals) = context->module.globals;
        exc_sp = exc_stack - 1;
        ip = code_state->ip;
        sp = code_state->sp;
        DISPATCH();
    }

    // next(g) and g.send(v), [next, g] and [send, g, v] from the function's slot: a generator that
    // may be resumed in place is; anything else is an ordinary call.
    gen_next:
        resume_gen = enterable_gen(sp[1], qk_const_none, context);
        if (resume_gen == nullptr) {
            SET_TOP(call_through_slot(sp[0], 1, 0, sp + 1));
            DISPATCH();
        }
        resume_value = qk_const_none;
        code_state->sp = sp;
        call_link = 0;
        goto gen_enter;

    gen_send:
        resume_gen = enterable_gen(sp[1], sp[2], context);
        if (resume_gen == nullptr) {
            SET_TOP(call_through_slot(sp[0], 2, 0, sp + 1));
            DISPATCH_WITH_PEND_CHECK();
        }
        resume_value = sp[2];
        code_state->sp = sp;
        call_link = 0;
        goto gen_enter;

    // sum(g), list(g), min(g) ... of a generator that may be resumed in place (see
    // py/builtinreduce.h): the consumer's state replaces the function in its slot, and each value
    // the generator yields is handed to it (consume_step) without leaving the loop.
    consume_enter:
        resume_gen = enterable_gen(sp[1], qk_const_none, context);
        if (resume_gen == nullptr) {
            SET_TOP(call_through_slot(sp[0], 1, 0, sp + 1));
            DISPATCH();
        }
        *sp = qk_consumer_start(*sp);
        resume_value = qk_const_none;
        code_state->sp = sp;
        call_link = CONSUMER_LINK;
        goto gen_enter;

    // A value yielded to a consumer, whose frame waits at its call with the state in the function's
    // slot and the generator above it. The consumer may have run Python code (__add__, __bool__)
    // that resumed, closed or threw into the generator: unless it may still be resumed in place, the
    // rest is stepped natively.
    consume_step:
        if (!qk_consumer_step(sp, resume_value)) {
            goto consume_done;
        }
        resume_gen = enterable_gen(sp[1], qk_const_none, context);
        if (unlikely(resume_gen == nullptr)) {
            SET_TOP(qk_consumer_finish(sp[0], sp[1]));
            goto consume_done;
        }
        resume_value = qk_const_none;
        call_link = CONSUMER_LINK;
        goto gen_enter;

    // The consumer's result is in the function's slot: the frame goes on after its call.
    consume_done:
        ip = code_state->ip;
        op = *ip++;
        while ((*ip++ & 0x80) != 0) {
        }
        DISPATCH();

    // Resumes resume_gen in this chain of frames, as a call enters a function. The resuming frame
    // waits with sp stored at its instruction (FOR_ITER, YIELD_FROM, or the call of next or send)
    // until the generator yields, returns or raises; the generator object stays on its stack.
    gen_enter: {
        size_t limit = QK_STATE_THREAD(stack_limit);
        size_t usage = loop_stack_usage;
        if (unlikely(usage == 0)) {
            usage = qk_stack_usage();
            loop_stack_usage = usage;
        }
        if (unlikely(usage + CALL_STACK_RESERVE >= limit)) {
            qk_raise_recursion_depth();
        }
        qk_code_state_t *frame = &resume_gen->code_state;
        if (frame->sp >= &frame->state[0]) {
            *frame->sp = resume_value; // the result of the suspended yield
        }
        resume_gen->pend_exc = QK_OBJ_NULL; // running
        code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
        frame->caller = (qk_code_state_t *)((uintptr_t)code_state | call_link);
        QK_STATE_THREAD(stack_limit) = limit - CALL_STACK_RESERVE;
        code_state = frame;
        current = frame;
        LOAD_FRAME();
        QK_STATE_THREAD(dict_globals) = context->module.globals;
        exc_sp = exc_stack + code_state->exc_sp_idx - 1;
        ip = code_state->ip;
        sp = code_state->sp;
        DISPATCH();
    }

    L_CALL_METHOD_VAR_KW: {
        DECODE_UINT;
        sp -= (unum & 0xff) + ((unum >> 7) & 0x1fe) + 2;
        SET_TOP(qk_call_method_n_kw_var(true, unum, sp));
        DISPATCH();
    }

        // ---- Operators ----

    L_UNARY_OP_MULTI:
        SET_TOP(qk_unary_op((qk_unary_op_t)(op - QK_BC_UNARY_OP_MULTI), TOP()));
        DISPATCH();

    L_unary_not: {
        qk_obj_t v = TOP();
        if (v == qk_const_true || v == qk_const_false) {
            SET_TOP(qk_obj_new_bool(v == qk_const_false));
            DISPATCH();
        }
        SET_TOP(qk_unary_op(QK_UNARY_OP_NOT, v));
        DISPATCH();
    }

    L_binary_in: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        sp -= 1;
        if (qk_obj_is_obj(rhs)) {
            // fast path: membership in a plain set, frozenset or dict
            const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(rhs))->type;
            if (type == &qk_type_set || type == &qk_type_frozenset) {
                qk_set_t *set = &((qk_obj_set_t *)QK_OBJ_TO_PTR(rhs))->set;
                SET_TOP(qk_obj_new_bool(qk_set_lookup(set, lhs, QK_MAP_LOOKUP) != QK_OBJ_NULL));
                DISPATCH();
            }
            if (type == &qk_type_dict) {
                SET_TOP(qk_obj_new_bool(qk_map_find(qk_obj_dict_get_map(rhs), lhs) != nullptr));
                DISPATCH();
            }
        }
        SET_TOP(qk_binary_op(QK_BINARY_OP_IN, lhs, rhs));
        DISPATCH();
    }

    L_BINARY_OP_MULTI: {
        qk_obj_t rhs = POP();
        qk_obj_t lhs = TOP();
        qk_binary_op_t bop = (qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI);
        if (bop >= QK_BINARY_OP_INPLACE_OR && bop <= QK_BINARY_OP_INPLACE_POWER) {
            bop = (qk_binary_op_t)(bop + QK_BINARY_OP_INPLACE_TO_PLAIN); // ints have no in-place forms
        }
        if (bop == QK_BINARY_OP_AND || bop == QK_BINARY_OP_OR || bop == QK_BINARY_OP_XOR || bop == QK_BINARY_OP_RSHIFT) {
            // Small ints and int objects alike: masks and shifts of words, as in hashes and
            // random-number steps, whose values often leave the small range.
            if (qk_obj_is_small_int(lhs) && qk_obj_is_small_int(rhs) && bop != QK_BINARY_OP_RSHIFT) {
                qk_uint_t a = QK_OBJ_WORD(lhs), b = QK_OBJ_WORD(rhs);
                // the tag bit is 1 in both words, so it survives &, | and needs restoring after ^
                SET_TOP(QK_OBJ_FROM_WORD(bop == QK_BINARY_OP_AND ? a & b : bop == QK_BINARY_OP_OR ? a | b : (a ^ b) | 1));
                DISPATCH();
            }
            if (qk_obj_t r = int_word_op(bop, lhs, rhs); r != QK_OBJ_NULL) {
                SET_TOP(r);
                DISPATCH();
            }
        }
        SET_TOP(qk_binary_op((qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI), lhs, rhs));
        DISPATCH();
    }

    L_binary_add: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        if (qk_obj_is_small_int(lhs) && qk_obj_is_small_int(rhs)) {
            // fast path: the sum of two 31-bit values fits a machine word
            qk_int_t r = QK_OBJ_SMALL_INT_VALUE(lhs) + QK_OBJ_SMALL_INT_VALUE(rhs);
            sp -= 1;
            SET_TOP(likely(qk_small_int_fits(r)) ? QK_OBJ_NEW_SMALL_INT(r) : qk_obj_new_int_from_ll(r));
            DISPATCH();
        }
        if (qk_float_t a, b; as_float_pair(lhs, rhs, &a, &b)) {
            sp -= 1;
            SET_TOP(qk_obj_new_float(a + b));
            DISPATCH();
        }
        sp -= 1;
        if (qk_obj_t r = int_word_op(QK_BINARY_OP_ADD, lhs, rhs); r != QK_OBJ_NULL) {
            SET_TOP(r);
            DISPATCH();
        }
        SET_TOP(qk_binary_op((qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI), lhs, rhs));
        DISPATCH();
    }

    L_binary_subtract: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        if (qk_obj_is_small_int(lhs) && qk_obj_is_small_int(rhs)) {
            qk_int_t r = QK_OBJ_SMALL_INT_VALUE(lhs) - QK_OBJ_SMALL_INT_VALUE(rhs);
            sp -= 1;
            SET_TOP(likely(qk_small_int_fits(r)) ? QK_OBJ_NEW_SMALL_INT(r) : qk_obj_new_int_from_ll(r));
            DISPATCH();
        }
        if (qk_float_t a, b; as_float_pair(lhs, rhs, &a, &b)) {
            sp -= 1;
            SET_TOP(qk_obj_new_float(a - b));
            DISPATCH();
        }
        sp -= 1;
        if (qk_obj_t r = int_word_op(QK_BINARY_OP_SUBTRACT, lhs, rhs); r != QK_OBJ_NULL) {
            SET_TOP(r);
            DISPATCH();
        }
        SET_TOP(qk_binary_op((qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI), lhs, rhs));
        DISPATCH();
    }

    L_binary_multiply: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        if (qk_obj_is_small_int(lhs) && qk_obj_is_small_int(rhs)) {
            // fast path: the product of two 31-bit values fits 64 bits
            long long r = (long long)QK_OBJ_SMALL_INT_VALUE(lhs) * QK_OBJ_SMALL_INT_VALUE(rhs);
            sp -= 1;
            if (likely(r >= QK_SMALL_INT_MIN && r <= QK_SMALL_INT_MAX)) {
                SET_TOP(QK_OBJ_NEW_SMALL_INT((qk_int_t)r));
            } else {
                SET_TOP(qk_obj_new_int_from_ll(r)); // an int object of the exact product
            }
            DISPATCH();
        }
        if (qk_float_t a, b; as_float_pair(lhs, rhs, &a, &b)) {
            sp -= 1;
            SET_TOP(qk_obj_new_float(a * b));
            DISPATCH();
        }
        sp -= 1;
        if (qk_obj_t r = int_word_op(QK_BINARY_OP_MULTIPLY, lhs, rhs); r != QK_OBJ_NULL) {
            SET_TOP(r);
            DISPATCH();
        }
        SET_TOP(qk_binary_op((qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI), lhs, rhs));
        DISPATCH();
    }

    L_binary_power: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        sp -= 1;
        // A float to a float or small-int power; a zero or negative base whose power raises or is
        // complex takes the general path.
        if (qk_float_t a, b; qk_obj_is_float(lhs) && as_float_pair(lhs, rhs, &a, &b)) {
            qk_float_t r;
            if (qk_float_pow(a, b, &r) == QK_FLOAT_POW_OK) {
                SET_TOP(qk_obj_new_float(r));
                DISPATCH();
            }
        }
        SET_TOP(qk_binary_op((qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI), lhs, rhs));
        DISPATCH();
    }

    L_binary_true_divide: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        // Floats and small ints in any mix; a zero divisor takes the general path, which raises.
        if (qk_float_t a, b; as_float_pair(lhs, rhs, &a, &b) && b != 0) {
            sp -= 1;
            SET_TOP(qk_obj_new_float(a / b));
            DISPATCH();
        }
        sp -= 1;
        SET_TOP(qk_binary_op((qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI), lhs, rhs));
        DISPATCH();
    }

    L_binary_floor_divide: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        sp -= 1;
        if (qk_obj_is_small_int(lhs) && qk_obj_is_small_int(rhs) && rhs != QK_OBJ_NEW_SMALL_INT(0)) {
            // the smallest small int over -1 is the one quotient past the small range
            qk_int_t q = qk_small_int_floor_divide(QK_OBJ_SMALL_INT_VALUE(lhs), QK_OBJ_SMALL_INT_VALUE(rhs));
            SET_TOP(likely(qk_small_int_fits(q)) ? QK_OBJ_NEW_SMALL_INT(q) : qk_obj_new_int_from_ll(q));
            DISPATCH();
        }
        if (qk_obj_t r = int_word_op(QK_BINARY_OP_FLOOR_DIVIDE, lhs, rhs); r != QK_OBJ_NULL) {
            SET_TOP(r);
            DISPATCH();
        }
        SET_TOP(qk_binary_op((qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI), lhs, rhs));
        DISPATCH();
    }

    L_binary_modulo: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        sp -= 1;
        if (qk_obj_is_small_int(lhs) && qk_obj_is_small_int(rhs) && rhs != QK_OBJ_NEW_SMALL_INT(0)) {
            SET_TOP(QK_OBJ_NEW_SMALL_INT(qk_small_int_modulo(QK_OBJ_SMALL_INT_VALUE(lhs), QK_OBJ_SMALL_INT_VALUE(rhs))));
            DISPATCH();
        }
        if (qk_obj_t r = int_word_op(QK_BINARY_OP_MODULO, lhs, rhs); r != QK_OBJ_NULL) {
            SET_TOP(r);
            DISPATCH();
        }
        SET_TOP(qk_binary_op((qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI), lhs, rhs));
        DISPATCH();
    }

    L_binary_compare: {
        qk_obj_t rhs = sp[0];
        qk_obj_t lhs = sp[-1];
        sp -= 1;
        qk_binary_op_t bop = (qk_binary_op_t)(op - QK_BC_BINARY_OP_MULTI);
        if (qk_obj_is_small_int(lhs) && qk_obj_is_small_int(rhs)) {
            // fast path: tagged words compare like their values
            qk_int_t a = (qk_int_t)QK_OBJ_WORD(lhs);
            qk_int_t b = (qk_int_t)QK_OBJ_WORD(rhs);
            SET_TOP(qk_obj_new_bool(compare_values(bop, a, b)));
            DISPATCH();
        }
        if ((bop == QK_BINARY_OP_EQUAL || bop == QK_BINARY_OP_NOT_EQUAL) && qk_obj_is_str(lhs) && qk_obj_is_str(rhs)) {
            // fast path: two strings; distinct interned strings differ
            bool eq = lhs == rhs || (!(qk_obj_is_qstr(lhs) && qk_obj_is_qstr(rhs)) && qk_obj_str_equal(lhs, rhs));
            SET_TOP(qk_obj_new_bool(eq == (bop == QK_BINARY_OP_EQUAL)));
            DISPATCH();
        }
        if (qk_obj_is_float(lhs) && qk_obj_is_float(rhs)) {
            // fast path: two floats (NaN compares unequal to everything, itself included)
            qk_float_t a = qk_obj_float_get(lhs);
            qk_float_t b = qk_obj_float_get(rhs);
            SET_TOP(qk_obj_new_bool(compare_values(bop, a, b)));
            DISPATCH();
        }
        if (bop != QK_BINARY_OP_NOT_EQUAL) {
            if (qk_obj_t r = int_word_op(bop, lhs, rhs); r != QK_OBJ_NULL) {
                SET_TOP(r);
                DISPATCH();
            }
        }
        SET_TOP(qk_binary_op(bop, lhs, rhs));
        DISPATCH();
    }

        // ---- Jumps ----

    L_JUMP: {
        DECODE_SLABEL;
        ip += slab;
        DISPATCH_WITH_PEND_CHECK();
    }

    L_POP_JUMP_IF_TRUE: {
        DECODE_SLABEL;
        qk_obj_t v = POP();
        if (v == qk_const_true || (v != qk_const_false && qk_obj_is_true(v))) {
            ip += slab;
        }
        DISPATCH_WITH_PEND_CHECK();
    }

    L_POP_JUMP_IF_FALSE: {
        DECODE_SLABEL;
        qk_obj_t v = POP();
        if (v == qk_const_false || (v != qk_const_true && !qk_obj_is_true(v))) {
            ip += slab;
        }
        DISPATCH_WITH_PEND_CHECK();
    }

    L_JUMP_IF_TRUE_OR_POP: {
        DECODE_ULABEL;
        if (qk_obj_is_true(TOP())) {
            ip += ulab;
        } else {
            sp -= 1;
        }
        DISPATCH_WITH_PEND_CHECK();
    }

    L_JUMP_IF_FALSE_OR_POP: {
        DECODE_ULABEL;
        if (qk_obj_is_true(TOP())) {
            sp -= 1;
        } else {
            ip += ulab;
        }
        DISPATCH_WITH_PEND_CHECK();
    }

        // ---- Iteration ----

    L_GET_ITER:
        SET_TOP(qk_getiter(TOP(), nullptr));
        DISPATCH();

    L_GET_ITER_STACK: {
        // The iterator takes 4 slots: built in place when the type can, else slot 0 is null and
        // slot 1 holds the iterator object.
        qk_obj_t obj = TOP();
        qk_obj_iter_buf_t *iter_buf = (qk_obj_iter_buf_t *)sp;
        sp += QK_OBJ_ITER_BUF_NSLOTS - 1;
        qk_obj_t iter = qk_getiter(obj, iter_buf);
        if (iter != QK_OBJ_FROM_PTR(iter_buf)) {
            sp[-(ptrdiff_t)(QK_OBJ_ITER_BUF_NSLOTS - 1)] = QK_OBJ_NULL;
            sp[-(ptrdiff_t)(QK_OBJ_ITER_BUF_NSLOTS - 2)] = iter;
        }
        DISPATCH();
    }

    L_FOR_ITER: {
        DECODE_ULABEL;
        code_state->sp = sp; // the StopIteration fast path drops the slots from here
        qk_obj_t *slot0 = &sp[-(ptrdiff_t)(QK_OBJ_ITER_BUF_NSLOTS - 1)];
        qk_obj_t iter = slot0[0] == QK_OBJ_NULL ? slot0[1] : QK_OBJ_FROM_PTR(slot0);
        qk_obj_t value;
        if (*ip == QK_BC_UNPACK_SEQUENCE && ip[1] < 0x80 && may_step_unpacked(iter)) {
            // `for a, b in zip(...)`: the items go straight to the stack, with no tuple between.
            qk_iter_unpack_t step = qk_iternext_unpacked(iter, ip[1], sp + 1);
            if (step == QK_ITER_UNPACK_ITEMS) {
                sp += ip[1];
                ip += 2;
                DISPATCH();
            }
            if (step == QK_ITER_UNPACK_DONE) {
                sp -= QK_OBJ_ITER_BUF_NSLOTS;
                ip += ulab;
                DISPATCH();
            }
        }
        const qk_obj_type_t *iter_type = qk_obj_get_type(iter);
        if (iter_type == &qk_type_polymorph_iter) {
            // fast path: the iterators of lists, tuples, strings ... step themselves
            QK_STATE_THREAD(stop_iteration_arg) = QK_OBJ_NULL;
            value = ((qk_obj_polymorph_iter_t *)QK_OBJ_TO_PTR(iter))->iternext(iter);
        } else if (iter_type == &qk_type_range_iterator) {
            // fast path: a range steps here, in its slots
            qk_obj_range_it_t *range = (qk_obj_range_it_t *)QK_OBJ_TO_PTR(iter);
            if (range->remaining == 0) {
                sp -= QK_OBJ_ITER_BUF_NSLOTS;
                ip += ulab;
                DISPATCH();
            }
            range->remaining -= 1;
            qk_int_t v = range->cur;
            range->cur = (qk_int_t)((qk_uint_t)v + (qk_uint_t)range->step);
            PUSH(likely(qk_small_int_fits(v)) ? QK_OBJ_NEW_SMALL_INT(v) : qk_obj_new_int(v));
            DISPATCH();
        } else {
            resume_gen = enterable_gen(iter, qk_const_none, context);
            if (resume_gen != nullptr) {
                resume_value = qk_const_none;
                call_link = 0;
                goto gen_enter;
            }
            value = qk_iternext(iter);
        }
        if (value == QK_OBJ_NULL) {
            sp -= QK_OBJ_ITER_BUF_NSLOTS;
            ip += ulab;
        } else {
            PUSH(value);
        }
        DISPATCH();
    }

        // ---- Handler blocks ----

    L_SETUP_EXCEPT:
        PUSH_EXC_BLOCK(false);
        DISPATCH();

    L_SETUP_FINALLY:
        PUSH_EXC_BLOCK(true);
        DISPATCH();

    L_SETUP_WITH: {
        // [mgr] -> [__exit__, mgr, result of __enter__]; the finally block records the mgr slot.
        qk_obj_t mgr = TOP();
        qk_load_method(mgr, QK_QSTR___exit__, sp);
        qk_load_method(mgr, QK_QSTR___enter__, sp + 2);
        qk_obj_t ret = qk_call_method_n_kw(0, 0, sp + 2);
        sp += 1;
        PUSH_EXC_BLOCK(true);
        PUSH(ret);
        DISPATCH();
    }

    L_WITH_CLEANUP:
        sp = with_cleanup(sp);
        DISPATCH();

    L_POP_EXCEPT_JUMP: {
        DECODE_ULABEL;
        assert(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        ip += ulab;
        DISPATCH_WITH_PEND_CHECK();
    }

    L_END_FINALLY: {
        // None: the protected code finished; a small int: a return (-1) or jump in progress;
        // an exception: it propagates further.
        assert(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        qk_obj_t state = TOP();
        if (state == qk_const_none) {
            sp -= 1;
            DISPATCH();
        }
        if (qk_obj_is_small_int(state)) {
            sp -= 1;
            qk_int_t cause = QK_OBJ_SMALL_INT_VALUE(state);
            if (cause < 0) {
                goto unwind_return;
            }
            PUSH((qk_obj_t)(uintptr_t)cause);
            goto unwind_jump;
        }
        assert(qk_obj_is_exception_instance(state));
        RAISE(state);
    }

    L_UNWIND_JUMP: {
        DECODE_SLABEL;
        PUSH((qk_obj_t)(uintptr_t)(ip + slab)); // destination
        PUSH((qk_obj_t)(uintptr_t)*ip);         // blocks to leave, bit 7: drop a for iterator
    }
    unwind_jump: {
        uintptr_t unum = (uintptr_t)POP();
        while ((unum & 0x7f) > 0) {
            unum -= 1;
            assert(exc_sp >= exc_stack);
            qk_exc_stack_t *e = exc_sp;
            if (QK_EXC_STACK_IS_FINALLY(e)) {
                if (e->handler > code_state->ip) {
                    // A finally block not yet run: run it now, with the destination just above the
                    // block's saved stack and the count above it; its END_FINALLY resumes this jump.
                    qk_obj_t *finally_sp = QK_EXC_STACK_VAL_SP(e);
                    finally_sp[1] = sp[0];
                    sp = &finally_sp[1];
                    PUSH(QK_OBJ_NEW_SMALL_INT((qk_int_t)unum));
                    ip = e->handler;
                    DISPATCH();
                }
                CANCEL_ACTIVE_FINALLY();
            }
            exc_sp = e - 1;
        }
        ip = (const byte *)POP();
        if (unum != 0) {
            sp -= QK_OBJ_ITER_BUF_NSLOTS;
        }
        DISPATCH_WITH_PEND_CHECK();
    }

        // ---- Returning, raising, yielding ----

    L_RETURN_VALUE:
    unwind_return: {
        while (exc_sp >= exc_stack) {
            qk_exc_stack_t *e = exc_sp;
            if (QK_EXC_STACK_IS_FINALLY(e)) {
                if (e->handler > code_state->ip) {
                    // Run the finally block first: the return value goes just above the block's
                    // saved stack (dropping any for-iterators in between), then the marker -1.
                    qk_obj_t *finally_sp = QK_EXC_STACK_VAL_SP(e);
                    finally_sp[1] = sp[0];
                    sp = &finally_sp[1];
                    PUSH(QK_OBJ_NEW_SMALL_INT(-1));
                    ip = e->handler;
                    DISPATCH();
                }
                CANCEL_ACTIVE_FINALLY();
            }
            exc_sp = e - 1;
        }
        background_callback_run_all();
        assert(exc_sp == exc_stack - 1);
        if (code_state != entry_frame && is_gen_frame(code_state)) {
            // A generator the loop resumed has finished: the loop that stepped it ends, or the
            // delegating generator's YIELD_FROM takes the value and goes on.
            qk_obj_t value = *sp;
            code_state->sp = sp;
            code_state->ip = nullptr;
            qk_obj_gen_of_code_state(code_state)->pend_exc = qk_const_none;
            const bool to_consumer = frame_feeds_consumer(code_state);
            LEAVE_GEN_FRAME();
            if (to_consumer) {
                SET_TOP(qk_consumer_result(*sp));
                goto consume_done;
            }
            if (*ip == QK_BC_FOR_ITER) {
                ip += 1;
                DECODE_ULABEL;
                sp -= QK_OBJ_ITER_BUF_NSLOTS;
                ip += ulab;
                DISPATCH();
            }
            if (*ip == QK_BC_YIELD_FROM) {
                SET_TOP(value);
                ip += 1;
                DISPATCH();
            }
            // next() and send() raise StopIteration with the value (none for None) at their call.
            assert(*ip == QK_BC_CALL_FUNCTION || *ip == QK_BC_CALL_METHOD);
            qk_raise_StopIteration(value == qk_const_none ? QK_OBJ_NULL : value);
        }
        if (code_state != entry_frame) {
            // Back to the calling frame: the value replaces the function in its slot, and the caller
            // goes on after its call instruction.
            qk_obj_t value = *sp;
            qk_code_state_t *caller = frame_caller(code_state);
            const bool constructed = frame_constructs(code_state);
            qk_pystack_free(code_state);
            QK_STATE_THREAD(stack_limit) += CALL_STACK_RESERVE;
            code_state = caller;
            current = caller;
            LOAD_FRAME();
            QK_STATE_THREAD(dict_globals) = context->module.globals;
            exc_sp = exc_stack + code_state->exc_sp_idx - 1;
            sp = code_state->sp;
            if (likely(!constructed)) {
                *sp = value;
            } else {
                // The caller's slot holds the instance that __init__ ran for.
                if (value != qk_const_none) {
                    raise_init_result(value);
                }
                if (unlikely(qk_obj_class_cache(qk_obj_get_type(*sp))->native_base != nullptr)) {
                    // a built-in part that __init__ did not build is made from the call's arguments,
                    // still in place above the slot
                    finish_native_part(code_state->ip, sp);
                }
            }
            ip = code_state->ip;
            op = *ip++;
            while ((*ip++ & 0x80) != 0) {
            }
            if (op == QK_BC_CALL_METHOD) {
                DISPATCH_WITH_PEND_CHECK();
            }
            DISPATCH();
        }
        nlr_pop();
        code_state->sp = sp;
        return QK_VM_RETURN_NORMAL;
    }

    L_RAISE_LAST: {
        qk_obj_t obj = active_exception(exc_sp, exc_stack);
        if (obj == QK_OBJ_NULL) {
            // A new exception: it gets this line, unlike a re-raise.
            obj = qk_obj_new_exception_msg(&qk_type_RuntimeError, QK_ERROR_TEXT("no active exception to reraise"));
            qk_code_state_add_traceback(code_state, obj);
        }
        RAISE(obj);
    }

    L_RAISE_OBJ: {
        qk_obj_t obj = qk_make_raise_obj(TOP());
        set_context(obj, active_exception(exc_sp, exc_stack));
        RAISE(obj);
    }

    L_RAISE_FROM: {
        qk_obj_t from = sp[0];
        qk_obj_t obj = qk_make_raise_obj(sp[-1]);
        sp[-1] = obj;
        if (qk_obj_is_exception_type(from)) {
            from = qk_make_raise_obj(from);
            sp[0] = from;
        }
        qk_store_attr(obj, QK_QSTR___cause__, from);
        set_context(obj, active_exception(exc_sp, exc_stack));
        RAISE(obj);
    }

    L_YIELD_VALUE:
    yield:
        code_state->ip = ip;
        code_state->sp = sp;
        code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
        if (code_state == entry_frame) {
            nlr_pop();
            return QK_VM_RETURN_YIELD;
        }
        if (frame_feeds_consumer(code_state)) {
            // The consumer takes the commonest values while this frame goes on running: the
            // yield's result (or the value a delegating frame's YIELD_FROM sends on) is None.
            if (likely(qk_consumer_take_quick(*frame_caller(code_state)->sp, *sp))) {
                *sp = qk_const_none;
                DISPATCH();
            }
        }
        // A generator the loop resumed: the value goes to the frame that resumed it, and the slot
        // waits for the next resume's value.
        resume_value = *sp;
        *sp = qk_const_none;
        qk_obj_gen_of_code_state(code_state)->pend_exc = qk_const_none;
        if (frame_feeds_consumer(code_state)) {
            LEAVE_GEN_FRAME();
            goto consume_step;
        }
        LEAVE_GEN_FRAME();
        if (*ip == QK_BC_FOR_ITER) {
            SKIP_FOR_ITER();
            PUSH(resume_value);
            DISPATCH();
        }
        if (*ip == QK_BC_YIELD_FROM) {
            // A delegating generator passes the value on and stays at its YIELD_FROM.
            PUSH(resume_value);
            goto yield;
        }
        // next() or send(): the value is the call's result.
        assert(*ip == QK_BC_CALL_FUNCTION || *ip == QK_BC_CALL_METHOD);
        *sp = resume_value;
        op = *ip++;
        while ((*ip++ & 0x80) != 0) {
        }
        if (op == QK_BC_CALL_METHOD) {
            DISPATCH_WITH_PEND_CHECK();
        }
        DISPATCH();

    L_YIELD_FROM: {
        // [iterator, value to send] -> the iterator is resumed with the value (or with an injected
        // exception); a yield suspends here so that the next resume repeats this instruction.
        qk_obj_t send_value = POP();
        qk_obj_t t_exc = QK_OBJ_NULL;
        qk_obj_t ret_value;
        qk_vm_return_kind_t ret_kind;
        code_state->sp = sp; // a StopIteration raised by the iterator lands in the fast path with it
        if (inject_exc == QK_OBJ_NULL) {
            resume_gen = enterable_gen(TOP(), send_value, context);
            if (resume_gen != nullptr) {
                resume_value = send_value;
                call_link = 0;
                goto gen_enter;
            }
        }
        if (inject_exc != QK_OBJ_NULL) {
            t_exc = inject_exc;
            inject_exc = QK_OBJ_NULL;
            ret_kind = qk_resume(TOP(), QK_OBJ_NULL, t_exc, &ret_value);
        } else {
            ret_kind = qk_resume(TOP(), send_value, QK_OBJ_NULL, &ret_value);
        }
        if (ret_kind == QK_VM_RETURN_YIELD) {
            ip -= 1;
            PUSH(ret_value);
            goto yield;
        }
        if (ret_kind == QK_VM_RETURN_NORMAL) {
            SET_TOP(ret_value);
            if (t_exc != QK_OBJ_NULL && qk_obj_exception_match(t_exc, &qk_type_GeneratorExit)) {
                RAISE(qk_make_raise_obj(t_exc));
            }
            DISPATCH();
        }
        assert(ret_kind == QK_VM_RETURN_EXCEPTION);
        sp -= 1;
        RAISE(ret_value);
    }

        // ---- Imports ----

    L_IMPORT_NAME: {
        DECODE_QSTR;
        qk_obj_t fromlist = POP();
        SET_TOP(qk_import_name(qst, fromlist, TOP()));
        DISPATCH();
    }

    L_IMPORT_FROM: {
        DECODE_QSTR;
        qk_obj_t obj = qk_import_from(TOP(), qst);
        PUSH(obj);
        DISPATCH();
    }

    L_IMPORT_STAR:
        qk_import_all(POP());
        DISPATCH();

    L_invalid:
        qk_raise_NotImplementedError(QK_ERROR_TEXT("opcode"));
    } else {
        // ---- An exception arrived ----
        qk_obj_t exc = (qk_obj_t)nlr.ret_val;
        qk_code_state_t *code_state = current;
        // The raise set the Python stack's top back to where the handler was registered, which may
        // lie below the frames of calls that the loop entered since.
        QK_STATE_THREAD(pystack_cur) = frame_pystack_top(code_state, entry_frame, entry_pystack);
        qk_exc_stack_t *exc_stack = (qk_exc_stack_t *)(code_state->state + code_state->n_state);
        // Asked once for every frame the exception passes through.
        const bool is_stop = qk_obj_exception_match(exc, &qk_type_StopIteration);
        qk_obj_exception_t *const native = qk_obj_is_exception_instance(exc) ? qk_obj_exception_get_native(exc) : nullptr;

        for (;;) {
            const byte *insn = code_state->ip;

            if (is_stop) {
                if (*insn == QK_BC_FOR_ITER) {
                    // A user iterator's __next__ ended the loop: leave it as exhaustion does.
                    const byte *ip = insn + 1;
                    DECODE_ULABEL;
                    code_state->ip = ip + ulab;
                    code_state->sp -= QK_OBJ_ITER_BUF_NSLOTS;
                    goto run_code_state;
                }
                if (*insn == QK_BC_YIELD_FROM) {
                    // The delegated iterator returned: its value replaces it.
                    *code_state->sp = qk_obj_exception_get_value(exc);
                    code_state->ip = insn + 1;
                    goto run_code_state;
                }
            }

            // A re-raise keeps the traceback it has.
            if (native != nullptr && *insn != QK_BC_END_FINALLY && *insn != QK_BC_RAISE_LAST) {
                qk_obj_exception_add_traceback_code(exc, code_state->fun_bc, (size_t)(insn - code_state->fun_bc->bytecode));
            }

            // An exception that arrives while this frame handles another (raised by an operation in an
            // except or finally block, or by a function called there) has that one as its context,
            // unless it got a context where it was raised.
            if (native != nullptr && native->context == QK_OBJ_NULL) {
                qk_obj_t active = active_exception(exc_sp, exc_stack);
                if (active != QK_OBJ_NULL && active != exc) {
                    native->context = active;
                }
            }

            // Blocks whose handler already runs (or ran) can't catch what it raises.
            qk_exc_stack_t *e = exc_sp;
            while (e >= exc_stack && e->handler <= insn) {
                e -= 1;
            }
            exc_sp = e;

            if (e >= exc_stack) {
                e->prev_exc = exc;
                qk_obj_t *sp = QK_EXC_STACK_VAL_SP(e);
                *++sp = exc;
                code_state->ip = e->handler;
                code_state->sp = sp;
                goto run_code_state;
            }

            if (code_state == entry_frame) {
                break;
            }
            // Not handled in a frame the loop entered for a call: it arrives in the caller, at the
            // call instruction, as it would from a native call. A generator the loop resumed has
            // finished with it, and it arrives at the resuming instruction.
            qk_code_state_t *caller = frame_caller(code_state);
            if (is_gen_frame(code_state)) {
                code_state->ip = nullptr;
                qk_obj_gen_of_code_state(code_state)->pend_exc = qk_const_none;
                if (is_stop) {
                    stop_escaped = true; // the resuming frame raises a RuntimeError instead
                }
            } else {
                qk_pystack_free(code_state);
            }
            QK_STATE_THREAD(stack_limit) += CALL_STACK_RESERVE;
            QK_STATE_THREAD(dict_globals) = caller->fun_bc->context->module.globals;
            code_state = caller;
            current = caller;
            exc_stack = (qk_exc_stack_t *)(code_state->state + code_state->n_state);
            exc_sp = exc_stack + code_state->exc_sp_idx - 1;
            if (stop_escaped) {
                goto run_code_state;
            }
        }

        code_state->state[0] = exc;
        code_state->exc_sp_idx = 0;
        return QK_VM_RETURN_EXCEPTION;
    }

#undef DISPATCH
#undef DISPATCH_WITH_PEND_CHECK
#undef TOP
#undef SET_TOP
#undef PUSH
#undef POP
#undef DECODE_UINT
#undef DECODE_QSTR
#undef DECODE_ULABEL
#undef DECODE_SLABEL
#undef PUSH_EXC_BLOCK
#undef CANCEL_ACTIVE_FINALLY
#undef RAISE
#undef LOAD_FRAME
#undef LEAVE_GEN_FRAME
#undef SKIP_FOR_ITER
}
// clang-format on
