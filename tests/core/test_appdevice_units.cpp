// Arc, heater, camera registers, LCD side, buzzer and the reset-key requests
// against the in-process board.
#include "device_fixture.h"

#include "core/appgraphics.h"
#include "core/appwindow.h"
#include "gui/guitouchpad.h"

#include <chrono>
#include <pthread.h>
#include <thread>

namespace {

using namespace devtest;
using namespace plat;

class UnitTest : public DeviceTest {
protected:
    // Opens the high-voltage, misc, camera and frame units in that order, each asserted to return
    // 0, and then clears the board log. Later Words, Sent and Count checks therefore see only the
    // test's own requests, not the start-up traffic such as the camera configuration blocks.
    void OpenUnits()
    {
        ASSERT_EQ(InitializeDevHighvolt(), 0);
        ASSERT_EQ(InitializeDevMisc(), 0);
        ASSERT_EQ(InitializeDevCamera(), 0);
        ASSERT_EQ(InitializeDevFrame(), 0);
        board_.ClearLog();
    }
};

// ---------------------------------------------------------------- arc values

TEST_F(UnitTest, ArcValueFromStrength)
{
    // Worked values with calibration 12500: strength 0 gives 500, 100 gives 2500 and 200 gives
    // 4000. The step from 0 to 100 (2000) is larger than the step from 100 to 200 (1500). With
    // calibration 7000 and strength 0 the value is 100.
    struct Case {
        int32_t caliResult;
        uint16_t strength;
        uint16_t value;
    } const cases[] = {{12500, 100, 2500}, {12500, 0, 500}, {12500, 200, 4000}, {7000, 0, 100}};
    for (const Case& c : cases) {
        Tables().FactorySys.lArcCaliResult = c.caliResult;
        uint16_t value = 0;
        EXPECT_EQ(CalcHighvoltValue(c.strength, &value), 0);
        EXPECT_EQ(value, c.value) << c.caliResult << " " << c.strength;
    }
    // A strength above 200 is refused with result 1, and the output is left alone, as the sentinel
    // 77 shows.
    uint16_t untouched = 77;
    EXPECT_EQ(CalcHighvoltValue(201, &untouched), 1);
    EXPECT_EQ(untouched, 77);
    // The calibration is set back to 12500 because the loop left it at 7000. With it, the SpeSM
    // variant turns 120 into 2100.
    Tables().FactorySys.lArcCaliResult = 12500;
    EXPECT_EQ(CalcHighvoltValueSpeSM(120, &untouched), 0);
    EXPECT_EQ(untouched, 2100);
}

TEST_F(UnitTest, ArcValueCompensatesPressureAndTemperature)
{
    struct Case {
        int32_t pressComp;
        int32_t tempComp;
        int32_t caliResult;
        EnvironmentPar env;
        uint16_t value;
    } const cases[] = {
        {1, 0, 12500, {2500, 900, 0}, 2500 + 601},   // 11.3 kPa below calibration
        {1, 0, 10100, {2500, 300, 0}, 100 + 3261},   // 30 kPa is taken as 40 kPa
        {0, 1, 10100, {-3000, 1013, 0}, 100 + 405},  // -30 degC is taken as -20 degC
        {0, 1, 10100, {2500, 1013, 0}, 100},         // calibration temperature 25 degC
    };
    for (const Case& c : cases) {
        // Pressure and temperature compensation are switched on one at a time, so each case shows
        // the offset added by only one of them.
        Tables().SpliceOption.lArcCompPress = c.pressComp;
        Tables().SpliceOption.lArcCompTemp = c.tempComp;
        Tables().FactorySys.lArcCaliResult = c.caliResult;
        {
            // envPar is shared state guarded by environment_mtx. The lock is held only for the
            // assignment, and released before CalcHighvoltValue runs.
            std::lock_guard lock(environment_mtx);
            envPar = c.env;
        }
        uint16_t value = 0;
        EXPECT_EQ(CalcHighvoltValue(100, &value), 0);
        EXPECT_EQ(value, c.value) << c.env.lPressure << " " << c.env.lTemperature;
    }
}

TEST_F(UnitTest, ArcStartWords)
{
    EXPECT_EQ(SetHighvoltDev(0, 0), -1);   // closed
    OpenUnits();
    // Every accepted call logs exactly one start word, in call order. (0,0), (5000,5000) and
    // (2500,1500) give the three words checked below.
    EXPECT_EQ(SetHighvoltDev(0, 0), 0);
    EXPECT_EQ(SetHighvoltDev(5000, 5000), 0);
    EXPECT_EQ(SetHighvoltDev(2500, 1500), 0);
    EXPECT_EQ(board_.Words(PLAT_HVT_START), (std::vector<uint32_t>{0x00008064, 0x0FA08FA0, 0x05DC89C4}));
}

TEST_F(UnitTest, ArcWaitCountsTheArcAndReportsNoDetection)
{
    OpenUnits();
    // Both camera brightness registers read 1000. CheckAvgBr keeps that as the no-arc baseline,
    // seen through lNoArcAvgX.
    board_.miscRegister = {{PLAT_REG_XCAM_BRIGHT, 1000}, {PLAT_REG_YCAM_BRIGHT, 1000}};
    ASSERT_EQ(CheckAvgBr(), 0);
    EXPECT_EQ(lNoArcAvgX, 1000u);
    // The board reports the arc finished only on the third finished-poll, which matches the three
    // PLAT_HVT_FINISHED requests counted below.
    board_.arcFinishedAfter = 3;
    // A copy of the counters is taken before the wait. The wait must raise each of the three arc
    // counters by exactly one, even though no arc is seen because the brightness never left the
    // baseline.
    const UserInfo before = Tables().UserInfoSlot[0];
    EXPECT_EQ(WaitArcOverAndSaveCount(1, 0, 1), kArcNotDetected);
    EXPECT_EQ(board_.Count(PLAT_HVT_FINISHED), 3u);
    EXPECT_EQ(board_.Count(PLAT_HVT_END), 1u);
    const UserInfo& after = Tables().UserInfoSlot[0];
    EXPECT_EQ(after.lTotalArcCount, before.lTotalArcCount + 1);
    EXPECT_EQ(after.lElecArcCount, before.lElecArcCount + 1);
    EXPECT_EQ(after.lArcCountEx, before.lArcCountEx + 1);
}

TEST_F(UnitTest, ArcWaitSeesTheArcByBrightness)
{
    OpenUnits();
    board_.miscRegister = {{PLAT_REG_XCAM_BRIGHT, 1000}, {PLAT_REG_YCAM_BRIGHT, 1000}};
    CheckAvgBr();
    board_.arcFinishedAfter = 4;
    // During the wait the Y brightness rises from the 1000 baseline to 1500. This makes the same
    // kind of wait return 0 instead of kArcNotDetected.
    board_.onArcPoll = [](FakeBoard& b) { b.miscRegister[PLAT_REG_YCAM_BRIGHT] = 1500; };
    EXPECT_EQ(WaitArcOverAndSaveCount(0, 0, 1), 0);
}

TEST_F(UnitTest, ArcWaitStopsTheArcWhenTheLidOpens)
{
    OpenUnits();
    board_.arcFinishedAfter = 0;
    // The lid reads open from the second arc poll onward. The wait still ends with 0 after a
    // single start word and a single end request.
    board_.onArcPoll = [](FakeBoard& b) { b.lid = b.arcPolls >= 2 ? 1 : 0; };
    EXPECT_EQ(WaitArcOverAndSaveCount(0, 0, 0), 0);
    EXPECT_EQ(board_.Words(PLAT_HVT_START), std::vector<uint32_t>{0x00008064});
    EXPECT_EQ(board_.Count(PLAT_HVT_END), 1u);
}

// ---------------------------------------------------------------- heater

TEST_F(UnitTest, HeaterValuesFromTemperature)
{
    uint16_t middle = 0;
    uint16_t border = 0;
    // With border low 1000 and high 100, a request of 250 gives a middle value of 2300 and a
    // border value of 10. A request of 150 gives a middle value of 1500.
    Tables().FactorySys.lHeatBorderLow = 1000;
    Tables().FactorySys.lHeatBorderHigh = 100;   // falls below 10 at 230 degC
    EXPECT_EQ(CalcHeaterValue(250, &middle, &border), 0);
    EXPECT_EQ(middle, 2300);
    EXPECT_EQ(border, 10);
    EXPECT_EQ(CalcHeaterValue(150, &middle, &border), 0);
    EXPECT_EQ(middle, 1500);
    // A null middle output is refused with -1.
    EXPECT_EQ(CalcHeaterValue(150, nullptr, &border), -1);
}

TEST_F(UnitTest, HeaterModeWords)
{
    EXPECT_EQ(SetHeaterDev(2, 1, 2, 3, 4), -1);   // closed
    ASSERT_EQ(InitializeDevHeater(), 0);
    board_.ClearLog();
    // An accepted call sends four requests in a fixed order: mode, middle, border, then times. The
    // mode argument 7 is sent as the word 3. The times word packs the first time in the high 16
    // bits and the second in the low 16: (30 << 16) | 20.
    EXPECT_EQ(SetHeaterDev(7, 1500, 1400, 30, 20), 0);
    EXPECT_EQ(board_.Requests(kDevHot), (std::vector<unsigned long>{PLAT_HOT_MODE, PLAT_HOT_MIDDLE_VALUE,
                                                                       PLAT_HOT_BORDER_VALUE, PLAT_HOT_TIMES}));
    EXPECT_EQ(board_.Words(PLAT_HOT_MODE), std::vector<uint32_t>{3});
    EXPECT_EQ(board_.Words(PLAT_HOT_TIMES), std::vector<uint32_t>{(30U << 16) | 20U});
    board_.ClearLog();
    // A first time of 1001 is refused with -1 before any heater request is sent.
    EXPECT_EQ(SetHeaterDev(2, 1500, 1400, 1001, 20), -1);
    EXPECT_TRUE(board_.Sent(kDevHot).empty());
}

TEST_F(UnitTest, HeaterStartUpLoadsTheCurrentMode)
{
    // Slot 3 of the mode table is filled with preheat marked on. Start-up must then send the four
    // preheat requests before the four mode requests.
    HeaterModeRecord& mode = Tables().HeaterMode[3];
    mode.bModeActive = 1;
    mode.bHeatKind = 2;
    mode.wHeatTemp = 180;
    mode.wHeatTime = 40;
    mode.wCoolTime = 25;
    mode.bPreheatMark = kPreheatMark;
    mode.bPreheatTemp = 80;   // preheat values computed for 100 degC
    ASSERT_EQ(InitializeDevHeater(), 0);
    EXPECT_EQ(board_.Requests(kDevHot),
              (std::vector<unsigned long>{PLAT_HOT_PREHEAT_MIDDLE_VALUE, PLAT_HOT_PREHEAT_BORDER_VALUE,
                                          PLAT_HOT_PREHEAT_MIDDLE_ON, PLAT_HOT_PREHEAT_BORDER_ON, PLAT_HOT_MODE,
                                          PLAT_HOT_MIDDLE_VALUE, PLAT_HOT_BORDER_VALUE, PLAT_HOT_TIMES}));
    EXPECT_EQ(board_.Words(PLAT_HOT_PREHEAT_MIDDLE_VALUE), std::vector<uint32_t>{1000});
    // The mode temperature of 180 becomes a middle value of 1800. The preheat middle value is
    // 1000.
    EXPECT_EQ(board_.Words(PLAT_HOT_MIDDLE_VALUE), std::vector<uint32_t>{1800});
    EXPECT_EQ(board_.Words(PLAT_HOT_PREHEAT_BORDER_ON), std::vector<uint32_t>{1});
    EXPECT_EQ(GetPreheatStatus(), 1);

    board_.ClearLog();
    // Once the mode's preheat mark is cleared, disabling preheat sends nothing, but the status
    // still drops to 0.
    mode.bPreheatMark = 0;
    EXPECT_EQ(DisablePreheatFunc(), 0);   // no preheat in the mode: no switch words
    EXPECT_TRUE(board_.Sent(kDevHot).empty());
    EXPECT_EQ(GetPreheatStatus(), 0);
}

// ---------------------------------------------------------------- cameras

TEST_F(UnitTest, CameraRegisterWritesAndStores)
{
    OpenUnits();
    // Camera 3 is refused. On camera 1, register 33 is refused, and on camera 2 register 30 is
    // refused. None of these refusals reaches the bus.
    EXPECT_EQ(SetCameraPara(3, 15, 34), -1);
    EXPECT_EQ(SetCameraPara(1, 33, 34), -1);
    EXPECT_EQ(SetCameraPara(2, 30, 34), -1);   // configured from the X sensor's values
    EXPECT_TRUE(board_.Sent(kDevCam).empty());
    // An accepted write to the Y camera sends one 3-byte block: 0x42, register, value. It also
    // stores the value at offset 24 + register in the Y page, so register 15 lands at bConfig[39].
    EXPECT_EQ(SetCameraPara(2, 15, 34), 0);
    const auto sent = board_.Sent(kDevCam);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].req, PLAT_CAM_Y_CONFIG);
    EXPECT_EQ(sent[0].block, (std::vector<uint8_t>{0x42, 15, 34}));
    EXPECT_EQ(Tables().Camera[1].bConfig[39], 34);
    uint8_t value = 0;
    EXPECT_EQ(GetCameraPara(2, 15, &value), 0);
    EXPECT_EQ(value, 34);
    // Register reads on camera 1 accept 143 and refuse 144.
    EXPECT_EQ(ReadCameraReg(1, 143, &value), 0);
    EXPECT_EQ(ReadCameraReg(1, 144, &value), -1);
}

