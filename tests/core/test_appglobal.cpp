// Shell runners and file helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/appglobal.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory made by mkdtemp under /tmp, and TearDown removes it with
// everything the test left in it.
class FileHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array rather than a string literal.
        char tmpl[] = "/tmp/globaltestXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown; the
        // failure is ignored.
        fs::remove_all(dir_, ec);
    }
    static void WriteFile(const fs::path& p, const std::vector<char>& data)
    {
        // The temporary stream is flushed and closed at the end of this statement, so the whole
        // file is on disk before the test reads or copies it.
        std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    static std::vector<char> ReadFile(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        // istreambuf_iterator reads raw bytes without skipping whitespace; a file that cannot be
        // opened gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir_;
};

// vsystem hands back the raw wait status, so exit code 3 sits in the high byte: 3 << 8 = 768.
// msystem gives 0 for an ordinary exit code such as 3, and -1 only for 126 and 127, the shell's
// codes for a command it could not run or find.
TEST(ShellRunners, ExitStatusAsEachRunnerReportsIt)
{
    EXPECT_EQ(vsystem("exit 3"), 768);
    EXPECT_EQ(vsystem("true"), 0);
    // Only the status of the last command in the line counts, so the earlier "false" is lost.
    EXPECT_EQ(vsystem("false; true"), 0);
    EXPECT_EQ(vsystem(nullptr), 1);
    EXPECT_EQ(msystem("exit 3"), 0);
    EXPECT_EQ(msystem("exit 127"), -1);
    EXPECT_EQ(msystem("exit 126"), -1);
    EXPECT_EQ(msystem("true"), 0);
}

// vsystemArgv runs the program straight from the argument vector, so the semicolon stays part of
// one file name and no second command runs.
TEST_F(FileHelperTest, ArgumentVectorIsNeverReadAsShell)
{
    const std::string name = (dir_ / "a;touch b").string();
    const char* const argv[] = {"touch", name.c_str(), nullptr};
    EXPECT_EQ(vsystemArgv(argv), 0);
    EXPECT_TRUE(fs::exists(dir_ / "a;touch b"));
    EXPECT_FALSE(fs::exists(dir_ / "b"));
    // The working directory is checked as well, where a shell would have run a relative "touch b".
    EXPECT_FALSE(fs::exists("b"));
    const char* const missing[] = {"no-such-program-here", nullptr};
    // A program that cannot be found reports 127 in the exit byte, 127 << 8 = 32512, as the shell
    // does.
    EXPECT_EQ(vsystemArgv(missing), 127 << 8);
    const char* const failing[] = {"sh", "-c", "exit 5", nullptr};
    EXPECT_EQ(vsystemArgv(failing), 5 << 8);
    const char* const empty[] = {nullptr};
    // An empty vector and a null vector both give 1, the same value as vsystem(nullptr).
    EXPECT_EQ(vsystemArgv(empty), 1);
    EXPECT_EQ(vsystemArgv(nullptr), 1);
}

TEST_F(FileHelperTest, CopiesWholeFilesWithFileMode)
{
    // 20480 and 20481 put the end of the data exactly on a 20480-byte boundary and one byte past
    // it; 0 covers an empty file.
    for (size_t size : {size_t{0}, size_t{20480}, size_t{20481}, size_t{70000}}) {
        std::vector<char> data(size);
        // The pattern i * 31 + 7, cut to a char, makes a shifted, dropped or repeated block show
        // up as a mismatch.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
        WriteFile(dir_ / "src", data);
        // dst is removed before each size so the copy always creates it, and its mode comes from
        // that creation.
        fs::remove(dir_ / "dst");
        EXPECT_EQ(CopyFile((dir_ / "src").c_str(), (dir_ / "dst").c_str()), 1) << size;
        EXPECT_EQ(ReadFile(dir_ / "dst"), data) << size;
        struct stat st{};
        ASSERT_EQ(::stat((dir_ / "dst").c_str(), &st), 0);
        // The group and other write bits (0022) are masked off so the check holds under umask 022
        // or 002; what remains must be rw-r--r--.
        EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0644u);
        EXPECT_EQ(st.st_mode & 0111, 0u);
    }
}

