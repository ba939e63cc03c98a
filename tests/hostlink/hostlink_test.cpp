// The PC link tool against a scripted PC: the frame loop and the commands, the
// takeover, the image and record transfers and what bad input leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mqueue.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/guibase.h"
#include "gui/guibutton.h"
#include "gui/guiglobal.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "tests/core/core_fixture.h"
#include "tests/hostlink/link_fixture.h"

namespace {

using linktest::Bytes;
using linktest::LinkTest;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes F(uint32_t word) { return pclink::Frame(word); }

// ---- Frame loop and the commands that work before the takeover ----

struct FrameCase {
    const char* name;
    std::vector<Bytes> pieces;   // sent with one silence between pieces
    Bytes answer;
};

const FrameCase kFrameCases[] = {
    {"handshake", {F(COM_HANDSHAKE)}, {kComHandshakeAnswer}},
    {"machine type", {F(COM_MACHINE_TYPE)}, {kComMachineType}},
    {"wire bytes of the handshake", {{0x05, 0x00, 0x00, 0xAA, 0xAF}}, {kComHandshakeAnswer}},
    {"wrong check byte, then a good frame", {{0x05, 0x00, 0x00, 0xAA, 0xAE}, F(COM_HANDSHAKE)}, {kComHandshakeAnswer}},
    {"one stray byte misaligns the frame", {Cat({{0xAF}, F(COM_HANDSHAKE)})}, {}},
    {"stray byte, four fillers realign", {Cat({{0xAF}, F(COM_HANDSHAKE), {0, 0, 0, 0}, F(COM_HANDSHAKE)})},
     {kComHandshakeAnswer}},
    {"frame gathered across silences", {{0x05, 0x00}, {0x00}, {0xAA, 0xAF}}, {kComHandshakeAnswer}},
    {"word outside the table", {F(0xAA000004), F(0xAA000000), F(COM_MACHINE_TYPE)}, {kComMachineType}},
    {"commands that need the takeover", {F(COM_NATION_CODE), F(COM_RECORD_SIZE), F(COM_SEND_PARAMETERS),
                                         F(COM_RECEIVE_PARAMETERS), F(COM_SAVE_PARAMETERS), F(COM_HANDSHAKE)},
     {kComHandshakeAnswer}},
    {"key event whose second byte never comes", {Cat({F(COM_KEY_EVENT), {0x09}})}, {}},
};

TEST_F(LinkTest, FrameLoopAnswersOnlyGoodFramesOfTheTable)
{
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        for (const Bytes& piece : c.pieces) {
            port.Add(piece);
            port.Silence();
        }
        Run();
        EXPECT_EQ(port.Out(), c.answer);
        port.ClearOut();
    }
    EXPECT_TRUE(commands.empty()) << "nothing before the takeover stops the main program";
    EXPECT_FALSE(hostlink::TakenOver());
}

TEST_F(LinkTest, RefusedInputIsLogged)
{
    port.Add({0x05, 0x00, 0x00, 0xAA, 0xAE});
    port.AddFrame(0xAA000004);
    port.AddFrame(COM_RECORD_SIZE);
    const std::string out = Run();
    EXPECT_NE(out.find("wrong check byte"), std::string::npos) << out;
    EXPECT_NE(out.find("0xAA000004 refused: not a command"), std::string::npos) << out;
    EXPECT_NE(out.find("0xAA000008 refused: the board has not been taken over"), std::string::npos) << out;
}

