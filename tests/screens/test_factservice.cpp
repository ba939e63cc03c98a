// The factory service screens of the other-tests page and the ring: the motor position
// screen (jogs, stroke values, test arcs, views) and the serial number page (parts,
// BCD fields, lock, backup, unlock row, the serial sent to the module), on a board
// whose units record what they are sent.
#include "fact_fixture.h"

#include <string>

#include "core/appdevice.h"
#include "net/appLocationBaseServiceImpl.h"
#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_other_motorcorrect.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/factory/frmfact_serial.h"
#include "screens/factory/frmfactory.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace screentest {
namespace {

using Requests = std::vector<std::pair<unsigned long, int32_t>>;

std::string modemLines;
ssize_t CaptureModem(const char* text, size_t length)
{
    modemLines.append(text, length);
    return static_cast<ssize_t>(length);
}

// Each test runs with the modem send hook swapped for CaptureModem, so every line the serial page
// sends to the module lands in modemLines instead of going out; the arc unit's earlier requests
// are discarded before each test starts.
class FactServiceTest : public FactScreenTest {
protected:
    void SetUp() override
    {
        FactScreenTest::SetUp();
        Board().arc->Take();
        modemLines.clear();
        // The previous hook is kept so that TearDown can put it back; without that, later tests
        // would keep writing into modemLines.
        savedSend_ = LocationBaseServiceImplHandler()->ttySend;
        LocationBaseServiceImplHandler()->ttySend = CaptureModem;
    }
    void TearDown() override
    {
        LocationBaseServiceImplHandler()->ttySend = savedSend_;
        FactScreenTest::TearDown();
    }
    // Runs a screen with the keys queued; its standard output.
    static std::string RunKeys(GuiWindow* w, GuiWindow* parent, const std::vector<uint8_t>& keys, int* result = nullptr)
    {
        KeyList(keys);
        ::testing::internal::CaptureStdout();
        const int r = Run(w, parent);
        if (result != nullptr) {
            *result = r;
        }
        return ::testing::internal::GetCapturedStdout();
    }
    // Collects the words sent with one request code, in the order they were recorded, so a test
    // can check both how many were sent and their values.
    static std::vector<int32_t> Sent(const Requests& requests, unsigned long request)
    {
        std::vector<int32_t> words;
        for (const auto& [req, word] : requests) {
            if (req == request) {
                words.push_back(word);
            }
        }
        return words;
    }
    // Returns the index of the first match, or of the last when last is true, and -1 when the
    // request was never sent. The ordering checks compare these indexes.
    static long IndexOf(const Requests& requests, unsigned long request, bool last)
    {
        long at = -1;
        for (size_t i = 0; i < requests.size(); ++i) {
            if (requests[i].first == request) {
                at = static_cast<long>(i);
                if (!last) {
                    break;
                }
            }
        }
        return at;
    }
    ssize_t (*savedSend_)(const char*, size_t) = nullptr;
};

// ---------------------------------------------------------------------------
// The motor position screen

// Max distances 10100 + 10 * column, min distances 9900 - 10 * column (stored + 10000).
void StoreDistances()
{
    FactMotorDis dis{};
    GetTable_FactMotorDis(&dis);
    // Six columns, one per motor. Column i's stroke magnitude comes out as 100 + 10 * i once the
    // 10000 offset is removed. For example, column 3 stores 10130 and 9870, which both give 130.
    for (int i = 0; i < 6; ++i) {
        dis.lMaxPos[i] = 10100 + 10 * i;
        dis.lMinPos[i] = 9900 - 10 * i;
    }
    SetTable_FactMotorDis(&dis);
}

TEST_F(FactServiceTest, KeyJogOfEachMotorRunsFourStepsAndSendsItsStrokeBeforeTheStop)
{
    StoreDistances();
    // The position answer packs 700 into the high half and 300 into the low half, so it is 700 *
    // 65536 + 300 = 45875500, the value an UP jog prints as moto_dis.
    Board().mot->answers[plat::PLAT_MOT_POSITION] = static_cast<int32_t>((700u << 16) | 300u);
    struct Case {
        uint8_t rights;   // RIGHT presses from L Press
        uint8_t mask;
        uint8_t key;
        uint8_t direction;     // the run's direction byte
        int32_t stroke;        // the stroke value sent on the release
    };
    // MOT_LPRESS and MOT_RPRESS are atomics, so they are loaded once for the case table.
    const uint8_t left = MOT_LPRESS.load();
    const uint8_t right = MOT_RPRESS.load();
    // The number of RIGHT presses picks the column, and the column sets the stroke magnitude. UP
    // always sends a negative stroke and DOWN a positive one. The direction byte is 0xFF or 0x00
    // per motor, so it does not follow the key alone.
    const Case cases[] = {
        {0, left, KEY_UP, 0xFF, -100},     {0, left, KEY_DOWN, 0x00, 100},  {1, right, KEY_UP, 0xFF, -110},
        {2, 1, KEY_UP, 0x00, -120},        {3, 8, KEY_DOWN, 0xFF, 130},     {4, 2, KEY_DOWN, 0xFF, 140},
        {5, 16, KEY_UP, 0x00, -150},
    };
    for (const Case& c : cases) {
        // The tag only has to tell the cases apart, and rights * 10 + key is distinct for every
        // row of the table.
        SCOPED_TRACE(int(c.rights) * 10 + c.key);
        // Clears the motor unit's record so that each case sees only its own requests.
        Board().mot->Take();
        std::vector<uint8_t> keys(c.rights, KEY_RIGHT);
        keys.push_back(c.key);
        keys.push_back(KEY_CANCEL);
        int r = 0;
        const std::string out = RunKeys(frmFactOtherMotorCorrect, frmFactOther, keys, &r);
        EXPECT_EQ(r, WINDOW_FORWARD);
        EXPECT_EQ(frmFactOtherMotorCorrect->pNextWnd, frmFactOther);
        const Requests requests = Board().mot->Take();
        const std::vector<int32_t> runs = Sent(requests, plat::PLAT_MOT_RUN);
        ASSERT_EQ(runs.size(), 1u);
        // The run word is mask << 24 | direction << 16 | 4. For L Press with UP this is
        // (MOT_LPRESS << 24) | 0xFF0000 | 4, one run of four steps.
        EXPECT_EQ(static_cast<uint32_t>(runs[0]), (uint32_t(c.mask) << 24) | (uint32_t(c.direction) << 16) | 4u);
        const std::vector<int32_t> strokes = Sent(requests, plat::PLAT_MOT_STROKE);
        ASSERT_EQ(strokes.size(), 1u);
        // Only the low 16 bits carry the stroke, so -100 shows up as 0xFF9C under the motor mask.
        EXPECT_EQ(static_cast<uint32_t>(strokes[0]),
                  (uint32_t(c.mask) << 24) | (static_cast<uint32_t>(c.stroke) & 0xFFFFu));
        // A key release sends the stroke, then stops every motor.
        EXPECT_LT(IndexOf(requests, plat::PLAT_MOT_STROKE, true), IndexOf(requests, plat::PLAT_MOT_STOP, true));
        // The last stop addresses MOT_ALL, and the jog flag must be cleared once the key is
        // released.
        EXPECT_EQ(Sent(requests, plat::PLAT_MOT_STOP).back(), MOT_ALL);
        EXPECT_EQ(FactMotorCorrectJogFlag(), 0);
        // Only an UP jog prints the test marker and the packed position.
        EXPECT_EQ(out.find("\ntest:1\n") != std::string::npos, c.key == KEY_UP) << out;
        EXPECT_EQ(out.find("moto_dis:45875500") != std::string::npos, c.key == KEY_UP) << out;
    }
}

// A touch jog follows a different order from a key jog: the lift stops every motor first and sends
// the stroke after.
TEST_F(FactServiceTest, TouchJogEndStopsTheMotorsBeforeTheStroke)
{
    StoreDistances();
    WND_ACTIVE = frmFactOtherMotorCorrect;
    frmFactOtherMotorCorrect->pParentWnd = frmFactOther;
    frmFactOtherMotorCorrect->pNextWnd = nullptr;
    // The screen is driven by hand here, because the touches have to be queued after Initialize
    // has built the touch map.
    frmFactOtherMotorCorrect_Initialize();
    // The point 282, 452 must hit the on-screen up control of the motor position screen.
    GuiTouchMapEntry* up = MatchTouchMapList(282, 452, ScreenTouchpad());
    ASSERT_NE(up, nullptr);
    Touch(kTouchDown, up->wKind, up->wId, up->pObject);
    Touch(kTouchUp, up->wKind, up->wId, up->pObject);
    Gaps(3);   // passes without a key, which take the two touch messages
    Keys({KEY_CANCEL});
    // Discards whatever Initialize sent, so the record starts with this touch jog.
    Board().mot->Take();
    ::testing::internal::CaptureStdout();
    frmFactOtherMotorCorrect_Paint();
    EXPECT_EQ(frmFactOtherMotorCorrect_Process(), WINDOW_FORWARD);
    frmFactOtherMotorCorrect_Release();
    ::testing::internal::GetCapturedStdout();
    const Requests requests = Board().mot->Take();
    ASSERT_EQ(Sent(requests, plat::PLAT_MOT_RUN).size(), 1u);
    // The lift stops every motor before the stroke (the min distance after an up jog).
    EXPECT_GT(IndexOf(requests, plat::PLAT_MOT_STROKE, true), IndexOf(requests, plat::PLAT_MOT_STOP, true));
    // With no RIGHT presses the selected motor is L Press, and the stroke is -100, sent as 0xFF9C.
    EXPECT_EQ(Sent(requests, plat::PLAT_MOT_STROKE),
              (std::vector<int32_t>{static_cast<int32_t>((uint32_t(MOT_LPRESS.load()) << 24) | 0xFF9Cu)}));
}

TEST_F(FactServiceTest, ArcKeyAndButtonFireACountedTestArcAndRefuseWithTheLidOpen)
{
    // The packed word the arc unit must receive for one test arc. Each run expects either exactly
    // this word or nothing.
    constexpr int32_t kWord = (1500 << 16) | 0x8000 | 500;
    struct Case {
        bool touch;
        int32_t lid;
        bool fires;
    };
    // Both the ARC key and the on-screen arc button are tried with the lid shut (0) and open (1);
    // only the shut lid fires.
    const Case cases[] = {{false, 0, true}, {false, 1, false}, {true, 0, true}, {true, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.touch) + " lid " + std::to_string(c.lid));
        Board().lid->answer = c.lid;
        UserInfo before{};
        GetTable_UserInfo(&before);
        // Drops earlier arc requests so the check below sees only this run.
        Board().arc->Take();
        WND_ACTIVE = frmFactOtherMotorCorrect;
        frmFactOtherMotorCorrect->pParentWnd = frmFactOther;
        frmFactOtherMotorCorrect->pNextWnd = nullptr;
        frmFactOtherMotorCorrect_Initialize();
        if (c.touch) {
            GuiTouchMapEntry* arc = MatchTouchMapList(755, 77, ScreenTouchpad());
            ASSERT_NE(arc, nullptr);
            Touch(kTouchDown, arc->wKind, arc->wId, arc->pObject);
            Touch(kTouchUp, arc->wKind, arc->wId, arc->pObject);
            Gaps(3);
        } else {
            Keys({KEY_ARC});
        }
        Keys({KEY_CANCEL});
        ::testing::internal::CaptureStdout();
        frmFactOtherMotorCorrect_Paint();
        EXPECT_EQ(frmFactOtherMotorCorrect_Process(), WINDOW_FORWARD);
        frmFactOtherMotorCorrect_Release();
        ::testing::internal::GetCapturedStdout();
        const Requests requests = Board().arc->TakeRequests();
        EXPECT_EQ(Sent(requests, plat::PLAT_HVT_START), c.fires ? std::vector<int32_t>{kWord} : std::vector<int32_t>{});
        UserInfo after{};
        GetTable_UserInfo(&after);
        // A fired arc adds one to both the total and the electric arc counters, and a refused arc
        // leaves both unchanged.
        EXPECT_EQ(after.lTotalArcCount, before.lTotalArcCount + (c.fires ? 1 : 0));
        EXPECT_EQ(after.lElecArcCount, before.lElecArcCount + (c.fires ? 1 : 0));
    }
}

