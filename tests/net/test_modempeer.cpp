// The 4G/GPS link started on the board's module peer over a pseudo-terminal, with
// the peer's faults: afterwards the ring holds exactly the splices not yet
// acknowledged, each once, and the module received every splice at least once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "link_fixture.h"
#include "sim/modem.h"

namespace {

using namespace linktest;

// The lines the link wrote, each with the service clock's reading as it went out.
std::mutex sentMutex;
std::vector<std::pair<ServiceTime, std::string>> sentLines;

ssize_t StampedSend(const char* text, size_t length)
{
    {
        std::lock_guard lock(sentMutex);
        sentLines.emplace_back(ServiceNow(), std::string(text, ::strnlen(text, length)));
    }
    return ::ttySend(text, length);
}

// The readings at which the link sent the given command.
std::vector<ServiceTime> SentAt(const std::string& command)
{
    std::lock_guard lock(sentMutex);
    std::vector<ServiceTime> at;
    for (const auto& [reading, line] : sentLines) {
        if (line == command + "\r") at.push_back(reading);
    }
    return at;
}

struct PeerFault {
    const char* name;
    std::vector<std::string> fault;   // boardctl modem fault words; {} none
    bool clearLater;                  // the fault is lifted after the first upload
};

void PrintTo(const PeerFault& f, std::ostream* os) { *os << f.name; }

// The link on the board's module peer.
class PeerLink : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ::close(Link()->fd.exchange(-1));
        std::string error;
        ASSERT_TRUE(modem_.start(base_.string(), &error)) << error;
        std::string slave;
        std::ifstream(base_ / sim::kModemPtyName) >> slave;
        Link()->devPath = slave;
        // The line's reads end 0.5 s after a reply: the service clock runs at a
        // fifth, so that the 6 s answer wait still spans them.
        Link()->secondScale = 0.2;
    }
    void TearDown() override
    {
        StopLocationServiceThreads();
        ServiceClockRelease();
        Link()->ttySend = ::ttySend;
        {
            std::lock_guard lock(sentMutex);
            sentLines.clear();
        }
        modem_.stop();
        Link()->devPath = kModuleDevPath;
        LinkTest::TearDown();
    }
    std::string Control(const std::vector<std::string>& words)
    {
        std::string out;
        return modem_.control(words, &out);
    }
    // The splice texts the module received.
    std::vector<std::string> Uploads()
    {
        std::vector<std::string> out;
        for (const auto& [ms, line] : modem_.received()) {
            if (line.rfind("AT+SYSTEM={\"module\"", 0) == 0) out.push_back(line.substr(10));
        }
        return out;
    }
    sim::Modem modem_;
};

class PeerTest : public PeerLink, public ::testing::WithParamInterface<PeerFault> {};

TEST_P(PeerTest, RingKeepsExactlyTheUnacknowledgedSplices)
{
    const PeerFault& f = GetParam();
    ASSERT_EQ(locationBaseServiceInit(), 0);
    ASSERT_EQ(Control({"signal", "1", "20", "1", "1"}), "");
    locationBaseServiceSendQuerySignal();
    ASSERT_TRUE(WaitUntil([] { return locationBaseServiceGetSignalOf4G() == 1; })) << "the signal reply reached the link";
    if (!f.fault.empty()) {
        std::vector<std::string> words = {"fault"};
        words.insert(words.end(), f.fault.begin(), f.fault.end());
        ASSERT_EQ(Control(words), "");
    }
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        info_.fEstimateLossValue = 0.01F * static_cast<float>(i + 1);
        ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
        texts.push_back(ReadText(Slot(i)));
        locationBaseServiceSendBattery(6);
    }
    if (f.clearLater) {
        ASSERT_TRUE(WaitUntil([&] { return !Uploads().empty(); }));
        ASSERT_EQ(Control({"fault", "clear"}), "");
    }
    ASSERT_TRUE(WaitUntil([&] { return Used() == 0; }, std::chrono::seconds(60)))
        << "ring still holds " << Used();
    const std::vector<std::string> uploads = Uploads();
    for (const std::string& text : texts) {
        EXPECT_GE(std::count(uploads.begin(), uploads.end(), text), 1) << text;
    }
    for (const std::string& upload : uploads) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), upload), texts.end()) << "sent whole: " << upload;
    }
}

