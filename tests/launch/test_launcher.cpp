// The launcher: programs run on their instance's own /mnt, /tmp, /dev and queues,
// the stand-in mount attaches the USB stick only while it is in, the instance lives
// while any of its programs runs, its programs end when the board's power goes, and a
// reboot (asked by a program or by boardctl, and told as theirs) tells the programs to end
// before the board powers off and on, then starts the program again on a board that
// started again: the one the device holds where it holds one.
// The console filter of ./run passes errors, warnings and the launcher's lines (each on a
// line of its own), not trace lines. boardctl gives its usage when asked for help, and
// says how to name the board when none is named.
#include "sim/launch/launcher.h"
#include "sim/launch/consolefilter.h"
#include "sim/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string build_dir()
{
    const char* b = std::getenv("FUSE_BUILD_DIR");
    return b ? b : ".";
}

struct Result {
    int status;
    std::string out;
};

// Runs a command on the host; its status and output.
Result Command(const std::string& command)
{
    Result r{-1, {}};
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Runs a shell script inside the instance on root; returns its status and output.
// `wrapper` runs the launcher (its path and arguments follow it).
Result run_in(const fs::path& root, const std::string& script, bool join = false, const std::string& wrapper = "")
{
    return Command(wrapper + build_dir() + "/bin/simlaunch --root " + root.string() + (join ? " --join" : "") +
                   " -- /bin/sh -c '" + script + "'");
}

// Runs the launcher where it cannot mount a /proc of its own: a file system laid over
// /proc/sys, locked by a user namespace of its own, leaves no /proc fully visible, so
// the launcher binds the one it has (whose processes are those of the host). The leak
// checker cannot find a program's threads there, and is left out.
const char* const kNoOwnProc = "ASAN_OPTIONS=detect_leaks=0 unshare --user --map-root-user --mount /bin/sh -c 'mount -t tmpfs none /proc/sys && "
                               "exec unshare --user --map-root-user --mount \"$0\" \"$@\"' ";

// Polls until the condition holds: two minutes at most, as programs start slowly in a
// loaded run.
bool Eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ::usleep(10000);
    }
    return true;
}

