// The splice-information text log: its GBK text blocks, and its files on the USB
// stick of a board instance.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include "sim/launch/launcher.h"
#include "splice/appSpliceInfoLogger.h"
#include "splice_output_fixture.h"

namespace {

using namespace outputtest;

// Reads the file as raw bytes with no newline translation. A file that cannot be opened yields an
// empty string, because the stream iterator of a failed stream starts at its end.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The text of GBK bytes in UTF-8, through the C library's converter.
std::string GbkToUtf8(const std::string& gbk)
{
    iconv_t cd = ::iconv_open("UTF-8", "GBK");
    // Returns a readable sentinel instead of aborting. Every later search for expected text then
    // fails and shows this text as the cause.
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no GBK converter>";
    // Twice the input plus 16 bytes is enough room. A one-byte GBK character stays one byte, and a
    // two-byte one becomes at most three UTF-8 bytes.
    std::string out(gbk.size() * 2 + 16, '\0');
    // iconv takes a non-const input pointer but only reads through it, so casting away const on
    // the string's data is needed only to match the signature.
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* to = out.data();
    size_t outLeft = out.size();
    // On success iconv moves both cursors forward. inLeft falls to 0, and outLeft is what remains
    // unused of the output buffer.
    const size_t r = ::iconv(cd, &in, &inLeft, &to, &outLeft);
    ::iconv_close(cd);
    // Invalid or truncated GBK input makes iconv return -1, and the test then compares against the
    // sentinel text.
    if (r == static_cast<size_t>(-1)) return "<not GBK>";
    // Drops the unused zero-filled tail so the result holds only converted text and no trailing
    // NUL bytes.
    out.resize(out.size() - outLeft);
    return out;
}

// Each test writes through the raw descriptor fd_ into its own temporary file, then reads the
// bytes back by path with Written().
class SpliceInfoTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Joining the process id and the test name keeps concurrent test processes, and the
        // different tests of one run, from writing to the same file.
        path_ = fs::temp_directory_path() /
                ("spliceinfo." + std::to_string(::getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
        // O_TRUNC starts every test from an empty file. O_CLOEXEC keeps the descriptor out of any
        // child process.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A fatal failure in SetUp skips the test body, so no printer is ever handed a bad
        // descriptor here.
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override
    {
        ::close(fd_);
        fs::remove(path_);
    }
    // Reads by path rather than through fd_, so it sees everything written no matter where the
    // descriptor's offset stands.
    std::string Written() const { return ReadAll(path_); }

    fs::path path_;
    int fd_ = -1;
};

TEST_F(SpliceInfoTextTest, FlowTextsAreGbkWithTheirFieldLines)
{
    APPFIBER_STRUCT fibre{};
    fibre.graY.infR.bShadowFlag = 1;
    fibre.graX.infL.fCladUpB = 1.5F;
    // The expected text below shows this error code as the number 242.
    fibre.lFiberErrorFlag = SPLICE_CLEAVE_ANGLE;
    APPSPLICE_INFO info{};
    info.iCurrentSpliceStatus = SPLICE_STATUS_ALIGN;
    info.iFiberTypeFlag = 1;
    info.bCurArcBright = 120;
    info.LeftAngleSerial[0][0] = 0.5F;
    info.LeftAngleSerial[1][4] = -1.25F;
    // Texts that fill their fields: no terminator inside the record.
    std::memcpy(info.recCurrRecord.ModeName, "ABCDEFGH", 8);
    // The place fills all 16 bytes with no terminator. The reserved field is then filled with 'Q'
    // so the final check can catch text that runs on past the place as "PLACE-0123456789Q".
    std::memcpy(info.recCurrRecord.bSplicePlace, "PLACE-0123456789", 16);
    std::memset(info.recCurrRecord.bReserved52, 'Q', sizeof info.recCurrRecord.bReserved52);
    APPSPLICE& mode = info.splCurrMode;
    mode.bLossLimit = 30;
    mode.bCoreLimit = 10;
    mode.bCleaveLimit = 25;
    mode.bKerfOff = 51;
    mode.bKerfGap = 16;
    mode.bKerfOverlap = 12;
    // The expected text shows 7 as bIntensOff and 300 as wTimeCount, so the first and third
    // members of the triple are the intensity offset and the time count.
    mode.arcAgainArc = {7, 1, 300};
    APPTABLE_OPTION option{};
    option.lRecStorDis = 1;
    TABLEFACTORYSYS factory{};
    factory.lMonitorLedBright = 7;
    // 0x123 must appear in decimal, as 291.
    factory.wMachSerNumBackup = 0x123;

    ::testing::internal::CaptureStdout();
    // The returned count is the number of bytes written: 8 bytes of GBK heading text plus a CR LF
    // before and after it, which gives the 12 bytes checked below.
    EXPECT_EQ(printPrefix(FLOW_SUSPEND_ONE, fd_), 8 + 4);
    // Each printer returns 0 on success and appends to the same descriptor, so the file holds the
    // heading followed by the four blocks in call order.
    EXPECT_EQ(printCurrentFiberStruct(&fibre, fd_), 0);
    EXPECT_EQ(printCurrentSpliceInfoStruct(&info, fd_), 0);
    EXPECT_EQ(printAPPTABLE_OPTION(&option, fd_), 0);
    EXPECT_EQ(printTABLEFACTORYSYS(&factory, fd_), 0);
    ::testing::internal::GetCapturedStdout();

    const std::string gbk = Written();
    ASSERT_EQ(gbk.substr(0, 12), "\r\n\xd4\xdd\xcd\xa3\xd2\xbb\xa3\xba\r\n") << "pause one, full-width colon";
    const std::string text = GbkToUtf8(gbk);
    EXPECT_EQ(text.find('?'), std::string::npos) << "every character has its GBK code";
    // Some fragments span a line end to pin neighbouring fields, such as the shadow flag line
    // followed by the start of fLeftCoreAngle.
    const char* expected[] = {
        "fiber struct:(当前光纤信息)\r\n\tAPPFIBER_GRAPH graX:    //X图像光纤信息\r\n"
        "\t\tAPPFIBER_INFO infL:     //左侧光纤信息\r\n\t\t\tfloat fCladCenter = 0.000000;",
        "\t\t\tfloat fCladUpB = 1.500000;",
        "//上部包层的B系数 2013.7.11\r\n",
        "//纤芯相对包层的偏移 2013.7.16\r\n",
        "\t\t\tBYTE bShadowFlag = 1;   //得到阴影亮度标志，0~1，0未得到，1得到\r\n\tfloat fLeftCoreAngle",
        "\tlong lFiberErrorFlag = 242;",
        "splice infomation:(当前熔接信息)\r\n"
        "\tint iCurrentSpliceStatus = 3;       //当前熔接状态，0~7，0:ready 1:gap 2:pause1 3:align 4:pause2 5:arc "
        "6:complete 7:estimate 8:pull\r\n",
        "\tint iFiberTypeFlag = 1;             //光纤类型有效标志，0~1，0:光纤类型值无效，1:光纤类型值有效\r\n",
        "\tfloat LeftAngleSerial[2][5] =     //左切割角度序列\r\n\t{\r\n"
        "\t\t0.500000 \t0.000000 \t0.000000 \t0.000000 \t0.000000\r\n"
        "\t\t0.000000 \t0.000000 \t0.000000 \t0.000000 \t-1.250000\r\n\t};\r\n"
        "\tfloat RightAngleSerial[2][5] =    //右切割角度序列\r\n",
        "\tbyte bCurArcBright = 120;       //当前亮度\r\n当前熔接记录:\r\n",
        "\tBYTE ModeName = ABCDEFG;",
        "放电强度\r\n\tBYTE bIntensOff = 0;",
        "\tBYTE bSplicePlace = PLACE-0123456789;         //熔接场所\r\n",
        "\r\nAPPSPLICE Struct:\r\n",
        "\tBYTE bCleaveLimit = 25;",
        "\tBYTE bKerfOff = 51;",
        "\tBYTE bKerfGap = 16;",
        "\tBYTE bKerfOverlap = 12;",
        "\r\narcAgainArc（再次放电）:\r\n放电强度\r\n\tBYTE bIntensOff = 7;",
        "\tBYTE wTimeCount = 300;",
        "APPTABLE_OPTION Struct:\r\n\tLONG lEnableAutoStart = 0;",
        "\tLONG lRecStorDis = 1;",
        "TABLEFACTORYSYS Struct:\r\n\tLONG    lMonitorLedBright = 7;",
        "\tWORD wMachSerNumBackup = 291;",
    };
    // Each fragment is searched for on its own, anywhere in the text, so their order relative to
    // each other is not checked.
    for (const char* line : expected) EXPECT_NE(text.find(line), std::string::npos) << line;
    // The mode name line shows ABCDEFG, so only seven of the eight filled bytes are printed.
    EXPECT_EQ(text.find("ABCDEFGH"), std::string::npos) << "the mode name is read as its 7 characters";
    EXPECT_EQ(text.find("PLACE-0123456789Q"), std::string::npos) << "the place never reads past its field";
    EXPECT_EQ(gbk.find("\n"), gbk.find("\r\n") + 1) << "lines end CR LF";
}

TEST_F(SpliceInfoTextTest, HeadingsOfTheThreeFlowsAndBadArguments)
{
    struct Case {
        int flow;
        const char* utf8;
    };
    for (const Case& c : {Case{FLOW_SUSPEND_TWO, "\r\n暂停二：\r\n"}, Case{FLOW_COMPLETE, "\r\n熔接完成：\r\n"}}) {
        // Truncating alone leaves the offset at the old end, and the next write would leave a run
        // of zero bytes ahead of the heading. The rewind on the next line puts it back at 0.
        ASSERT_EQ(::ftruncate(fd_, 0), 0);
        ASSERT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
        ::testing::internal::CaptureStdout();
        EXPECT_GT(printPrefix(c.flow, fd_), 0);
        ::testing::internal::GetCapturedStdout();
        // The whole file must equal the heading, so printPrefix writes nothing but its heading.
        // The pause-two heading is 12 bytes and the completion heading 14.
        EXPECT_EQ(GbkToUtf8(Written()), c.utf8);
    }

    ::testing::internal::CaptureStdout();
    // 3 is rejected as a flow type, with -1 and an error line on stdout.
    EXPECT_EQ(printPrefix(3, fd_), -1);
    EXPECT_EQ(printAPPARC(nullptr, fd_), -1);
    const APPARC arc{};
    // A record with a negative descriptor is rejected like a null record, both with "para ERR".
    EXPECT_EQ(printAPPARC(&arc, -1), -1);
    // The storage entry rejects the same bad flow with a message of its own.
    EXPECT_EQ(printSliceInfoToStorage(3, 1), -1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The error lines end with a CR before the newline, so each search includes the \r.
    EXPECT_NE(out.find("printPrefix() SpliceFlowType ERR\r"), std::string::npos) << out;
    EXPECT_NE(out.find("printAPPARC() para ERR\r"), std::string::npos) << out;
    EXPECT_NE(out.find("printSliceInfo() SpliceFlowType ERR\r"), std::string::npos) << out;
}

TEST(SpliceInfoText, WriteToAClosedDescriptorIsAFailure)
{
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    ::close(pipes[0]);   // nobody reads: every write fails
    // Writing to a pipe with no reader raises SIGPIPE, whose default action would end the test
    // process. Ignored, the write instead fails with -1 (EPIPE).
    std::signal(SIGPIPE, SIG_IGN);
    const APPARC arc{};
    ::testing::internal::CaptureStdout();
    // The arc printer and the heading printer both report a failed write as -1.
    EXPECT_EQ(printAPPARC(&arc, pipes[1]), -1);
    EXPECT_EQ(printPrefix(FLOW_COMPLETE, pipes[1]), -1);
    ::testing::internal::GetCapturedStdout();
    ::close(pipes[1]);
}

// ---------------------------------------------------------------------------
// Files on the stick, written by the log inside a board instance

struct ToolRun {
    // These defaults stay when the output holds no RESULT line, so a crashed tool shows -99 rather
    // than a plausible result.
    int result = -99;
    int mediaMounted = -1;
    std::string output;
};

class SpliceInfoStickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh board root for each test. remove_all first clears anything left by an earlier
        // run with the same process id and test name.
        root_ = fs::temp_directory_path() / ("spliceinfostick." + std::to_string(::getpid()) + "." +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        ASSERT_TRUE(sim::PrepareRoot(root_.string()));
    }
    void TearDown() override { fs::remove_all(root_); }

    // Launches spliceinfotool inside a board instance, passing the flow, the record number and two
    // hex values. stderr is folded into the captured output.
    ToolRun Run(int flow, int number)
    {
        const char* build = std::getenv("FUSE_BUILD_DIR");
        const std::string dir = build != nullptr ? build : ".";
        ToolRun run;
        run.output = CommandOutput(dir + "/bin/simlaunch --root " + root_.string() + " -- " + dir +
                                   "/tests/spliceinfotool " + std::to_string(flow) + " " + std::to_string(number) +
                                   " 0x123 0x45678901 2>&1");
        // Takes the last RESULT line so earlier log lines cannot match. If sscanf fails, the
        // fields keep their defaults.
        const size_t at = run.output.rfind("RESULT ");
        if (at != std::string::npos) std::sscanf(run.output.c_str() + at, "RESULT %d MEDIA %d", &run.result, &run.mediaMounted);
        return run;
    }

    fs::path root_;
};

TEST_F(SpliceInfoStickTest, FlowsCreateThenAppendInTheMachineDirectory)
{
    // An empty sim/usb_in file lets the board mount the stick. Without it (see
    // NoStickCostsOnlyTheText) the mount fails.
    std::ofstream(root_ / "sim/usb_in") << "";
    // With 0x123, 0x45678901 and number 12, the file is expected at 12345678901/0012.txt: the hex
    // digits of the two values side by side, and the number as four digits.
    const fs::path file = root_ / "sim/stick/12345678901/0012.txt";

    ToolRun one = Run(FLOW_SUSPEND_ONE, 12);
    ASSERT_GT(one.result, 0) << one.output;
    EXPECT_EQ(one.mediaMounted, 0) << "the stick is unmounted after the flow";
    ASSERT_TRUE(fs::exists(file)) << one.output;
    const std::string first = ReadAll(file);
    EXPECT_EQ(first.substr(0, 12), "\r\n\xd4\xdd\xcd\xa3\xd2\xbb\xa3\xba\r\n");
    EXPECT_NE(first.find("TABLEFACTORYSYS Struct:\r\n"), std::string::npos);

    ASSERT_GT(Run(FLOW_SUSPEND_TWO, 12).result, 0);
    ASSERT_GT(Run(FLOW_COMPLETE, 12).result, 0);
    const std::string all = ReadAll(file);
    // The same records three times; the completion heading is two bytes longer.
    EXPECT_EQ(all.size(), first.size() * 3 + 2);
    // The first block is unchanged, so pause two and completion append to the file rather than
    // rewrite it.
    EXPECT_EQ(all.substr(0, first.size()), first);
    EXPECT_EQ(GbkToUtf8(all.substr(first.size(), 12)), "\r\n暂停二：\r\n");
    EXPECT_EQ(GbkToUtf8(all.substr(2 * first.size(), 14)), "\r\n熔接完成：\r\n");

    // A second pause one for the same number truncates the file, which then holds exactly the
    // first run's bytes again.
    ASSERT_GT(Run(FLOW_SUSPEND_ONE, 12).result, 0);
    EXPECT_EQ(ReadAll(file), first) << "pause one of a repeated number starts the file again";
}

TEST_F(SpliceInfoStickTest, StickMountedWithoutProgramsDevicesOrRights)
{
    std::ofstream(root_ / "sim/usb_in") << "";
    const char* build = std::getenv("FUSE_BUILD_DIR");
    const std::string dir = build != nullptr ? build : ".";
    // The extra "options" argument makes the tool print the stick's mount options on a line that
    // starts with "OPTIONS ".
    const std::string output = CommandOutput(dir + "/bin/simlaunch --root " + root_.string() + " -- " + dir +
                                             "/tests/spliceinfotool 0 12 0x123 0x45678901 options 2>&1");
    const size_t at = output.rfind("OPTIONS ");
    ASSERT_NE(at, std::string::npos) << output;
    std::string options = output.substr(at + 8);
    options = options.substr(0, options.find('\n'));
    for (const char* flag : {"nosuid", "nodev", "noexec"}) {
        // Commas around both the list and the flag match whole options only, never part of a
        // longer one.
        EXPECT_NE(("," + options + ",").find(std::string(",") + flag + ","), std::string::npos) << options;
    }
}

// Without sim/usb_in the mount fails. Each flow returns -1, leaves the stick unmounted and prints
// the mount error.
TEST_F(SpliceInfoStickTest, NoStickCostsOnlyTheText)
{
    for (int flow : {FLOW_SUSPEND_ONE, FLOW_COMPLETE}) {
        ToolRun run = Run(flow, 12);
        EXPECT_EQ(run.result, -1) << run.output;
        EXPECT_EQ(run.mediaMounted, 0) << run.output;
        EXPECT_NE(run.output.find("openSpliceInfoFile() mount USB ERR\r"), std::string::npos) << run.output;
    }
    // Nothing is created on the stick when the mount fails.
    EXPECT_TRUE(fs::is_empty(root_ / "sim/stick"));
}

}  // namespace
