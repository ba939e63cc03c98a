// The fibre record, the splice information and their small operations.
#include "appfiber_fixture.h"

namespace {

using namespace fibertest;

// The base fixture alone is enough; the tests read and write the shared record through Fibre() and
// GetCurrentInformation().
class RecordTest : public FiberTest {};

TEST_F(RecordTest, AngleSeriesKeepsTheFirstFiveSamples)
{
    InitializeSpliceInformation();
    for (int i = 0; i < 6; ++i) {
        Fibre().graX.infL.fEndfaceK = 0.1f * i;
        Fibre().graY.infR.fEndfaceK = -0.1f * i;
        // Six calls are made but only five samples are kept: slot 4 holds the i = 4 values (0.4
        // and −0.4), and the sixth pair is dropped.
        StoreAngleSerial(&Fibre());
    }
    const APPSPLICE_INFO& s = *GetCurrentInformation();
    EXPECT_EQ(+s.iAngleSerialCount, 5);
    // LeftAngleSerial[0] collects graX.infL and RightAngleSerial[1] collects graY.infR.
    EXPECT_FLOAT_EQ(+s.LeftAngleSerial[0][4], 0.4f);
    EXPECT_FLOAT_EQ(+s.RightAngleSerial[1][4], -0.4f);
}

TEST_F(RecordTest, ResetKeepsValuesButClearsTheirFlags)
{
    APPSPLICE_INFO& s = *GetCurrentInformation();
    s.iLeftFiberType = FIBER_KIND_NZ;
    s.fAxisCoreOffset = 0.7f;
    s.iFiberTypeFlag = 1;
    s.iCoreOffsetFlag = 1;
    s.iSpliceRecordFlag = 1;
    // Success starts at 0 so the check below shows the reset writing 1.
    s.iSpliceSuccessFlag = 0;
    s.recCurrRecord.bKindValid = 1;
    // The reset keeps the fibre type and the offset value. It clears the three flags and
    // bKindValid, sets success to 1 and the loss estimate to 0.2, and leaves pTableEntry non-null.
    InitializeSpliceInformation();
    EXPECT_EQ(+s.iLeftFiberType, FIBER_KIND_NZ);
    EXPECT_FLOAT_EQ(+s.fAxisCoreOffset, 0.7f);
    EXPECT_EQ(+s.iFiberTypeFlag, 0);
    EXPECT_EQ(+s.iCoreOffsetFlag, 0);
    EXPECT_EQ(+s.iSpliceRecordFlag, 0);
    EXPECT_EQ(+s.iSpliceSuccessFlag, 1);
    EXPECT_FLOAT_EQ(+s.fEstimateLossValue, 0.2f);
    EXPECT_EQ(+s.recCurrRecord.bKindValid, 0);
    EXPECT_NE(+s.pTableEntry, nullptr);
}

TEST_F(RecordTest, PresenceCodesFollowTheFixedOrder)
{
    // The board sees the right fibre in X only when it is loaded and pressed into view;
    // without fibres every presence byte is 0.
    Fibre().lFiberErrorFlag = 0;
    // With every presence byte 0, (3, 3) yields the left code and (2, 2) the right code, and each
    // code is also written to lFiberErrorFlag.
    EXPECT_EQ(CheckFiberVisible(3, 3), SPLICE_LEFT_PLACE);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_LEFT_PLACE);
    Fibre().lFiberErrorFlag = 0;
    EXPECT_EQ(CheckFiberVisible(2, 2), SPLICE_RIGHT_PLACE);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, SPLICE_RIGHT_PLACE);
    // Preset to 77 to show that a passing check leaves the flag untouched.
    Fibre().lFiberErrorFlag = 77;
    EXPECT_EQ(CheckFiberVisible(0, 3), 0);
    EXPECT_EQ(+Fibre().lFiberErrorFlag, 77);
    // Preset to 0xFF so the expected 0 must come from GetFiberVisible writing it.
    uint8_t visible = 0xFF;
    EXPECT_EQ(GetFiberVisible(&visible), 0);
    EXPECT_EQ(visible, 0);
}