const PeerFault kPeerFaults[] = {
    {"no fault", {}, false},
    {"no answer at all", {"mute", "all"}, true},
    {"no answer to uploads", {"mute", "SYSTEM"}, true},
    {"garbage", {"garbage", "2"}, false},
    {"reply split over writes", {"split", "3"}, false},
    {"reply without CR", {"nocr", "3"}, false},
    {"answers past the wait", {"late", "2"}, true},
    {"dropped ACKs", {"drop-ack", "2"}, false},
    {"answers to battery reports", {"battery-answer", "on"}, false},
    {"two replies in one write", {"double", "3"}, false},
    {"over-long lines", {"overlong", "3"}, false},
};

INSTANTIATE_TEST_SUITE_P(Faults, PeerTest, ::testing::ValuesIn(kPeerFaults),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
                             return name;
                         });

TEST_F(PeerLink, ModuleReportsNoGpsWhileItIsSwitchedOff)
{
    ASSERT_EQ(locationBaseServiceInit(), 0);
    Link()->timerStartUp.timerStart(0, 0);   // no start-up sequence: the steps alone switch the GPS
    struct Step {
        const char* name;
        std::function<void()> act;
        int gps;        // what the link shows afterwards
        int csqLevel;
    };
    const Step steps[] = {
        {"on at power-on", [] {}, 1, 3},
        {"switched off", [] { locationBaseServiceSendGpsOnOff(0); }, 0, 3},
        {"a fix while off", [this] { ASSERT_EQ(Control({"signal", "1", "5", "2", "1"}), ""); }, 0, 1},
        {"switched on", [] { locationBaseServiceSendGpsOnOff(1); }, 2, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        locationBaseServiceSendQuerySignal();
        EXPECT_TRUE(WaitUntil([&] {
            return locationBaseServiceGetGPSIsVisable() == step.gps &&
                   locationBaseServiceGetSignalLevelOfCSQ() == step.csqLevel;
        })) << "GPS " << locationBaseServiceGetGPSIsVisable();
    }
}

// Settings the module accepts put their APN in use: the next query reports it. A
// refusal, or an empty APN, leaves the one in use. Each step's APN in use differs
// from what the link showed before, so the wait ends only on the step's own answer.
TEST_F(PeerLink, AcceptedSettingsPutTheirApnInUse)
{
    ASSERT_EQ(locationBaseServiceInit(), 0);
    Link()->timerStartUp.timerStart(0, 0);
    struct Step {
        const char* name;
        const char* inUseBefore;   // boardctl modem apn
        const char* apn;
        const char* answer;        // boardctl modem apn-answer
        int verdict;               // of locationBaseServiceWaitCmdRet
        const char* inUse;
    };
    const Step steps[] = {
        {"accepted", "cmnet", "internet", "ack", 0, "internet"},
        {"refused", "cmnet", "other", "nak", 1, "cmnet"},
        {"accepted without an APN", "gprs", "", "ack", 0, "gprs"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(Control({"apn", step.inUseBefore, "CMCC"}), "");
        ASSERT_EQ(Control({"apn-answer", step.answer}), "");
        ASSERT_EQ(locationBaseServiceSave4GSettingParaToJson(step.apn, "acme", "user1", "pw"), 0);
        ASSERT_EQ(locationBaseServiceSend4GSettingPara(), 0);
        EXPECT_EQ(locationBaseServiceWaitCmdRet(), step.verdict);
        locationBaseServiceSendQueryAPN();
        char used[50] = {};
        EXPECT_TRUE(WaitUntil([&] {
            locationBaseServiceGetUsedAPN(used);
            return std::string(used) == step.inUse;
        }, std::chrono::seconds(10))) << used;
    }
}

// Moves the held service clock on from one due pause or timer to the next, each time
// once every thread it woke has come back to a wait, until `done` holds (false if the
// clock passes `limit` first). So each line goes out at the reading its schedule
// gives it, however late a loaded machine runs the link's threads.
bool RunHeldClock(const std::function<bool()>& done, ServiceTime limit)
{
    for (;;) {
        ServiceClockState state{};
        if (!WaitUntil([&] { return (state = ServiceClockInspect()).running == 0; })) return false;
        if (done()) return true;
        if (ServiceNow() >= limit || state.nextDue == ServiceTime::max()) return false;
        ServiceClockAdvance(std::min(state.nextDue, limit));
    }
}

double Seconds(ServiceTime from, ServiceTime to) { return std::chrono::duration<double>(to - from).count(); }

TEST_F(PeerLink, SignalIsQueriedThriceAtStartUpThenEveryTwentySecondsUntilStopped)
{
    // A service second is a second of the held clock: the times below are exact.
    Link()->secondScale = 1.0;
    Link()->ttySend = StampedSend;
    ServiceClockHold();
    const ServiceTime start = ServiceNow();
    const ServiceTime limit = start + std::chrono::hours(1);
    ASSERT_EQ(locationBaseServiceInit(), 0);
    // The start-up timer, the idle cycle timer and the upload thread's pause wait on it.
    ASSERT_TRUE(WaitUntil([] {
        const ServiceClockState state = ServiceClockInspect();
        return state.waits >= 3 && state.running == 0;
    }));
    ASSERT_TRUE(RunHeldClock([] { return SentAt("AT+SIGNAL?").size() >= 6; }, limit));
    std::vector<ServiceTime> at = SentAt("AT+SIGNAL?");
    const std::vector<ServiceTime> apn = SentAt("AT+APNQUERY?");
    ASSERT_EQ(at.size(), 6U);
    ASSERT_EQ(apn.size(), 1U) << "the start-up sequence sends one APN query";
    // The start-up sequence: three queries 5 s apart, before the APN query.
    EXPECT_DOUBLE_EQ(Seconds(at[0], at[1]), 5) << "second start-up query";
    EXPECT_DOUBLE_EQ(Seconds(at[1], at[2]), 5) << "third start-up query";
    EXPECT_LT(at[2], apn[0]);
    // The cycle starts 10 s after the APN query (7 s, the system report, 3 s) with a
    // period of 20 s: the first periodic query comes 30 s after the APN query.
    EXPECT_DOUBLE_EQ(Seconds(apn[0], at[3]), 30) << "first periodic query";
    EXPECT_DOUBLE_EQ(Seconds(at[3], at[4]), 20) << "second periodic query";
    EXPECT_DOUBLE_EQ(Seconds(at[4], at[5]), 20) << "third periodic query";

    // Switched off, the cycle sends nothing more; switched on, it runs again from then.
    ASSERT_EQ(locationBaseServiceSignalCycleOnOff(0), 0);
    const ServiceTime off = ServiceNow();
    EXPECT_FALSE(RunHeldClock([] { return SentAt("AT+SIGNAL?").size() > 6; }, off + std::chrono::seconds(60)))
        << "a query after the cycle was stopped";
    const ServiceTime on = ServiceNow();
    ASSERT_EQ(locationBaseServiceSignalCycleOnOff(1), 0);
    ASSERT_TRUE(RunHeldClock([] { return SentAt("AT+SIGNAL?").size() > 6; }, limit));
    at = SentAt("AT+SIGNAL?");
    EXPECT_DOUBLE_EQ(Seconds(on, at[6]), 20) << "the first query after the cycle was switched on";

    // The board's module received every query the link sent.
    EXPECT_TRUE(WaitUntil([&] {
        const auto received = modem_.received();
        return std::count_if(received.begin(), received.end(),
                             [](const auto& line) { return line.second == "AT+SIGNAL?"; }) == 7;
    }));
}

TEST_F(LinkTest, InitRestoresTheRingWithoutAPort)
{
    ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    Link()->queueIndex = CycleQueueIndex{};
    Link()->devPath = (base_ / "no-such-port").string();
    EXPECT_EQ(locationBaseServiceInit(), -1);
    EXPECT_EQ(Used(), 2) << "the ring is restored whether or not the port opens";
    ASSERT_EQ(locationBaseServiceAppendSplicePara(&info_), 0);
    EXPECT_EQ(ReadText(Ring() / kQueueIndexName), "{\"front\":3,\"rear\":0,\"curUsed\":3}");
    Link()->devPath = kModuleDevPath;
}

}  // namespace
