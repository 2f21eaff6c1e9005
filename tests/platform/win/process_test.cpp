/*
 * Runs real /bin/sh scripts through win::RunHidden and win::ChildProcess and judges them by exit
 * code and by what they wrote. Shell builds the ProcessSpec, RunToEnd starts it and waits, and
 * output comes back by reading the files named in stdoutPath and stderrPath, each kept in a
 * TempDir of its own test. The cases that need a child still running, or a start that fails, use
 * ChildProcess directly. Some scripts look into /proc/self/fd, so they need a Linux /proc.
 */
#include "platform/win/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/win/temp_dir.h"

namespace {

using win::ProcessSpec;
using wintest::ReadWholeFile;
using wintest::TempDir;

// With sh -c, the first word after the script becomes $0. The literal "sh" fills that place, so
// args[0] arrives as $1; without it the first argument would vanish from "$@".
ProcessSpec Shell(const std::string& script, std::vector<std::string> args = {}) {
    ProcessSpec spec;
    spec.argv = {"/bin/sh", "-c", script, "sh"};
    for (auto& a : args) spec.argv.push_back(std::move(a));
    return spec;
}

DWORD RunToEnd(const ProcessSpec& spec) {
    // A start value no case expects: if RunHidden fails without setting code, the result can't
    // pass for exit 0.
    DWORD code = 0xDEAD;
    std::string error;
    EXPECT_TRUE(win::RunHidden(spec, code, &error)) << error;
    return code;
}

TEST(ProcessTest, ExitCodes) {
    const struct {
        const char* script;
        DWORD code;
    } cases[] = {
        {"exit 0", 0},
        {"exit 1", 1},
        {"exit 7", 7},
        {"exit 255", 255},
        {"kill -9 $$", win::kSignalExitBase + 9},   // a killed tool never looks successful
        {"kill -15 $$", win::kSignalExitBase + 15},
    };
    for (const auto& c : cases) EXPECT_EQ(RunToEnd(Shell(c.script)), c.code) << c.script;

    // stdin is /dev/null, whatever the parent's is: a tool never waits for a terminal.
    TempDir dir;
    // On /dev/null, read meets end of file at once and returns 1, which is the second line
    // expected. The script itself still ends with 0, the status of its last echo.
    ProcessSpec spec = Shell("readlink /proc/self/fd/0; read line; echo $?");
    spec.stdoutPath = dir / "out";
    EXPECT_EQ(RunToEnd(spec), 0u);
    EXPECT_EQ(ReadWholeFile(dir / "out"), "/dev/null\n1\n");
}

TEST(ProcessTest, EachArgumentArrivesWhole) {
    TempDir dir;
    const std::vector<std::string> args = {
        "D_16.12.2026-00_45_00.sql", "with space", "\"double\" 'single'", "$HOME `id` ;|&", "", "a\nb", "-t",
    };
    // A for loop without "in" walks the positional parameters. The brackets mark where each
    // argument begins and ends, so an empty one shows as [] and a split one as two pairs.
    ProcessSpec spec = Shell("for a; do printf '[%s]' \"$a\"; done", args);
    spec.stdoutPath = dir / "out";
    EXPECT_EQ(RunToEnd(spec), 0u);
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    EXPECT_EQ(ReadWholeFile(dir / "out"), expected);
}

TEST(ProcessTest, EnvironmentIsTheChildsOnly) {
    TempDir dir;
    ASSERT_EQ(getenv("ZMT_CHILD_ONLY"), nullptr);
    setenv("ZMT_REPLACED", "parent", 1);
    ProcessSpec spec = Shell("printf '%s|%s|%s' \"$ZMT_CHILD_ONLY\" \"$ZMT_REPLACED\" \"$ZMT_INHERITED\"");
    spec.env = {{"ZMT_CHILD_ONLY", "secret file=/x"}, {"ZMT_REPLACED", "child"}};
    // Set after the spec is filled but before the run: the child gets the parent's environment as
    // it is at the start, with spec.env laid over it.
    setenv("ZMT_INHERITED", "kept", 1);
    spec.stdoutPath = dir / "out";
    EXPECT_EQ(RunToEnd(spec), 0u);
    EXPECT_EQ(ReadWholeFile(dir / "out"), "secret file=/x|child|kept");
    EXPECT_EQ(getenv("ZMT_CHILD_ONLY"), nullptr);
    EXPECT_STREQ(getenv("ZMT_REPLACED"), "parent");
    unsetenv("ZMT_REPLACED");
    unsetenv("ZMT_INHERITED");

    win::ChildProcess child;
    // Environment entries are NAME=value strings, so a name holding '=' would be split in the
    // wrong place; Start has to refuse it.
    spec.env = {{"BAD=NAME", "x"}};
    EXPECT_FALSE(child.Start(spec));
}

TEST(ProcessTest, OutputGoesToFiles) {
    TempDir dir;
    const char* script = "echo out; echo err >&2; echo out2";
    // Both streams into one work file: nothing overwrites anything.
    ProcessSpec both = Shell(script);
    // The script writes to stdout, stderr and stdout again. With a separate file offset for each
    // stream, "err" would land on top of "out".
    both.stdoutPath = both.stderrPath = dir / "cmderrkd";
    EXPECT_EQ(RunToEnd(both), 0u);
    EXPECT_EQ(ReadWholeFile(dir / "cmderrkd"), "out\nerr\nout2\n");

    // A second run truncates; with appendOutput it adds.
    ProcessSpec again = Shell("echo second >&2");
    again.stderrPath = dir / "cmderrkd";
    EXPECT_EQ(RunToEnd(again), 0u);
    EXPECT_EQ(ReadWholeFile(dir / "cmderrkd"), "second\n");
    again.appendOutput = true;
    EXPECT_EQ(RunToEnd(again), 0u);
    EXPECT_EQ(ReadWholeFile(dir / "cmderrkd"), "second\nsecond\n");

    // Separate files; relative names are taken in the working folder.
    ProcessSpec apart = Shell(script);
    apart.workDir = dir.path();
    apart.stdoutPath = "sqlout";
    apart.stderrPath = "errors";
    EXPECT_EQ(RunToEnd(apart), 0u);
    EXPECT_EQ(ReadWholeFile(dir / "sqlout"), "out\nout2\n");
    EXPECT_EQ(ReadWholeFile(dir / "errors"), "err\n");

    // The temporary folder may lie behind a symbolic link. pwd -P prints the resolved path, so the
    // expected text goes through realpath too.
    ProcessSpec pwd = Shell("pwd -P");
    pwd.workDir = dir.path();
    pwd.stdoutPath = dir / "pwd";
    EXPECT_EQ(RunToEnd(pwd), 0u);
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(ReadWholeFile(dir / "pwd"), std::string(real) + "\n");
}

TEST(ProcessTest, StartFailuresAreReported) {
    TempDir dir;
    // The specs are filled by position: argv, env, workDir, stdoutPath, and so on. Reordering the
    // fields of ProcessSpec would shift these strings into the wrong fields and still compile.
    const struct {
        const char* label;
        ProcessSpec spec;
    } cases[] = {
        {"no such program", ProcessSpec{{"/nonexistent/pg_dump"}, {}, "", "", "", false}},
        {"not on PATH", ProcessSpec{{"zmt-no-such-tool"}, {}, "", "", "", false}},
        {"no argv", ProcessSpec{}},
        {"output folder missing", ProcessSpec{{"/bin/true"}, {}, "", dir / "none/out", "", false}},
        {"working folder missing", ProcessSpec{{"/bin/true"}, {}, dir / "none", "", "", false}},
        {"NUL in an argument", ProcessSpec{{"/bin/true", std::string("a\0b", 3)}, {}, "", "", "", false}},
    };
    for (const auto& c : cases) {
        win::ChildProcess child;
        EXPECT_FALSE(child.Start(c.spec)) << c.label;
        EXPECT_FALSE(child.ErrorText().empty()) << c.label;
        // After a failed Start there is no child, so Wait must return false rather than report
        // this 0 as a success.
        DWORD code = 0;
        EXPECT_FALSE(child.Wait(code)) << c.label;
    }
}

TEST(ProcessTest, ChildInheritsNoDescriptorOfOurs) {
    int fd = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    // Descriptors 0 to 2 are open in the child anyway, so a lower number would prove nothing.
    ASSERT_GE(fd, 3);
    TempDir dir;
    ProcessSpec spec = Shell("if [ -e /proc/self/fd/$1 ]; then echo open; else echo closed; fi", {std::to_string(fd)});
    spec.stdoutPath = dir / "out";
    EXPECT_EQ(RunToEnd(spec), 0u);
    close(fd);
    EXPECT_EQ(ReadWholeFile(dir / "out"), "closed\n");
}

TEST(ProcessTest, OwnerKillsAnAbandonedChild) {
    pid_t pid = -1;
    {
        win::ChildProcess child;
        // exec puts sleep in the shell's own process, so Pid() names the sleeper and killing it
        // leaves no grandchild behind.
        ASSERT_TRUE(child.Start(Shell("exec sleep 1000")));
        pid = child.Pid();
        EXPECT_TRUE(child.Running());
    }
    // Killed and reaped: the pid no longer names our child.
    EXPECT_EQ(kill(pid, 0), -1);
    // Signal 0 only asks whether the pid exists. A killed but unreaped child would still be found
    // as a zombie, so ESRCH shows that the destructor also waited.
    EXPECT_EQ(errno, ESRCH);

    win::ChildProcess child;
    ASSERT_TRUE(child.Start(Shell("exit 3")));
    // The refused Start must leave the first child alone: the code waited for below is 3, not 4.
    EXPECT_FALSE(child.Start(Shell("exit 4")));  // one child at a time
    DWORD code = 0;
    ASSERT_TRUE(child.Wait(code));
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(child.Running());
}

}  // namespace
