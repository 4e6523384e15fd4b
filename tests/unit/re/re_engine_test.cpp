// The regular-expression engine: results against the host Python's re module, pattern errors,
// the backtrack limit, interruption, allocation failure, and a seeded fuzz run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "extmod/re/re.h"

namespace {

// An allocator over malloc that counts live blocks and can refuse from the Nth request on.
struct TestHeap {
    // Blocks allocated and not yet freed. It goes up only when p is null and down only when a
    // non-null block is freed, so resizing an existing block leaves it unchanged. Prog's
    // destructor expects it to be back at 0.
    long live = 0;
    // Incremented only while fail_from >= 0, because the && stops evaluation first; with fail_from
    // at -1 it stays at 0.
    long requests = 0;
    long fail_from = -1; // -1: never fail
    // ctx points at this object, so a TestHeap must stay where it is once alloc has been handed
    // out.
    re_alloc_t alloc{resize, this};

    // A single realloc-style entry point: n == 0 frees, a null p allocates, anything else resizes.
    // A refused request returns null and leaves p allocated.
    static void *resize(void *ctx, void *p, size_t n) {
        auto *h = static_cast<TestHeap *>(ctx);
        if (n == 0) {
            if (p != nullptr) {
                h->live--;
                std::free(p);
            }
            return nullptr;
        }
        // Example: fail_from = 2 lets requests 0 and 1 through and refuses the third request and
        // every later one.
        if (h->fail_from >= 0 && h->requests++ >= h->fail_from) {
            return nullptr;
        }
        void *q = std::realloc(p, n);
        // A failed realloc returns null and leaves live as it was, and so does a successful resize
        // of an existing block.
        if (q != nullptr && p == nullptr) {
            h->live++;
        }
        return q;
    }
};

// A compiled program freed at the end of the scope.
struct Prog {
    // Each Prog has its own heap, so the leak check in the destructor counts only this program's
    // blocks, including any that exec left behind.
    TestHeap heap;
    re_prog_t *prog = nullptr;
    re_error_t err{};
    re_result_t result;

    // When compilation fails, prog stays null and result holds the negative code.
    Prog(const std::string &pattern, unsigned flags) {
        result = re_compile(pattern.data(), pattern.size(), flags, &heap.alloc, &prog, &err);
    }
    ~Prog() {
        if (prog != nullptr) {
            heap.alloc.resize(heap.alloc.ctx, prog, 0);
        }
        EXPECT_EQ(heap.live, 0) << "blocks left allocated";
    }

