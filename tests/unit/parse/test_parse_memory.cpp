// Memory of the parser: a cleared tree gives back every chunk, and the lexer with its reader is
// released on every exit, also when an exception leaves the parser.
#include "tests/unit/parse/front_end_support.h"

#include <dirent.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/qkstate.h"

using namespace front_end_test;

namespace {

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

size_t open_fd_count() {
    size_t n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) {
        ++n;
    }
    closedir(dir);
    return n;
}

// Parses a host file and clears the tree; C-like since it may raise. Returns whether it parsed.
bool parse_file(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_lexer_t *lex = qk_lexer_new_from_file(qstr_from_str(path));
        qk_parse_tree_t tree = qk_parse(lex, QK_PARSE_FILE_INPUT);
        qk_parse_tree_clear(&tree);
        nlr_pop();
        return true;
    }
    return false;
}

struct temp_file {
    char path[32] = "/tmp/qk_parse_XXXXXX";
    explicit temp_file(const std::string &content) {
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
        close(fd);
    }
    ~temp_file() { unlink(path); }
};

std::string large_program() {
    std::string src;
    for (int i = 0; i < 200; ++i) {
        src += "def f" + std::to_string(i) + "(a, b=2):\n    return [a * b for a in range(b)] + g(a, k=b)\n";
    }
    return src;
}

TEST_F(FrontEndTest, ClearedTreeReturnsAllItsMemory) {
    const std::string src = large_program();
    // The first parse interns the names; they stay.
    ASSERT_TRUE(parse(src).ok);
    size_t before = heap_used();
    outcome out = parse(src);
    ASSERT_TRUE(out.ok) << out;
    EXPECT_EQ(heap_used(), before);
}

TEST_F(FrontEndTest, RaisingParseReturnsTheLexersMemory) {
    ASSERT_FALSE(parse("x = 1\ny = (2 +\n").ok);
    size_t before = heap_used();
    outcome out = parse("x = 1\ny = (2 +\n");
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(out.error.type, "SyntaxError");
    // The lexer, its buffers and the reader are freed; what stays is the exception and the partial
    // tree, both garbage once unreferenced.
    gc_collect();
    EXPECT_LE(heap_used(), before);
}

TEST_F(FrontEndTest, FileIsClosedOnEveryExit) {
    struct file_case {
        const char *name;
        std::string src;
        bool parses;
    };
    const file_case cases[] = {
        {"success", large_program(), true},
        {"syntax_error", "x = = 1\n", false},
        {"indentation_error", "if a:\n    b\n  c\n", false},
        {"memory_error", "x = " + std::string(200000, '('), false},
        {"name_escape", "x = '\\N{DASH}'\n", false},
    };
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.name);
        temp_file file(c.src);
        size_t fds = open_fd_count();
        EXPECT_EQ(parse_file(file.path), c.parses);
        EXPECT_EQ(open_fd_count(), fds);
        EXPECT_EQ(QK_STATE_THREAD(nlr_jump_callback_top), nullptr);
    }
}

} // namespace