TEST_F(UnitTest, CameraStartUpSendsBothConfigurationBlocks)
{
    ASSERT_EQ(InitializeDevCamera(), 0);
    const auto sent = board_.Sent(kDevCam);
    // Each block is 146 bytes. The X block is 124 X bytes plus 22 Y bytes. The Y block is 32 Y
    // bytes (22..53) followed by the X block from position 32 onward, that is 114 bytes.
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].block.size(), 146u);
    ASSERT_EQ(sent[1].block.size(), 146u);
    // X block: X page 0..123, then Y page 0..21.
    EXPECT_EQ(sent[0].block[2], Tables().Camera[0].bConfig[2]);
    EXPECT_EQ(sent[0].block[123], Tables().Camera[0].bConfig[123]);
    EXPECT_EQ(sent[0].block[124], Tables().Camera[1].bConfig[0]);
    EXPECT_EQ(sent[0].block[145], Tables().Camera[1].bConfig[21]);
    // Y block: Y page 22..53 in front, the X block after.
    EXPECT_EQ(sent[1].block[0], 0x42);
    EXPECT_EQ(sent[1].block[31], Tables().Camera[1].bConfig[53]);
    EXPECT_EQ(sent[1].block[32], Tables().Camera[0].bConfig[32]);
}

TEST_F(UnitTest, CameraMonitorResendsOnlyForComparedRegisters)
{
    OpenUnits();   // the sensors now hold the configuration
    struct Case {
        int reg;
        bool resend;
    } const cases[] = {{39, false}, {56, false}, {38, true}};
    for (const Case& c : cases) {
        board_.ClearLog();
        {
            std::lock_guard lock(board_.mtx);
            // Flipping all eight bits guarantees the sensor register differs from the stored page,
            // whatever value it held. The change is made under the board's own lock.
            board_.sensor[0][c.reg] ^= 0xFF;
        }
        // The result tells which camera was reloaded: bit 0 X.
        EXPECT_EQ(CameraStatusMonitor(), c.resend ? 1 : 0) << c.reg;
        size_t blocks = 0;
        for (const Request& r : board_.Sent(kDevCam)) {
            // Only full 146-byte X configuration blocks count as a reload, so single-register
            // writes are not counted.
            blocks += r.req == PLAT_CAM_X_CONFIG && r.block.size() == 146 ? 1 : 0;
        }
        EXPECT_EQ(blocks, c.resend ? 1u : 0u) << c.reg;
        // The Y camera is never rewritten, because only the X sensor was changed.
        EXPECT_TRUE(board_.Words(PLAT_CAM_Y_CONFIG).empty());
    }
}

