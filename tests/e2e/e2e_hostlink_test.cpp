// The PC link tool on the board beside fusecore, driven by the PC client on the
// USB line: the questions before the takeover and key presses into fusecore, the
// takeover that waits for fusecore to be gone, the transfers of the image and the
// records, the save of usr.par, the end, and the next start from the image the PC
// wrote (its language index names no language: the start is in English); a takeover
// while fusecore saves; a fusecore that does not end; and bad input that writes nothing.
#include "e2e_splice_run.h"

#include "gui/guibase.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guimatrix.h"
#include "gui/guistring.h"
#include "hostlink/hostlink.h"
#include "platform/platreq.h"
#include "sim/requestlog.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "tests/hostlink/pcclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using pclink::Bytes;

constexpr auto kLinkUp = std::chrono::seconds(60);
// The workbench's "Splice" and "Heat" labels (x0, y0 to x1, y1, the ends left out).
constexpr int kSpliceLabelBox[] = {150, 0, 250, 32};
constexpr int kHeatLabelBox[] = {370, 0, 460, 32};

Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program started through simlaunch in the background, its output in a file.
class Launched {
public:
    ~Launched() { Kill(); }
    bool Start(const std::string& root, bool join, const std::string& program, const std::string& log)
    {
        pid_ = LaunchInInstance(root, join, program, {}, log);
        return pid_ > 0;
    }
    // The program's exit status, -1 when it did not end in time.
    int Wait(std::chrono::milliseconds limit) { return WaitLaunched(pid_, limit); }
    void Kill()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The board, fusecore (or a stand-in) and hostlink, with the PC on the USB line.
struct LinkRun : SpliceRun {
    pclink::Client pc;
    Launched hostlink;
    termios lineBefore{};