TEST_F(LinkTest, EndCommandEndsTheLoopSilently)
{
    port.AddFrame(COM_END);
    port.AddFrame(COM_HANDSHAKE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFrameLoop(kPortFd), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(port.Out().empty());
}

TEST_F(LinkTest, CameraTextOncePerCommand)
{
    port.AddFrame(COM_CAMERA_TEXT);
    port.AddFrame(COM_CAMERA_TEXT);
    Run();
    ASSERT_TRUE(port.WaitOut(48));
    const Bytes text = {'S', 't', 'a', 'r', 't', '_', 'C', 'a', 'm', 'e', 'r', 'a', '_', 'T',
                        'h', 'r', 'e', 'a', 'd', 0,   '0', 0,   0,   0};
    EXPECT_EQ(port.Out(), Cat({text, text}));
}

TEST_F(LinkTest, KeyEventsReachTheQueueUnchanged)
{
    const std::string name = "/hostlinktest." + std::to_string(::getpid());
    mq_attr attr{};
    attr.mq_maxmsg = 4;
    attr.mq_msgsize = 2;
    const mqd_t q = mq_open(name.c_str(), O_RDWR | O_CREAT | O_NONBLOCK, 0600, &attr);
    ASSERT_NE(q, static_cast<mqd_t>(-1));
    mq_unlink(name.c_str());
    hostlink::UseKeyQueue(q);   // the tool closes it at its end
    // SET down, then a release whose second byte comes after two silent reads.
    port.Add(Cat({F(COM_KEY_EVENT), {0x09, 0x01}, F(COM_KEY_EVENT), {0x09}}));
    port.Silence(2);
    port.Add({0x02});
    // A key event cut short queues nothing and leaves the next frame to the loop.
    port.Add(Cat({F(COM_KEY_EVENT), {0x05}}));
    port.Silence(kComKeyByteTries);
    port.AddFrame(COM_HANDSHAKE);
    Run();
    std::vector<Bytes> got;
    char msg[8];
    ssize_t n;
    while ((n = mq_receive(q, msg, sizeof msg, nullptr)) >= 0) got.emplace_back(msg, msg + n);
    EXPECT_EQ(got, (std::vector<Bytes>{{0x09, 0x01}, {0x09, 0x02}}));
    EXPECT_EQ(port.Out(), Bytes{kComHandshakeAnswer});
}

TEST(LinkPort, CloseTreatsOnlyNegativeDescriptorsAsInvalid)
{
    EXPECT_EQ(closeDev(-1), -1);
    // Descriptor 0 is closed like any other: take it over with a pipe end first.
    const int saved = ::dup(0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::dup2(p[0], 0), 0);
    EXPECT_EQ(closeDev(0), 0);
    EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "descriptor 0 was closed";
    ::dup2(saved, 0);
    for (int fd : {saved, p[0], p[1]}) ::close(fd);
}

// The PC's end of the line names its pseudo-terminal in the board root's sim
// directory, making the directory when missing; where it cannot, it says why.
TEST(LinkPort, PcNamesItsLineOrSaysWhyNot)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::path(::testing::TempDir()) / ("pclink_open_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "with_sim" / "sim");
    fs::create_directories(base / "without_sim");
    fs::create_directories(base / "sim_is_a_file");
    { std::ofstream(base / "sim_is_a_file" / "sim") << "x"; }
    struct Case {
        const char* root;
        bool opens;
        const char* errorNames;   // the path the message names
    };
    const Case cases[] = {
        {"with_sim", true, ""},
        {"without_sim", true, ""},
        {"no_such_root", false, "no_such_root/sim"},
        {"sim_is_a_file", false, "sim_is_a_file/sim/ttyGS0.pty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        const fs::path sim = base / c.root / "sim";
        std::string error;
        {
            pclink::Client pc;
            EXPECT_EQ(pc.Open(sim.string(), &error), c.opens) << error;
            if (c.opens) {
                std::ifstream in(sim / "ttyGS0.pty");
                std::string named;
                std::getline(in, named);
                EXPECT_EQ(named, pc.slave());
                EXPECT_EQ(::access(pc.slave().c_str(), F_OK), 0);
            } else {
                EXPECT_NE(error.find(c.errorNames), std::string::npos) << error;
            }
        }
        // The name goes with the client.
        EXPECT_FALSE(fs::exists(sim / "ttyGS0.pty"));
    }
    fs::remove_all(base);
}

// ---- Takeover ----

TEST_F(LinkTest, TakeoverWaitsForTheMainProgramBeforeAnswering)
{
    fusecorePolls = 30;   // still there for 3 s after it was told to end
    port.AddFrame(COM_TAKEOVER);
    const std::string out = Run();
    EXPECT_EQ(fusecorePolls, 0);
    EXPECT_EQ(port.Out(), Bytes{kComTakeoverAnswer});
    EXPECT_EQ(commands, (std::vector<std::string>{"stop monitor", "killall fusecore"}));
    EXPECT_EQ(startSystemCalls, 1);
    EXPECT_TRUE(hostlink::TakenOver()) << out;
}

TEST_F(LinkTest, TakeoverRefusedWhenTheMainProgramDoesNotEnd)
{
    const Bytes before = EepromBytes();
    fusecorePolls = -1;
    port.AddFrame(COM_TAKEOVER);
    port.AddFrame(COM_RECORD_SIZE);
    const std::string out = Run();
    EXPECT_EQ(port.Out(), Bytes{kComFailed});
    EXPECT_EQ(startSystemCalls, 0) << "nothing of the board is started";
    EXPECT_FALSE(hostlink::TakenOver());
    EXPECT_EQ(EepromBytes(), before);
    EXPECT_NE(out.find("fusecore did not end"), std::string::npos);
}

TEST_F(LinkTest, SecondTakeoverReadsAgainWithoutStartingTwice)
{
    TakeOver();
    auto changed = storetest::MakeImage(7);
    board.eeprom->set_page(ParPage::Machine, PageOf(*changed, ParPage::Machine));
    port.AddFrame(COM_TAKEOVER);
    Run();
    EXPECT_EQ(port.Out(), Bytes{kComTakeoverAnswer});
    EXPECT_EQ(startSystemCalls, 1);
    EXPECT_EQ(0, std::memcmp(hostlink::ParameterImage() + 8 * kE2promPageSize, PageOf(*changed, ParPage::Machine),
                             kE2promPageSize));
}

// ---- Module info choice, image map, CRC ----

TEST(LinkImage, ModuleInfoChoiceTakesTheCopyAStartTakes)
{
    enum Copy { Good, BadCrc, NoRegions, LeavesOut0 };
    struct Case {
        const char* name;
        Copy copies[4];
        int chosen;
    };
    const Case cases[] = {
        {"all good", {Good, Good, Good, Good}, 0},
        {"508 bad", {BadCrc, Good, Good, Good}, 1},
        {"only 511", {BadCrc, BadCrc, BadCrc, Good}, 3},
        {"none", {BadCrc, BadCrc, BadCrc, BadCrc}, -1},
        {"508 names no regions", {NoRegions, Good, Good, Good}, 1},
        {"508 left out by a later copy", {Good, LeavesOut0, LeavesOut0, LeavesOut0}, 1},
        {"508 left out, but by no good copy", {Good, BadCrc, BadCrc, BadCrc}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> e2prom(kE2promPages * kE2promPageSize, 0xFF);
        for (int copy = 0; copy < 4; ++copy) {
            MODULEINFO info = storetest::StoreBoard::DefaultModuleInfo();
            info.UserInfoIndex = static_cast<uint8_t>(copy);
            if (c.copies[copy] == NoRegions) info.Modulebase = 0;
            if (c.copies[copy] == LeavesOut0) info.ModuleKept = 0xFE;
            auto* page = reinterpret_cast<uint8_t*>(&info);
            RenewPageCrc(page);
            if (c.copies[copy] == BadCrc) page[20] ^= 1;
            std::memcpy(e2prom.data() + (E2pPage::Module + copy) * kE2promPageSize, page, kE2promPageSize);
        }
        EXPECT_EQ(hostlink::ChooseModuleInfo(e2prom.data()), c.chosen);
    }
}

TEST(LinkImage, ImagePagesComeFromTheActivePart)
{
    struct Case {
        int imagePage;
        uint16_t base;
        uint8_t user;
        int eepromPage;
    };
    const Case cases[] = {
        {0, 0, 0, 0},     {0, 0, 15, 15},    {1, 0, 0, 16},       {2, 0, 0, 18},       {8, 0, 0, 24},
        {9, 0, 0, 25},    {41, 0, 0, 57},    {169, 0, 0, 185},    {216, 0, 0, 232},    {0, 0x7480, 3, 236},
        {1, 0x7480, 3, 249}, {2, 0x7480, 3, 251}, {216, 0x7480, 3, 465}, {2, 1, 0, 251},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostlink::ImagePageSource(c.imagePage, c.base, c.user), c.eepromPage)
            << "image page " << c.imagePage << " base " << c.base;
    }
}

TEST(LinkImage, Crc32cVectors)
{
    EXPECT_EQ(crc32c("123456789", 9), 0x58E3FA20U);
    const uint8_t zeros[124] = {};
    EXPECT_EQ(crc32c(zeros, sizeof zeros), 0U);
}

// ---- Send of the image, the header and the records ----

// The PC's answers to a whole send: go-ahead, every block acknowledged.
void AckWholeSend(linktest::FakePort& port, int records)
{
    port.AddFrame(COM_SEND_PARAMETERS);
    port.Add(Bytes(1 + kSetPages, kComBlockAck));
    port.Add(Bytes(1 + kComHeaderBlocks + records, kComBlockAck));
}

struct Sent {
    std::vector<Bytes> blocks;
    bool checksGood = true;
};

Sent SplitBlocks(const Bytes& out)
{
    Sent s;
    for (size_t at = 0; at + sizeof(ComBlock) <= out.size(); at += sizeof(ComBlock)) {
        s.blocks.emplace_back(out.begin() + at, out.begin() + at + kComBlockData);
        s.checksGood = s.checksGood && pclink::XorOf(&out[at], kComBlockData) == out[at + kComBlockData];
    }
    return s;
}

Bytes Join(const std::vector<Bytes>& blocks, size_t from, size_t count)
{
    Bytes all;
    for (size_t i = from; i < from + count && i < blocks.size(); ++i)
        all.insert(all.end(), blocks[i].begin(), blocks[i].end());
    return all;
}

TEST_F(LinkTest, SendFollowsTheImageMapOfEitherPart)
{
    struct Case {
        int part;
        uint8_t user;
    };
    for (const Case c : {Case{0, 0}, Case{1, 3}}) {
        SCOPED_TRACE(c.part);
        PlaceImage(c.part, c.user);
        TakeOver();
        AckWholeSend(port, 0);
        Run();
        const Sent sent = SplitBlocks(port.Out());
        EXPECT_TRUE(sent.checksGood);
        ASSERT_EQ(sent.blocks.size(), static_cast<size_t>(kSetPages + kComHeaderBlocks)) << "empty record file";
        EXPECT_EQ(Join(sent.blocks, 0, kSetPages), ImageFromEeprom(c.part, c.user));
        const Bytes header = Join(sent.blocks, kSetPages, kComHeaderBlocks);
        EXPECT_EQ(header, board.ReadFile(kRecordFile));
        port.ClearOut();
    }
}

TEST_F(LinkTest, RecordsGoOldestFirstAndTheSizeCountsThem)
{
    TakeOver();
    storetest::Quiet([] {
        for (int tag = 1; tag <= 3; ++tag) {
            APPRECORD r{};
            r.bLossValue = static_cast<uint8_t>(10 * tag);
            AppendRecord(&r);
        }
        return 0;
    });
    // The header is the one read at the takeover: take over again to see the three.
    port.AddFrame(COM_TAKEOVER);
    port.AddFrame(COM_RECORD_SIZE);
    Run();
    EXPECT_EQ(port.Out(), (Bytes{kComTakeoverAnswer, 0x80, 0x01, 0x00, 0x00}));
    port.ClearOut();
    AckWholeSend(port, 3);
    Run();
    const Sent sent = SplitBlocks(port.Out());
    ASSERT_EQ(sent.blocks.size(), static_cast<size_t>(kSetPages + kComHeaderBlocks + 3));
    for (int n = 0; n < 3; ++n) EXPECT_EQ(sent.blocks[kSetPages + kComHeaderBlocks + n][0], 10 * (n + 1));
}

TEST_F(LinkTest, AnyAnswerButFfEndsThatPartOfTheSend)
{
    TakeOver();
    port.AddFrame(COM_SEND_PARAMETERS);
    port.Add({kComBlockAck, kComBlockAck, kComBlockAck, kComBlockAck, kComBlockAck, kComImageStored});
    port.Add(Bytes(1 + kComHeaderBlocks, kComBlockAck));
    Run();
    const Sent sent = SplitBlocks(port.Out());
    EXPECT_EQ(sent.blocks.size(), static_cast<size_t>(5 + kComHeaderBlocks)) << "image stops at block 5";
}

TEST_F(LinkTest, FailedRecordReadEndsTheSendWithTheErrorByte)
{
    storetest::Quiet([this] { return board.Start(); });
    storetest::Quiet([] {
        APPRECORD r{};
        AppendRecord(&r);
        return AppendRecord(&r);
    });
    TakeOver();
    // The records go while the tool still counts them.
    storetest::Quiet([] { return EraseRecord(1, 2); });
    AckWholeSend(port, 2);
    Run();
    const Bytes out = port.Out();
    ASSERT_EQ(out.size(), static_cast<size_t>((kSetPages + kComHeaderBlocks) * sizeof(ComBlock) + 1));
    EXPECT_EQ(out.back(), kComFailed);
}

// ---- Record file header ----

TEST_F(LinkTest, RecordHeaderCases)
{
    struct Case {
        const char* name;
        const char* version;   // nullptr: no file
        uint16_t count;
        uint16_t countSent;
        char last = 0;         // the version field's last byte, after the text's end
    };
    const Case cases[] = {
        {"no file", nullptr, 0, 0},
        {"this version", "R1.02", 3, 3},
        // The text ends at its NUL, as the main program reads it.
        {"this version, a stray byte after its end", "R1.02", 3, 3, 'A'},
        {"another version", "R1.03", 3, 0},
    };
    storetest::Quiet([this] { return board.Start(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = board.Path(kRecordFile);
        ::unlink(path.c_str());
        Bytes file;
        if (c.version != nullptr) {
            RecordFileHeader h{};
            h.wCount = c.count;
            std::memcpy(h.szVersion, c.version, 6);
            h.szVersion[sizeof h.szVersion - 1] = c.last;
            file.assign(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + sizeof h);
            file.resize(file.size() + 3 * sizeof(APPRECORD), 0x33);
            board.WriteFile(kRecordFile, file.data(), file.size());
        }
        ASSERT_EQ(storetest::Quiet([] { return OpenRecord(); }), 0);
        ASSERT_NE(hostlink::RecordHeader(), nullptr);
        EXPECT_EQ(hostlink::RecordHeader()->wCount, c.countSent);
        EXPECT_EQ(std::memcmp(hostlink::RecordHeader()->szVersion, "R1.02", 6), 0);
        if (c.version == nullptr) {
            EXPECT_EQ(board.ReadFile(kRecordFile).size(), sizeof(RecordFileHeader));
            struct stat st{};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644U);
        } else {
            EXPECT_EQ(board.ReadFile(kRecordFile), file) << "the tool never writes an existing record file";
        }
    }
}

// ---- Receive of an image ----

class LinkReceive : public LinkTest {
protected:
    // A changed image: the pattern of generation 5 with wrong CRC bytes in every page.
    Bytes ChangedImage(int generation = 5) const
    {
        Bytes image = ImageFromEeprom(0, 0);
        for (int k = 0; k < kSetPages; ++k) {
            for (int i = 0; i < kPageDataBytes; ++i) {
                image[k * kE2promPageSize + i] ^= static_cast<uint8_t>(k + i + generation);
            }
            image[k * kE2promPageSize + 124] ^= 0xFF;
        }
        return image;
    }
    void AddImage(const Bytes& image, int upTo = kSetPages)
    {
        port.AddFrame(COM_RECEIVE_PARAMETERS);
        for (int k = 0; k < upTo; ++k) port.AddBlock(&image[k * kE2promPageSize]);
    }
    // The image the tool reads back holds what came, with fresh CRCs, but for the
    // reserved page (never written) and the WLAN switch of the user table.
    static void ExpectImageStored(const Bytes& image, const Bytes& reservedBefore)
    {
        ASSERT_EQ(ReadEEProm(), 0);
        const uint8_t* stored = hostlink::ParameterImage();
        for (int k = 0; k < kSetPages; ++k) {
            SCOPED_TRACE(k);
            const uint8_t* page = &stored[k * kE2promPageSize];
            EXPECT_TRUE(PageCrcValid(page));
            if (k == 1) {
                EXPECT_EQ(Bytes(page, page + kE2promPageSize), reservedBefore);
            } else if (k == 0) {
                // Byte 65, the WLAN switch, the store keeps off.
                EXPECT_EQ(0, std::memcmp(page, &image[0], 65));
            } else {
                EXPECT_EQ(0, std::memcmp(page, &image[k * kE2promPageSize], kPageDataBytes));
            }
        }
    }
};

TEST_F(LinkReceive, CompleteImageIsStoredWithFreshCrcsButNotItsReservedPage)
{
    TakeOver();
    const auto reserved = board.eeprom->page(ParPage::Reserved);
    const Bytes reservedBefore(reserved.begin(), reserved.end());
    const Bytes image = ChangedImage();
    AddImage(image);
    port.AddFrame(COM_SEND_PARAMETERS);   // read back: go-ahead only, then stop
    port.Add({kComBlockAck});
    Run();
    Bytes expect(kSetPages, kComBlockAck);
    expect.push_back(kComImageStored);
    const Bytes out = port.Out();
    ASSERT_GE(out.size(), expect.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(expect.size())), expect);
    // The store may place the user table in another slot; its data is what came.
    ExpectImageStored(image, reservedBefore);
}

TEST_F(LinkReceive, BadInputWritesNothing)
{
    struct Case {
        const char* name;
        int blocks;          // good blocks sent
        bool badAtEnd;       // then one block with a wrong XOR and silence
    };
    const Case cases[] = {
        {"image cut short by silence", 10, false},
        {"last block with a wrong check and no resend", 216, true},
        {"nothing after the command", 0, false},
    };
    TakeOver();
    const Bytes image = ChangedImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = EepromBytes();
        AddImage(image, c.blocks);
        if (c.badAtEnd) port.AddBlock(&image[c.blocks * kE2promPageSize], false);
        port.Silence();
        port.AddFrame(COM_HANDSHAKE);
        const std::string out = Run();
        Bytes expect(c.blocks, kComBlockAck);
        expect.push_back(kComHandshakeAnswer);
        EXPECT_EQ(port.Out(), expect) << "no 0xFE, and the next frame is answered";
        EXPECT_EQ(EepromBytes(), before);
        EXPECT_NE(out.find("image refused"), std::string::npos) << out;
        port.ClearOut();
    }
}

TEST_F(LinkReceive, BlockWithAWrongCheckIsTakenOnceWhenSentAgain)
{
    TakeOver();
    const Bytes image = ChangedImage();
    port.AddFrame(COM_RECEIVE_PARAMETERS);
    for (int k = 0; k < kSetPages; ++k) {
        if (k == 10) port.AddBlock(&image[k * kE2promPageSize], false);
        port.AddBlock(&image[k * kE2promPageSize]);
    }
    Run();
    Bytes expect(kSetPages, kComBlockAck);
    expect.push_back(kComImageStored);
    EXPECT_EQ(port.Out(), expect);
    EXPECT_EQ(0, std::memcmp(board.eeprom->page(ParPage::SpliceMode).data(), &image[41 * kE2promPageSize],
                             kPageDataBytes));
}

// Bytes lost or added on the line while a PC sends the image: the PC sends a
// block again when its 0xFF does not come, and the splicer drops a block whose
// bytes stopped or that has a byte behind it before its answer, so the image is
// stored exactly as sent, or nothing is stored.
TEST_F(LinkReceive, DamagedBlockOnTheLineIsStoredAsSentOrNotAtAll)
{
    enum class Then {
        kSentAgainAfterItsWait,
        kSentAgainAtOnce,   // sooner than the gap that drops a block begun
        kNothing,
    };
    struct Case {
        const char* name;
        int block;                   // the damaged block
        Bytes (*damage)(Bytes);      // what the line makes of its 129 bytes
        Then then;
    };
    // The byte that, inserted among a block's data, makes its first 129 bytes pass their check.
    static constexpr auto passing = [](const Bytes& b) {
        return static_cast<uint8_t>(pclink::XorOf(b.data(), 127) ^ b[127]);
    };
    const Case cases[] = {
        {"a check byte lost", 7, [](Bytes b) { b.pop_back(); return b; }, Then::kSentAgainAfterItsWait},
        {"a data byte lost", 0, [](Bytes b) { b.erase(b.begin() + 37); return b; }, Then::kSentAgainAfterItsWait},
        {"a data byte lost in the last block", kSetPages - 1, [](Bytes b) { b.erase(b.begin() + 90); return b; },
         Then::kSentAgainAfterItsWait},
        {"a byte too many", 50,
         [](Bytes b) {
             // Any byte but the one that would make the 129 bytes pass their check.
             b.insert(b.begin() + 60, static_cast<uint8_t>(passing(b) ^ 0x21));
             return b;
         },
         Then::kSentAgainAfterItsWait},
        {"a byte too many that makes the 129 bytes pass their check", 50,
         [](Bytes b) {
             b.insert(b.begin() + 60, passing(b));
             return b;
         },
         Then::kSentAgainAfterItsWait},
        // Without its first byte the block's 128 bytes and the first byte sent again
        // pass their check.
        {"the first data byte lost, sent again at once", 30, [](Bytes b) { b.erase(b.begin()); return b; },
         Then::kSentAgainAtOnce},
        {"a block cut mid-way, then sent again", 100, [](Bytes b) { b.resize(60); return b; },
         Then::kSentAgainAfterItsWait},
        {"a block cut mid-way, then nothing", 100, [](Bytes b) { b.resize(60); return b; }, Then::kNothing},
        {"a data byte lost, then nothing", 7, [](Bytes b) { b.erase(b.begin() + 37); return b; }, Then::kNothing},
    };
    TakeOver();
    const auto reserved = board.eeprom->page(ParPage::Reserved);
    const Bytes reservedBefore(reserved.begin(), reserved.end());
    int generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sends an image of its own, so that only its own transfer can store it.
        const Bytes image = ChangedImage(++generation);
        const Bytes before = EepromBytes();
        auto blockOf = [&](int k) {
            Bytes b(&image[k * kComBlockData], &image[(k + 1) * kComBlockData]);
            b.push_back(pclink::XorOf(b.data(), kComBlockData));
            return b;
        };
        port.AddFrame(COM_RECEIVE_PARAMETERS);
        for (int k = 0; k < c.block; ++k) port.AddBlock(&image[k * kComBlockData]);
        port.Add(c.damage(blockOf(c.block)));
        const bool sentAgain = c.then != Then::kNothing;
        if (c.then == Then::kSentAgainAtOnce) {
            // The PC's wait for that one runs out too: it sends the block once more.
            port.AddBlock(&image[c.block * kComBlockData]);
        } else if (sentAgain) {
            port.AwaitAnswer();
        }
        if (sentAgain) {
            for (int k = c.block; k < kSetPages; ++k) port.AddBlock(&image[k * kComBlockData]);
        } else {
            port.Silence();
            port.AddFrame(COM_HANDSHAKE);
        }
        Run();
        Bytes expect(sentAgain ? kSetPages : c.block, kComBlockAck);
        expect.push_back(sentAgain ? kComImageStored : kComHandshakeAnswer);
        EXPECT_EQ(port.Out(), expect);
        if (sentAgain) {
            ExpectImageStored(image, reservedBefore);
        } else {
            EXPECT_EQ(EepromBytes(), before);
        }
        port.ClearOut();
    }
}