TEST_F(UnitTest, ProfileColumnsFromTheElectrodeColumns)
{
    // Electrode columns 300 and 340 each get a window of 64 on both sides (236..364 and 276..404),
    // bracketed by the fixed columns 64 and 576. Each of the two runs sends four column requests.
    Tables().MachineParameter.lMonitorPosition = 0;   // columns as stored: 300 and 340
    OpenUnits();
    ASSERT_EQ(ResetBrightWavePos(), 0);
    std::vector<uint32_t> columns;
    for (const Request& r : board_.Sent(kDevCam)) columns.push_back(r.column);
    EXPECT_EQ(columns, (std::vector<uint32_t>{64, 236, 364, 576, 64, 276, 404, 576}));
}

// ---------------------------------------------------------------- LCD side

TEST_F(UnitTest, TurningTheMonitorPlacesThePictures)
{
    OpenUnits();
    // Offsets 10 and 3 are applied together with the view. View 5 places the pictures at (86, 93),
    // and view 4 at (198, 210).
    Tables().UserInfoSlot[0].lXOffsetH = 10;
    Tables().UserInfoSlot[0].lYOffsetH = 3;
    struct Case {
        int view;
        uint32_t x;
        uint32_t y;
    } const cases[] = {{5, 86, 93}, {4, 198, 210}};
    for (const Case& c : cases) {
        board_.ClearLog();
        ASSERT_EQ(SetTypeInfo(static_cast<uint8_t>(c.view)), 0);
        EXPECT_EQ(LcdTurnFront(), 0);
        EXPECT_EQ(board_.Words(PLAT_FRM_X_POSITION), std::vector<uint32_t>{c.x}) << c.view;
        EXPECT_EQ(board_.Words(PLAT_FRM_Y_POSITION), std::vector<uint32_t>{c.y}) << c.view;
        // The LCD unit was not opened, so no orientation word is sent, yet the frame positions
        // still are.
        EXPECT_EQ(board_.Words(PLAT_LCD_ORIENTATION), std::vector<uint32_t>{});   // LCD closed here
    }
    // Turning to the front stores side 0 and remaps the keypad: UP reads raw key 10 and RIGHT
    // reads raw key 18. It also rewrites register 15 to 34 on the X camera and to 50 on the Y
    // camera.
    EXPECT_EQ(Tables().MachineParameter.lMonitorPosition, 0);
    EXPECT_EQ(GetKeypadMap(KEY_UP, GetKeypadObject(kKeypadPath))->bRawKey1, 10);
    EXPECT_EQ(GetKeypadMap(KEY_RIGHT, GetKeypadObject(kKeypadPath))->bRawKey1, 18);
    EXPECT_EQ(Tables().Camera[0].bConfig[2 + 15], 34);
    EXPECT_EQ(Tables().Camera[1].bConfig[24 + 15], 50);
    // The view is put back to 0 after the cases.
    SetTypeInfo(0);
}

