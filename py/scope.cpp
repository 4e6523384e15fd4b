// Scopes: identifier tables, closing over enclosing bindings, and local slot numbering.
#include "py/scope.h"

#include <cassert>

#include "py/bc.h"
#include "py/malloc.h"

// Identifier tables start with this many entries and grow by the second number.
#define SCOPE_ID_INFO_ALLOC_INIT (4)
// Growth is linear: a table holds 4 entries, then 10, 16, 22 and so on as identifiers are added.
#define SCOPE_ID_INFO_ALLOC_GROW (6)

// Function and class kinds fall to the default and would get QK_QSTRnull, but scope_new never asks
// for them.
static qstr scope_fixed_name(scope_kind_t kind) {
    switch (kind) {
        case SCOPE_MODULE:
            return QK_QSTR__lt_module_gt_;
        case SCOPE_LAMBDA:
            return QK_QSTR__lt_lambda_gt_;
        case SCOPE_LIST_COMP:
            return QK_QSTR__lt_listcomp_gt_;
        case SCOPE_DICT_COMP:
            return QK_QSTR__lt_dictcomp_gt_;
        case SCOPE_SET_COMP:
            return QK_QSTR__lt_setcomp_gt_;
        case SCOPE_GEN_EXPR:
            return QK_QSTR__lt_genexpr_gt_;
        default:
            return QK_QSTRnull;
    }
}

scope_t *scope_new(scope_kind_t kind, qk_parse_node_t pn, qstr name, uint16_t emit_options) {
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = kind;
    scope->pn = pn;
    scope->raw_code = qk_emit_glue_new_raw_code();
    // The name is stored through a 16-bit cast of the qstr.
    scope->simple_name = (uint16_t)(kind == SCOPE_FUNCTION || kind == SCOPE_CLASS ? name : scope_fixed_name(kind));
    scope->emit_options = emit_options;
    scope->id_info_alloc = SCOPE_ID_INFO_ALLOC_INIT;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

void scope_free(scope_t *scope) {
    m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    m_del(scope_t, scope, 1);
}

// Linear search in insertion order; scope_find_or_add_id never adds a qstr twice, so at most one
// entry matches.
id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        if (added != nullptr) {
            *added = false;
        }
        return id;
    }
    // A full table is reallocated larger, so an id_info_t pointer into this scope taken before the
    // call may no longer point into the table.
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t new_alloc = scope->id_info_alloc + SCOPE_ID_INFO_ALLOC_GROW;
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc, new_alloc);
        scope->id_info_alloc = (uint16_t)new_alloc;
    }
    // New entries go at the end, so table order is the order in which identifiers were first seen.
    // scope_compute_things numbers slots in that order.
    id = &scope->id_info[scope->id_info_len++];
    id->kind = (uint8_t)kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    if (added != nullptr) {
        *added = true;
    }
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Makes the name free in every scope from scope->parent up to the one that binds it, which gets a cell.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    // The loop stops before the module scope, which never gets an entry here. An entry that is
    // new, or still UNDECIDED, becomes FREE and the walk goes on outward. The first scope that has
    // the name with a decided kind ends the walk.
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_UNDECIDED, nullptr);
        if (id->kind == ID_INFO_KIND_UNDECIDED) {
            id->kind = ID_INFO_KIND_FREE;
        } else {
            if (id->kind == ID_INFO_KIND_LOCAL) {
                id->kind = ID_INFO_KIND_CELL;
            }
            // A cell or free variable is already passed down from further out.
            return;
        }
    }
}

// Only the nearest enclosing non-module scope that lists the name decides. If it holds the name as
// local, cell or free, id becomes FREE and the chain is linked; any other kind there leaves id as
// it was. With no parent, or only the module above, nothing changes.
void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 != nullptr) {
            if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL || id2->kind == ID_INFO_KIND_FREE) {
                id->kind = ID_INFO_KIND_FREE;
                // Only parent tables grow here, so id, which points into this scope's own table,
                // stays valid.
                scope_close_over_in_parents(scope, id->qst);
            }
            return;
        }
    }
}

void scope_compute_things(scope_t *scope) {
    // Move a `*` parameter behind the plain parameters that follow it (it stays before `**`).
    if (scope->scope_flags & QK_SCOPE_FLAG_VARARGS) {
        id_info_t *last_plain = nullptr;
        // The scan runs from the end. last_plain is the last entry whose flags are exactly
        // ID_FLAG_IS_PARAM, so star and double-star parameters never qualify. The star entry and
        // that entry exchange their whole contents.
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (last_plain != nullptr) {
                    id_info_t tmp = *last_plain;
                    *last_plain = *id;
                    *id = tmp;
                }
                break;
            }
            if (last_plain == nullptr && id->flags == ID_FLAG_IS_PARAM) {
                last_plain = id;
            }
        }
    }

    // Parameters and locals in table order, then the cells that are not parameters.
    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == QK_QSTR___class__) {
            // Only a slot when a method closes over it (it is then a cell, numbered below).
            continue;
        }
        if (SCOPE_IS_FUNC_LIKE(scope->kind) &&
            (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT || id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED)) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // A parameter gets a slot here whatever its kind, so a parameter that is a cell keeps its
        // argument position. For a table a, b (parameters), d (cell), c (local), this gives a 0, b
        // 1, c 2, and d gets 3 in the second loop.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    // Free variables come first, in the order the parent lists their cells, and are passed in front
    // of the parameters.
    if (scope->parent != nullptr) {
        uint16_t num_free = 0;
        scope_t *parent = scope->parent;
        // Free slots follow the parent's table order, not this scope's. If the parent lists cells
        // x then y and this scope uses y and x, x gets 0 and y gets 1.
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    assert(!(id->flags & ID_FLAG_IS_PARAM));
                    id->local_num = num_free++;
                    break;
                }
            }
        }
        if (num_free > 0) {
            // Every entry that is not free moves up by the count, including kinds that use no
            // slot. With two free variables, slots 0 to 3 of the earlier example become 2 to 5.
            for (size_t i = 0; i < scope->id_info_len; ++i) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind != ID_INFO_KIND_FREE) {
                    id->local_num += num_free;
                }
            }
            // The free cells count as extra leading positional arguments, so they are passed
            // before the real arguments.
            scope->num_pos_args += num_free;
            scope->num_locals += num_free;
        }
    }
}