TEST_F(LinkReceive, FailedSaveAnswersTheErrorByte)
{
    TakeOver();
    const Bytes image = ChangedImage();
    // The power fails some saves into the image: those after it are not tried.
    board.eeprom->cut_power_after(40);
    AddImage(image);
    Run();
    board.eeprom->restore_power();
    Bytes expect(kSetPages, kComBlockAck);
    expect.push_back(kComFailed);
    EXPECT_EQ(port.Out(), expect);
}

// ---- Save as usr.par ----

TEST_F(LinkTest, SaveUsrParWritesTheImageWholeAndLeavesTmpAsItWas)
{
    TakeOver();
    board.WriteFile("/tmp/keep", "x", 1);
    port.AddFrame(COM_SAVE_PARAMETERS);
    Run();
    EXPECT_EQ(port.Out(), Bytes{kComImageStored});
    EXPECT_EQ(board.ReadFile(kUsrParFile), ImageFromEeprom(0, 0));
    struct stat st{};
    ASSERT_EQ(::stat(board.Path(kUsrParFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644U);
    std::vector<std::string> tmp;
    for (const auto& e : std::filesystem::directory_iterator(board.Path("/tmp"))) tmp.push_back(e.path().filename());
    EXPECT_EQ(tmp, std::vector<std::string>{"keep"});
    EXPECT_EQ(mounts, 1);
    EXPECT_EQ(umounts, 1);
}

TEST_F(LinkTest, SaveUsrParFailures)
{
    TakeOver();
    board.WriteFile(kUsrParFile, "old", 3);
    // No mount: no answer. No place for the file: the error byte.
    mountFails = true;
    port.AddFrame(COM_SAVE_PARAMETERS);
    Run();
    EXPECT_TRUE(port.Out().empty());
    mountFails = false;
    std::filesystem::remove_all(board.Path("/mnt/usr"));
    port.AddFrame(COM_SAVE_PARAMETERS);
    Run();
    EXPECT_EQ(port.Out(), Bytes{kComFailed});
    EXPECT_EQ(umounts, 1);
}

// ---- Nation code ----

TEST_F(LinkTest, NationCodeComesFromTheImageAsLastRead)
{
    for (int part : {0, 1}) {
        SCOPED_TRACE(part);
        PlaceImage(part, 0);
        auto page = board.eeprom->page(part * kPartPages + ParPage::Machine);
        page[60] = static_cast<uint8_t>(0x2A + part);
        RenewPageCrc(page.data());
        board.eeprom->set_page(part * kPartPages + ParPage::Machine, page.data());
        TakeOver();
        port.AddFrame(COM_NATION_CODE);
        Run();
        EXPECT_EQ(port.Out(), Bytes{static_cast<uint8_t>(0x2A + part)});
        port.ClearOut();
    }
}

// ---- The part the store left ----

// Module info copy 0 wears, then a save over a worn page of part 0 moves the tables
// to part 1: copy 0 still holds the older module info whole, naming part 0. The link
// reads the part the store and every start use.
TEST_F(LinkTest, AfterAWornModuleCopyAndAMoveTheLinkReadsThePartInForce)
{
    constexpr int kMode = 6;
    constexpr int kModePage = ParPage::SpliceMode + kMode - 1;
    storetest::Quiet([&] { board.Start(); });
    board.eeprom->set_worn(E2pPage::Module, true);
    board.eeprom->set_worn(kModePage, true);
    Bytes saved = storetest::Changed(kModePage);
    ASSERT_EQ(storetest::Quiet([&] { return WriteMode_Splice(kMode, saved.data()); }), 0);
    ASSERT_EQ(ActivePart(), 1);
    storetest::Quiet([&] { board.Stop(); });
    MODULEINFO left;
    std::memcpy(&left, board.eeprom->page(E2pPage::Module).data(), sizeof left);
    ASSERT_TRUE(PageCrcValid(reinterpret_cast<const uint8_t*>(&left)) && left.SysParBaseAddr == 0)
        << "copy 0 holds the module info before the move";
    const uint8_t nation = board.eeprom->page(kPartPages + ParPage::Machine)[60];
    ASSERT_NE(nation, board.eeprom->page(ParPage::Machine)[60]);

    TakeOver();
    port.AddFrame(COM_NATION_CODE);
    Run();
    EXPECT_EQ(port.Out(), Bytes{nation});
    port.ClearOut();
    AckWholeSend(port, 0);
    Run();
    const Sent sent = SplitBlocks(port.Out());
    ASSERT_EQ(sent.blocks.size(), static_cast<size_t>(kSetPages + kComHeaderBlocks));
    const Bytes image = Join(sent.blocks, 0, kSetPages);
    EXPECT_EQ(image, ImageFromEeprom(1, 0));
    const int imagePage = kModePage - (ParPage::FactSys - 2);
    saved.resize(kPageDataBytes);
    EXPECT_EQ(Bytes(image.begin() + imagePage * kE2promPageSize,
                    image.begin() + imagePage * kE2promPageSize + kPageDataBytes),
              saved);
}

// ---- Status screen ----

// The link with its status screen, on the toolkit started here with test glyphs.
class LinkScreen : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        glyphs_ = std::filesystem::path(::testing::TempDir()) / ("linkscreen." + std::to_string(::getpid()));
        std::filesystem::create_directories(glyphs_);
        coretest::StartToolkitWithTestGlyphs(glyphs_);
        Seams().withScreen = true;
    }
    void TearDown() override
    {
        LinkTest::TearDown();   // the end deletes the screen before the toolkit goes
        storetest::Quiet([] { return ReleaseGUI(); });
        std::filesystem::remove_all(glyphs_);
    }
    // The text on the status label; "" while there is no label.
    static std::string Shown()
    {
        const GuiButton* label = hostlink::StatusLabel();
        return label != nullptr ? coretest::TextOf(label->pString) : "";
    }

    std::filesystem::path glyphs_;
};