TEST_F(FactServiceTest, MotorScreenStepsViewsWithTheirMarksAndLeavesByMenu)
{
    struct Case {
        int xy;
        uint8_t view;
        int x, y;   // a guide-mark pixel of that view
    };
    // Each KEY_XY press steps the view 17, 18, 19, 25 and back to 17, so four presses return to
    // the first view. The x, y pair is a pixel that must show foreground value 2 in that view.
    const Case cases[] = {{0, 17, 250, 174}, {1, 18, 379, 80}, {2, 19, 250, 95}, {3, 25, 644, 257}, {4, 17, 349, 174}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xy);
        GuiWindow* w = frmFactOtherMotorCorrect;
        WND_ACTIVE = w;
        w->pParentWnd = frmFactOther;
        w->pNextWnd = nullptr;
        std::vector<uint8_t> keys(static_cast<size_t>(c.xy), KEY_XY);
        // LEFT from the first motor wraps the selection to 5, the last of six columns, and MENU
        // then leaves the screen for frmFactory.
        keys.push_back(KEY_LEFT);
        keys.push_back(KEY_MENU);
        KeyList(keys);
        ::testing::internal::CaptureStdout();
        w->Initialize();
        w->Paint();
        EXPECT_EQ(w->Process(), WINDOW_FORWARD);
        EXPECT_EQ(ForePixel(w, c.x, c.y), 2);
        EXPECT_EQ(ForePixel(w, 350, 174), c.view == 17 || c.view == 18 ? 255 : ForePixel(w, 350, 174));
        w->Release();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(w->pNextWnd, frmFactory);
        EXPECT_EQ(FactMotorCorrectView(), c.view);
        EXPECT_EQ(FactMotorCorrectSelect(), 5);
    }
}

