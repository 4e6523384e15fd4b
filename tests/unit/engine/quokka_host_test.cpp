// The host interpreter as a program: command line, exit status, output streams, memory limits,
// Ctrl-C, standard input and the prompt.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string quokka = LARKSPUR_BINARY_DIR "/quokka";

struct result {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// What a program writes to standard error once it is running, for run_quokka's `interrupt`.
const std::string READY = "ready\n";

// Runs quokka with args and feeds `input` on standard input. With `interrupt`, SIGINT is sent once
// the program has written READY to standard error (which is not buffered); READY is then dropped
// from the returned error text. Waits are for events, with generous limits for a loaded machine.
result run_quokka(const std::vector<std::string> &args, const std::string &input = "", bool interrupt = false) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(quokka.c_str()));
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(quokka.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty()) {
        (void)!write(in[1], input.data(), input.size());
    }
    close(in[1]);
    result r;
    bool signalled = false;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0 && poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            } else {
                (i == 0 ? r.out : r.err).append(buf, (size_t)n);
            }
        }
        if (interrupt && !signalled && r.err.rfind(READY, 0) == 0) {
            r.err.erase(0, READY.size());
            kill(pid, SIGINT);
            signalled = true;
        }
    }
    for (int i = 0; i < 2; i++) {
        if (fds[i].fd >= 0) {
            close(fds[i].fd);
            kill(pid, SIGKILL); // silent for a minute: something is wrong
        }
    }
    int wstatus;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

TEST(QuokkaHost, ExitStatusAndStreams) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-c", "print(1)"}, 0, "1\n", ""},
        {{"-c", "import sys\nsys.exit(3)"}, 3, "", ""},
        {{"-c", "import sys\nsys.exit()"}, 0, "", ""},
        {{"-c", "import sys\nsys.exit(None)"}, 0, "", ""},
        {{"-c", "import sys\nsys.exit('bye')"}, 1, "", "bye\n"},
        {{"-c", "print('before')\nraise ValueError('x')"},
         1,
         "before\n",
         "Traceback (most recent call last):\n  File \"<string>\", line 2, in <module>\nValueError: x\n"},
        {{"-c", "raise KeyboardInterrupt"},
         130,
         "",
         "Traceback (most recent call last):\n  File \"<string>\", line 1, in <module>\nKeyboardInterrupt: \n"},
        {{"-c", "import sys\nprint(sys.argv)", "a", "b"}, 0, "['-c', 'a', 'b']\n", ""},
        {{"-c", "import sys\nprint('out')\nprint('err', file=sys.stderr)\nsys.stderr.write('more\\n')"},
         0,
         "out\n",
         "err\nmore\n"},
        // Line numbers after an f-string whose field spans lines.
        {{"-c", "x = f'''{1 +\n2}'''\nraise ValueError(x)"},
         1,
         "",
         "Traceback (most recent call last):\n  File \"<string>\", line 3, in <module>\nValueError: 3\n"},
        {{"-c", "x = (1,\n"},
         1,
         "",
         "Traceback (most recent call last):\n  File \"<string>\", line 2\nSyntaxError: invalid syntax\n"},
        {{"-O", "1", "-c", "assert False\nprint('asserts removed')"}, 0, "asserts removed\n", ""},
        {{"-O0", "-c", "assert False, 'kept'"},
         1,
         "",
         "Traceback (most recent call last):\n  File \"<string>\", line 1, in <module>\nAssertionError: kept\n"},
    };
    for (const auto &c : cases) {
        result r = run_quokka(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
}

TEST(QuokkaHost, CommandLineErrors) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{{"--heap=abc", "-c", "pass"},
                                                                                      {"--pystack=10", "-c", "pass"},
                                                                                      {"-O", "7", "-c", "pass"},
                                                                                      {"--bogus"},
                                                                                      {"-c"},
                                                                                      {"/no/such/file.py"}}) {
        result r = run_quokka(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("quokka: ", 0), 0u) << r.err;
    }
}