    LinkRun()
    {
        std::string error;
        if (!pc.Open(inst.root() + "/sim", &error)) throw std::runtime_error(error);
        ::tcgetattr(pc.master(), &lineBefore);
    }
    std::string HostlinkLog() const { return inst.root() + "/hostlink.log"; }
    std::string HostlinkOutput() const
    {
        const Bytes b = ReadFileBytes(HostlinkLog());
        return {b.begin(), b.end()};
    }
    bool StartHostlink()
    {
        return hostlink.Start(inst.root(), true, BuildDir() + "/bin/hostlink", HostlinkLog()) &&
               WaitFor([&] { return pc.SlaveRaw(); }, kLinkUp);
    }
    std::string EepromFile() const { return inst.root() + "/sim/" + sim::kEepromFileName; }
    // Takes over; the answer byte.
    std::optional<uint8_t> TakeOver() { return pc.Ask(COM_TAKEOVER, pclink::kTakeoverLimit); }
    // The image the EEPROM holds by its module info in force, as the map of the tool says.
    Bytes ImageOfEeprom()
    {
        auto e = board.eeprom();
        std::vector<uint8_t> all;
        for (int p = 0; p < kE2promPages; ++p) {
            const auto page = e->page(p);
            all.insert(all.end(), page.begin(), page.end());
        }
        const int copy = hostlink::ChooseModuleInfo(all.data());
        if (copy < 0) return {};
        MODULEINFO info;
        std::memcpy(&info, &all[(E2pPage::Module + copy) * kE2promPageSize], sizeof info);
        Bytes image;
        for (int k = 0; k < kSetPages; ++k) {
            const int page = hostlink::ImagePageSource(k, info.SysParBaseAddr, info.UserInfoIndex);
            image.insert(image.end(), all.begin() + page * kE2promPageSize, all.begin() + (page + 1) * kE2promPageSize);
        }
        return image;
    }
};

// Which pixels of a whole-screen picture differ from its commonest colour: the
// ink of a text on a plain ground.
std::vector<bool> Ink(const uint8_t* pixels, size_t bytesPerPixel)
{
    const size_t count = static_cast<size_t>(plat::kLcdWidth) * plat::kLcdHeight;
    std::vector<uint32_t> colours(count);
    std::unordered_map<uint32_t, size_t> uses;
    for (size_t i = 0; i < count; ++i) {
        for (size_t b = 0; b < bytesPerPixel; ++b) colours[i] = colours[i] << 8 | pixels[i * bytesPerPixel + b];
        ++uses[colours[i]];
    }
    const uint32_t ground =
        std::max_element(uses.begin(), uses.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    std::vector<bool> ink(count);
    for (size_t i = 0; i < count; ++i) ink[i] = colours[i] != ground;
    return ink;
}

// The status label showing `words` as the toolkit draws it here from the
// instance's glyphs: the whole screen in the desktop brush and the words centred
// in the black text font. Its ink.
std::vector<bool> LabelInk(const std::string& root, const char* words)
{
    testing::internal::CaptureStdout();
    InitializeRootList();
    InitializePaletteResource();
    InitializeFrameResource();
    InitializeBrushResource();
    InitializeFontResource();
    InitializeCursorResource();
    InitializeMatrixQueue();
    const std::string glyphs = root + "/mnt/font/15/normal/ASCII.fnt";
    _MatrixSetActive(CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, glyphs.c_str(), "_ASCII_15_NORMAL"));
    GuiString* text = StrAsciiTrans(words, kStringSize15, kStringWeightNormal);
    GuiFrame* fore = GetFrameObject("_FORE_FRM");
    GuiButton* label = CreateButtonDirect(4, 0, 0, 2, plat::kLcdWidth, plat::kLcdHeight, 0, 0,
                                          GetBrushObject("_DSK_BRSH"), GetCursorObject("_USER_WND"),
                                          GetFontObject("_TXT_BLK"), fore, nullptr, text, nullptr);
    _ButtonDirectPut(label);
    std::vector<bool> ink = Ink(fore->pBuffer, 1);
    DeleteButtonDirect(label);
    DeleteStringDirect(text);
    ReleaseRootList();
    testing::internal::GetCapturedStdout();
    return ink;
}

// Pixels where the LCD picture's ink and the label's differ.
size_t InkApart(const std::vector<uint8_t>& lcd, const std::vector<bool>& label)
{
    const std::vector<bool> ink = Ink(lcd.data(), 3);
    size_t apart = 0;
    for (size_t i = 0; i < ink.size(); ++i) apart += ink[i] != label[i];
    return apart;
}

// Three records in the record file before fusecore first starts, told apart by their loss value.
void PutThreeRecords(const std::string& root)
{
    SetStoreRoot(root);
    testing::internal::CaptureStdout();
    InitializeRecord();
    for (uint8_t tag : {11, 22, 33}) {
        APPRECORD r{};
        r.bLossValue = tag;
        std::snprintf(r.ModeName, sizeof r.ModeName, "R%u", tag);
        AppendRecord(&r);
    }
    ReleaseParameter();
    testing::internal::GetCapturedStdout();
    SetStoreRoot("");
}

// Index of the first request of `program` to `path`, and of the last request of fusecore.
struct LogOrder {
    long firstOf = -1;
    long lastCore = -1;
};
LogOrder Order(sim::Board& board, const std::string& program, const std::string& path)
{
    LogOrder o;
    const auto log = board.request_log().entries();
    for (size_t i = 0; i < log.size(); ++i) {
        // A close is numbered when the board's thread sees the connection end, which on a
        // busy machine can come after the program is gone: only requests count.
        if (log[i].program == "fusecore" && log[i].op != 'c') o.lastCore = static_cast<long>(i);
        if (o.firstOf < 0 && log[i].program == program && log[i].path == path) o.firstOf = static_cast<long>(i);
    }
    return o;
}

TEST(HostlinkOnTheBoard, MainRoadFromHandshakeToEnd)
{
    LinkRun run;
    PutThreeRecords(run.inst.root());
    ASSERT_TRUE(run.Start()) << run.Output();
    const std::vector<uint8_t> workbench = LcdStill(run.board);
    ASSERT_TRUE(run.StartHostlink()) << run.HostlinkOutput();

    // Before the takeover: fixed answers, and key presses that reach fusecore.
    EXPECT_TRUE(run.pc.Handshake());
    EXPECT_EQ(run.pc.Ask(COM_MACHINE_TYPE), kComMachineType);
    const Bytes text = run.pc.CameraText();
    const Bytes second = run.pc.CameraText();
    const Bytes expectText(kCameraThreadText.begin(), kCameraThreadText.end());
    EXPECT_EQ(text, expectText);
    EXPECT_EQ(second, expectText);
    run.Load(kGoodLeft, kGoodRight);
    bool started = false;
    for (int i = 0; i < 10 && !started; ++i) {
        run.pc.Key(9, 1);
        run.pc.Key(9, 2);
        started = run.WaitOutput("Splice Start", std::chrono::seconds(3));
    }
    ASSERT_TRUE(started) << "SET from the PC started no splice\n" << run.Output();

    // The takeover: 0xBB only once fusecore is gone, and nothing of fusecore after
    // hostlink's first EEPROM request.
    ASSERT_EQ(run.TakeOver(), kComTakeoverAnswer) << run.HostlinkOutput();
    ASSERT_TRUE(run.Saw("fusecore: told to end")) << run.Output();
    ASSERT_TRUE(run.pc.Handshake()) << "the takeover ended";
    // fusecore left nothing running behind it.
    for (int id = 0; id < 6; ++id) EXPECT_FALSE(run.board.motor(id).running) << "motor " << id;
    EXPECT_FALSE(run.board.arc().now().running);
    EXPECT_EQ(run.board.heater_view().state, 0U);
    const LogOrder order = Order(run.board, "hostlink", "/dev/i2c-1");
    ASSERT_GE(order.firstOf, 0);
    EXPECT_LT(order.lastCore, order.firstOf) << "fusecore still asked the board after hostlink began";
    const auto shown = LcdStill(run.board);
    SaveShot(run.board, "hostlink_takeover");
    const std::vector<bool> takeoverInk = LabelInk(run.inst.root(), kTextComStart);
    ASSERT_NE(std::count(takeoverInk.begin(), takeoverInk.end(), true), 0) << "no glyphs drawn here";
    EXPECT_EQ(InkApart(shown, takeoverInk), 0U) << "the screen is not the label with the takeover's text";

    // The records: count, then image, header and records oldest first.
    EXPECT_EQ(run.pc.RecordSize(), 3U * 128U);
    const pclink::Download d = run.pc.ReadAll();
    ASSERT_TRUE(d.imageOk);
    ASSERT_TRUE(d.recordsOk);
    EXPECT_EQ(d.image, run.ImageOfEeprom());
    const Bytes file = ReadFileBytes(run.inst.root() + "/mnt/usr/sprecord.bin");
    EXPECT_EQ(d.header, Bytes(file.begin(), file.begin() + kComHeaderBytes));
    ASSERT_EQ(d.records.size(), 3U);
    EXPECT_EQ(d.records[0][0], 11);
    EXPECT_EQ(d.records[1][0], 22);
    EXPECT_EQ(d.records[2][0], 33);

    // A changed image: every splice mode named "PCLINK", and a language index with no
    // language behind it.
    Bytes image = d.image;
    for (int k = 41; k < 41 + ParPage::SpliceModeCount; ++k) {
        std::memcpy(&image[k * kE2promPageSize + offsetof(APPSPLICE, szModeName)], "PCLINK\0", 8);
        RenewPageCrc(&image[k * kE2promPageSize]);
    }
    int machine = 0;
    while (hostlink::ImagePageSource(machine, 0, 0) != ParPage::Machine) ++machine;
    const int32_t noLanguage = 99;
    std::memcpy(&image[machine * kE2promPageSize + offsetof(MachinePar, lLanguage)], &noLanguage, sizeof noLanguage);
    RenewPageCrc(&image[machine * kE2promPageSize]);
    EXPECT_EQ(run.pc.WriteImage(image), kComImageStored) << run.HostlinkOutput();
    const Bytes stored = run.ImageOfEeprom();
    for (int k = 41; k < 41 + ParPage::SpliceModeCount; ++k) {
        EXPECT_EQ(0, std::memcmp(&stored[k * kE2promPageSize], &image[k * kE2promPageSize], kE2promPageSize)) << k;
    }

    // usr.par: the image as the EEPROM holds it, and /tmp as it was.
    std::vector<std::string> tmpBefore;
    for (const auto& e : fs::directory_iterator(run.inst.root() + "/tmp")) tmpBefore.push_back(e.path().filename());
    EXPECT_EQ(run.pc.SaveUsrPar(), kComImageStored) << run.HostlinkOutput();
    EXPECT_EQ(ReadFileBytes(run.inst.root() + "/mnt/usr/usr.par"), run.ImageOfEeprom());
    EXPECT_EQ((fs::status(run.inst.root() + "/mnt/usr/usr.par").permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> tmpAfter;
    for (const auto& e : fs::directory_iterator(run.inst.root() + "/tmp")) tmpAfter.push_back(e.path().filename());
    EXPECT_EQ(tmpAfter, tmpBefore);

    // The end: no answer, the closing text stays, status 0, the line as it was.
    run.pc.End();
    EXPECT_EQ(run.hostlink.Wait(std::chrono::seconds(30)), 0) << run.HostlinkOutput();
    EXPECT_TRUE(run.pc.Read(1, std::chrono::milliseconds(200)).empty());
    const auto closing = LcdNewScreen(run.board, shown, 0.001);
    ASSERT_FALSE(closing.empty()) << "the takeover's text stayed";
    SaveShot(run.board, "hostlink_end");
    EXPECT_EQ(InkApart(closing, LabelInk(run.inst.root(), kTextComOver)), 0U)
        << "the screen is not the label with the closing text";
    termios after{};
    ASSERT_EQ(::tcgetattr(run.pc.master(), &after), 0);
    EXPECT_EQ(after.c_lflag, run.lineBefore.c_lflag);
    EXPECT_EQ(after.c_iflag, run.lineBefore.c_iflag);
    EXPECT_EQ(after.c_oflag, run.lineBefore.c_oflag);
    EXPECT_EQ(after.c_cc[VTIME], run.lineBefore.c_cc[VTIME]);
    EXPECT_EQ(after.c_cc[VMIN], run.lineBefore.c_cc[VMIN]);

    // The next start of fusecore works with the changed modes, and in English: it says
    // so, and the workbench's "Splice" and "Heat" labels read as at the first start.
    EXPECT_GE(run.inst.WaitFusecore(std::chrono::seconds(30)), 0);
    ASSERT_TRUE(run.Start()) << run.Output();
    EXPECT_TRUE(run.Saw("Stored language 99 out of range, starting with 0")) << run.Output();
    const std::vector<uint8_t> restarted = LcdStill(run.board);
    for (const int* box : {kSpliceLabelBox, kHeatLabelBox}) {
        EXPECT_EQ(LcdChanged(workbench, restarted, box), 0.0) << "label at x " << box[0];
    }
    const Bytes after2 = run.ImageOfEeprom();
    for (int k = 41; k < 41 + ParPage::SpliceModeCount; ++k) {
        EXPECT_STREQ(reinterpret_cast<const char*>(&after2[k * kE2promPageSize + offsetof(APPSPLICE, szModeName)]),
                     "PCLINK");
    }
    LcdStill(run.board);
    SaveShot(run.board, "hostlink_changed_modes");
}

// A takeover sent while fusecore saves the arc counters: the store's start-up
// check in hostlink finds nothing to repair and every page of the part holds its CRC.
class TakeoverDuringSave : public ::testing::TestWithParam<int> {};

TEST_P(TakeoverDuringSave, LeavesEveryPageWhole)
{
    LinkRun run;
    ASSERT_TRUE(run.Start()) << run.Output();
    ASSERT_TRUE(run.StartHostlink()) << run.HostlinkOutput();
    run.Load(kGoodLeft, kGoodRight);
    ASSERT_TRUE(run.PressSet()) << run.Output();
    ASSERT_TRUE(WaitFor([&] { return !run.board.arcs().empty(); }, kStepLimit)) << run.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    ASSERT_EQ(run.TakeOver(), kComTakeoverAnswer) << run.HostlinkOutput();
    ASSERT_TRUE(run.pc.Handshake());
    const std::string out = run.HostlinkOutput();
    for (const char* repair : {"Data vaild in Buffer", "demaged", "Crc Err", "recovered"}) {
        EXPECT_EQ(out.find(repair), std::string::npos) << repair << "\n" << out;
    }
    const Bytes image = run.ImageOfEeprom();
    ASSERT_EQ(image.size(), static_cast<size_t>(kComImageBytes));
    for (int k = 0; k < kSetPages; ++k) EXPECT_TRUE(PageCrcValid(&image[k * kE2promPageSize])) << "image page " << k;
    run.pc.End();
    EXPECT_EQ(run.hostlink.Wait(std::chrono::seconds(30)), 0);
}

INSTANTIATE_TEST_SUITE_P(AfterTheArc, TakeoverDuringSave, ::testing::Values(0, 150, 400));

// Input the tool refuses on the board: each gets its answer (none, or the error
// byte), the EEPROM file does not change, and the next good frame is answered;
// then an image with blocks damaged on the line, stored as sent once the PC sends
// each damaged block again.
TEST(HostlinkOnTheBoard, BadInputWritesNothing)
{
    LinkRun run;
    // hostlink alone in the instance: nothing to stop at the takeover.
    Launched alone;
    ASSERT_TRUE(alone.Start(run.inst.root(), false, BuildDir() + "/bin/hostlink", run.HostlinkLog()));
    ASSERT_TRUE(WaitFor([&] { return run.pc.SlaveRaw(); }, kLinkUp));

    // Before the takeover: a read gets nothing, the PC sees it refused and sends no
    // go-ahead, so the next frames are answered.
    EXPECT_TRUE(run.pc.ReadAll().refused);
    ASSERT_TRUE(run.pc.Handshake());
    ASSERT_EQ(run.TakeOver(), kComTakeoverAnswer) << run.HostlinkOutput();
    // The takeover goes on after its answer: the next answer comes when it is done.
    ASSERT_TRUE(run.pc.Handshake());
    const Bytes eeprom = ReadFileBytes(run.EepromFile());
    const Bytes image = run.ImageOfEeprom();
    ASSERT_EQ(image.size(), static_cast<size_t>(kComImageBytes));

    struct Case {
        const char* name;
        std::function<void(pclink::Client&)> send;
        Bytes answer;
    };
    auto block = [&](int k, bool good) {
        Bytes b(image.begin() + k * kComBlockData, image.begin() + (k + 1) * kComBlockData);
        b.push_back(static_cast<uint8_t>(pclink::XorOf(b.data(), kComBlockData) ^ (good ? 0 : 1)));
        return b;
    };
    const Case cases[] = {
        {"wrong check byte", [](pclink::Client& pc) { pc.Send({0x05, 0x00, 0x00, 0xAA, 0xAE}); }, {}},
        {"word outside the table", [](pclink::Client& pc) { pc.SendFrame(0xAA000004); }, {}},
        {"block with a wrong XOR, then silence",
         [&](pclink::Client& pc) {
             pc.SendFrame(COM_RECEIVE_PARAMETERS);
             pc.Send(block(0, false));
         },
         {}},
        {"image cut short by silence",
         [&](pclink::Client& pc) {
             pc.SendFrame(COM_RECEIVE_PARAMETERS);
             for (int k = 0; k < 5; ++k) {
                 pc.Send(block(k, true));
                 pc.ReadByte(pclink::kBlockAckLimit);
             }
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.send(run.pc);
        EXPECT_EQ(run.pc.Drain(std::chrono::milliseconds(3000)), c.answer);
        EXPECT_TRUE(run.pc.Handshake()) << "the next good frame is answered";
        EXPECT_EQ(ReadFileBytes(run.EepromFile()), eeprom);
    }
    const std::string out = run.HostlinkOutput();
    EXPECT_NE(out.find("refused"), std::string::npos) << out;

    // Damaged blocks on the line: each gets no 0xFF, the PC sends it again after
    // its wait, and the image is stored exactly as sent.
    Bytes changed = image;
    for (int k = 41; k < 41 + ParPage::SpliceModeCount; ++k) {
        std::memcpy(&changed[k * kE2promPageSize + offsetof(APPSPLICE, szModeName)], "LOST1\0", 6);
        RenewPageCrc(&changed[k * kE2promPageSize]);
    }
    auto changedBlock = [&](int k) {
        Bytes b(changed.begin() + k * kComBlockData, changed.begin() + (k + 1) * kComBlockData);
        b.push_back(pclink::XorOf(b.data(), kComBlockData));
        return b;
    };
    struct Damage {
        const char* name;
        int block;
        Bytes (*send)(Bytes);   // what goes on the line for the block's 129 bytes
    };
    const Damage damages[] = {
        {"a data byte lost", 60, [](Bytes b) { b.erase(b.begin() + 40); return b; }},
        // The block's 128 bytes and the first byte sent again pass their check.
        {"the first data byte lost, the block sent again at once", 100,
         [](Bytes b) {
             Bytes line(b.begin() + 1, b.end());
             line.insert(line.end(), b.begin(), b.end());
             return line;
         }},
        {"a byte too many that makes the first 129 bytes pass their check", 150,
         [](Bytes b) {
             b.insert(b.begin() + 60, static_cast<uint8_t>(pclink::XorOf(b.data(), 127) ^ b[127]));
             return b;
         }},
    };
    run.pc.SendFrame(COM_RECEIVE_PARAMETERS);
    for (int k = 0; k < kSetPages; ++k) {
        for (const Damage& d : damages) {
            if (d.block != k) continue;
            run.pc.Send(d.send(changedBlock(k)));
            ASSERT_EQ(run.pc.ReadByte(pclink::kBlockAckLimit), std::nullopt) << d.name << ": a damaged block was taken";
        }
        run.pc.Send(changedBlock(k));
        ASSERT_EQ(run.pc.ReadByte(pclink::kBlockAckLimit), kComBlockAck) << "block " << k;
    }
    EXPECT_EQ(run.pc.ReadByte(pclink::kStoreLimit), kComImageStored) << run.HostlinkOutput();
    const Bytes stored = run.ImageOfEeprom();
    ASSERT_EQ(stored.size(), changed.size());
    for (int k = 2; k < kSetPages; ++k) {
        EXPECT_EQ(0, std::memcmp(&stored[k * kE2promPageSize], &changed[k * kE2promPageSize], kE2promPageSize)) << k;
    }
    run.pc.End();
    EXPECT_EQ(alone.Wait(std::chrono::seconds(30)), 0);
}

// A fusecore that ignores SIGTERM: no takeover, the error byte, the EEPROM as it was.
TEST(HostlinkOnTheBoard, FusecoreThatDoesNotEndKeepsTheBoard)
{
    LinkRun run;
    Launched stubborn;
    ASSERT_TRUE(stubborn.Start(run.inst.root(), false, BuildDir() + "/tests/stubborn/fusecore",
                               run.inst.root() + "/stubborn.log"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(run.inst.root() + "/sim/launch.pid"); }, kLinkUp));
    ASSERT_TRUE(run.StartHostlink()) << run.HostlinkOutput();
    const Bytes eeprom = ReadFileBytes(run.EepromFile());
    EXPECT_EQ(run.TakeOver(), kComFailed) << run.HostlinkOutput();
    EXPECT_EQ(run.pc.Ask(COM_RECORD_SIZE, std::chrono::milliseconds(3000)), std::nullopt) << "nothing was taken over";
    EXPECT_EQ(ReadFileBytes(run.EepromFile()), eeprom);
    EXPECT_EQ(Order(run.board, "hostlink", "/dev/i2c-1").firstOf, -1) << "hostlink never opened the EEPROM";
    run.pc.End();
    EXPECT_EQ(run.hostlink.Wait(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace e2e