// ---------------------------------------------------------------------------
// The serial number page

struct Serial {
    uint16_t w;       // wMachSerNum
    uint32_t l;       // lMachSerNum
    bool locked;
};

// Writes the two serial fields and the lock bytes (0xA5 and 0x5A when locked, zero otherwise)
// through the Ex setter. It then sets the factory backup flag and zeroes the backup copies, so
// every case starts from a known backup state.
void StoreSerial(const Serial& s, uint8_t backupFlag = 0)
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    machine.wMachSerNum = s.w;
    machine.lMachSerNum = static_cast<int32_t>(s.l);
    machine.wMachSerNumLock[0] = s.locked ? 0xA5 : 0;
    machine.wMachSerNumLock[1] = s.locked ? 0x5A : 0;
    SetTable_MachineParEx(&machine);
    TABLEFACTORYSYS sys{};
    GetTable_FactSys(&sys);
    sys.bMachSerNumFlag = backupFlag;
    sys.lMachSerNumBackup = 0;
    sys.wMachSerNumBackup = 0;
    SetTable_FactSys(&sys);
}

MachinePar StoredMachine()
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    return machine;
}

// Keys that set the parts of a zero table: on each row 1 to 6 as many RIGHT presses
// as the part's value (a zero part steps to 1 on the first press, whatever its bound).
std::vector<uint8_t> PartKeys(std::initializer_list<int> values)
{
    // Each DOWN moves to the next row before its RIGHT presses, so the values are entered in row
    // order starting at row 1.
    std::vector<uint8_t> keys;
    for (int v : values) {
        keys.push_back(KEY_DOWN);
        keys.insert(keys.end(), static_cast<size_t>(v), KEY_RIGHT);
    }
    return keys;
}