TEST_F(RecordTest, TemplateClasses)
{
    struct Case {
        uint8_t tmpl;
        uint8_t mode;
        int special, att, sm80, line;
        float mfd;
    } const cases[] = {
        {0, 0, 0, 0, 0, 0, 9.3f},   {28, 0, 0, 0, 0, 0, 62.5f}, {1, 0, 0, 0, 0, 1, 62.5f},
        {9, 0, 1, 1, 0, 0, 9.3f},   {22, 0, 1, 0, 1, 0, 9.3f},  {27, 0, 1, 0, 0, 1, 9.3f},
        {24, 0, 1, 1, 0, 0, 9.3f},  {3, 36, 0, 0, 0, 1, 9.3f},  {23, 0, 0, 0, 0, 1, 62.5f},
    };
    APPSPLICE_INFO& s = *GetCurrentInformation();
    for (const Case& c : cases) {
        s.splCurrMode.bTemplateIndex = c.tmpl;
        s.splCurrMode.bModeIndex = c.mode;
        // Both globals are cleared per case. sm_mm_flag alters the line-mode answer, and
        // splice_line_flag reads 1 after the calls in every case, whatever the line mode result.
        sm_mm_flag = 0;
        splice_line_flag = 0;
        EXPECT_EQ(IsInSpecialmode(), c.special) << int(c.tmpl);
        EXPECT_EQ(IsInAttmode(), c.att) << int(c.tmpl);
        EXPECT_EQ(IsInSM80mode(), c.sm80) << int(c.tmpl);
        EXPECT_EQ(IsInSpliceLinemode(), c.line) << int(c.tmpl);
        EXPECT_EQ(splice_line_flag, 1);
        // The MFD is 9.3 or 62.5 depending on the template, and fetching it sets
        // iFieldDiameterFlag to 1.
        EXPECT_FLOAT_EQ(GetFiberMFD(), c.mfd);
        EXPECT_EQ(+s.iFieldDiameterFlag, 1);
    }
    // With sm_mm_flag set, template 3 at mode 0 also reports line mode; the table reaches line
    // mode for template 3 with mode 36.
    s.splCurrMode.bTemplateIndex = 3;
    s.splCurrMode.bModeIndex = 0;
    sm_mm_flag = 1;
    EXPECT_EQ(IsInSpliceLinemode(), 1);
    // Restored so later tests start with the flag at 0.
    sm_mm_flag = 0;
}

TEST_F(RecordTest, KindNamesAndAlignMode)
{
    EXPECT_STREQ(FiberKindName(FIBER_KIND_MM), "MM");
    EXPECT_STREQ(FiberKindName(FIBER_KIND_G657), "G657");
    EXPECT_STREQ(FiberKindName(FIBER_KIND_NONE), "XX");
    // A negative kind gets the same "XX" name as FIBER_KIND_NONE.
    EXPECT_STREQ(FiberKindName(-1), "XX");
    SetAlignMode(2);
    EXPECT_EQ(+GetCurrentInformation()->splCurrMode.bAlignType, 2);
}

TEST_F(RecordTest, MotorSnapshotsAndTheirComparison)
{
    // Move the X align motor, then compare the snapshot with the reference taken before.
    SetMotorOn(MOT_ALL);
    InitializeFiberStruct();
    ASSERT_EQ(MoveAnyoneMotor(MOT_XALIGN, 300), 0);
    GetMotorStatus(MOT_XALIGN | MOT_XFOCUS);
    EXPECT_NE(+Fibre().iXAlignCurrDis, +Fibre().iXAlignPrevDis);
    // The distance moved is clamped to 255 so it fits the byte argument.
    int moved = std::abs(Fibre().iXAlignCurrDis - Fibre().iXAlignPrevDis);
    // X align reports 1 against the moved distance, while X focus, which did not move, gives 0
    // against 0.
    EXPECT_EQ(CheckMotorStatus(MOT_XALIGN, static_cast<uint8_t>(std::min(moved, 255))), 1);
    EXPECT_EQ(CheckMotorStatus(MOT_XFOCUS, 0), 0);
    // Once SetMotorStatus has run for X align, the same check with 0 returns 0.
    SetMotorStatus(MOT_XALIGN);
    EXPECT_EQ(CheckMotorStatus(MOT_XALIGN, 0), 0);
    // Moving back by 300 leaves the motor where the test found it.
    MoveAnyoneMotor(MOT_XALIGN, -300);
}

}  // namespace
