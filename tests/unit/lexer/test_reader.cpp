// Byte readers: memory and host files, their end of input, short reads and errors; lexing a file.
#include "tests/unit/parse/front_end_support.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/reader.h"

using namespace front_end_test;

namespace {

// Reads everything; bytes as values 0..255, then the end-of-input value once.
std::vector<qk_uint_t> drain(qk_reader_t *reader, size_t max = 100000) {
    // The max cap bounds the result if a reader never returns QK_READER_EOF.
    std::vector<qk_uint_t> out;
    for (size_t i = 0; i < max; ++i) {
        qk_uint_t c = reader->readbyte(reader->data);
        out.push_back(c);
        if (c == QK_READER_EOF) {
            break;
        }
    }
    return out;
}

std::vector<qk_uint_t> bytes_then_eof(const std::string &s) {
    // char may be signed, so a byte such as 0xff would widen to a huge value; masking with 0xff
    // restores 255.
    std::vector<qk_uint_t> out(s.begin(), s.end());
    for (auto &c : out) {
        c &= 0xff;
    }
    out.push_back(QK_READER_EOF);
    return out;
}

// Opens a reader with the given constructor; C-like since it may raise. Returns the exception or null.
qk_obj_t open_host_file(qk_reader_t *reader, const char *path) {
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass. If the constructor raises, control comes back here
    // with a nonzero result and ret_val holds the exception, so nlr_pop runs only on success.
    if (nlr_push(&nlr) == 0) {
        qk_reader_new_host_file(reader, path);
        nlr_pop();
        return QK_OBJ_NULL;
    }
    return (qk_obj_t)nlr.ret_val;
}

struct temp_file {
    // mkstemp replaces the six X characters in place, so path then names the created file, which
    // the destructor unlinks. EXPECT is used rather than ASSERT, because ASSERT cannot be used in
    // a constructor.
    char path[32] = "/tmp/qk_reader_XXXXXX";
    explicit temp_file(const std::string &content) {
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
        close(fd);
    }
    ~temp_file() { unlink(path); }
};

TEST_F(FrontEndTest, MemoryReaderGivesEveryByteThenEnd) {
    // The NUL and 0xff bytes check that neither is mistaken for the end of input.
    const std::string text("a\0\xff\n", 4);
    qk_reader_t reader;
    qk_reader_new_mem(&reader, (const byte *)text.data(), text.size(), 0);
    EXPECT_EQ(drain(&reader), bytes_then_eof(text));
    // The end stays the end.
    EXPECT_EQ(reader.readbyte(reader.data), QK_READER_EOF);
    reader.close(reader.data);
}

TEST_F(FrontEndTest, MemoryReaderFreesOwnedText) {
    gc_info_t before;
    gc_info(&before);
    char *owned = (char *)m_malloc(400);
    memcpy(owned, "x = 1\n", 6);
    qk_reader_t reader;
    // The last argument is 400, the size of the owned block, whereas the other memory reader
    // passes 0 for text it does not own.
    qk_reader_new_mem(&reader, (const byte *)owned, 6, 400);
    EXPECT_EQ(drain(&reader), bytes_then_eof("x = 1\n"));
    reader.close(reader.data);
    gc_info_t after;
    gc_info(&after);
    // Both the text and the reader state are gone again.
    EXPECT_EQ(after.used, before.used);
}

TEST_F(FrontEndTest, HostFileReaderCrossesBufferBoundaries) {
    // Several buffers' worth, with every byte value.
    std::string content;
    for (int i = 0; i < 1000; ++i) {
        // 7 and 256 share no factor, so the first 256 values of i*7 cover every byte value once.
        content += (char)(i * 7);
    }
    // Lengths 0, 1, 255, 256 and 1000 cover an empty file and sizes on both sides of 256.
    for (size_t len : {(size_t)0, (size_t)1, (size_t)255, (size_t)256, content.size()}) {
        SCOPED_TRACE(len);
        temp_file file(content.substr(0, len));
        qk_reader_t reader;
        ASSERT_EQ(open_host_file(&reader, file.path), QK_OBJ_NULL);
        EXPECT_EQ(drain(&reader), bytes_then_eof(content.substr(0, len)));
        EXPECT_EQ(reader.readbyte(reader.data), QK_READER_EOF);
        reader.close(reader.data);
    }
}

TEST_F(FrontEndTest, HostFdReaderWaitsOutShortReadsFromAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Two writes: the first read may return only the first part.
    std::string first(100, 'a');
    std::string second(300, 'b');
    ASSERT_EQ(write(fds[1], first.data(), first.size()), (ssize_t)first.size());
    ASSERT_EQ(write(fds[1], second.data(), second.size()), (ssize_t)second.size());
    close(fds[1]);
    qk_reader_t reader;
    // true hands the descriptor to the reader, whose close shuts it; fcntl on a closed descriptor
    // returns -1.
    qk_reader_new_host_fd(&reader, fds[0], true);
    EXPECT_EQ(drain(&reader), bytes_then_eof(first + second));
    reader.close(reader.data);
    // The reader closed the descriptor.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
}

TEST_F(FrontEndTest, MissingHostFileRaisesOSErrorWithErrno) {
    qk_reader_t reader;
    qk_obj_t exc = open_host_file(&reader, "/nonexistent/dir/file.py");
    ASSERT_NE(exc, QK_OBJ_NULL);
    EXPECT_TRUE(qk_obj_exception_match(exc, &qk_type_OSError));
    size_t n;
    qk_obj_t *args;
    // The exception's args tuple holds exactly one item, the errno value as a small int.
    qk_obj_tuple_get(qk_obj_exception_get_native(exc)->args, &n, &args);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(args[0], QK_OBJ_NEW_SMALL_INT(ENOENT));
}

TEST_F(FrontEndTest, DirectoryAsHostFileRaisesOSError) {
    qk_reader_t reader;
    qk_obj_t exc = open_host_file(&reader, "/tmp");
    ASSERT_NE(exc, QK_OBJ_NULL);
    EXPECT_TRUE(qk_obj_exception_match(exc, &qk_type_OSError));
}

// Lexes a file through the host file reader; C-like since it may raise.
bool lex_file(qstr name, vstr_t *kinds) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // If creating or advancing the lexer raises, control returns to nlr_push and the function
        // returns false.
        qk_lexer_t *lex = qk_lexer_new_from_file(name);
        while (lex->tok_kind != QK_TOKEN_END) {
            // Each kind is stored as one byte, and END ends the loop, so END is never recorded.
            vstr_add_byte(kinds, (byte)lex->tok_kind);
            qk_lexer_to_next(lex);
        }
        qk_lexer_free(lex);
        nlr_pop();
        return true;
    }
    return false;
}

TEST_F(FrontEndTest, LexerReadsAHostFile) {
    std::string program;
    for (int i = 0; i < 100; ++i) {
        program += "x = 1\n";
    }
    temp_file file(program);
    vstr_t kinds;
    vstr_init(&kinds, 16);
    ASSERT_TRUE(lex_file(qstr_from_str(file.path), &kinds));
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        // Each line x = 1 yields four kinds, NEWLINE included.
        expected += {(char)QK_TOKEN_NAME, (char)QK_TOKEN_DEL_EQUAL, (char)QK_TOKEN_INTEGER, (char)QK_TOKEN_NEWLINE};
    }
    EXPECT_EQ(std::string(vstr_str(&kinds), vstr_len(&kinds)), expected);
    vstr_clear(&kinds);
}

} // namespace