TEST_F(LinkScreen, StatusLabelNamesTheStepWhileItAnswersAndThenWaits)
{
    const Bytes image = ImageFromEeprom(0, 0);
    const Bytes wholeSendAcks(1 + kSetPages + 1 + kComHeaderBlocks, kComBlockAck);
    struct Case {
        const char* name;
        Bytes script;        // the frame and what the PC sends after it
        int blocks;          // then blocks of an image, each after the answer to the one before; then silence
        const char* during;  // the label's text at every byte the splicer writes
        const char* after;
    };
    const Case cases[] = {
        {"handshake before the takeover: no label", F(COM_HANDSHAKE), 0, "", ""},
        {"takeover: its answer goes before the screen is built", F(COM_TAKEOVER), 0, "", kTextComStart},
        {"record size leaves the text", F(COM_RECORD_SIZE), 0, kTextComStart, kTextComStart},
        {"send of the image and the records", Cat({F(COM_SEND_PARAMETERS), wholeSendAcks}), 0, kTextWritePar, kTextWait},
        {"receive of an image", F(COM_RECEIVE_PARAMETERS), kSetPages, kTextReadPar, kTextWait},
        {"receive cut short", F(COM_RECEIVE_PARAMETERS), 5, kTextReadPar, kTextWait},
        {"save as usr.par", F(COM_SAVE_PARAMETERS), 0, kTextSavePar, kTextWait},
        {"nation code", F(COM_NATION_CODE), 0, kTextSendLang, kTextWait},
        {"second takeover", F(COM_TAKEOVER), 0, kTextWait, kTextComStart},
    };
    std::set<std::string> seen;
    port.onWrite = [&] { seen.insert(Shown()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        port.Add(c.script);
        for (int k = 0; k < c.blocks; ++k) port.AddBlock(&image[k * kComBlockData]);
        port.Silence();
        Run();
        EXPECT_FALSE(port.Out().empty()) << "the splicer answered";
        EXPECT_EQ(seen, std::set<std::string>{c.during});
        EXPECT_EQ(Shown(), c.after);
        port.ClearOut();
    }
    port.onWrite = nullptr;
}

// The end deletes the label, the window and the texts of the status screen,
// also after a second takeover: the toolkit holds what it held before.
TEST_F(LinkScreen, EndFreesTheStatusScreen)
{
    const uint32_t before = pMemoryList->lCount;
    TakeOver();
    port.AddFrame(COM_TAKEOVER);
    Run();
    ASSERT_NE(hostlink::StatusLabel(), nullptr);
    EXPECT_GT(pMemoryList->lCount, before);
    storetest::Quiet([] { return ReleaseAll(); });
    EXPECT_EQ(hostlink::StatusLabel(), nullptr);
    EXPECT_EQ(pMemoryList->lCount, before);
}

// ---- Random frames ----

// Seeded random streams of good, damaged and foreign frames, key events and
// block bytes never crash the tool, never change the EEPROM, and a handshake
// after four filler bytes and a few frames is still answered.
TEST_F(LinkTest, RandomFramesLeaveTheEepromAndTheLoopWhole)
{
    TakeOver();
    const Bytes before = EepromBytes();
    const uint32_t words[] = {COM_HANDSHAKE,  COM_MACHINE_TYPE, COM_RECORD_SIZE, COM_NATION_CODE, COM_KEY_EVENT,
                              COM_SEND_PARAMETERS, COM_RECEIVE_PARAMETERS, 0xAA000004, 0x12345678, COM_TAKEOVER};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        for (int i = 0; i < 40; ++i) {
            switch (rng() % 5) {
            case 0: {
                Bytes f = F(words[rng() % std::size(words)]);
                f[rng() % 5] ^= static_cast<uint8_t>(1 + rng() % 255);
                port.Add(f);
                break;
            }
            case 1: port.AddFrame(words[rng() % std::size(words)]); break;
            case 2: {
                Bytes junk(rng() % 200);
                for (auto& b : junk) b = static_cast<uint8_t>(rng());
                port.Add(junk);
                break;
            }
            case 3: port.Silence(static_cast<int>(1 + rng() % 3)); break;
            default: port.Add(Bytes(rng() % 4, kComBlockAck)); break;
            }
        }
        // Whatever transfer the stream started ends in silence; then the PC's
        // realignment: a filler byte and a handshake, until it is answered.
        port.Silence(2 * kComAckTries);
        for (int i = 0; i < 10; ++i) {
            port.Add({0});
            port.AddFrame(COM_HANDSHAKE);
        }
        Run();
        const Bytes out = port.Out();
        EXPECT_FALSE(out.empty());
        if (!out.empty()) {
            EXPECT_EQ(out.back(), kComHandshakeAnswer);
        }
        EXPECT_EQ(EepromBytes(), before);
        port.ClearOut();
    }
}

}  // namespace
