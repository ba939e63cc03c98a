// The 4G/GPS link started on the board's module peer over a pseudo-terminal, with
// the peer's faults: afterwards the ring holds exactly the splices not yet
// acknowledged, each once, and the module received every splice at least once.
#include <gtest/gtest.h>

#include <set>

#include "link_fixture.h"
#include "sim/modem.h"

namespace {

using namespace linktest;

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

// The signal queries the module received: the time of each, ms since the peer started.
std::vector<int64_t> SignalQueries(sim::Modem& modem, std::string* after = nullptr, int64_t* afterAt = nullptr)
{
    std::vector<int64_t> at;
    for (const auto& [ms, line] : modem.received()) {
        if (line == "AT+SIGNAL?") at.push_back(ms);
        if (after != nullptr && line.rfind(*after, 0) == 0) *afterAt = ms;
    }
    return at;
}

TEST_F(PeerLink, SignalIsQueriedThriceAtStartUpThenEveryTwentySecondsUntilStopped)
{
    // A service second is 0.25 s here: 20 s of the service clock are 5 s.
    constexpr double kScale = 0.25;
    Link()->secondScale = kScale;
    const auto serviceMs = [](double seconds) { return static_cast<int64_t>(seconds * kScale * 1000); };
    // What a measured interval may be off by: the scheduling of the timer thread and of
    // the peer that notes the times, which on a loaded machine comes to a few hundred
    // ms. The clock runs slowly enough that this stays under a second of it, so an
    // interval a whole second longer or shorter does not pass.
    const int64_t slackMs = serviceMs(1) - 1;
    ASSERT_EQ(locationBaseServiceInit(), 0);
    std::vector<int64_t> at;
    ASSERT_TRUE(WaitUntil([&] { return (at = SignalQueries(modem_)).size() >= 6; })) << at.size();
    std::string apnQuery = "AT+APNQUERY?";
    int64_t apnAt = -1;
    at = SignalQueries(modem_, &apnQuery, &apnAt);
    ASSERT_GE(apnAt, 0) << "the start-up sequence sent no APN query";
    // The interval from `from` to `to`, as the peer noted the times.
    const auto expectGap = [&](int64_t from, int64_t to, double seconds, const char* what) {
        EXPECT_GE(to - from, serviceMs(seconds) - slackMs) << what;
        EXPECT_LE(to - from, serviceMs(seconds) + slackMs) << what;
    };
    // The start-up sequence: three queries 5 s apart, before the APN query.
    expectGap(at[0], at[1], 5, "second start-up query");
    expectGap(at[1], at[2], 5, "third start-up query");
    EXPECT_LT(at[2], apnAt);
    // The cycle starts 10 s after the APN query (7 s, the system report, 3 s) with a
    // period of 20 s: the first periodic query comes 30 s after the APN query.
    expectGap(apnAt, at[3], 30, "first periodic query");
    expectGap(at[3], at[4], 20, "second periodic query");
    expectGap(at[4], at[5], 20, "third periodic query");

    // Switched off, the cycle sends nothing more; switched on, it runs again from then.
    ASSERT_EQ(locationBaseServiceSignalCycleOnOff(0), 0);
    const size_t stopped = SignalQueries(modem_).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(serviceMs(30)));
    EXPECT_EQ(SignalQueries(modem_).size(), stopped) << "a query after the cycle was stopped";
    const auto on = std::chrono::steady_clock::now();
    ASSERT_EQ(locationBaseServiceSignalCycleOnOff(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return SignalQueries(modem_).size() > stopped; }));
    const auto first = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - on);
    EXPECT_GE(first.count(), serviceMs(20));
    EXPECT_LE(first.count(), serviceMs(20) + slackMs);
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
