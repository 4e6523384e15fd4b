// The pool generator (tools/gen_qstr.py) on small inputs: sections, escapes, names collected from
// sources, filling from the reserve, and the build failures when the names don't fit.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One generator run as the tests see it: the wait status from pclose, the merged stderr and
// stdout, and, only when the status is 0, the text of the ids header and the list file split into
// lines.
struct gen_result {
    int status;
    std::string output; // stderr and stdout
    std::string ids;
    std::vector<std::string> list;
};

class GenQstr : public ::testing::Test {
  protected:
    // A fresh directory for each test, made by mkdtemp in SetUp and removed with all its contents
    // in TearDown, so no run sees another run's files.
    fs::path dir;
    void SetUp() override {
        // The template has to be a writable char array, because mkdtemp overwrites the trailing
        // XXXXXX in place with the name it picked.
        char tmpl[] = "/tmp/gen_qstr_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The ofstream is a temporary that is flushed and closed at the end of the statement, so the
    // file is complete before the generator reads it.
    void write(const std::string &name, const std::string &text) { std::ofstream(dir / name) << text; }
    static std::string read(const fs::path &p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs the generator over defs and one source file.
    gen_result run(const std::string &defs, const std::string &source) {
        write("defs.txt", defs);
        write("src.cpp", source);
        write("sources.txt", (dir / "src.cpp").string() + "\n");
        // The trailing 2>&1 sends the generator's error messages into the same pipe, which lets
        // BuildFailures find them in output.
        std::string cmd = "python3 " LARKSPUR_SOURCE_DIR "/tools/gen_qstr.py --defs " + (dir / "defs.txt").string() +
            " --sources " + (dir / "sources.txt").string() + " --ids " + (dir / "ids.h").string() + " --pools " +
            (dir / "pools.h").string() + " --list " + (dir / "list.txt").string() + " 2>&1";
        gen_result r;
        FILE *p = popen(cmd.c_str(), "r");
        char buf[512];
        size_t n;
        // Reading the pipe to its end before pclose keeps the child from blocking on a full pipe.
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
            r.output.append(buf, n);
        }
        // pclose returns a wait status rather than a plain exit code, so the tests only compare it
        // with 0.
        r.status = pclose(p);
        // On failure the output files are not read, so ids and list stay empty.
        if (r.status == 0) {
            r.ids = read(dir / "ids.h");
            std::istringstream in(read(dir / "list.txt"));
            for (std::string line; std::getline(in, line);) {
                r.list.push_back(line);
            }
        }
        return r;
    }

    // A definitions file with `first` names in [first], then main and reserve names "m<i>", "r<i>".
    static std::string defs(int n_first, int n_main, int n_reserve, const std::string &extra_first = "") {
        // Any extra_first names come before the generated f names, which puts them first in
        // [first].
        std::string s = "# test\n[first]\n" + extra_first;
        for (int i = 0; i < n_first; i++) {
            // Starting the numbers at 1000 gives every name four digits, so text order matches
            // number order: 215 names run from f1000 to f1214.
            s += "f" + std::to_string(1000 + i) + "\n";
        }
        s += "[main]\n";
        for (int i = 0; i < n_main; i++) {
            s += "m" + std::to_string(1000 + i) + "\n";
        }
        s += "[reserve]\n";
        for (int i = 0; i < n_reserve; i++) {
            s += "r" + std::to_string(1000 + i) + "\n";
        }
        return s;
    }
};

TEST_F(GenQstr, PoolsAreFilledFromTheReserveInOrder) {
    // 215 first names; 1000 main; sources add 2 names (one of them a first-pool name).
    gen_result r = run(defs(215, 1000, 400), "QK_QSTR_m1001 QK_QSTR_zeta_src QK_QSTR_f1003 QK_QSTR_");
    ASSERT_EQ(r.status, 0) << r.output;
    // 1567 = 217 first-pool entries (two lines before f1000 plus 215 names) + 1350 main-pool
    // slots.
    ASSERT_EQ(r.list.size(), 1567u);
    EXPECT_EQ(r.list[2], "f1000");
    // Index 216 = 2 + 214 holds the last of the 215 first names.
    EXPECT_EQ(r.list[216], "f1214");
    // The main pool: 1000 main + zeta_src + the first 349 reserve names, sorted.
    std::vector<std::string> main(r.list.begin() + 217, r.list.end());
    EXPECT_TRUE(std::is_sorted(main.begin(), main.end()));
    EXPECT_NE(std::find(main.begin(), main.end(), "zeta_src"), main.end());
    EXPECT_NE(std::find(main.begin(), main.end(), "r1348"), main.end());
    // The main pool has 1350 − 1000 − 1 (zeta_src) = 349 slots left, so they are filled with r1000
    // to r1348 and r1349 stays out.
    EXPECT_EQ(std::find(main.begin(), main.end(), "r1349"), main.end());
    // Ids match positions in the list: f1000 is list[2] and gets id 2.
    EXPECT_NE(r.ids.find("QK_QSTR_f1000 = 2,"), std::string::npos);
    EXPECT_NE(r.ids.find("QK_QSTRnumber_of_static = 1567,"), std::string::npos);
}

TEST_F(GenQstr, EscapedSpellings) {
    // The 213 generated names plus the two extra ones give the 215 that [first] needs, and the
    // extras take ids 2 and 3.
    gen_result r = run(defs(213, 1000, 400, "<module>\nutf-8\n"), "QK_QSTR__lt_module_gt_ QK_QSTR_a_dot_b");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.list[2], "<module>");
    EXPECT_EQ(r.list[3], "utf-8");
    EXPECT_NE(r.ids.find("QK_QSTR__lt_module_gt_ = 2,"), std::string::npos);
    EXPECT_NE(r.ids.find("QK_QSTR_utf_dash_8 = 3,"), std::string::npos);
    // Not listed: the spelling is taken literally.
    EXPECT_NE(r.ids.find("QK_QSTR_a_dot_b = "), std::string::npos);
    // a_dot_b appears only in the source, so it enters the main pool under its literal spelling.
    EXPECT_NE(std::find(r.list.begin(), r.list.end(), "a_dot_b"), r.list.end());
}

// Each case starts from a valid set and breaks one rule. The expected text is searched for in the
// merged output, so it must match the generator's wording exactly.
TEST_F(GenQstr, BuildFailures) {
    struct {
        std::string defs;
        std::string source;
        std::string message;
    } cases[] = {
        {defs(214, 1000, 400), "", "the [first] section must hold exactly 215 names"},
        {defs(215, 1351, 0), "", "names must go into the main pool, which holds 1350"},
        {defs(215, 1350, 0), "QK_QSTR_extra_name", "names must go into the main pool, which holds 1350"},
        {defs(215, 1000, 10), "", "add names to the [reserve] section"},
        {defs(215, 1000, 400) + "m1005\n", "", "is listed twice"},
        {defs(215, 1000, 400) + "a.b\na_dot_b\n", "", "have the same spelling QK_QSTR_a_dot_b"},
        {defs(215, 1000, 400) + std::string(256, 'x') + "\n", "", "longer than 255 bytes"},
    };
    for (auto &c : cases) {
        gen_result r = run(c.defs, c.source);
        EXPECT_NE(r.status, 0) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

} // namespace