TEST(QuokkaHost, ExhaustedMemoryRaisesInsteadOfCrashing) {
    result r = run_quokka({"--heap=256K", "-c", "x = [i for i in range(1000000)]"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("MemoryError"), std::string::npos) << r.err;

    r = run_quokka({"--heap=256K", "-c",
                    "try:\n    x = [i for i in range(1000000)]\nexcept MemoryError:\n    print('recovered')\n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "recovered\n");

    r = run_quokka({"--pystack=2K", "-c", "def f():\n    f()\nf()\n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("RuntimeError: pystack exhausted"), std::string::npos) << r.err;

    r = run_quokka({"--pystack=8M", "--heap=16M", "-c", "def f():\n    f()\nf()\n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("RuntimeError: maximum recursion depth exceeded"), std::string::npos) << r.err;
}

TEST(QuokkaHost, FileArgumentsAndImportFromTheScriptDirectory) {
    char dir[] = "/tmp/quokka_host_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string main_py = std::string(dir) + "/main.py";
    std::ofstream(main_py)
        << "import sys\nimport neighbour\nprint(sys.argv[1], sys.argv[2], neighbour.value, __name__)\n";
    std::ofstream(std::string(dir) + "/neighbour.py") << "value = 'found beside the script'\n";
    result r = run_quokka({main_py, "x", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "x y found beside the script __main__\n");
    std::remove((std::string(dir) + "/neighbour.py").c_str());
    std::remove(main_py.c_str());
    rmdir(dir);
}

TEST(QuokkaHost, ProgramFromStandardInput) {
    result r = run_quokka({}, "def f(n):\n    return n * 6\nprint(f(7))\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "42\n");
}

TEST(QuokkaHost, CtrlCInterruptsARunningLoop) {
    // The announcement is a plain call (no pending-exception check follows it), so the interrupt
    // is raised in the loop after it, wherever the signal arrives.
    const std::string setup = "import sys\nw = sys.stderr.write\n";
    result r = run_quokka({"-c", setup + "w('ready\\n')\nwhile True:\n    pass\n"}, "", true);
    EXPECT_EQ(r.status, 130);
    EXPECT_NE(r.err.find("KeyboardInterrupt"), std::string::npos) << r.err;

    r = run_quokka({"-c",
                    setup +
                        "try:\n    w('ready\\n')\n    while True:\n        pass\n"
                        "except KeyboardInterrupt:\n    print('caught Ctrl-C')\n"},
                   "", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "caught Ctrl-C\n");
}

TEST(QuokkaHost, PromptOnATerminal) {
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(quokka.c_str(), quokka.c_str(), (char *)nullptr);
        _exit(127);
    }
    // Reads the terminal until `text` has appeared after `from` (or the output ends, or a minute
    // passes); returns the position after it, or npos.
    std::string out;
    auto read_until = [&](const std::string &text, size_t from) {
        for (;;) {
            size_t at = out.find(text, from);
            if (at != std::string::npos) {
                return at + text.size();
            }
            struct pollfd p = {master, POLLIN, 0};
            char buf[4096];
            ssize_t n = poll(&p, 1, 60000) > 0 ? read(master, buf, sizeof(buf)) : 0;
            if (n <= 0) {
                return std::string::npos;
            }
            out.append(buf, (size_t)n);
        }
    };
    // A line cancelled by Ctrl-C, then statements, a block and an error; each step waits for the
    // prompt, so a slow start cannot reorder input and signal.
    size_t at = read_until(">>> ", 0);
    ASSERT_NE(at, std::string::npos) << out;
    (void)!write(master, "half typed", 10);
    (void)!write(master, "\x03", 1);
    at = read_until("KeyboardInterrupt", at);
    ASSERT_NE(at, std::string::npos) << out;
    at = read_until(">>> ", at);
    ASSERT_NE(at, std::string::npos) << out;
    const char *input =
        "1 + 1\ndef f():\n    return 'in block'\n\nf()\nraise ValueError('shown')\nprint('still running')\n";
    (void)!write(master, input, strlen(input));
    (void)!write(master, "\x04", 1);      // end of input
    read_until("\x01 never printed", at); // everything up to the end of the output
    int wstatus;
    waitpid(pid, &wstatus, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_NE(out.find(">>> "), std::string::npos) << out;
    EXPECT_NE(out.find("KeyboardInterrupt"), std::string::npos) << out;
    EXPECT_EQ(out.find("SyntaxError"), std::string::npos) << out; // the cancelled line never ran
    EXPECT_NE(out.find("... "), std::string::npos) << out;
    EXPECT_NE(out.find("2\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("'in block'"), std::string::npos) << out;
    EXPECT_NE(out.find("ValueError: shown"), std::string::npos) << out;
    EXPECT_NE(out.find("still running"), std::string::npos) << out;
}

} // namespace