TEST_F(UnitTest, TurningToTheSideAlreadyStoredSavesNothing)
{
    // The camera is closed here, so the machine page is the only one a turn may save.
    Tables().MachineParameter.lMonitorPosition = 7;   // any non-zero side is the rear
    // A stored side of 7 already counts as the rear, so turning to the rear leaves it at 7 and
    // writes no EEPROM page.
    EXPECT_EQ(LcdTurnRear(), 0);
    EXPECT_EQ(Tables().MachineParameter.lMonitorPosition, 7);
    EXPECT_EQ(board_.eepromPageWrites, 0);
    Tables().MachineParameter.lMonitorPosition = 0;
    // From side 0 the turn stores 1 and writes at least one page.
    EXPECT_EQ(LcdTurnRear(), 0);
    EXPECT_EQ(Tables().MachineParameter.lMonitorPosition, 1);
    EXPECT_GT(board_.eepromPageWrites, 0);
}

TEST_F(UnitTest, ElectrodeColumnAsSeenOnTheLcd)
{
    // With side 1 the two electrode columns swap: electrode 1 reports 340 and electrode 2 reports
    // 300.
    Tables().MachineParameter.lMonitorPosition = 1;
    EXPECT_EQ(GetElectrodeLocationInLcdPosition(1), 340);
    EXPECT_EQ(GetElectrodeLocationInLcdPosition(2), 300);
    Tables().MachineParameter.lMonitorPosition = 7;   // mirrored only for the value 1
    EXPECT_EQ(GetElectrodeLocationInLcdPosition(1), 300);
}

