// Helpers of the interactive prompt: whether an input needs more lines, and tab completion.
#include "py/repl.h"

#include <string.h>

#include "py/builtin.h"
#include "py/modregistry.h"
#include "py/objmodule.h"
#include "py/qkstate.h"
#include "py/runtime.h"

namespace {

// Bytes 0x80 and above count as name characters, so UTF-8 encoded non-ASCII identifiers stay whole
// when word boundaries are found.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        (static_cast<unsigned char>(c) >= 0x80);
}

// Only the very start of the text is checked. A keyword matches when the character after it is not
// a name character, and the terminating NUL counts as such. So "if x:", "if(x)" and a bare "if"
// match, while "iffy = 1" does not. A leading '@' (a decorator) always matches.
bool starts_compound_statement(const char *text) {
    if (text[0] == '@') {
        return true;
    }
    static const char *const keywords[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    for (const char *kw : keywords) {
        size_t n = strlen(kw);
        if (strncmp(text, kw, n) == 0 && !is_name_char(text[n])) {
            return true;
        }
    }
    return false;
}

// Which string literal the scanner is inside: none, a single-line one opened by ' or ", or a
// triple-quoted one opened by three of either.
enum quote_t { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE };

// Maps from module names to modules, in the order import consults them.
const qk_map_t *module_map(size_t i) {
    // Index 2 yields the board map pointer, which may be null. Callers skip a null map.
    switch (i) {
        case 0:
            return &qk_builtin_module_map;
        case 1:
            return &qk_builtin_extensible_module_map;
        default:
            return qk_builtin_board_module_map;
    }
}
constexpr size_t N_MODULE_MAPS = 3;

// The first map that has the name wins, so an earlier map shadows a later one. Returns QK_OBJ_NULL
// when no map has it.
qk_obj_t builtin_module(qstr name) {
    for (size_t i = 0; i < N_MODULE_MAPS; ++i) {
        const qk_map_t *map = module_map(i);
        if (map == nullptr) {
            continue;
        }
        qk_map_elem_t *elem = qk_map_lookup(const_cast<qk_map_t *>(map), QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return QK_OBJ_NULL;
}

// Looks in the fixed built-in globals first, and only then in the override dictionary, which is
// absent while its pointer is null.
qk_obj_t builtin_name(qstr name) {
    qk_map_elem_t *elem =
        qk_map_lookup(const_cast<qk_map_t *>(&qk_module_builtins_globals.map), QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    qk_obj_dict_t *override = QK_STATE_VM(qk_module_builtins_override_dict);
    if (override != nullptr) {
        elem = qk_map_lookup(&override->map, QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return QK_OBJ_NULL;
}

// Callers take QK_OBJ_NULL in dest[0] to mean that the attribute is missing.
qk_obj_t attribute(qk_obj_t obj, qstr name) {
    qk_obj_t dest[2];
    qk_load_method_protected(obj, name, dest, true);
    return dest[0];
}

// What `name` means at the prompt's top level: a variable of __main__, a built-in, or (so that
// "import os; os.li" completes before the import has run) a built-in module.
qk_obj_t top_level_name(qstr name) {
    qk_map_elem_t *elem = qk_map_lookup(&QK_STATE_VM(dict_main).map, QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    qk_obj_t obj = builtin_name(name);
    return obj != QK_OBJ_NULL ? obj : builtin_module(name);
}

// Candidates are laid out in columns 16 characters wide, on lines of at most 64 characters (four
// columns).
constexpr int WORD_SLOT_LEN = 16;
constexpr int MAX_LINE_LEN = 4 * WORD_SLOT_LEN;

} // namespace

// Empty input never continues. Otherwise the text is scanned once, tracking open strings and
// bracket depth, and then the checks below decide.
bool qk_repl_continue_with_input(const char *text) {
    if (text[0] == '\0') {
        return false;
    }
    bool compound = starts_compound_statement(text);
    quote_t quote = Q_NONE;
    int paren = 0, bracket = 0, brace = 0;
    const char *i = text;
    // A triple quote opens only from outside a string, and closes only the same triple kind. A
    // single quote toggles only from outside a string or inside its own kind, so ' inside "..." is
    // ignored. Brackets are counted only outside strings.
    for (; *i; ++i) {
        char c = *i;
        if (c == '\'' || c == '"') {
            bool triple = i[1] == c && i[2] == c;
            quote_t q1 = c == '\'' ? Q_1_SINGLE : Q_1_DOUBLE;
            quote_t q3 = c == '\'' ? Q_3_SINGLE : Q_3_DOUBLE;
            if (triple && (quote == Q_NONE || quote == q3)) {
                quote = quote == Q_NONE ? q3 : Q_NONE;
                i += 2;
            } else if (quote == Q_NONE || quote == q1) {
                quote = quote == Q_NONE ? q1 : Q_NONE;
            }
        } else if (c == '\\' && quote != Q_NONE && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            ++i;
        } else if (quote == Q_NONE) {
            paren += c == '(' ? 1 : c == ')' ? -1 : 0;
            bracket += c == '[' ? 1 : c == ']' ? -1 : 0;
            brace += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    // text is non-empty here, so i[-1] is its last byte.
    char last = i[-1];
    // An unclosed triple-quoted string always continues. An unclosed single-line string does not
    // force continuation by itself.
    if (quote == Q_3_SINGLE || quote == Q_3_DOUBLE) {
        return true;
    }
    // Brackets count only when no single-line string is left open. Extra closers make a count
    // negative, and a negative count does not continue.
    if ((paren > 0 || bracket > 0 || brace > 0) && quote == Q_NONE) {
        return true;
    }
    if (last == '\\') {
        return true;
    }
    // A compound statement continues until the text ends in "\n", that is, after an empty line.
    // "if x:\n  y" continues, while "if x:\n  y\n" does not.
    return compound && last != '\n';
}

int qk_repl_autocomplete(const char *text, size_t len, const qk_print_t *print, const char **completion) {
    const char *top = text + len;
    const char *word = top;
    // Walks back over name characters and dots. For "x = os.pa", word starts at "os.pa".
    while (word > text && (is_name_char(word[-1]) || word[-1] == '.')) {
        --word;
    }
    // Import mode applies only when the word starts right after a leading "import ". "import sy"
    // qualifies; "import os, sy" does not, because the word there does not start at text + 7.
    bool import_mode = word == text + 7 && strncmp(text, "import ", 7) == 0;
    qk_obj_t obj = QK_OBJ_NULL;
    const char *prefix = word;
    // Resolves each dotted component before the last, the first at top level and the rest as
    // attributes. For "os.path.jo" it resolves os, then path, and leaves the prefix "jo". A
    // component that is not interned cannot name anything, so it ends completion with 0, as does
    // any dot in import mode.
    for (const char *dot; (dot = static_cast<const char *>(memchr(prefix, '.', top - prefix))) != nullptr;) {
        qstr q = qstr_find_strn(prefix, dot - prefix);
        if (q == QK_QSTRnull || import_mode) {
            return 0;
        }
        obj = obj == QK_OBJ_NULL ? top_level_name(q) : attribute(obj, q);
        if (obj == QK_OBJ_NULL) {
            return 0;
        }
        prefix = dot + 1;
    }
    size_t prefix_len = top - prefix;

    // Every interned name is a candidate when it has the prefix and names something there.
    const char *first = nullptr;
    size_t common = 0;
    size_t matches = 0;
    // Ids 1 up to n_qstr - 1 are every id handed out so far. The total is the newest pool's
    // starting id plus its length, and id 0 (null) is skipped.
    qstr n_qstr = QK_STATE_VM(last_pool)->total_prev_len + QK_STATE_VM(last_pool)->len;
    // Pass 0 only counts matches and shrinks their common prefix. Pass 1 runs only when no
    // completion could be returned, and it prints the candidates.
    for (int pass = 0; pass < 2; ++pass) {
        int line_len = MAX_LINE_LEN; // the first candidate starts a new line
        for (qstr q = 1; q < n_qstr; ++q) {
            size_t q_len;
            const char *name = reinterpret_cast<const char *>(qstr_data(q, &q_len));
            // With an empty prefix, names starting with '_' are left out, so a bare Tab does not
            // list dunder names.
            if (q_len < prefix_len || strncmp(name, prefix, prefix_len) != 0 || (prefix_len == 0 && name[0] == '_')) {
                continue;
            }
            qk_obj_t found;
            if (import_mode) {
                found = builtin_module(q);
            } else if (obj == QK_OBJ_NULL) {
                qk_map_elem_t *elem = qk_map_lookup(&QK_STATE_VM(dict_main).map, QK_OBJ_NEW_QSTR(q), QK_MAP_LOOKUP);
                // Looks in __main__'s variables, then the built-ins. Unlike top_level_name, this
                // lookup has no built-in module fallback.
                found = elem != nullptr ? elem->value : builtin_name(q);
            } else {
                found = attribute(obj, q);
            }
            if (found == QK_OBJ_NULL) {
                continue;
            }
            if (pass == 0) {
                if (matches++ == 0) {
                    first = name;
                    common = q_len;
                } else {
                    size_t k = 0;
                    // Keeps the longest prefix shared with the first match. With prefix "is", the
                    // matches "isinstance" and "issubclass" share only "is", so common drops to 2.
                    while (k < common && k < q_len && first[k] == name[k]) {
                        ++k;
                    }
                    common = k;
                }
                continue;
            }
            // Pads to the next multiple of 16, and adds a whole slot when that leaves fewer than
            // two spaces. At line_len 14 the gap is 2; at 15 it becomes 1 + 16 = 17. The starting
            // line_len of 64 gives gap 16, which overflows the line, so the first candidate begins
            // on a new line.
            int gap = (line_len + WORD_SLOT_LEN - 1) / WORD_SLOT_LEN * WORD_SLOT_LEN - line_len;
            if (gap < 2) {
                gap += WORD_SLOT_LEN;
            }
            if (line_len + gap + (int)q_len <= MAX_LINE_LEN) {
                for (int s = 0; s < gap; ++s) {
                    qk_print_str(print, " ");
                }
                line_len += gap + (int)q_len;
            } else {
                qk_print_str(print, "\n");
                line_len = (int)q_len;
            }
            print->print_strn(print->data, name, q_len);
        }
        if (pass == 0) {
            if (matches == 0) {
                size_t word_len = top - word;
                // With no matches, a partial "import" typed at the start is completed. "imp"
                // yields completion "ort " and returns 4.
                if (word == text && obj == QK_OBJ_NULL && word_len >= 1 && word_len <= 6 &&
                    strncmp(word, "import", word_len) == 0) {
                    *completion = "import " + word_len;
                    return (int)(7 - word_len);
                }
                return 0;
            }
            // A single match inserts the rest of its name. Several matches insert their shared
            // part when it is longer than the prefix. Otherwise pass 1 lists them all.
            if (matches == 1 || common > prefix_len) {
                *completion = first + prefix_len;
                return (int)(common - prefix_len);
            }
        }
    }
    // Ends the last printed row. The -1 tells the caller that candidates were printed and nothing
    // is to be inserted.
    qk_print_str(print, "\n");
    return -1;
}
