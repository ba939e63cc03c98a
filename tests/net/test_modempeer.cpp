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