TEST_F(UnitTest, BrightnessStepsStoreTheDriversValue)
{
    // Before the LCD unit is opened, a brightness step returns -1.
    EXPECT_EQ(LcdBrightAdd(), -1);
    ASSERT_EQ(InitializeDevLcd(), 0);
    board_.ClearLog();
    // The driver reports 0x10033. After the step down, four step-down requests are counted and
    // only the low byte, 0x33, is stored.
    board_.lcdBrightness = 0x10033;
    EXPECT_EQ(LcdBrightSub(), 0);
    EXPECT_EQ(board_.Count(PLAT_LCD_STEP_DOWN), 4u);
    EXPECT_EQ(Tables().FactorySys.lLcdBrightVal, 0x33);
}

// A setting the store does not keep (a worn EEPROM) is reported, and the device ends
// on what the store holds: the brightness is sent back, a sensor register written
// back, a side not taken at all.
TEST_F(UnitTest, SettingsTheStoreDoesNotKeepLeaveTheDeviceOnTheStore)
{
    OpenUnits();
    ASSERT_EQ(InitializeDevLcd(), 0);
    Tables().FactorySys.lLcdBrightVal = 40;
    Tables().MachineParameter.lMonitorPosition = 1;
    uint8_t registerFive = 0;
    ASSERT_EQ(GetCameraPara(kCameraX, 5, &registerFive), 0);
    // The driver reports 44 after the step, while the store holds 40 and refuses every write.
    board_.lcdBrightness = 44;   // the driver after the step
    board_.eepromRefusesWrites = true;
    board_.ClearLog();

    // The failed save is reported as kSettingNotSaved. The four step-up requests still go out,
    // then the stored 40 is sent back as the brightness word, and the store keeps 40.
    EXPECT_EQ(LcdBrightAdd(), kSettingNotSaved);
    EXPECT_EQ(board_.Count(PLAT_LCD_STEP_UP), 4u);
    EXPECT_EQ(board_.Words(PLAT_LCD_BRIGHTNESS), std::vector<uint32_t>{40});
    EXPECT_EQ(Tables().FactorySys.lLcdBrightVal, 40);

    // The camera write goes out with the new value, then again with the old one, so the sensor
    // ends on what the page still holds.
    EXPECT_EQ(SetCameraPara(kCameraX, 5, static_cast<uint8_t>(registerFive + 1)), kSettingNotSaved);
    std::vector<std::vector<uint8_t>> writes;
    for (const Request& r : board_.Sent(kDevCam)) writes.push_back(r.block);
    const std::vector<std::vector<uint8_t>> want = {{kCameraBusAddress, 5, static_cast<uint8_t>(registerFive + 1)},
                                                    {kCameraBusAddress, 5, registerFive}};
    EXPECT_EQ(writes, want);
    EXPECT_EQ(Tables().Camera[0].bConfig[2 + 5], registerFive);

    board_.ClearLog();
    // With the store refusing, a turn to the front changes nothing at all: no orientation or frame
    // words, no camera writes, and the side stays 1.
    EXPECT_EQ(LcdTurnFront(), kSettingNotSaved);
    EXPECT_EQ(Tables().MachineParameter.lMonitorPosition, 1);
    EXPECT_EQ(board_.Words(PLAT_LCD_ORIENTATION), std::vector<uint32_t>{});
    EXPECT_EQ(board_.Words(PLAT_FRM_X_POSITION), std::vector<uint32_t>{});
    EXPECT_EQ(board_.Sent(kDevCam).size(), 0u);
    EXPECT_EQ(MOT_LPRESS_ID.load(), 2);   // the rear's press channels

    // The side is kept but the X sensor's table is not (the first write after the
    // side's journal, page and erase gets no answer): the side is saved back and
    // everything, the Y sensor too, turns back to the rear.
    board_.eepromRefusesWrites = false;
    // The refusal is counted from the data writes made so far, so only the sixth write from here
    // fails and every other write succeeds.
    board_.eepromRefusedWrite = board_.eepromDataWrites + 6;
    board_.ClearLog();
    EXPECT_EQ(LcdTurnFront(), kSettingNotSaved);
    EXPECT_EQ(Tables().MachineParameter.lMonitorPosition, 1);
    // The orientation words 0 and then 1 show the turn to the front being made and then undone
    // back to the rear.
    EXPECT_EQ(board_.Words(PLAT_LCD_ORIENTATION), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(MOT_LPRESS_ID.load(), 2);
    for (uint8_t camera : {kCameraX, kCameraY}) {
        uint8_t side = 0;
        ASSERT_EQ(GetCameraPara(camera, 15, &side), 0);
        EXPECT_EQ(side, camera == kCameraX ? 50 : 34) << "the stored side of camera " << int{camera};
    }
    // lastSides is indexed 1 for X and 2 for Y, and index 0 is unused. Each later write to
    // register 15 overwrites the earlier one, so each slot ends on the last side value sent to
    // that sensor.
    std::vector<uint8_t> lastSides(3, 0);
    for (const Request& r : board_.Sent(kDevCam)) {
        if (r.block.size() == 3 && r.block[1] == 15) lastSides[r.req == PLAT_CAM_X_CONFIG ? 1 : 2] = r.block[2];
    }
    EXPECT_EQ(lastSides[1], 50) << "the X sensor's side";
    EXPECT_EQ(lastSides[2], 34) << "the Y sensor's side";
    // The refusal index is cleared so the release steps below store normally.
    board_.eepromRefusedWrite = 0;

    // Closed units keep their results.
    board_.eepromRefusesWrites = false;
    ReleaseDevLcd();
    ReleaseDevCamera();
    // Once released, the LCD and camera units answer -1 again.
    EXPECT_EQ(LcdBrightSub(), -1);
    EXPECT_EQ(SetCameraPara(kCameraX, 5, registerFive), -1);
}

// ---------------------------------------------------------------- buzzer

TEST_F(UnitTest, SoundsChooseTheirTone)
{
    // A closed speaker answers 1, not -1.
    EXPECT_EQ(SpeakerPutSound(1), 1);   // closed
    ASSERT_EQ(InitializeDevSpeaker(), 0);
    struct Case {
        uint16_t code;
        std::vector<uint32_t> tones;
    } const cases[] = {{10, {}},     {0, {3}},      {5, {1}},    {20, {1}},    {0x7000, {1}},
                       {0x8FFF, {1}}, {4097, {2}}, {4098, {2}}, {4096, {3}}, {244, {3}}};
    for (const Case& c : cases) {
        board_.ClearLog();
        EXPECT_EQ(SpeakerPutSound(c.code), 0);
        EXPECT_EQ(board_.Words(PLAT_BEEP_VOLUME), std::vector<uint32_t>{5}) << c.code;
        EXPECT_EQ(board_.Words(PLAT_BEEP_TONE), c.tones) << c.code;
    }
}

TEST_F(UnitTest, RepeatsAndASilencedBuzzerMakeNoSound)
{
    ASSERT_EQ(InitializeDevSpeaker(), 0);
    board_.ClearLog();
    // While the repeat event is set, a sound code still returns 0 but sends nothing. The same
    // holds with lOpenBuzzer at 0. Not even the volume word reaches the beep device.
    SetRepeatEvent(1);
    EXPECT_EQ(SpeakerPutSound(5), 0);
    SetRepeatEvent(0);
    Tables().MachineParameter.lOpenBuzzer = 0;
    EXPECT_EQ(SpeakerPutSound(5), 0);
    EXPECT_TRUE(board_.Sent(kDevBeep).empty());
}

// ---------------------------------------------------------------- keypad requests

TEST_F(UnitTest, ResetKeyAndKeypadRequests)
{
    EXPECT_EQ(SetResetFlag(), 0);
    EXPECT_EQ(GetResetFlag(), 1u);
    EXPECT_EQ(ClearResetFlag(), 0);
    EXPECT_EQ(GetResetFlag(), 0u);
    // A light delay of 121 is refused with 1 and sends no request. A delay of 120 is sent as is.
    EXPECT_EQ(KeypadLightDly(121), 1);
    EXPECT_EQ(board_.Count(PLAT_KEY_LIGHT_DELAY), 0u);
    EXPECT_EQ(KeypadLightDly(120), 0);
    EXPECT_EQ(board_.Words(PLAT_KEY_LIGHT_DELAY), std::vector<uint32_t>{120});
    EXPECT_EQ(KeyIgnoreOn(), 0);
    EXPECT_EQ(KeyIgnoreOff(), 0);
    // Key ignore on and off send the words 1 and 0, in call order.
    EXPECT_EQ(board_.Words(PLAT_KEY_IGNORE), (std::vector<uint32_t>{1, 0}));
}

TEST_F(UnitTest, NestedDisarmsReArmOnceAtTheEnd)
{
    {
        // Only the outermost guard talks to the board. The inner guard's end sends no arm request,
        // so the whole nest costs one disarm and one arm.
        ResetKeyDisarmed outer;
        {
            ResetKeyDisarmed inner;
        }
        EXPECT_EQ(board_.Count(PLAT_KEY_RESET_ARM), 0u);
    }
    EXPECT_EQ(board_.Count(PLAT_KEY_RESET_DISARM), 1u);
    EXPECT_EQ(board_.Count(PLAT_KEY_RESET_ARM), 1u);
}

}  // namespace