TEST_F(FactServiceTest, ConfirmWritesTheBcdFieldsLocksAndSendsTheSerial)
{
    struct Case {
        // The shown text is the eleven BCD digits. wMachSerNum holds month and year, so 12 and 9
        // give 0x0129. lMachSerNum holds day, code, type and made-in, so 31, 999, 99 and 3 give
        // 0x31999993, and both read together as 12931999993.
        std::initializer_list<int> parts;   // month, year, day, code, type, made-in
        uint16_t w;
        uint32_t l;
        const char* shown;
    };
    const Case cases[] = {
        {{12, 9, 31, 999, 99, 3}, 0x0129, 0x31999993, "12931999993"},
        {{1, 0, 1, 1, 0, 1}, 0x0010, 0x01001001, "01001001001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        StoreSerial({0, 0, false});
        modemLines.clear();
        std::vector<uint8_t> keys = PartKeys(c.parts);
        keys.push_back(KEY_CONFIRM);
        keys.push_back(KEY_CANCEL);
        int r = 0;
        RunKeys(frmFactSerial, frmFactory, keys, &r);
        EXPECT_EQ(r, WINDOW_FORWARD);
        // Cancel after Confirm leads on to frmRootmenu rather than back to the parent.
        EXPECT_EQ(frmFactSerial->pNextWnd, frmRootmenu);
        const MachinePar stored = StoredMachine();
        EXPECT_EQ(stored.wMachSerNum, c.w);
        EXPECT_EQ(static_cast<uint32_t>(stored.lMachSerNum), c.l);
        EXPECT_EQ(stored.wMachSerNumLock[0], 0xA5);
        EXPECT_EQ(stored.wMachSerNumLock[1], 0x5A);
        EXPECT_EQ(FactSerialLocked(), 1);
        // Ring row 8 shows the full serial that was just written, and the module receives the same
        // digits as one AT+SN line ending in a carriage return.
        EXPECT_STREQ(RingValueText(*FindRingPage(frmFactSerial), 8), c.shown);
        EXPECT_EQ(modemLines, std::string("AT+SN=") + c.shown + "\r");
    }
}

TEST_F(FactServiceTest, PartsStepWithinTheirBoundsFromWhatTheTableHolds)
{
    struct Case {
        Serial table;
        uint8_t row;
        uint8_t key;
        const char* shown;
    };
    // Month 15 (read from the table) and code 0.
    const Serial odd{0x0150, 0x01000001, false};
    // An out-of-range month of 15 steps to 12 with RIGHT and to 14 with LEFT. A code of 0 steps to
    // 001 either way. Day 31 and made-in 3 stay put under RIGHT. On a zero table, LEFT gives month
    // 01 and year 0.
    const Case cases[] = {
        {odd, 1, KEY_RIGHT, "12"}, {odd, 1, KEY_LEFT, "14"}, {odd, 4, KEY_RIGHT, "001"},
        {odd, 4, KEY_LEFT, "001"}, {{0, 0, false}, 1, KEY_LEFT, "01"}, {{0, 0, false}, 2, KEY_LEFT, "0"},
        {{0x0129, 0x31999993, false}, 3, KEY_RIGHT, "31"}, {{0x0129, 0x31999993, false}, 6, KEY_RIGHT, "3"},
        // A locked page does not change its parts.
        {{0x0129, 0x31999993, true}, 1, KEY_LEFT, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.shown);
        StoreSerial(c.table);
        // The number of DOWN presses equals the ring row index that is read back afterwards.
        std::vector<uint8_t> keys(c.row, KEY_DOWN);
        keys.push_back(c.key);
        keys.push_back(KEY_CANCEL);
        RunKeys(frmFactSerial, frmFactory, keys);
        EXPECT_STREQ(RingValueText(*FindRingPage(frmFactSerial), c.row), c.shown);
        // Nothing is stored without Confirm.
        EXPECT_EQ(StoredMachine().wMachSerNum, c.table.w);
    }
}

TEST_F(FactServiceTest, LockedConfirmOnlySendsAndBackupTakesTheStoredSerialOnce)
{
    // A locked table must survive the month edit, yet Confirm still sends the stored serial.
    StoreSerial({0x0129, 0x31999993, true});
    // Locked: RIGHT on month and Confirm write nothing but send the stored serial.
    RunKeys(frmFactSerial, frmFactory, {KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_CANCEL});
    EXPECT_EQ(StoredMachine().wMachSerNum, 0x0129);
    EXPECT_EQ(modemLines, "AT+SN=12931999993\r");

    // Unlocked, month edited without Confirm: SET on row 9 backs up the stored serial;
    // SET elsewhere does nothing.
    StoreSerial({0x0129, 0x31999993, false});
    RunKeys(frmFactSerial, frmFactory,
            {KEY_DOWN, KEY_LEFT, KEY_SET, KEY_UP, KEY_UP, KEY_SET, KEY_CANCEL});
    TABLEFACTORYSYS sys{};
    GetTable_FactSys(&sys);
    // The backup sets the flag to 0xC4 and stores both halves of the serial.
    EXPECT_EQ(sys.bMachSerNumFlag, 0xC4);
    EXPECT_EQ(static_cast<uint32_t>(sys.lMachSerNumBackup), 0x31999993u);
    EXPECT_EQ(sys.wMachSerNumBackup, 0x0129);
    EXPECT_STREQ(RingValueText(*FindRingPage(frmFactSerial), 9), "12931999993");

    // With the backup flag present at opening, row 9 does nothing.
    MachinePar machine = StoredMachine();
    // Changing the stored serial shows whether a second backup would overwrite the first; the
    // saved 0x0129 must stay.
    machine.wMachSerNum = 0x0011;
    SetTable_MachineParEx(&machine);
    RunKeys(frmFactSerial, frmFactory, {KEY_UP, KEY_SET, KEY_CANCEL});
    GetTable_FactSys(&sys);
    EXPECT_EQ(sys.wMachSerNumBackup, 0x0129);
}

TEST_F(FactServiceTest, UnlockSequenceAddsTheUnlockRowForOneVisit)
{
    StoreSerial({0x0129, 0x31999993, true});
    // The unlock row appears only after the whole sequence has been entered at the caption.
    std::vector<uint8_t> keys(kFactorySerialUnlockSequence.begin(), kFactorySerialUnlockSequence.end());
    // UP from the caption reaches the unlock row; Confirm there unlocks; month one
    // down and Confirm on row 1 write the serial and lock again.
    for (uint8_t k : {KEY_UP, KEY_CONFIRM, KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_CONFIRM, KEY_CANCEL}) {
        keys.push_back(k);
    }
    RunKeys(frmFactSerial, frmFactory, keys);
    const RingPage& page = *FindRingPage(frmFactSerial);
    EXPECT_EQ(page.rows.size(), 10u);
    EXPECT_EQ(StoredMachine().wMachSerNum, 0x0119);
    EXPECT_EQ(FactSerialLocked(), 1);
    EXPECT_EQ(modemLines, "AT+SN=12931999993\rAT+SN=11931999993\r");
    // The next visit opens locked, with nine rows; the sequence broken by another key
    // adds nothing.
    keys.assign(kFactorySerialUnlockSequence.begin(), kFactorySerialUnlockSequence.end() - 1);
    keys.push_back(KEY_DOWN);
    keys.push_back(kFactorySerialUnlockSequence.back());
    keys.push_back(KEY_CANCEL);
    RunKeys(frmFactSerial, frmFactory, keys);
    EXPECT_EQ(FindRingPage(frmFactSerial)->rows.size(), 9u);
    EXPECT_EQ(FactSerialLocked(), 1);
}

TEST_F(FactServiceTest, SerialPageRingKeysAndTheMainboardText)
{
    MachinePar machine = StoredMachine();
    // Nine bytes without a terminator, so the display and the Confirm path both meet unterminated
    // text.
    std::memcpy(machine.bMainboardSerNum, "ABCDEFGHI", 9);
    SetTable_MachineParEx(&machine);
    struct Case {
        std::vector<uint8_t> keys;
        GuiWindow** next;
        uint8_t keyLR;
    };
    const Case cases[] = {
        {{KEY_LEFT}, &frmFactory, 0},
        {{KEY_RIGHT}, &frmFactory, 1},
        {{KEY_MENU}, &frmFactory, 1},
        {{KEY_HEAT, KEY_CANCEL}, &frmRootmenu, 1},
    };
    for (const Case& c : cases) {
        // FactKeyLR is reset to 1 before each case, so the check shows which keys change it: LEFT
        // sets 0, while RIGHT and MENU keep 1.
        FactKeyLR = 1;
        int r = 0;
        RunKeys(frmFactSerial, frmFactory, c.keys, &r);
        EXPECT_EQ(r, WINDOW_FORWARD);
        EXPECT_EQ(frmFactSerial->pNextWnd, *c.next);
        EXPECT_EQ(FactKeyLR, c.keyLR);
    }
    // Row 7 shows only the first eight mainboard bytes.
    EXPECT_STREQ(RingValueText(*FindRingPage(frmFactSerial), 7), "ABCDEFGH");
    // A Confirm stores the end of the mainboard text.
    RunKeys(frmFactSerial, frmFactory, {KEY_DOWN, KEY_CONFIRM, KEY_CANCEL});
    EXPECT_EQ(StoredMachine().bMainboardSerNum[8], 0);
}

TEST(MachineSerial, PartsDecodeFromTheBcdFields)
{
    MachinePar machine{};
    machine.wMachSerNum = 0x0129;
    machine.lMachSerNum = 0x31999993;
    MachSerial parts{};
    // The inverse of the Confirm case: the same two BCD fields decode into the six parts that
    // produced them.
    GetMachineSerial(&parts, &machine);
    const int decoded[] = {parts.month, parts.year, parts.day, parts.code, parts.type, parts.madeIn};
    EXPECT_EQ(std::vector<int>(std::begin(decoded), std::end(decoded)), (std::vector<int>{12, 9, 31, 999, 99, 3}));
}

}  // namespace
}  // namespace screentest