bool WaitForFile(const fs::path& p) { return Eventually([&] { return fs::exists(p); }); }

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("launch." + std::to_string(::getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        ASSERT_TRUE(sim::PrepareRoot(root_.string()));
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(LauncherTest, WritesStayInTheInstanceRoot)
{
    const std::string tag = "x" + std::to_string(::getpid());
    Result r = run_in(root_, "echo one > /mnt/usr/" + tag + " && echo two > /tmp/" + tag + " && pwd && ls /dev");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("/mnt\n"), std::string::npos) << "programs start in /mnt: " << r.out;
    EXPECT_NE(r.out.find("null"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sda"), std::string::npos) << "the private /dev holds no host disks: " << r.out;
    std::string line;
    std::ifstream(root_ / "mnt/usr" / tag) >> line;
    EXPECT_EQ(line, "one");
    std::ifstream(root_ / "tmp" / tag) >> line;
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(fs::exists(fs::path("/mnt/usr") / tag));
    EXPECT_FALSE(fs::exists(fs::path("/tmp") / tag));
}

TEST_F(LauncherTest, HostFilesAreOutOfReach)
{
    // The host's /tmp holds this test's own root; inside, /tmp is the instance's.
    Result r = run_in(root_, "ls /tmp; test -e " + root_.string() + " && echo visible; exit 0");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("visible"), std::string::npos) << r.out;
}

TEST_F(LauncherTest, ExitStatusIsTheProgramsOwn)
{
    EXPECT_EQ(run_in(root_, "exit 7").status, 7);
    EXPECT_EQ(run_in(root_, "/nonexistent/program").status, 127);
}

TEST_F(LauncherTest, InstancesSideBySideHaveTheirOwnQueues)
{
    fs::path other = root_.string() + ".b";
    fs::remove_all(other);
    ASSERT_TRUE(sim::PrepareRoot(other.string()));
    const std::string mq = build_dir() + "/tests/insttool";
    fs::copy_file(mq, root_ / "mnt/insttool", fs::copy_options::overwrite_existing);
    fs::copy_file(mq, other / "mnt/insttool", fs::copy_options::overwrite_existing);

    // A sends a key into its "/keycode" and waits until B has looked at its own.
    auto a = std::async(std::launch::async, [&] {
        return run_in(root_,
                      "./insttool send /keycode 0x103 && touch /mnt/sent; i=0; while [ ! -e /mnt/go ] && [ $i -lt 6000 ]; "
                      "do sleep 0.05; i=$((i+1)); done; ./insttool count /keycode");
    });
    ASSERT_TRUE(WaitForFile(root_ / "mnt/sent"));
    Result b = run_in(other, "./insttool count /keycode; ./insttool send /keycode 0x104; ./insttool send /keycode 0x105; "
                             "./insttool count /keycode");
    std::ofstream(root_ / "mnt/go") << "1";
    Result ra = a.get();
    EXPECT_EQ(b.out, "none\n2\n") << "B must not see A's queue";
    EXPECT_EQ(ra.out, "1\n") << "A must not see B's messages";
    fs::remove_all(other);
}

TEST_F(LauncherTest, PidFileLivesExactlyAsLongAsTheInstance)
{
    // Written and removed by the launcher after the instance has moved its root.
    Result r = run_in(root_, "i=0; while [ ! -e /dev/sim/launch.pid ] && [ $i -lt 20000 ]; do sleep 0.01; i=$((i+1)); done; "
                             "cat /dev/sim/launch.pid >/dev/null && echo seen");
    EXPECT_EQ(r.out, "seen\n");
    EXPECT_FALSE(fs::exists(root_ / "sim/launch.pid"));
}

TEST_F(LauncherTest, InstanceQueuesAreSmallByDefault)
{
    // Many boards on one host must not exhaust the user's queue allowance.
    Result r = run_in(root_, "cat /proc/sys/fs/mqueue/msgsize_default");
    EXPECT_EQ(r.out, "128\n");
}

TEST_F(LauncherTest, JoinedProgramsShareTheInstance)
{
    const std::string mq = build_dir() + "/tests/insttool";
    fs::copy_file(mq, root_ / "mnt/insttool", fs::copy_options::overwrite_existing);
    auto a = std::async(std::launch::async, [&] {
        return run_in(root_, "touch /tmp/up; i=0; while [ ! -e /tmp/done ] && [ $i -lt 6000 ]; do sleep 0.05; "
                             "i=$((i+1)); done; ./insttool count /keycode");
    });
    ASSERT_TRUE(WaitForFile(root_ / "tmp/up") && WaitForFile(root_ / "sim/launch.pid"));
    Result b = run_in(root_, "./insttool send /keycode 0x103 && touch /tmp/done", true);
    EXPECT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(a.get().out, "1\n");
}

TEST_F(LauncherTest, StickMountsOnlyWhileIn)
{
    std::ofstream(root_ / "sim/stick/on-stick.txt") << "data";
    Result out = run_in(root_, "mount -t vfat /dev/sda1 /media");
    EXPECT_NE(out.status, 0) << out.out;
    EXPECT_NE(out.out.find("no medium"), std::string::npos) << out.out;

    std::ofstream(root_ / "sim/usb_in") << "";
    Result in = run_in(root_, "mount -t vfat /dev/sda1 /media && cat /media/on-stick.txt && echo new > /media/w.txt "
                              "&& umount /media && ls /media");
    EXPECT_EQ(in.status, 0) << in.out;
    EXPECT_EQ(in.out, "data");
    EXPECT_TRUE(fs::exists(root_ / "sim/stick/w.txt")) << "writes land on the stick";

    std::ifstream log(root_ / "sim/standins.log");
    std::string all((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(all.find("mount -t vfat /dev/sda1 /media"), std::string::npos) << all;
}

}  // namespace

namespace {

// The instance's first program ends first; the program joined to it goes on (it
// is still alive some time later), and the launcher waits for it before it ends
// with the first program's status.
TEST_F(LauncherTest, InstanceLivesWhileAJoinedProgramRuns)
{
    auto first = std::async(std::launch::async, [&] {
        return run_in(root_, "touch /tmp/up; i=0; while [ ! -e /tmp/joined ] && [ $i -lt 6000 ]; do sleep 0.05; "
                             "i=$((i+1)); done; exit 3");
    });
    ASSERT_TRUE(WaitForFile(root_ / "tmp/up") && WaitForFile(root_ / "sim/launch.pid"));
    Result joined = run_in(root_,
                           "touch /tmp/joined; i=0; while [ -e /proc/2 ] && [ $i -lt 6000 ]; do sleep 0.05; "
                           "i=$((i+1)); done; sleep 0.5; echo survived",
                           true);
    EXPECT_EQ(joined.out, "survived\n") << "the joined program ended with the first one";
    EXPECT_EQ(first.get().status, 3);
    EXPECT_FALSE(fs::exists(root_ / "sim/launch.pid"));
}

// A program started in an instance ends by itself, with status 0, when the board's
// power goes (quit, power-off, the window closed).
TEST_F(LauncherTest, ProgramsEndWhenTheBoardsPowerGoes)
{
    sim::Board board;
    std::string err;
    ASSERT_TRUE(board.start(root_.string(), &err)) << err;
    fs::copy_file(build_dir() + "/tests/insttool", root_ / "mnt/insttool", fs::copy_options::overwrite_existing);
    auto held = std::async(std::launch::async, [&] { return run_in(root_, "./insttool hold /tmp/held"); });
    ASSERT_TRUE(WaitForFile(root_ / "tmp/held"));
    EXPECT_TRUE(board.end_programs(std::chrono::seconds(60))) << "a device was still open";
    const Result r = held.get();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(board.request_log().text().find("insttool: open /dev/plat"), std::string::npos)
        << board.request_log().text();
    board.stop();
}

// A program that asks for a reboot: the board powers off and on (a device held
// is let go), and the launcher starts the program again on the same root: /mnt kept,
// the RAM gone (/tmp empty, no queue left), the board counting a second start, the
// request noted by the stand-in and the restart told on the launcher's output. A reboot
// not carried out ends the first start within half a minute, the held device let go.
TEST_F(LauncherTest, RebootStartsTheProgramAgainOnAFreshBoard)
{
    sim::Board board;
    std::string err;
    ASSERT_TRUE(board.start(root_.string(), &err)) << err;
    fs::copy_file(build_dir() + "/tests/insttool", root_ / "mnt/insttool", fs::copy_options::overwrite_existing);
    const Result r = run_in(root_,
                            "if [ -e /mnt/booted ]; then [ -e /tmp/left ] && exit 9; ./insttool count /keycode; exit 7; fi; "
                            "touch /mnt/booted /tmp/left; ./insttool send /keycode 0x103; "
                            "./insttool hold /tmp/held & i=0; while [ ! -e /tmp/held ] && [ $i -lt 600 ]; do sleep 0.05; "
                            "i=$((i+1)); done; reboot; i=0; while [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; "
                            "kill -KILL $!; exit 1");
    EXPECT_EQ(r.status, 7) << r.out;
    EXPECT_NE(r.out.find("none\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("simlaunch: sh asked for a reboot"), std::string::npos) << r.out;
    EXPECT_EQ(board.boots(), 2);
    std::ifstream log(root_ / "sim/standins.log");
    const std::string noted((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(noted.find("reboot at="), std::string::npos) << noted;
    board.stop();
}

// A reboot ends the programs as the device's init does, whether a program or the
// operator (boardctl reboot, from the host or from inside the instance) asks for it: each
// is told to end (SIGTERM) while the board still has its power, so a program can still
// use the devices then (here it reads the lid); one that ignores the request is killed a
// few seconds later, before the program starts again. The launcher tells each step as it
// happens, also when it has no /proc of its own to look at its programs; boardctl run in
// the instance reports the reboot done, and the stand-ins' log notes each reboot with
// its time.
TEST_F(LauncherTest, RebootTellsTheProgramsToEndBeforeThePowerGoes)
{
    const struct {
        const char* asked;   // in the instance; "true": by boardctl from the host
        const char* who;
        const char* logged;  // the start of the stand-ins' log line
        bool ownProc;
    } cases[] = {
        {"reboot", "sh", "reboot at=", true},
        {"true", "boardctl", "boardctl reboot at=", true},
        {"(trap true TERM; ./boardctl --root /dev reboot; echo status $? > /mnt/asked)", "boardctl",
         "boardctl reboot at=", true},
        {"reboot", "a program", "reboot at=", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.asked) + (c.ownProc ? "" : ", no /proc of its own"));
        fs::remove_all(root_);
        ASSERT_TRUE(sim::PrepareRoot(root_.string()));
        sim::Board board;
        std::string err;
        ASSERT_TRUE(board.start(root_.string(), &err)) << err;
        board.lid(true);
        fs::copy_file(build_dir() + "/tests/insttool", root_ / "mnt/insttool", fs::copy_options::overwrite_existing);
        fs::copy_file(build_dir() + "/bin/boardctl", root_ / "mnt/boardctl", fs::copy_options::overwrite_existing);
        auto run = std::async(std::launch::async, [&] {
            return run_in(root_,
                          std::string("if [ -e /mnt/booted ]; then [ -e /mnt/survived ] && exit 9; exit 7; fi; "
                                      "touch /mnt/booted; cat /proc/1/comm > /mnt/init; "
                                      "./insttool outlive 30 /tmp/ignoring /mnt/survived & "
                                      "trap \"echo told to end; ./insttool lid > /mnt/lid; exit 0\" TERM; "
                                      "i=0; while [ ! -e /tmp/ignoring ] && [ $i -lt 600 ]; do sleep 0.05; "
                                      "i=$((i+1)); done; touch /tmp/up; printf Splicing...; ") +
                              c.asked +
                              "; i=0; while [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; "
                              "kill -KILL $!; exit 1",
                          false, c.ownProc ? "" : kNoOwnProc);
        });
        if (std::string(c.asked) == "true") {
            ASSERT_TRUE(WaitForFile(root_ / "tmp/up"));
            const Result asked = Command(build_dir() + "/bin/boardctl --root " + root_.string() + " reboot");
            EXPECT_EQ(asked.status, 0) << asked.out;
            EXPECT_EQ(board.boots(), 2) << "boardctl reboot returns once the board has started again";
        }
        const Result r = run.get();
        EXPECT_EQ(r.status, 7) << r.out;
        std::string init;
        std::ifstream(root_ / "mnt/init") >> init;
        ASSERT_EQ(init == "simlaunch", c.ownProc) << "the instance's /proc shows " << init << " as process 1";
        std::string lid;
        std::ifstream(root_ / "mnt/lid") >> lid;
        EXPECT_EQ(lid, "1") << "the lid was not read when the program was told to end";
        EXPECT_EQ(board.boots(), 2);
        const size_t asked = r.out.find(std::string("simlaunch: ") + c.who + " asked for a reboot");
        const size_t told = r.out.find("told to end");
        const size_t killed = r.out.find("simlaunch: programs still ran 5 s after they were told to end");
        const size_t again = r.out.find("simlaunch: the board has started again, and sh with it");
        EXPECT_LT(asked, told) << r.out;
        EXPECT_LT(told, killed) << r.out;
        EXPECT_LT(killed, again) << r.out;
        EXPECT_NE(again, std::string::npos) << r.out;
        // The program left its line unfinished: the launcher's lines still stand on their own.
        const auto lines = sim::ConsoleLines(r.out);
        for (const std::string said : {std::string("simlaunch: ") + c.who + " asked for a reboot",
                                       std::string("simlaunch: the board has started again")})
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.starts_with(said) && sim::ShownOnConsole(l); }))
                << said << " not on a console line of its own:\n" << r.out;
        if (std::string(c.asked).find("/mnt/asked") != std::string::npos) {
            std::ifstream in(root_ / "mnt/asked");
            const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(said, "status 0\n") << "boardctl reboot in the instance";
        }
        std::ifstream log(root_ / "sim/standins.log");
        const std::string noted((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_EQ(noted.rfind(c.logged, 0), 0u) << noted;
        EXPECT_EQ(noted.find('\n'), noted.size() - 1) << "one reboot, one line: " << noted;
        board.stop();
    }
}

// A reboot asked from a shell joined to the instance is told as that shell's, not as the
// first program's.
TEST_F(LauncherTest, RebootNamesTheProgramThatAskedForIt)
{
    sim::Board board;
    std::string err;
    ASSERT_TRUE(board.start(root_.string(), &err)) << err;
    auto run = std::async(std::launch::async, [&] {
        return run_in(root_, "if [ -e /mnt/booted ]; then exit 7; fi; touch /mnt/booted; "
                             "i=0; while [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; exit 1");
    });
    ASSERT_TRUE(WaitForFile(root_ / "mnt/booted"));
    Command(build_dir() + "/bin/simlaunch --root " + root_.string() + " --join -- /bin/bash -c 'reboot; sleep 60; exit 1'");
    const Result r = run.get();
    EXPECT_EQ(r.status, 7) << r.out;
    EXPECT_NE(r.out.find("simlaunch: bash asked for a reboot"), std::string::npos) << r.out;
    EXPECT_EQ(board.boots(), 2);
    board.stop();
}

// After a reboot the board runs the program the device holds under the name of the one
// given (as the device's start runs its /mnt/fusecore, which an update may have
// replaced), not the one given again.
TEST_F(LauncherTest, RebootStartsTheProgramTheDeviceHolds)
{
    sim::Board board;
    std::string err;
    ASSERT_TRUE(board.start(root_.string(), &err)) << err;
    const fs::path given = root_.string() + ".given/splicer";
    fs::create_directories(given.parent_path());
    std::ofstream(given) << "#!/bin/sh\nif [ -e /mnt/booted ]; then echo given again; exit 9; fi\n"
                            "touch /mnt/booted; reboot; sleep 60; exit 1\n";
    std::ofstream(root_ / "mnt/splicer") << "#!/bin/sh\necho held runs; exit 7\n";
    for (const fs::path& p : {given, root_ / "mnt/splicer"}) fs::permissions(p, fs::perms::owner_all);
    const Result r = Command(build_dir() + "/bin/simlaunch --root " + root_.string() + " -- " + given.string());
    fs::remove_all(given.parent_path());
    EXPECT_EQ(r.status, 7) << r.out;
    EXPECT_NE(r.out.find("held runs\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("simlaunch: the board has started again, and splicer with it: the one the device holds, "
                         "/mnt/splicer\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(board.boots(), 2);
    board.stop();
}

// The board going off while the programs end for a reboot: nothing starts again, and the
// launcher says so instead of telling of a new start.
TEST_F(LauncherTest, RebootNotDoneWhenTheBoardGoesOff)
{
    sim::Board board;
    std::string err;
    ASSERT_TRUE(board.start(root_.string(), &err)) << err;
    fs::copy_file(build_dir() + "/bin/boardctl", root_ / "mnt/boardctl", fs::copy_options::overwrite_existing);
    const Result r = run_in(root_,
                            "if [ -e /mnt/booted ]; then exit 7; fi; touch /mnt/booted; "
                            "trap \"./boardctl --root /dev quit; exit 3\" TERM; reboot; "
                            "i=0; while [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; exit 1");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(board.end_requested());
    EXPECT_EQ(board.boots(), 1);
    EXPECT_NE(r.out.find("simlaunch: the reboot was not done: the board is going off; sh does not start again"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("started again"), std::string::npos) << r.out;
    board.stop();
}

// boardctl gives its usage for help as for --help, on its standard output and with
// status 0, with no board needed; a command it sends finds no board here.
TEST(Boardctl, HelpGivesTheUsage)
{
    const struct {
        const char* args;
        int status;
        bool usage;
    } cases[] = {
        {"help", 0, true},
        {"--help", 0, true},
        {"-h", 0, true},
        {"--root /nonexistent help", 0, true},
        {"--root /nonexistent state", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Command("{ " + build_dir() + "/bin/boardctl " + c.args + " 2>/dev/null; }");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.out.rfind("usage: boardctl", 0) == 0 && r.out.find("\n  reboot ") != std::string::npos, c.usage)
            << r.out;
    }
}

// boardctl with a command but no board named (no --root, no FUSE_ROOT) says what is
// missing and how to give it, not the whole usage.
TEST(Boardctl, WithoutARootSaysHowToNameTheBoard)
{
    const Result r = Command("env -u FUSE_ROOT " + build_dir() + "/bin/boardctl key MENU");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out.rfind("boardctl: the board's root is missing: give it with --root DIR", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("export FUSE_ROOT=DIR"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n  reboot "), std::string::npos) << "the whole usage:\n" << r.out;
}

// The console shows what the user must act on; the trace lines that only hold an
// error word stay in the log, also when glued to the line after them.
TEST(ConsoleFilter, ShowsErrorsAndWarningsNotTraceLines)
{
    const struct {
        const char* line;
        bool shown;
    } cases[] = {
        {"err:0xF2", true},
        {"ERROR:failed to write eeprom", true},
        {"USB disk mount faild", true},
        {"RTC device open failed", true},
        {"warning: the parameter file was repaired", true},
        {"==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020", true},
        {"core/appwindow.cpp:88:5: runtime error: signed integer overflow", true},
        {"pos err!err:0xF2", true},
        {"Error CoreXLB=0.250000 Failed to open /mnt/usr/x", true},
        {"Error CoreXLB=0.250000", false},
        {"Error CoreYRB=-1.500000", false},
        {"Error UpCladXLB=0.014557", false},
        {"Error LowCladYRB=0.067749", false},
        {"favgError XL=0.100000,XR=-0.200000,YL=0.000000,YR=0.300000", false},
        {"pos err!", false},
        {"pos err!============rpos 312", false},
        {"length err!findLineEdge err! offset err! ", false},
        {"GetAreaFiberBright ERR!!! ", false},
        {"file of record open faile, create...", false},
        {"config file of fiber open faile, create...", false},
        {"Splice Start", false},
        {"simlaunch: fusecore asked for a reboot: the board has started again, and fusecore with it", true},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::ShownOnConsole(c.line), c.shown) << c.line;
    }
}

// The console filter as ./run uses it: a launcher's line after a line the program ended
// with a carriage return is shown on a line of its own; the launcher's name inside a
// program's line starts no line.
TEST(ConsoleFilter, LauncherLinesStandOnTheirOwn)
{
    const struct {
        const char* in;
        const char* shown;
    } cases[] = {
        {"clear resend and reboot\rsimlaunch: fusecore asked for a reboot\n",
         "simlaunch: fusecore asked for a reboot\n"},
        {"trace: path /bin/simlaunch: found\n", ""},
        {"warning: no /bin/simlaunch: here\n", "warning: no /bin/simlaunch: here\n"},
        {"Splice Start\rsimlaunch: the board has started again\n", "simlaunch: the board has started again\n"},
        {"pos err!\rERROR: failed to write eeprom\r\nSplice Start\n", "ERROR: failed to write eeprom\n"},
        {"warn one\r\n\r\nwarn two\n", "warn one\nwarn two\n"},
    };
    const fs::path in = fs::temp_directory_path() / ("console." + std::to_string(::getpid()));
    for (const auto& c : cases) {
        std::ofstream(in, std::ios::binary) << c.in;
        const Result r = Command(build_dir() + "/bin/consolefilter < " + in.string());
        EXPECT_EQ(r.out, c.shown) << c.in;
    }
    fs::remove(in);
}

}  // namespace