TEST_F(FileHelperTest, CopyFailuresAreReported)
{
    WriteFile(dir_ / "src", std::vector<char>(100, 'x'));
    EXPECT_EQ(CopyFile(nullptr, (dir_ / "dst").c_str()), 0);
    EXPECT_EQ(CopyFile((dir_ / "src").c_str(), nullptr), 0);
    EXPECT_EQ(CopyFile((dir_ / "missing").c_str(), (dir_ / "dst").c_str()), 0);
    // The directory "no" does not exist, so the target cannot be created.
    EXPECT_EQ(CopyFile((dir_ / "src").c_str(), (dir_ / "no" / "dst").c_str()), 0);
    // A target that takes no more data (a full medium) is a failed copy; the device
    // itself is not removed.
    EXPECT_EQ(CopyFile((dir_ / "src").c_str(), "/dev/full"), 0);
    EXPECT_TRUE(fs::exists("/dev/full"));
}

// A medium that fills in the middle of a copy (here a file size limit of 8 KiB, in a
// child): the copy fails and leaves no cut file, whether the target was new or an
// older file it replaced.
TEST_F(FileHelperTest, CopyThatFillsTheMediumLeavesNoCutFile)
{
    // 50000 bytes is far past the child's 8192-byte file size limit, so the copy is cut off in the
    // middle.
    WriteFile(dir_ / "src", std::vector<char>(50000, 'p'));
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an older file" : "a new file");
        fs::remove(dir_ / "dst");
        if (existed) WriteFile(dir_ / "dst", std::vector<char>(100, 'o'));
        // The limit is set in a forked child so it never applies to the test process itself.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // SIGXFSZ is ignored above, so a write past 8192 bytes fails with an error the copy
            // must handle, instead of killing the child.
            const struct rlimit limit{8192, 8192};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(CopyFile((dir_ / "src").c_str(), (dir_ / "dst").c_str()));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child's exit code is CopyFile's return value; a signal death would mean the copy
        // never reported a result.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // After the failure no dst exists at all, so the older 100-byte file is gone as well, not
        // left in place.
        EXPECT_FALSE(fs::exists(dir_ / "dst"));
    }
}

TEST_F(FileHelperTest, RemovesTreesAndSingleFiles)
{
    fs::create_directories(dir_ / "t" / "a" / "b");
    WriteFile(dir_ / "t" / "f1", {'1'});
    WriteFile(dir_ / "t" / "a" / "b" / "f2", {'2'});
    // The link points at keep before keep exists; if rm_dir followed it, f3 inside keep would be
    // deleted.
    fs::create_symlink(dir_ / "keep", dir_ / "t" / "link");
    fs::create_directories(dir_ / "keep");
    WriteFile(dir_ / "keep" / "f3", {'3'});
    // rm_dir takes a whole tree as well as a single file and returns 0; a path that does not exist
    // gives -1.
    EXPECT_EQ(rm_dir((dir_ / "t").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir_ / "t"));
    EXPECT_TRUE(fs::exists(dir_ / "keep" / "f3"));   // a link is removed, not followed

    WriteFile(dir_ / "plain", {'p'});
    EXPECT_EQ(rm_dir((dir_ / "plain").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir_ / "plain"));
    EXPECT_EQ(rm_dir((dir_ / "missing").c_str()), -1);
}

// The id is the mode plus one, kept to a byte: 254 gives 255, and 255 wraps to 0.
TEST(SpliceModes, IdIsTheNextByte)
{
    EXPECT_EQ(idOfSpliceMode(0), 1);
    EXPECT_EQ(idOfSpliceMode(254), 255);
    EXPECT_EQ(idOfSpliceMode(255), 0);
}

}  // namespace