    // Runs the program; the result code, and the spans in `spans` on a match.
    int exec(const std::string &subject, re_mode_t mode, std::vector<int> *spans = nullptr,
             size_t max_backtrack = 10000, size_t start = 0) {
        re_env_t env{&heap.alloc, max_backtrack, nullptr, nullptr};
        // Two slots per group, start then end, with group 0 being the whole match. Filling them
        // with 0xDEADBEEF makes any slot the engine never wrote stand out.
        std::vector<uint32_t> caps(2 * prog->n_groups, 0xDEADBEEF);
        int r = re_exec(prog, reinterpret_cast<const uint8_t *>(subject.data()), subject.size(), start, mode, &env,
                        caps.data());
        if (spans != nullptr) {
            spans->clear();
            if (r == 1) {
                for (uint32_t v : caps) {
                    // An unset group is recorded as -1, the form the case table uses.
                    spans->push_back(v == RE_NOPOS ? -1 : int(v));
                }
            }
        }
        return r;
    }
};

// A row of re_cases.inc. Explicit lengths let patterns and subjects contain NUL bytes. A negative
// result means the pattern must fail to compile; otherwise the result is 0 or 1 and spans use the
// same layout as exec.
struct Case {
    const char *pattern;
    size_t pattern_len;
    unsigned flags;
    const char *subject;
    size_t subject_len;
    re_mode_t mode;
    int result;
    std::vector<int> spans;
};

const Case cases[] = {
#include "re_cases.inc"
};

const char *mode_name(re_mode_t mode) {
    return mode == RE_MODE_SEARCH ? "search" : mode == RE_MODE_MATCH ? "match" : "fullmatch";
}

TEST(ReEngine, AgreesWithPythonOnTheCaseTable) {
    // Catches an included table that is empty or cut short.
    ASSERT_GT(std::size(cases), 4000u);
    int failures = 0;
    for (const Case &c : cases) {
        std::string pattern(c.pattern, c.pattern_len), subject(c.subject, c.subject_len);
        Prog p(pattern, c.flags);
        std::string where = "pattern '" + pattern + "' subject '" + subject + "' " + mode_name(c.mode);
        if (c.result < 0) {
            EXPECT_LT(p.result, 0) << where << ": Python rejects this pattern";
            // failures is counted separately from gtest's own record so the loop can stop after 20
            // mismatches.
            failures += p.result >= 0;
            continue;
        }
        if (p.result != RE_OK) {
            ADD_FAILURE() << where << ": " << re_result_text(p.result) << " at " << p.err.pos;
            failures++;
            continue;
        }
        std::vector<int> spans;
        int r = p.exec(subject, c.mode, &spans);
        EXPECT_EQ(r, c.result) << where;
        // Spans are compared only when both sides report a match; in every other case the result
        // codes alone decide.
        if (r == 1 && c.result == 1) {
            EXPECT_EQ(spans, c.spans) << where;
            failures += spans != c.spans;
        } else {
            failures += r != c.result;
        }
        if (failures > 20) {
            FAIL() << "too many failures, stopping";
        }
    }
}

TEST(ReEngine, ReportsPatternErrorsWithTheirPosition) {
    struct {
        const char *pattern;
        re_result_t code;
        size_t pos;
    } const errors[] = {
        {"ab(cd", RE_ERR_MISSING_PAREN, 2},
        {"a(?:b(c)", RE_ERR_MISSING_PAREN, 1},
        {"ab)", RE_ERR_UNBALANCED_PAREN, 2},
        {"*", RE_ERR_NOTHING_TO_REPEAT, 0},
        {"a|+", RE_ERR_NOTHING_TO_REPEAT, 2},
        {"(?:+)", RE_ERR_NOTHING_TO_REPEAT, 3},
        {"^*", RE_ERR_NOTHING_TO_REPEAT, 1},
        {"x\\b?", RE_ERR_NOTHING_TO_REPEAT, 3},
        {"a*+", RE_ERR_UNSUPPORTED, 2},
        {"a**", RE_ERR_MULTIPLE_REPEAT, 2},
        {"a*??", RE_ERR_MULTIPLE_REPEAT, 3},
        {"a{2}*", RE_ERR_MULTIPLE_REPEAT, 4},
        {"a{3,1}", RE_ERR_BAD_REPEAT, 1},
        {"a{70000}", RE_ERR_BAD_REPEAT, 1},
        {"x[ab", RE_ERR_UNTERMINATED_SET, 1},
        {"[]", RE_ERR_UNTERMINATED_SET, 0},
        {"[b-a]", RE_ERR_BAD_RANGE, 1},
        {"[a-\\w]", RE_ERR_BAD_RANGE, 1},
        {"ab\\", RE_ERR_BAD_ESCAPE, 2},
        {"\\k", RE_ERR_BAD_ESCAPE, 0},
        {"\\xg0", RE_ERR_BAD_ESCAPE, 0},
        {"\\u12", RE_ERR_BAD_ESCAPE, 0},
        {"[\\8]", RE_ERR_BAD_ESCAPE, 1},
        {"\\777", RE_ERR_BAD_ESCAPE, 0},
        {"(?P<>a)", RE_ERR_BAD_GROUP_NAME, 4},
        {"(?P<a-b>x)", RE_ERR_BAD_GROUP_NAME, 4},
        {"(?P<name", RE_ERR_BAD_GROUP_NAME, 4},
        {"(?Px)", RE_ERR_BAD_GROUP_NAME, 0},
        {"(?P<x>a)(?P<x>b)", RE_ERR_DUPLICATE_NAME, 8},
        {"(a)\\2", RE_ERR_BAD_GROUP_REF, 3},
        {"(a\\1)", RE_ERR_BAD_GROUP_REF, 2},
        {"(?P<n>(?P=n))", RE_ERR_BAD_GROUP_REF, 6},
        {"a(?i)", RE_ERR_BAD_FLAGS, 1},
        {"(?q)", RE_ERR_BAD_FLAGS, 2},
        {"(?i-i:a)", RE_ERR_BAD_FLAGS, 4},
        {"(?-i)", RE_ERR_BAD_FLAGS, 4},
        {"(?=a)", RE_ERR_UNSUPPORTED, 0},
        {"(?!a)", RE_ERR_UNSUPPORTED, 0},
        {"(?<=a)", RE_ERR_UNSUPPORTED, 0},
        {"(?>a)", RE_ERR_UNSUPPORTED, 0},
        {"(?(1)a|b)", RE_ERR_UNSUPPORTED, 0},
        {"(?x)a b", RE_ERR_UNSUPPORTED, 2},
        {"\\N{DIGIT ONE}", RE_ERR_UNSUPPORTED, 0},
    };
    // Every error must fail the compile, give the same code in err, and leave prog null. pos is a
    // byte offset: "ab(cd" reports 2, the unclosed parenthesis, and "a(?:b(c)" reports 1, the
    // outer group.
    for (const auto &e : errors) {
        Prog p(e.pattern, RE_FLAG_UTF8);
        EXPECT_EQ(p.result, e.code) << e.pattern << ": " << re_result_text(p.result);
        EXPECT_EQ(p.err.code, e.code) << e.pattern;
        EXPECT_EQ(p.err.pos, e.pos) << e.pattern;
        EXPECT_EQ(p.prog, nullptr) << e.pattern;
    }
}

TEST(ReEngine, TextOnlyEscapesAreRejectedInBytePatterns) {
    // Without RE_FLAG_UTF8 the pattern is a byte pattern, and these three forms compile only with
    // that flag set.
    for (const char *pattern : {"\\u0041", "\\U00000041", "(?u)a"}) {
        Prog bytes(pattern, 0);
        EXPECT_LT(bytes.result, 0) << pattern;
        Prog text(pattern, RE_FLAG_UTF8);
        EXPECT_EQ(text.result, RE_OK) << pattern;
    }
}

TEST(ReEngine, GroupLimits) {
    std::string ninety_nine, hundred;
    for (int i = 0; i < 99; ++i) {
        ninety_nine += "(a)";
    }
    hundred = ninety_nine + "(a)";
    // 99 groups plus group 0 make n_groups 100. On 100 'a's each group takes one byte and \99
    // takes the last, so group 99 starts at 98.
    Prog ok(ninety_nine + "\\99", RE_FLAG_UTF8);
    ASSERT_EQ(ok.result, RE_OK);
    EXPECT_EQ(ok.prog->n_groups, 100);
    std::vector<int> spans;
    EXPECT_EQ(ok.exec(std::string(100, 'a'), RE_MODE_FULLMATCH, &spans), 1);
    EXPECT_EQ(spans[2 * 99], 98);
    Prog too_many(hundred, RE_FLAG_UTF8);
    // One more capture group goes past the limit that 99 groups stay within.
    EXPECT_EQ(too_many.result, RE_ERR_TOO_COMPLEX);
}

TEST(ReEngine, NamedGroupsAreListedInOrder) {
    Prog p("(?P<year>\\d+)-(x)-(?P<day>\\d+)", RE_FLAG_UTF8);
    ASSERT_EQ(p.result, RE_OK);
    EXPECT_EQ(p.prog->n_groups, 4);
    EXPECT_EQ(p.prog->n_names, 2);
    // The name comes with its length, so "da" with length 2 does not match "day". The unnamed (x)
    // is group 2, which is why day is group 3.
    EXPECT_EQ(re_group_index(p.prog, "year", 4), 1);
    EXPECT_EQ(re_group_index(p.prog, "day", 3), 3);
    EXPECT_EQ(re_group_index(p.prog, "da", 2), -1);
    size_t len;
    unsigned group;
    // Names are indexed in pattern order, so index 1 is "day", and group returns its group number.
    const char *name = re_name_at(p.prog, 1, &len, &group);
    EXPECT_EQ(std::string(name, len), "day");
    EXPECT_EQ(group, 3u);
}

TEST(ReEngine, InlineFlagsAreReportedInTheProgram) {
    Prog p("(?ims)a", RE_FLAG_UTF8);
    ASSERT_EQ(p.result, RE_OK);
    // Inline flags at the start of the pattern are folded into prog->flags, but a scoped (?i:...)
    // leaves them as given.
    EXPECT_EQ(p.prog->flags, RE_FLAG_UTF8 | RE_FLAG_IGNORECASE | RE_FLAG_MULTILINE | RE_FLAG_DOTALL);
    Prog scoped("(?i:a)b", RE_FLAG_UTF8);
    EXPECT_EQ(scoped.prog->flags, RE_FLAG_UTF8);
}

TEST(ReEngine, StartPositionAndSubjectEnd) {
    Prog p("^a|b$", RE_FLAG_UTF8);
    std::vector<int> spans;
    // ^ matches only at the real start, not at the start position.
    EXPECT_EQ(p.exec("aab", RE_MODE_SEARCH, &spans, 100, 1), 1);
    EXPECT_EQ(spans, (std::vector<int>{2, 3}));
    EXPECT_EQ(p.exec("aa", RE_MODE_SEARCH, &spans, 100, 1), 0);
    EXPECT_EQ(p.exec("ab", RE_MODE_MATCH, &spans, 100, 3), 0) << "a start beyond the end matches nothing";
    Prog anchored("\\Aa", RE_FLAG_UTF8);
    // With \A the program is anchored, so a search does not try positions after the first.
    EXPECT_TRUE(anchored.prog->anchored);
    EXPECT_EQ(anchored.exec("ba", RE_MODE_SEARCH), 0);
    Prog literal("needle", RE_FLAG_UTF8);
    // The 200 leading 'n' bytes each match first_byte, so the search has to reject every one of
    // them before finding the match at 200 to 206.
    EXPECT_EQ(literal.prog->first_byte, 'n');
    EXPECT_EQ(literal.exec(std::string(200, 'n') + "needle", RE_MODE_SEARCH, &spans), 1);
    EXPECT_EQ(spans, (std::vector<int>{200, 206}));
}

TEST(ReEngine, SkippingAnEmptyMatchAtTheStart) {
    // After an empty match at p the next one may not be empty at p: a match there must consume
    // something (found by backtracking, not by giving up), else the search moves on.
    struct {
        const char *pattern;
        const char *subject;
        size_t start;
        re_mode_t mode;
        std::vector<int> spans; // empty: no match
    } const cases[] = {
        {"x*|a", "a", 0, RE_MODE_SEARCH, {0, 1}},
        {"x*", "ab", 0, RE_MODE_SEARCH, {1, 1}},
        {"x*", "xab", 0, RE_MODE_SEARCH, {0, 1}},
        {"x*", "ab", 2, RE_MODE_SEARCH, {}},
        {"x*", "ab", 0, RE_MODE_MATCH, {}},
        {"(a?)b?", "cb", 1, RE_MODE_SEARCH, {1, 2, 1, 1}},
        {"\u00e9?", "\u00e8\u00e9", 0, RE_MODE_SEARCH, {2, 4}}, // two-byte characters
        {"", "ab", 0, RE_MODE_SEARCH, {1, 1}},
    };
    for (const auto &c : cases) {
        Prog p(c.pattern, RE_FLAG_UTF8);
        ASSERT_EQ(p.result, RE_OK) << c.pattern;
        std::string subject = c.subject;
        std::vector<int> spans;
        // The skip flag is or-ed into the mode. For "x*" on "ab", the empty match at 0 is refused
        // and x* cannot take 'a', so the match is the empty one at 1. For "é?" the next position
        // is byte 2, since é is two bytes long.
        int r = p.exec(subject, re_mode_t(c.mode | RE_MODE_SKIP_EMPTY_AT_START), &spans, 100, c.start);
        EXPECT_EQ(r, c.spans.empty() ? 0 : 1) << c.pattern << " on " << c.subject;
        EXPECT_EQ(spans, c.spans) << c.pattern << " on " << c.subject;
    }
}

TEST(ReEngine, LongGreedyRunsNeedOneStackEntry) {
    // A one-character repetition gives characters back from a single entry, so it is not bound by
    // the backtrack limit however long the run.
    Prog p("(.*)x", RE_FLAG_UTF8);
    // .* first takes all 100001 bytes before the final 'a', then gives them back until x matches
    // at 100000. Under a limit of 16 this works only if giving bytes back costs one stack entry.
    std::string subject(100000, 'a');
    subject += "xa";
    std::vector<int> spans;
    EXPECT_EQ(p.exec(subject, RE_MODE_SEARCH, &spans, 16), 1);
    EXPECT_EQ(spans, (std::vector<int>{0, 100001, 0, 100000}));
    Prog lazy("a*?b", RE_FLAG_UTF8);
    EXPECT_EQ(lazy.exec(std::string(100000, 'a') + "b", RE_MODE_MATCH, nullptr, 16), 1);
}

TEST(ReEngine, BacktrackLimitEndsDeepMatches) {
    // Each iteration of a general loop leaves choice points behind: a long subject exceeds the limit.
    Prog p("(a|b)*c", RE_FLAG_UTF8);
    std::string subject(5000, 'a');
    // 5000 loop iterations go past a limit of 1000 but fit within 100000, and a limit of 0 fails
    // even on "abc".
    EXPECT_EQ(p.exec(subject + "c", RE_MODE_MATCH, nullptr, 1000), RE_ERR_TOO_COMPLEX);
    EXPECT_EQ(p.exec(subject + "c", RE_MODE_MATCH, nullptr, 100000), 1);
    EXPECT_EQ(p.exec("abc", RE_MODE_MATCH, nullptr, 0), RE_ERR_TOO_COMPLEX);
}

TEST(ReEngine, AllocationFailureIsReported) {
    // Compiling: fail each allocation in turn; every failure is reported and nothing leaks.
    const std::string pattern = "(?P<a>x|y)[a-z\\u0100-\\u0200]+(b{2,5})";
    int failed = 0;
    for (long n = 0; n < 10; ++n) {
        TestHeap heap;
        // The first n requests succeed and every later one is refused. n = 0 refuses the very
        // first allocation.
        heap.fail_from = n;
        re_prog_t *prog = nullptr;
        re_result_t r = re_compile(pattern.data(), pattern.size(), RE_FLAG_UTF8, &heap.alloc, &prog, nullptr);
        if (r == RE_OK) {
            heap.alloc.resize(heap.alloc.ctx, prog, 0);
        } else {
            EXPECT_EQ(r, RE_ERR_NOMEM);
            EXPECT_EQ(prog, nullptr);
            failed++;
        }
        // The leak check runs after every attempt, whether it succeeded or failed.
        EXPECT_EQ(heap.live, 0);
    }
    EXPECT_GE(failed, 3);
    // Matching: the stack cannot leave the machine stack.
    Prog p("(a|b)*c", RE_FLAG_UTF8);
    // requests is still 0 here, since it is not counted while fail_from is -1, so from now on
    // every request is refused.
    p.heap.fail_from = p.heap.requests;
    EXPECT_EQ(p.exec(std::string(500, 'a') + "c", RE_MODE_MATCH), RE_ERR_NOMEM);
    // With allocation restored, the same program matches again, so the failed run left it usable.
    p.heap.fail_from = -1;
    EXPECT_EQ(p.exec(std::string(500, 'a') + "c", RE_MODE_MATCH), 1);
}

// poll counts its calls and returns true on call number stop_after; the engine treats true as a
// request to stop.
struct PollCounter {
    int calls = 0;
    int stop_after = 0;
    static bool poll(void *ctx) {
        auto *c = static_cast<PollCounter *>(ctx);
        return ++c->calls >= c->stop_after;
    }
};

TEST(ReEngine, PollHookInterruptsALongMatch) {
    // Exponential backtracking: without the hook this runs for a very long time.
    Prog p("(a*)*b", RE_FLAG_UTF8);
    TestHeap &heap = p.heap;
    // Stops on the third call, and the count staying at 3 shows the engine does not poll again
    // after that.
    PollCounter counter{0, 3};
    re_env_t env{&heap.alloc, 100000, PollCounter::poll, &counter};
    std::string subject(40, 'a');
    std::vector<uint32_t> caps(2 * p.prog->n_groups);
    int r = re_exec(p.prog, reinterpret_cast<const uint8_t *>(subject.data()), subject.size(), 0, RE_MODE_SEARCH, &env,
                    caps.data());
    EXPECT_EQ(r, RE_ERR_INTERRUPTED);
    EXPECT_EQ(counter.calls, 3);
}

TEST(ReEngine, PollHookThatNeverStopsChangesNothing) {
    Prog p("(\\w+)@(\\w+)\\.com", RE_FLAG_UTF8);
    // 1 << 30 calls are never reached in this run, so the hook only counts.
    PollCounter counter{0, 1 << 30};
    re_env_t env{&p.heap.alloc, 1000, PollCounter::poll, &counter};
    std::string subject = std::string(3000, 'x') + " me@example.com";
    std::vector<uint32_t> caps(2 * p.prog->n_groups);
    EXPECT_EQ(re_exec(p.prog, reinterpret_cast<const uint8_t *>(subject.data()), subject.size(), 0, RE_MODE_SEARCH,
                      &env, caps.data()),
              1);
    EXPECT_GT(counter.calls, 0);
    // The 3000 'x' bytes and the space end at 3000, so group 1 ("me") starts at 3001, and group 2
    // ("example", bytes 3004 to 3010) ends at 3011.
    EXPECT_EQ(caps[2], 3001u);
    EXPECT_EQ(caps[5], 3011u);
}

TEST(ReEngine, DeepNestingCompilesWithoutRecursion) {
    // 20000 nested non-capturing groups around one 'a' test that compiling does not use machine
    // stack for each level of nesting.
    const int depth = 20000;
    std::string pattern;
    for (int i = 0; i < depth; ++i) {
        pattern += "(?:";
    }
    pattern += "a";
    pattern += std::string(depth, ')');
    Prog p(pattern, RE_FLAG_UTF8);
    ASSERT_EQ(p.result, RE_OK);
    EXPECT_EQ(p.exec("a", RE_MODE_FULLMATCH), 1);
    // 20000 '(' would each open a capture group, and the group limit is reported instead of the
    // missing parentheses.
    Prog unclosed(std::string(depth, '('), RE_FLAG_UTF8);
    EXPECT_EQ(unclosed.result, RE_ERR_TOO_COMPLEX) << "more groups than the limit";
    // 40000 literal bytes make a program larger than the size limit allows.
    Prog big(std::string(40000, 'a'), RE_FLAG_UTF8);
    EXPECT_EQ(big.result, RE_ERR_TOO_COMPLEX) << "the program would exceed its size limit";
}

// Random patterns over the engine's syntax (and beyond it) and random subjects, including malformed
// UTF-8: every compile and match must end with a result, never a crash, a leak or a hang (the poll
// hook bounds the time of each match).
TEST(ReEngine, FuzzRandomPatternsAndSubjects) {
    // A fixed seed makes every run produce the same patterns and subjects.
    std::mt19937 rng(0x5eed1234);
    // Pieces include fragments that are invalid on their own, such as unmatched brackets and a
    // trailing backslash, as well as a two-byte é and a lone 0xFF byte.
    const char *pieces[] = {"a",  "b", ".",     "\\d",      "\\w",    "\\S",  "[",    "]",   "[^a-c]",
                            "(",  ")", "(?:",   "(?P<n>",   "(?P=n)", "|",    "*",    "+",   "?",
                            "{",  "}", "{2,3}", "{,4}",     "*?",     "^",    "$",    "\\b", "\\1",
                            "\\", "-", "\\x4",  "\xc3\xa9", "\xff",   "(?i)", "(?s:", "\\Z", "\\A"};
    // sizeof − 1 leaves out the terminating NUL, so subjects draw only from the seven bytes, which
    // include a newline, é and 0xFF.
    const char alphabet[] = "ab \n1\xc3\xa9\xff";
    int compiled = 0, matched = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        std::string pattern;
        // 0 to 11 pieces, so empty patterns occur too.
        int n = int(rng() % 12);
        for (int i = 0; i < n; ++i) {
            pattern += pieces[rng() % std::size(pieces)];
        }
        unsigned flags =
            (rng() % 2 ? unsigned(RE_FLAG_UTF8) : 0u) | (rng() % 4 == 0 ? unsigned(RE_FLAG_IGNORECASE) : 0u);
        Prog p(pattern, flags);
        if (p.result != RE_OK) {
            EXPECT_LT(p.result, 0);
            EXPECT_EQ(p.prog, nullptr);
            continue;
        }
        compiled++;
        for (int k = 0; k < 4; ++k) {
            std::string subject;
            int len = int(rng() % 40);
            for (int i = 0; i < len; ++i) {
                subject += alphabet[rng() % (sizeof(alphabet) - 1)];
            }
            // The hook stops each match on its 50th poll, and the backtrack limit is 2000.
            PollCounter counter{0, 50};
            re_env_t env{&p.heap.alloc, 2000, PollCounter::poll, &counter};
            std::vector<uint32_t> caps(2 * p.prog->n_groups);
            int r = re_exec(p.prog, reinterpret_cast<const uint8_t *>(subject.data()), subject.size(), 0,
                            re_mode_t(rng() % 3), &env, caps.data());
            // These four are the only results a compiled program may give; anything else fails the
            // run.
            ASSERT_TRUE(r == 0 || r == 1 || r == RE_ERR_TOO_COMPLEX || r == RE_ERR_INTERRUPTED)
                << pattern << " on " << subject << ": " << r;
            if (r == 1) {
                matched++;
                ASSERT_LE(caps[0], caps[1]);
                ASSERT_LE(caps[1], subject.size());
                for (size_t g = 2; g < caps.size(); g += 2) {
                    // A group's start and end are unset together or set together.
                    ASSERT_EQ(caps[g] == RE_NOPOS, caps[g + 1] == RE_NOPOS) << pattern;
                    if (caps[g] != RE_NOPOS) {
                        ASSERT_LE(caps[g], caps[g + 1]) << pattern;
                        ASSERT_LE(caps[g + 1], subject.size()) << pattern;
                    }
                }
            }
        }
    }
    // These minimums make sure the run is not mostly rejected patterns or failed matches.
    EXPECT_GT(compiled, 4000);
    EXPECT_GT(matched, 4000);
}

} // namespace
