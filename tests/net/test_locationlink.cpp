// The 4G/GPS link against a module played in the test process: reply framing and
// dispatch, the command texts, the settings and position files, the awaited-command
// handshake and the upload of queued splices with its faults.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "link_fixture.h"
#include "splice/appfiber.h"

namespace {

using namespace linktest;

// ---------------------------------------------------------------------------
// Framing: what one or more reads of the line make of replies

struct FrameCase {
    const char* name;
    // Each read is a set of bytes plus whether the line then stays silent; silence ends a reply
    // that has no line end.
    std::vector<std::pair<std::string, bool>> reads;   // bytes, line silent afterwards
    std::vector<std::string> replies;
};

TEST(ModuleLineFramer, SplitsReadsIntoWholeBoundedReplies)
{
    // A reply of exactly kModuleLineMax characters is the longest one kept.
    const std::string longest(kModuleLineMax, 'x');
    // Line ends are CR, LF or CR LF. Two replies with no line end between them are split before
    // the second "AT+". An over-long line is dropped up to its line end, and a pause ends a reply
    // even in mid-text.
    const FrameCase cases[] = {
        {"two replies in one read", {{"AT+A=1\rAT+B=2\r", false}}, {"AT+A=1", "AT+B=2"}},
        {"reply split over reads", {{"AT+SIG", false}, {"NAL={}\r", false}}, {"AT+SIGNAL={}"}},
        {"reply without CR ends at the pause", {{"AT+A=1", true}}, {"AT+A=1"}},
        {"LF and CR LF", {{"\nAT+A=1\r\nAT+B=2\n", false}}, {"AT+A=1", "AT+B=2"}},
        {"replies back to back without a line end", {{"AT+SIGNAL={\"4G\":1}AT+SYSTEM=ACK", true}},
         {"AT+SIGNAL={\"4G\":1}", "AT+SYSTEM=ACK"}},
        {"longest reply kept", {{longest + "\r", false}}, {longest}},
        {"over-long line dropped whole, the next kept", {{longest + "yy", false}, {"zz\rAT+B=2\r", false}}, {"AT+B=2"}},
        {"garbage is one reply", {{"\x01\xfe", true}}, {"\x01\xfe"}},
        {"pause inside a reply cuts it", {{"AT+A=", true}, {"1\r", false}}, {"AT+A=", "1"}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new framer for each case means no pending bytes carry over between cases.
        ModuleLineFramer framer;
        std::vector<std::string> got;
        for (const auto& [bytes, silent] : c.reads) {
            framer.Feed(bytes.data(), bytes.size(), silent, [&](std::string_view r) { got.emplace_back(r); });
        }
        EXPECT_EQ(got, c.replies);
    }
}

// ---------------------------------------------------------------------------
// Replies

TEST_F(LinkTest, RepliesSetTheModuleState)
{
    Module4G& m = Link()->module4G;
    // Parsing the IMEI reply first gives a real IMEI that the placeholder reply must then leave in
    // place.
    Reply("AT+IMEI=861234567890123");
    EXPECT_STREQ(m.IMEI, "861234567890123");
    Reply("AT+IMEI=123456789012345");
    EXPECT_STREQ(m.IMEI, "861234567890123") << "the placeholder IMEI is ignored";

    // These are preset so the signal reply can show which fields it keeps and which it overwrites.
    m.longitude = 5.5F;
    m.csqLevel = 2;
    // CSQ 24 is in the 17–24 band, so the level becomes 3. A longitude of 0 counts as no position.
    Reply("AT+SIGNAL={\"SIM\":1,\"GPS\":2,\"CSQ\":24,\"4G\":1,\"longitude\":0,\"latitude\":31.2}");
    EXPECT_EQ(m.simCard, 1);
    EXPECT_EQ(m.gps, 2);
    EXPECT_EQ(m.csqLevel, 3);
    EXPECT_EQ(m.net4G, 1);
    EXPECT_FLOAT_EQ(m.longitude, 5.5F) << "a zero position keeps the last one";
    EXPECT_FLOAT_EQ(m.latitude, 31.2F);
    // A signal reply without GPS or 4G keys resets both to 0, but without CSQ it leaves the level
    // alone.
    Reply("AT+SIGNAL={\"SIM\":1}");
    EXPECT_EQ(m.csqLevel, 3) << "no CSQ keeps the level";
    EXPECT_EQ(m.gps, 0);
    EXPECT_EQ(m.net4G, 0);
    // Any nonzero longitude, however small, is taken; only exactly 0 means no position.
    Reply("AT+SIGNAL={\"longitude\":0.0000002}");
    EXPECT_FLOAT_EQ(m.longitude, 0.0000002F);

    Reply("AT+MCU_VERSION=0.65.1234567");
    // Nine characters of "0.65.1234567" fit the member: "0.65.1234".
    EXPECT_STREQ(m.mcuVersion, "0.65.1234") << "at most nine characters and the terminator";
    char version[8] = {};
    // The getter fills an 8-byte buffer and returns only "0.65".
    EXPECT_EQ(locationBaseServiceGetMcuVersion(version), 0);
    EXPECT_STREQ(version, "0.65");

    const std::string longText(80, 'a');
    // An 80-character APN is cut to fit: a 50-byte buffer gets 49 characters and a terminator.
    Reply("AT+APNQUERY={\"used_apn\":\"" + longText + "\",\"used_operator\":\"op\"}");
    char apn[50];
    EXPECT_EQ(locationBaseServiceGetUsedAPN(apn), 0);
    EXPECT_EQ(std::string(apn), std::string(49, 'a')) << "cut to the member and terminated";
    char op[50];
    locationBaseServiceGetUsedOperator(op);
    EXPECT_STREQ(op, "op");
    // A null buffer is refused with 1 instead of being written.
    EXPECT_EQ(locationBaseServiceGetUsedAPN(nullptr), 1);

    Reply("AT+USER_INFO={\"user_id\":\"u1\",\"user_name\":\"n1\",\"country\":\"c1\"}");
    char field[50];
    locationBaseServiceGetCurUserID(field);
    EXPECT_STREQ(field, "u1");
    locationBaseServiceGetCurCompany(field);
    EXPECT_STREQ(field, "") << "a missing item leaves its field empty";
    EXPECT_EQ(locationBaseServiceGetUserInfoIfGetOK(), 1);

    // Keys missing from a satellite reply, such as snr0 and its longitude, become 0 rather than
    // keeping earlier values.
    Reply("AT+GPGSV={\"satellite_num\":8,\"snr2\":40}");
    EXPECT_EQ(m.satelliteNum, 8);
    EXPECT_EQ(m.snr2, 40);
    EXPECT_EQ(m.snr0, 0);
    EXPECT_FLOAT_EQ(m.gpgsvLongitude, 0.0F);

    // The bind request flag is set by "bind":"request" even with other keys around it, and stays
    // set until reset.
    Reply("AT+BIND={\"a\":1,\"bind\":\"request\"}");
    EXPECT_EQ(locationBaseServiceQueryBindRequest(), 1);
    locationBaseServiceResetBindRequest();
    EXPECT_EQ(locationBaseServiceQueryBindRequest(), 0);
}

TEST_F(LinkTest, NumbersNoFloatCanHoldAreNoPosition)
{
    struct Case {
        const char* name;
        std::function<void()> load;   // a reply or the position file
        // The member pointer picks which float the case checks after loading.
        float Module4G::*member;
        float expected;
    };
    // 1e39 and -1e300 are beyond float's range (about 3.4e38). A signal reply then keeps the
    // previous value, while the satellite reply and the position file set 0. 3.4e38 still fits and
    // is taken.
    const Case cases[] = {
        {"signal longitude beyond the range keeps the last",
         [this] { Reply("AT+SIGNAL={\"longitude\":1e39,\"latitude\":31.2}"); }, &Module4G::longitude, 5.5F},
        {"signal latitude beyond the range keeps the last",
         [this] { Reply("AT+SIGNAL={\"longitude\":12.5,\"latitude\":-1e300}"); }, &Module4G::latitude, 6.5F},
        {"signal at the range's edge is taken",
         [this] { Reply("AT+SIGNAL={\"longitude\":3.4e38}"); }, &Module4G::longitude, 3.4e38F},
        {"satellite longitude beyond the range is none",
         [this] { Reply("AT+GPGSV={\"longitude\":-1e39,\"latitude\":2}"); }, &Module4G::gpgsvLongitude, 0.0F},
        {"satellite latitude within the range", [this] { Reply("AT+GPGSV={\"longitude\":-1e39,\"latitude\":2}"); },
         &Module4G::gpgsvLatitude, 2.0F},
        {"stored longitude beyond the range is none",
         [] {
             WriteText(Link()->gpsPath, "{\"longitude\":1e300,\"latitude\":12.5}");
             EXPECT_EQ(_getGpsFromFile(), 0);
         },
         &Module4G::longitude, 0.0F},
        {"stored latitude beside it is kept",
         [] {
             WriteText(Link()->gpsPath, "{\"longitude\":1e300,\"latitude\":12.5}");
             EXPECT_EQ(_getGpsFromFile(), 0);
         },
         &Module4G::latitude, 12.5F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module4G& m = Link()->module4G;
        // The state is reset, then preset with 5.5, 6.5 and 7.5, so that "keeps the last" and "set
        // to none" can be told apart.
        m = Module4G{};
        m.longitude = 5.5F;
        m.latitude = 6.5F;
        m.gpgsvLongitude = 7.5F;
        c.load();
        EXPECT_FLOAT_EQ(m.*c.member, c.expected);
    }
}

// Whether a thread of this process sleeps in a futex wait on the word of the given
// lock: held off by that lock, and by nothing else (a wait inside the allocator or
// stdio sleeps on another word).
bool SleepsOnTheLock(pid_t tid, std::mutex& lock)
{
    // While the thread is in a system call the file reads "number arg1 ...": a futex
    // wait's first argument is the word it sleeps on, a mutex's word begins it.
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    // A thread that is not inside a system call writes no number here, so the parse fails and the
    // check is false.
    long call = -1;
    uintptr_t word = 0;
    if (!(syscall >> call >> std::hex >> word)) return false;
    // The check compares addresses only: the futex word must be the lock's own handle, not another
    // word in the process.
    return call == SYS_futex && word == reinterpret_cast<uintptr_t>(lock.native_handle());
}

TEST_F(LinkTest, ModuleStateIsReadAndWrittenUnderItsLock)
{
    // Each access waits while the state's lock is held elsewhere: so the reader thread
    // never writes a position pair (or any number) that another thread reads halfway.
    struct Access {
        const char* name;
        std::function<void()> run;
    };
    // These outputs receive the results of the getters under test.
    float longitude = 0;
    float latitude = 0;
    // The splice text access needs a buffer of the full splice size.
    char text[kSpliceParaBufferSize] = {};
    const Access accesses[] = {
        {"signal reply", [this] { Reply("AT+SIGNAL={\"GPS\":1,\"longitude\":1,\"latitude\":2}"); }},
        {"satellite reply", [this] { Reply("AT+GPGSV={\"longitude\":1,\"latitude\":2,\"snr0\":3}"); }},
        {"IMEI reply", [this] { Reply("AT+IMEI=861234567890123"); }},
        {"position file read", [] { _getGpsFromFile(); }},
        {"position file write", [] { _storeGpsToFile(); }},
        {"splice text", [&] { initJsonStringOfSplicePara(text, &info_); }},
        {"satellite position", [&] { locationBaseServiceGetGPGSVPosition(&longitude, &latitude); }},
        {"GPS state", [] { locationBaseServiceGetGPSIsVisable(); }},
        {"4G state", [] { locationBaseServiceGetSignalOf4G(); }},
        {"longitude", [] { locationBaseServiceGetLongitude(); }},
        {"satellites", [] { locationBaseServiceGetGPGSVSatelliteNum(); }},
        {"SNR", [] { locationBaseServiceGetGPGSVSnr3(); }},
    };
    // A position file is written first so that the file-read access has a whole position to load.
    WriteText(Link()->gpsPath, "{\"longitude\":1,\"latitude\":2}");
    for (const Access& a : accesses) {
        SCOPED_TRACE(a.name);
        // The lock is taken before the other thread starts, so every access begins while the lock
        // is held.
        std::unique_lock hold(Link()->moduleMutex);
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
        std::thread other([&] {
            // The kernel thread id is published for SleepsOnTheLock to find under /proc.
            tid = static_cast<pid_t>(::syscall(SYS_gettid));
            a.run();
            done = true;
        });
        // The other thread either gets through or comes to sleep on this lock: held
        // off by it, it has not got through, and it goes on once the lock is given up.
        EXPECT_TRUE(WaitUntil([&] { return done || (tid != 0 && SleepsOnTheLock(tid, Link()->moduleMutex)); }));
        // Without this check, an access that never takes the lock would pass through the wait as
        // done.
        EXPECT_FALSE(done) << "went past the held lock";
        hold.unlock();
        other.join();
        EXPECT_TRUE(done);
    }
}

TEST_F(LinkTest, SignalLevelFollowsTheReportedCsq)
{
    // The table traces the bands: 0 gives 0, 1–8 gives 1, 9–16 gives 2, 17–24 gives 3, and
    // everything else, 25, 99 and even -1, gives 4.
    const std::pair<int, int> levels[] = {{0, 0}, {1, 1},  {8, 1},  {9, 2},  {16, 2},
                                          {17, 3}, {24, 3}, {25, 4}, {99, 4}, {-1, 4}};
    for (const auto& [csq, level] : levels) {
        Reply("AT+SIGNAL={\"CSQ\":" + std::to_string(csq) + "}");
        EXPECT_EQ(locationBaseServiceGetSignalLevelOfCSQ(), level) << "CSQ " << csq;
    }
}

TEST_F(LinkTest, TimeReplyPacksTheClockWord)
{
    // It is static so that the capture-free lambda stored in SetCalendar can write it; returning 0
    // reports the clock as set.
    static uint32_t word;
    word = 0;
    Link()->SetCalendar = [](uint32_t w) {
        word = w;
        return 0;
    };
    Reply("AT+TIME={\"year\":2024,\"month\":3,\"day\":5,\"hour\":14,\"minute\":7}");
    // 2024 fills bits 0–11, month 3 starts at bit 12, day 5 at 16, hour 14 at 21 and minute 7 at
    // 26.
    EXPECT_EQ(word, 2024U | 3U << 12 | 5U << 16 | 14U << 21 | 7U << 26);
    Reply("AT+TIME={\"year\":2024,\"month\":17}");
    // 17 is binary 10001; four bits keep 0001, so the month reads 1.
    EXPECT_EQ(word >> 12 & 0xF, 1U) << "the month keeps four bits";
}

TEST_F(LinkTest, UnknownAndBrokenRepliesChangeNothing)
{
    Module4G& m = Link()->module4G;
    m.csqLevel = 2;
    ::testing::internal::CaptureStdout();
    // The three replies are an unknown command, JSON with no closing brace, and an array where an
    // object is expected.
    Reply("AT+SYSTEM_INFO=x");
    Reply("AT+SIGNAL={\"CSQ\":3");
    Reply("AT+APNQUERY=[1,2]");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unknow Command!"), std::string::npos);
    EXPECT_NE(out.find("Error before: ["), std::string::npos);
    // The unterminated signal reply's CSQ 3 did not reach the level.
    EXPECT_EQ(m.csqLevel, 2);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(LinkTest, CommandsGoOutAsTheModuleExpectsThem)
{
    MachinePar& machine = tables_.Machine();
    machine.wMachSerNum = 0x012;
    machine.lMachSerNum = 0x00345678;
    // Dates pack the year from bit 20, the month from bit 16 and the day from bit 11; they are
    // sent as "2023-05-07" and "2023-01-02".
    machine.lMaintainDateLast = static_cast<int32_t>(2023U << 20 | 5U << 16 | 7U << 11);
    machine.lLeaveFactoryDate = static_cast<int32_t>(2023U << 20 | 1U << 16 | 2U << 11);
    const std::pair<std::function<void()>, std::string> commands[] = {
        {[] { locationBaseServiceSendMachine(); }, "AT+MACHINE=korvel@3.09\r"},
        {[] { locationBaseServiceSendBattery(7); }, "AT+SYSTEM={\"splice_battery\":7}\r"},
        {[] { locationBaseServiceSendMachnieSN(); }, "AT+SN=01200345678\r"},
        {[] { locationBaseServiceSendSystemInfo(); },
         "AT+SYSTEM_INFO={\"cmd_type\":\"update\",\"cmd_name\":\"system info\",\"last_maintenance\":\"2023-05-07\","
         "\"production_data\":\"2023-01-02\"}\r"},
        {[] { locationBaseServiceSendOnOff(1); }, "AT+MODULE=ON\r"},
        {[] { locationBaseServiceSendGpsOnOff(0); }, "AT+GPSENABLE=OFF\r"},
        {[] { locationBaseServiceSendArmPowerStatus(1); }, "AT+ARMPOWER=ON\r"},
        {[] { locationBaseServiceSendQuerySignal(); }, "AT+SIGNAL?\r"},
        {[] { locationBaseServiceSendQueryAPN(); }, "AT+APNQUERY?\r"},
        {[] { locationBaseServiceSendSysBoot(); }, "AT+SYSBOOT\r"},
        {[] { locationBaseServiceSendRestoreNetwork(); }, "AT+RESTORE\r"},
        {[] { locationBaseServiceSendQueryUserInfo(); },
         "AT+USER_INFO={\"cmd_type\":\"get\",\"cmd_name\": \"user info\"}\r"},
        {[] { locationBaseServiceSendChangeUserInfo("u7", "pw"); },
         "AT+CHANGE_USER={\"cmd_type\":\"update\",\"cmd_name\":\"change user\",\"user_id\":\"u7\",\"password\":\"pw\"}\r"},
    };
    for (const auto& [send, text] : commands) {
        send();
        // Sent() drains everything written since the last command, so each text is compared alone,
        // ending with its CR.
        EXPECT_EQ(Sent(), text);
        AnswerSystemCommand(1);   // frees the line after the battery report
    }
}

TEST_F(LinkTest, BindAnswerReturnsTheRequestWithTheOperatorsChoice)
{
    // The answer echoes the request with only "bind" changed: 1 becomes "accept" and 2 becomes
    // "refuse", and the other keys keep their order.
    Reply("AT+BIND={\"a\":1,\"bind\":\"request\",\"b\":\"x\"}");
    locationBaseServiceSendBindResponse(1);
    EXPECT_EQ(Sent(), "AT+BIND={\"a\":1,\"bind\":\"accept\",\"b\":\"x\"}\r");
    locationBaseServiceSendBindResponse(2);
    EXPECT_EQ(Sent(), "AT+BIND={\"a\":1,\"bind\":\"refuse\",\"b\":\"x\"}\r");
    Reply("AT+BIND=oops");
    locationBaseServiceSendBindResponse(1);
    // When the stored request is not JSON, only the command's prefix goes out, without a CR.
    EXPECT_EQ(Sent(), "AT+BIND=");
    // With the 270-character pad, the answer no longer fits the command, so nothing is written.
    Reply("AT+BIND={\"bind\":\"request\",\"pad\":\"" + std::string(270, 'p') + "\"}");
    locationBaseServiceSendBindResponse(1);
    EXPECT_EQ(Sent(), "") << "an answer longer than the command is not sent";
}

TEST_F(LinkTest, TraceNeverShowsAPassword)
{
    ASSERT_EQ(locationBaseServiceSave4GSettingParaToJson("apn1", "op1", "user1", "apnSecret"), 0);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(locationBaseServiceSend4GSettingPara(), 0);
    locationBaseServiceSendChangeUserInfo("u1", "cloud\\\"Secret");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("apnSecret"), std::string::npos) << out;
    EXPECT_EQ(out.find("Secret"), std::string::npos) << out;
    // The trace carries the password key with its value replaced by ***.
    EXPECT_NE(out.find("\"password\":\"***\""), std::string::npos) << out;
    const std::string sent = Sent();
    EXPECT_NE(sent.find("apnSecret"), std::string::npos) << "the module gets the password";
    EXPECT_NE(sent.find("cloud\\\\\\\"Secret"), std::string::npos) << sent;
}

TEST_F(LinkTest, ReadTraceNeverShowsAPassword)
{
    // The module's bytes arrive in two reads, cut inside the key or inside the value.
    const std::pair<std::string, std::string> cuts[] = {
        {"AT+USER_INFO={\"user_id\":\"u9\",\"pass", "word\":\"topSecret\"}\r"},
        {"AT+USER_INFO={\"user_id\":\"u9\",\"password\":\"top", "Secret\"}\r"},
        {"AT+USER_INFO={\"user_id\":\"u9\",\"password\":\"topSecret\"}\r", ""},
    };
    for (const auto& [first, second] : cuts) {
        SCOPED_TRACE(first);
        int line[2];
        ASSERT_EQ(::pipe2(line, O_CLOEXEC), 0);
        // The port is swapped for a fresh pipe's read end, and the old descriptor is restored
        // after each cut.
        const int port = Link()->fd.exchange(line[0]);
        // The user id is cleared so that the wait below sees this cut's "u9" and not the previous
        // one's.
        std::memset(Link()->module4G.userID, 0, sizeof Link()->module4G.userID);
        const std::string out = testenv::Printed([&] {
            // The reader thread reads the pipe as the module's port, so the masking on the read
            // path is what gets tested.
            Link()->threadIdTTYRead = std::thread(threadTTYRead, nullptr);
            ASSERT_EQ(::write(line[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
            // Well within the pause that ends a reply.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(::write(line[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
            // The wait ends once the reply has been parsed; by then it has been traced.
            EXPECT_TRUE(WaitUntil([] {
                char id[50];
                locationBaseServiceGetCurUserID(id);
                return std::string(id) == "u9";
            }));
            StopLocationServiceThreads();   // closes the line's read end
        });
        ::close(line[1]);
        Link()->fd = port;
        EXPECT_EQ(out.find("Secret"), std::string::npos) << out;
        EXPECT_NE(out.find("\"password\":\"***\""), std::string::npos) << out;
    }
}

TEST(MaskSecrets, MasksEveryPasswordValue)
{
    // An escaped quote inside a value is masked along with the rest of it, and so is a key with
    // spaces around its colon.
    EXPECT_EQ(MaskSecrets("{\"password\":\"a\\\"b\",\"x\":1,\"password\" : \"c\"}"),
              "{\"password\":\"***\",\"x\":1,\"password\" : \"***\"}");
    EXPECT_EQ(MaskSecrets("AT+SIGNAL?\r"), "AT+SIGNAL?\r");
    // A password that is not a string is left as it is.
    EXPECT_EQ(MaskSecrets("{\"password\":12}"), "{\"password\":12}");
}

// ---------------------------------------------------------------------------
// Settings and position files

TEST_F(LinkTest, SettingsFileRoundTripAndItsRefusals)
{
    // Empty fields are accepted and sent as empty strings.
    ASSERT_EQ(locationBaseServiceSave4GSettingParaToJson("", "", "", ""), 0);
    struct stat st{};
    ASSERT_EQ(::stat(Link()->settingPath.c_str(), &st), 0);
    // Only the owner may read or write the file, as 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600U) << "the file holds a password";
    ASSERT_EQ(locationBaseServiceSend4GSettingPara(), 0);
    EXPECT_EQ(Sent(), "AT+APN={\"apn\":\"\",\"operator\":\"\",\"user_name\":\"\",\"password\":\"\"}\r");

    const std::string thirty(30, 'k');
    ASSERT_EQ(locationBaseServiceSave4GSettingParaToJson("cmnet", "op", thirty.c_str(), "pw"), 0);
    char apn[30] = "old", op[30] = "old", user[30] = "old", pw[30] = "old";
    ASSERT_EQ(locationBaseServiceGet4GSettingParaFromJson(apn, op, user, pw), 0);
    EXPECT_STREQ(apn, "cmnet");
    EXPECT_STREQ(op, "op");
    // A 30-character user name comes back in a 30-byte buffer as 29 characters and a terminator.
    EXPECT_EQ(std::string(user), std::string(29, 'k')) << "a field keeps 29 characters and its terminator";
    EXPECT_STREQ(pw, "pw");

    struct Refused {
        const char* name;
        std::string file;
        // Every case loads with result 0 and leaves the buffers as they were, yet sending refuses
        // it with -1.
        bool loads;   // the load reads it (as 0 with buffers kept)
    };
    const Refused refused[] = {
        {"no password", "{\"apn\":\"a\",\"operator\":\"o\",\"user_name\":\"u\"}", true},
        {"not JSON", "apn=a", true},
        {"a number", "{\"apn\":1,\"operator\":\"o\",\"user_name\":\"u\",\"password\":\"p\"}", true},
        {"too long for the line",
         "{\"apn\":\"" + std::string(120, 'a') + "\",\"operator\":\"" + std::string(120, 'o') + "\",\"user_name\":\"" +
             std::string(120, 'u') + "\",\"password\":\"" + std::string(120, 'p') + "\"}",
         true},
        {"longer than the read limit", "{\"apn\":\"" + std::string(600, 'a') + "\"}", true},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        WriteText(Link()->settingPath, r.file);
        char a[30] = "keep", o[30] = "keep", u[30] = "keep", p[30] = "keep";
        EXPECT_EQ(locationBaseServiceGet4GSettingParaFromJson(a, o, u, p), 0);
        // Buffer contents are checked only for files under 400 characters.
        if (r.file.size() < 400) {
            EXPECT_STREQ(a, "keep");
            EXPECT_STREQ(p, "keep");
        }
        EXPECT_EQ(locationBaseServiceSend4GSettingPara(), r.loads ? -1 : 0);
        EXPECT_EQ(Sent(), "") << "nothing sent";
    }
    // A line end inside a value goes out escaped: it cannot start another command.
    WriteText(Link()->settingPath,
              "{\"apn\":\"a\\r\\nAT+RESTORE\",\"operator\":\"o\",\"user_name\":\"u\",\"password\":\"p\"}");
    ASSERT_EQ(locationBaseServiceSend4GSettingPara(), 0);
    const std::string line = Sent();
    EXPECT_EQ(line.find('\r'), line.size() - 1) << line;

    fs::remove(Link()->settingPath);
    // Once the file is gone, both load and send give -1 and nothing goes out.
    EXPECT_EQ(locationBaseServiceGet4GSettingParaFromJson(apn, op, user, pw), -1);
    EXPECT_EQ(locationBaseServiceSend4GSettingPara(), -1);
    EXPECT_EQ(Sent(), "");
}

TEST_F(LinkTest, PositionFileKeepsThePositionOverAPowerCycle)
{
    Module4G& m = Link()->module4G;
    // A missing position file returns -1 but prints no ERR.
    const std::string first = testenv::Printed([] { EXPECT_EQ(_getGpsFromFile(), -1) << "first start: no file"; });
    EXPECT_EQ(first.find("ERR"), std::string::npos) << "a new device reports no error: " << first;
    EXPECT_FLOAT_EQ(m.longitude, 0.0F);
    ASSERT_EQ(locationBaseServiceSendArmPowerStatus(0), 0);
    // A zero position is still stored, and it is written before the power-off command goes out.
    EXPECT_EQ(ReadText(Link()->gpsPath), "{\"longitude\":0,\"latitude\":0}");
    EXPECT_EQ(Sent(), "AT+ARMPOWER=OFF\r") << "the position is stored before the power goes";

    m.longitude = 121.47F;
    m.latitude = 31.23F;
    ASSERT_EQ(locationBaseServiceSendArmPowerStatus(0), 0);
    // Six decimals show the float's nearest value: 121.47F prints as 121.470001.
    EXPECT_EQ(ReadText(Link()->gpsPath), "{\"longitude\":121.470001,\"latitude\":31.230000}");
    m = Module4G{};
    ASSERT_EQ(_getGpsFromFile(), 0);
    EXPECT_FLOAT_EQ(m.longitude, 121.47F);
    EXPECT_FLOAT_EQ(m.latitude, 31.23F);

    WriteText(Link()->gpsPath, "{\"longitude\":12.5}");
    ASSERT_EQ(_getGpsFromFile(), 0);
    EXPECT_FLOAT_EQ(m.longitude, 12.5F);
    // A key missing from the file resets its member to 0, unlike an empty file.
    EXPECT_FLOAT_EQ(m.latitude, 0.0F) << "a missing key resets its member";
    WriteText(Link()->gpsPath, "");
    ASSERT_EQ(_getGpsFromFile(), 0);
    EXPECT_FLOAT_EQ(m.longitude, 12.5F) << "an empty file changes nothing";

    // A position file that is there but cannot be read is still reported.
    std::filesystem::remove(Link()->gpsPath);
    // A directory in the file's place exists but cannot be read, so the failure is printed with
    // ERR.
    std::filesystem::create_directory(Link()->gpsPath);
    const std::string unreadable = testenv::Printed([] { EXPECT_EQ(_getGpsFromFile(), -1); });
    EXPECT_NE(unreadable.find("ERR"), std::string::npos) << unreadable;
    std::filesystem::remove(Link()->gpsPath);
}

// ---------------------------------------------------------------------------
// The awaited-command handshake

TEST_F(LinkTest, OnlyTheOutstandingCommandsAnswerCountsAndOnlyInTime)
{
    ASSERT_EQ(locationBaseServiceSave4GSettingParaToJson("a", "o", "u", "p"), 0);
    ASSERT_EQ(locationBaseServiceSend4GSettingPara(), 0);
    Reply("AT+APN=ACK");
    // The answer is kept when it arrives before the wait starts, so the wait returns 0 at once.
    EXPECT_EQ(locationBaseServiceWaitCmdRet(), 0) << "an answer before the wait counts";

    ASSERT_EQ(locationBaseServiceSend4GSettingPara(), 0);
    // With no answer, the wait ends after its scaled timeout and returns 1.
    EXPECT_EQ(locationBaseServiceWaitCmdRet(), 1) << "no answer in time";
    Reply("AT+APN=ACK");   // late: the command is no longer outstanding
    locationBaseServiceSendChangeUserInfo("u", "p");
    // A late APN answer must not count for the next, different command.
    EXPECT_EQ(locationBaseServiceWaitCmdRet(), 1) << "the late APN answer does not answer the next command";

    locationBaseServiceSendChangeUserInfo("u", "p");
    // While CHANGE_USER is outstanding, an APN answer is ignored. The NAK that follows gives 1 and
    // sets the error code to 2.
    Reply("AT+APN=ACK");   // an answer of another command
    Reply("AT+CHANGE_USER={\"response\":\"NAK\",\"err_code\":2}");
    EXPECT_EQ(locationBaseServiceWaitCmdRet(), 1);
    EXPECT_EQ(locationBaseServiceGetErrCode(), 2);
    locationBaseServiceSendChangeUserInfo("u", "p");
    Reply("AT+CHANGE_USER={\"response\":\"ACK\",\"err_code\":0}");
    EXPECT_EQ(locationBaseServiceWaitCmdRet(), 0);
    EXPECT_EQ(locationBaseServiceGetErrCode(), 0);

    // A 300-character user id makes the request too long; it returns -1 and is never written.
    EXPECT_EQ(locationBaseServiceSendChangeUserInfo(std::string(300, 'u').c_str(), "p"), -1);
    EXPECT_EQ(Sent().find(std::string(300, 'u')), std::string::npos) << "an over-long request is not sent";
}

// ---------------------------------------------------------------------------
// Uploads

// How the module answers the uploads, pass by pass.
struct UploadFault {
    const char* name;
    // Each entry answers one upload in order; after the list runs out the module sends ACK.
    std::vector<std::optional<std::string>> answers;   // per upload; none: silence
    // This is how many of the answer waits must end in timeoutCmdResponse.
    size_t unanswered;   // of these, the ones the link's answer wait ends without
};

TEST_F(LinkTest, EverySpliceReachesTheModuleAndLeavesTheRingOnlyOnItsAck)
{
    const UploadFault faults[] = {
        {"ACK at once", {"AT+SYSTEM=ACK"}, 0},
        {"NAK twice", {"AT+SYSTEM=NAK", "AT+SYSTEM=NAK", "AT+SYSTEM=ACK"}, 0},
        {"silence", {std::nullopt, "AT+SYSTEM=ACK"}, 1},
        {"garbage then ACK", {"AT+SYST\x01", "AT+SYSTEM=ACK"}, 1},
        {"answer of another command", {"AT+APN=ACK", "AT+SYSTEM=ACK"}, 1},
    };
    for (const UploadFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // TearDown and SetUp rebuild the ring, the pipe and the link state for each fault, as if
        // each were a test of its own.
        TearDown();
        SetUp();
        SetOnline(1);
        ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
        // Slot 0 holds the only splice, and every upload must carry exactly this text.
        const std::string text = ReadText(Slot(0));
        std::atomic<size_t> uploads{0};
        StartUploads([&](const std::string& line) -> std::optional<std::string> {
            // Only upload lines are answered. Other lines stay unanswered and do not use up an
            // answer.
            if (line.rfind("AT+SYSTEM=", 0) != 0) return std::nullopt;
            const size_t n = uploads++;
            return n < fault.answers.size() ? fault.answers[n] : std::optional<std::string>("AT+SYSTEM=ACK");
        });
        bool emptied = false;
        // Output is captured while waiting for the ring to empty, so the timeoutCmdResponse lines
        // can be counted.
        const std::string printed = testenv::Printed([&] { emptied = WaitUntil([&] { return Used() == 0; }); });
        ASSERT_TRUE(emptied);
        size_t unanswered = 0;
        for (size_t at = printed.find("timeoutCmdResponse"); at != std::string::npos;
             at = printed.find("timeoutCmdResponse", at + 1)) {
            ++unanswered;
        }
        ASSERT_GE(unanswered, fault.unanswered) << printed;
        const std::vector<std::string> lines = module_->Lines("AT+SYSTEM=");
        // Every answer but the last ACK brings one more copy. A slow answer under load
        // may come after its wait ended: that wait brings one more copy too, a duplicate,
        // never a loss.
        const size_t late = unanswered - fault.unanswered;
        // For "NAK twice", three answers mean three uploads at least, plus one per late timeout at
        // most.
        EXPECT_GE(lines.size(), fault.answers.size());
        EXPECT_LE(lines.size(), fault.answers.size() + late) << printed;
        for (const std::string& line : lines) EXPECT_EQ(line, "AT+SYSTEM=" + text);
    }
}

TEST_F(LinkTest, BatteryAnswersNeverRemoveASplice)
{
    SetOnline(1);
    ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    // The module answers every battery report at once and no upload.
    StartUploads([](const std::string& line) -> std::optional<std::string> {
        // Only battery reports get an ACK; the splice uploads, the lines starting with {"module",
        // get silence.
        if (line.find("splice_battery") != std::string::npos) return "AT+SYSTEM=ACK";
        return std::nullopt;
    });
    // Battery reports keep going out until three uploads and one report have reached the module,
    // so ACKs arrive while an upload is outstanding.
    ASSERT_TRUE(WaitUntil([&] {
        locationBaseServiceSendBattery(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return module_->Lines("AT+SYSTEM={\"module\"").size() >= 3 &&
               !module_->Lines("AT+SYSTEM={\"splice_battery\"").empty();
    }));
    // The ACKs to the battery reports must not count for the splice upload, so one splice stays
    // queued.
    EXPECT_EQ(Used(), 1) << "the splice waits for its own ACK";
}

TEST_F(LinkTest, AckOfAnOverwrittenSlotRemovesNoOtherSplice)
{
    SetOnline(1);
    // A full ring: kResendSlots splices in slots 0 onward.
    for (int i = 0; i < kResendSlots; ++i) ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    // The module acknowledges the three oldest splices as they were queued and nothing
    // after them, so that the ring stops where the test looks however the answers are
    // timed: an answer the link gave up waiting for only brings the same upload again.
    const std::set<std::string> acked = {"AT+SYSTEM=" + ReadText(Slot(0)), "AT+SYSTEM=" + ReadText(Slot(1)),
                                         "AT+SYSTEM=" + ReadText(Slot(2))};
    std::atomic<bool> appended{false};
    std::string newest;
    // An answer wait of 600 ms: a late answer is not taken for the next upload's.
    StartUploads(
        [&](const std::string& line) -> std::optional<std::string> {
            if (line.rfind("AT+SYSTEM=", 0) != 0) return std::nullopt;
            // The exchange makes the overwrite happen once, during the first upload.
            if (!appended.exchange(true)) {
                // While the oldest splice awaits its answer the full ring overwrites it.
                info_.fEstimateLossValue = 0.5F;
                EXPECT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
                newest = ReadText(Slot(0));
            }
            if (acked.count(line) == 0) return std::nullopt;
            return "AT+SYSTEM=ACK";
        },
        0.1);
    // The overwritten slot's ACK removed nothing; the ACKs of slots 1 and 2 removed them.
    ASSERT_TRUE(WaitUntil([&] { return Used() == kResendSlots - 2; }));
    // The module is stopped so the lines read next cannot grow.
    module_->Stop();
    const std::vector<std::string> lines = module_->Lines("AT+SYSTEM=");
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[1], "AT+SYSTEM=" + ReadText(Slot(1))) << "after the stale ACK the next oldest goes out";
    EXPECT_NE(lines[0], "AT+SYSTEM=" + newest);
    // Removing slots 1 and 2 moves the oldest position to slot 3; slot 0, holding the newest, is
    // now last in order.
    EXPECT_EQ(LocationBaseServiceImplHandler()->queueIndex.rear, 3);
    EXPECT_EQ(ReadText(Slot(0)), newest) << "the newest splice is still queued, as the last slot";
}

TEST_F(LinkTest, GateAndBrokenSlots)
{
    // Three splices fill slots 0 to 2. Slot 0 then becomes a directory, so reading it fails.
    ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);   // slot 0: unreadable later
    ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);   // slot 1: empty
    ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);   // slot 2
    fs::remove(Slot(0));
    fs::create_directory(Slot(0));
    // It is static so the capture-free lambda stored in getIfUpdateing can read it; 1 means an
    // update is under way.
    static std::atomic<int> updating;
    updating = 1;
    Link()->getIfUpdateing = [] { return updating.load(); };
    SetOnline(1);
    // Three whole passes of the upload thread from now: the one under way when the gate
    // changed may have read it before.
    const auto passes = [] {
        // resendPasses counts the upload thread's passes; a rise of 4 ensures three whole passes
        // after the gate changed.
        const unsigned from = Link()->resendPasses;
        return WaitUntil([&] { return Link()->resendPasses >= from + 4; });
    };
    // A pass pauses 50 ms.
    StartUploads([](const std::string&) { return std::optional<std::string>("AT+SYSTEM=ACK"); }, 0.005);
    ASSERT_TRUE(passes());
    EXPECT_TRUE(module_->Lines("AT+SYSTEM=").empty()) << "nothing goes out during an update";
    updating = 0;
    // The update gate opens, but 4G is now offline, which must hold the uploads back just the
    // same.
    SetOnline(0);
    ASSERT_TRUE(passes());
    EXPECT_TRUE(module_->Lines("AT+SYSTEM=").empty()) << "nothing goes out while 4G is offline";
    // Slot 1 is emptied while nothing can be sent.
    WriteText(Slot(1), "");
    SetOnline(1);
    // Once online, the unreadable slot 0 is dropped, taking the count from 3 to 2.
    ASSERT_TRUE(WaitUntil([&] { return Used() == 2; })) << "the unreadable slot is dropped";
    ASSERT_TRUE(passes());
    // The empty slot 1 blocks slot 2 behind it: nothing goes out and nothing is removed.
    EXPECT_EQ(Used(), 2) << "an empty slot is never sent and never removed";
    EXPECT_TRUE(module_->Lines("AT+SYSTEM=").empty());
}

}  // namespace

namespace {

// (run, serial) of a slot's splice; the run is carried in the mode name.
std::optional<std::pair<int, int>> SpliceId(const std::string& text)
{
    // "\"splice_mode\":\"R" is 16 characters and "\"serial_num\":" is 13, so each atoi starts at
    // its number. A text without a closing "}" does not count as a whole splice.
    const size_t mode = text.find("\"splice_mode\":\"R");
    const size_t serial = text.find("\"serial_num\":");
    if (mode == std::string::npos || serial == std::string::npos || text.back() != '}') return std::nullopt;
    return std::make_pair(std::atoi(text.c_str() + mode + 16), std::atoi(text.c_str() + serial + 13));
}

TEST_F(LinkTest, KilledDuringAppendsAndUploadsTheRingStaysConsistent)
{
    // A seed from the pid gives each process its own kill moments.
    std::srand(static_cast<unsigned>(::getpid()));
    int counted = 0;
    // Each run is one power-on in a child process, killed at a random moment, followed by a
    // restart in the parent.
    for (int run = 1; run <= 6; ++run) {
        SCOPED_TRACE(run);
        // The child tells through the pipe when its first splice is queued, however slowly
        // it is scheduled; it is killed at a random moment after that.
        int queued[2];
        ASSERT_EQ(::pipe(queued), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child closes stdout to keep its output quiet. It appends forever, and after every
        // third append it removes the front slot as the module's ACK would.
        if (child == 0) {
            // The power-on of this run, then appends and acknowledged uploads until killed.
            ::close(STDOUT_FILENO);
            ::close(queued[0]);
            InitializeResendQueue(Ring().string(), (base_ / "usr/resend").string());
            // "R<run>" in the mode name lets SpliceId tell which run queued a splice.
            std::snprintf(info_.splCurrMode.szModeName, sizeof info_.splCurrMode.szModeName, "R%d", run);
            for (unsigned i = 0;; ++i) {
                locationBaseServiceAppendSplicePara(&info_);
                if (i == 0) {
                    (void)!::write(queued[1], "q", 1);
                }
                int slot = -1;
                if (i % 3 == 2 && _getIndexFromFrontWithoutDequeue(&Link()->queueIndex, &slot) == 0) {
                    RemoveSentSlot(slot, ReadText(Slot(slot)));
                }
            }
        }
        ::close(queued[1]);
        char mark = 0;
        // Blocking on this read until the first splice is queued means the kill always comes after
        // at least one append.
        const ssize_t got = ::read(queued[0], &mark, 1);
        ::close(queued[0]);
        // A delay of 0 to 199 ms puts the kill anywhere inside an append or a removal.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 200));   // a random moment
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_EQ(got, 1) << "the run ended before it queued a splice";

        // After the restart the index is whole and each counted slot holds its own
        // splice: runs in order, and within a run the splices one after another.
        ASSERT_EQ(InitializeResendQueue(Ring().string(), (base_ / "usr/resend").string()), 0);
        const CycleQueueIndex index = Link()->queueIndex;
        ASSERT_EQ(index.front, (index.rear + index.curUsed) % kResendSlots);
        counted = std::max(counted, index.curUsed);
        std::optional<std::pair<int, int>> previous;
        // The walk goes from rear, the oldest, onward. Pairs compare by run first, then serial, so
        // each counted slot must be newer than the last.
        for (int i = 0; i < index.curUsed; ++i) {
            const std::optional<std::pair<int, int>> id = SpliceId(ReadText(Slot((index.rear + i) % kResendSlots)));
            ASSERT_TRUE(id.has_value()) << "slot " << (index.rear + i) % kResendSlots << " holds no whole splice";
            if (previous) {
                ASSERT_TRUE(*id > *previous) << "an older splice in a counted slot";
                // Within one run the splices are consecutive: the serial rises by exactly 1.
                if (id->first == previous->first) {
                    EXPECT_EQ(id->second, previous->second + 1);
                }
            }
            previous = id;
        }
    }
    // At least one restart found queued splices, so the checks above walked real slots.
    EXPECT_GT(counted, 0) << "the runs queued splices before they were killed";
}

}  // namespace
