// The native argument parser and the validators: values, defaults, conversions and exact messages.
#include <functional>
#include <vector>

#include "tests/unit/engine/engine_support.h"

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace engine_test {
namespace {

// The parser's descriptors: start (int, required), stop (object, default None), step (bool, default
// false), sep (int, keyword-only, default 7).
const qk_arg_t allowed[] = {
    {QK_QSTR_start, QK_ARG_INT | QK_ARG_REQUIRED, {.u_int = 0}},
    {QK_QSTR_stop, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    {QK_QSTR_step, QK_ARG_BOOL, {.u_bool = false}},
    {QK_QSTR_sep, QK_ARG_INT | QK_ARG_KW_ONLY, {.u_int = 7}},
};

struct parse_result {
    std::string error; // "Type: message", empty on success
    // Sized for the four descriptors in allowed; when run_parse is given a smaller n_allowed, only
    // the first n_allowed entries are filled and the rest are left uninitialized.
    qk_arg_val_t vals[4];
};

// C-like: the parser raises through this frame.
bool parse(size_t n_pos, size_t n_kw, const qk_obj_t *args, size_t n_allowed, qk_arg_val_t *vals, qk_obj_t *exc) {
    // The parser reports failure by raising, which jumps back to this handler instead of
    // returning.
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass; it returns nonzero when a raise unwinds to it, and
    // that path falls through to the exception read below.
    if (nlr_push(&nlr) == 0) {
        // args holds n_pos positionals followed by n_kw (name, value) pairs, so the array is n_pos
        // + 2 * n_kw entries long.
        qk_arg_parse_all_kw_array(n_pos, n_kw, args, n_allowed, allowed, vals);
        // The handler must be unlinked before returning normally, or a later raise would jump into
        // this finished frame.
        nlr_pop();
        return true;
    }
    *exc = (qk_obj_t)nlr.ret_val;
    // On a raise, ret_val carries the exception object.
    return false;
}

// Passing n_allowed = 2 exposes only the start and stop descriptors, because the parser sees a
// prefix of allowed.
parse_result run_parse(std::vector<qk_obj_t> pos, std::vector<std::pair<qstr, qk_obj_t>> kw, size_t n_allowed = 4) {
    std::vector<qk_obj_t> args = pos;
    // Each keyword becomes two entries, its interned name and then its value, matching the layout
    // the parser reads.
    for (auto &p : kw) {
        args.push_back(QK_OBJ_NEW_QSTR(p.first));
        args.push_back(p.second);
    }
    parse_result r;
    qk_obj_t exc = QK_OBJ_NULL;
    // kw.size() counts pairs, not array entries.
    if (!parse(pos.size(), kw.size(), args.data(), n_allowed, r.vals, &exc)) {
        // Builds the type name and the str() of the exception, for example "TypeError: 'start'
        // argument required".
        r.error = std::string(qstr_str(qk_obj_get_type(exc)->name)) + ": " + str_of(exc);
    }
    return r;
}

qk_obj_t I(int v) {
    return QK_OBJ_NEW_SMALL_INT(v);
}

TEST_F(EngineTest, ParseAllFillsValuesFromPositionalsKeywordsAndDefaults) {
    // Only start is given, so stop, step and sep must come from their defaults: None, false and 7.
    parse_result r = run_parse({I(1)}, {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.vals[0].u_int, 1);
    EXPECT_EQ(r.vals[1].u_obj, qk_const_none);
    EXPECT_FALSE(r.vals[2].u_bool);
    EXPECT_EQ(r.vals[3].u_int, 7);

    // Three positionals fill start, stop and step in order; sep is keyword-only and is set by
    // name.
    r = run_parse({I(1), I(9), I(5)}, {{QK_QSTR_sep, I(3)}});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.vals[1].u_obj, I(9));
    EXPECT_TRUE(r.vals[2].u_bool); // converted by truth
    EXPECT_EQ(r.vals[3].u_int, 3);

    // Keywords may come in any order, and the required start can be satisfied by keyword alone;
    // step = 0 converts to false.
    r = run_parse({}, {{QK_QSTR_step, I(0)}, {QK_QSTR_start, qk_const_true}});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.vals[0].u_int, 1); // True converts to 1
    EXPECT_FALSE(r.vals[2].u_bool);
}

TEST_F(EngineTest, ParseAllErrors) {
    const struct {
        const char *label;
        std::vector<qk_obj_t> pos;
        std::vector<std::pair<qstr, qk_obj_t>> kw;
        size_t n_allowed;
        const char *error;
    } cases[] = {
        {"required missing", {}, {}, 4, "TypeError: 'start' argument required"},
        {"keyword-only given positionally",
         {I(1), I(2), I(3), I(4)},
         {},
         4,
         "TypeError: extra positional arguments given"},
        {"more positionals than parameters", {I(1), I(2), I(3)}, {}, 2, "TypeError: extra positional arguments given"},
        {"unknown keyword", {I(1)}, {{QK_QSTR_end, I(2)}}, 4, "TypeError: unexpected keyword argument 'end'"},
        {"given twice", {I(1)}, {{QK_QSTR_start, I(2)}}, 4, "TypeError: extra keyword arguments given"},
        {"int conversion", {qk_const_none}, {}, 4, "TypeError: can't convert NoneType to int"},
    };
    for (const auto &c : cases) {
        // The label is streamed so that a failing row names its case.
        EXPECT_EQ(run_parse(c.pos, c.kw, c.n_allowed).error, c.error) << c.label;
    }
}

// Runs a validator call; returns "ok" or "Type: message".
std::string validate(const std::function<void()> &call) {
    // The call is reached through a pointer held in ctx instead of being used directly.
    struct ctx_t {
        const std::function<void()> *call;
    } ctx = {&call};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        (*ctx.call)();
        nlr_pop();
        // Reached only when the call returned without raising.
        return "ok";
    }
    qk_obj_t exc = (qk_obj_t)nlr.ret_val;
    // Same "Type: message" format as run_parse, so expectations read alike.
    return std::string(qstr_str(qk_obj_get_type(exc)->name)) + ": " + str_of(exc);
}

TEST_F(EngineTest, ValidatorsPassOrRaiseWithTheirMessages) {
    // Every validator puts this name into its message, as in "value must be 3".
    qstr n = QK_QSTR_value;
    // An empty list gives a real list instance for the passing type checks.
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    const struct {
        const char *label;
        std::function<void()> call;
        const char *expect;
    } cases[] = {
        {"int ok", [&] { qk_arg_validate_int(3, 3, n); }, "ok"},
        {"int", [&] { qk_arg_validate_int(2, 3, n); }, "ValueError: value must be 3"},
        {"int_min ok", [&] { qk_arg_validate_int_min(5, 5, n); }, "ok"},
        {"int_min", [&] { qk_arg_validate_int_min(4, 5, n); }, "ValueError: value must be >= 5"},
        {"int_max", [&] { qk_arg_validate_int_max(6, 5, n); }, "ValueError: value must be <= 5"},
        {"int_range low", [&] { qk_arg_validate_int_range(-1, 0, 9, n); }, "ValueError: value must be 0-9"},
        {"int_range high", [&] { qk_arg_validate_int_range(10, 0, 9, n); }, "ValueError: value must be 0-9"},
        {"int_range ok", [&] { qk_arg_validate_int_range(9, 0, 9, n); }, "ok"},
        {"float_range", [&] { qk_arg_validate_float_range(1.5f, 2, 3, n); }, "ValueError: value must be 2-3"},
        {"float_range ok", [&] { qk_arg_validate_float_range(2.5f, 2, 3, n); }, "ok"},
        {"type_float", [&] { qk_arg_validate_type_float(qk_const_none, n); },
         "TypeError: value must be of type float, not NoneType"},
        {"type_float int ok", [&] { qk_arg_validate_type_float(I(2), n); }, "ok"},
        {"obj_float_range", [&] { qk_arg_validate_obj_float_range(I(5), 0, 4, n); }, "ValueError: value must be 0-4"},
        {"non_negative", [&] { qk_arg_validate_obj_float_non_negative(I(-1), 0, n); },
         "ValueError: value must be >= 0"},
        {"non_negative default", [&] { qk_arg_validate_obj_float_non_negative(QK_OBJ_NULL, -2, n); },
         "ValueError: value must be >= 0"},
        {"length_range", [&] { qk_arg_validate_length_range(5, 1, 4, n); }, "ValueError: value length must be 1-4"},
        {"length_min", [&] { qk_arg_validate_length_min(0, 1, n); }, "ValueError: value length must be >= 1"},
        {"length", [&] { qk_arg_validate_length(3, 4, n); }, "ValueError: value length must be 4"},
        {"index_range", [&] { qk_arg_validate_index_range(8, 0, 7, n); }, "IndexError: value out of range"},
        {"type", [&] { qk_arg_validate_type(I(1), &qk_type_list, n); },
         "TypeError: value must be of type list, not int"},
        {"type ok", [&] { qk_arg_validate_type(list, &qk_type_list, n); }, "ok"},
        {"type_in", [&] { qk_arg_validate_type_in(I(1), &qk_type_list, n); },
         "TypeError: object in value must be of type list, not int"},
        {"type_or_none", [&] { qk_arg_validate_type_or_none(I(1), &qk_type_list, n); },
         "TypeError: value must be of type list or None, not int"},
        {"type_or_none None", [&] { qk_arg_validate_type_or_none(qk_const_none, &qk_type_list, n); }, "ok"},
        {"type_string", [&] { qk_arg_validate_type_string(I(1), n); }, "TypeError: value must be of type str, not int"},
        {"type_string ok", [&] { qk_arg_validate_type_string(QK_OBJ_NEW_QSTR(QK_QSTR_value), n); }, "ok"},
        {"type_int", [&] { qk_arg_validate_type_int(qk_const_none, n); },
         "TypeError: value must be of type int, not NoneType"},
        {"error_invalid", [&] { qk_arg_error_invalid(n); }, "ValueError: Invalid value"},
        {"unimpl_kw", [&] { qk_arg_error_unimpl_kw(); },
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(validate(c.call), c.expect) << c.label;
    }
}

TEST_F(EngineTest, ValidatorsReturnTheirValue) {
    // On success, the validators return the checked value, so they can be used inline.
    EXPECT_EQ(qk_arg_validate_int_range(4, 0, 9, QK_QSTR_value), 4);
    EXPECT_EQ(qk_arg_validate_length_min(6, 1, QK_QSTR_value), 6u);
    EXPECT_EQ(qk_arg_validate_type_int(I(-3), QK_QSTR_value), -3);
    // With a null object, the default 1.5 is what is returned.
    EXPECT_FLOAT_EQ(qk_arg_validate_obj_float_non_negative(QK_OBJ_NULL, 1.5f, QK_QSTR_value), 1.5f);
}

} // namespace
} // namespace engine_test