namespace {

using namespace devtest;

TEST_F(UnitTest, EnvironmentThreadReadsAndStopsOnRequest)
{
    ASSERT_EQ(InitializeDevEnv(), 0);
    // The board fields are temperature, pressure and humidity, in that order, matching the first
    // two EnvironmentPar fields used in the compensation cases.
    board_.environment = {1234, 950, 5000};
    pthread_t thread{};
    ASSERT_EQ(pthread_create(&thread, nullptr, thread_routine_environment, nullptr), 0);
    EnvironmentPar seen{};
    // The loop polls at most 5000 times, 1 ms apart, and stops as soon as the thread has copied
    // the board's temperature.
    for (int i = 0; i < 5000 && seen.lTemperature != 1234; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(GetEnvironmentValue(&seen), 0);
    }
    EXPECT_EQ(seen.lTemperature, 1234);
    EXPECT_EQ(seen.lPressure, 950);
    EXPECT_EQ(seen.lHumidity, 5000);
    StopEnvironmentThread();
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    // After the join, try_lock proves the stopped thread did not leave environment_mtx held.
    ASSERT_TRUE(environment_mtx.try_lock());
    environment_mtx.unlock();
    // A null output is refused with -1.
    EXPECT_EQ(GetEnvironmentValue(nullptr), -1);
}

// The power source is read at every battery turn, and the level comes from the
// reading on the adapter as well: a full battery behind the adapter is level 10.
TEST_F(UnitTest, BatteryLevelFollowsThePlugAndTheReading)
{
    ASSERT_EQ(InitializeDevEnv(), 0);
    ASSERT_EQ(InitializeDevPower(), 0);
    ASSERT_EQ(InitializeDevHeater(), 0);
    // With references 310 and 475, a reading of 310 is full (level 10). 343 gives 8 and 400 gives
    // 4. 467 gives 0, though it still lies under 475.
    Tables().UserInfoSlot[0].lBatteryRef1 = 310;
    Tables().UserInfoSlot[0].lBatteryRef2 = 475;
    const struct {
        uint32_t onBattery;
        uint32_t reading;
        uint8_t adapter;
        uint8_t level;
    } steps[] = {
        {0, 310, 1, 10},   // full, behind the adapter
        {1, 343, 0, 8},    // pulled
        {1, 467, 0, 0},
        {0, 467, 1, 0},    // plugged in again, still empty
        {0, 400, 1, 4},    // charging
    };
    for (const auto& s : steps) {
        board_.onBattery = s.onBattery;
        board_.batteryReading = s.reading;
        // The returned level and getCurBatteryLevel must agree. AdapterFlag is 1 exactly in the
        // steps where onBattery is 0.
        EXPECT_EQ(UpdateBatteryLevel(), s.level) << s.reading;
        EXPECT_EQ(getCurBatteryLevel(), s.level) << s.reading;
        EXPECT_EQ(AdapterFlag, s.adapter) << s.reading;
    }
}

}  // namespace
