// A board prepared for the maintenance operations: the board's scales in the motor
// table, the monitor at the rear, the motors' travel and homes as the board has them,
// the cover closed and no fibre loaded.
#pragma once

#include "appfiber_fixture.h"

#include <cstring>

#include "splice/appsplice.h"

namespace fibertest {

class ServiceBoard : public FiberTest {
protected:
    void SetUp() override
    {
        FiberTest::SetUp();
        InitializeSpliceInformation();
        GetCurrentInformation()->splCurrMode.bKerfOff = 50;
        // Real motor speed: a fibre is stopped 10 ms after it shows.
        Board().speed("motors", 1.0);
        // The board's scales: press 1 step a pixel, focus 20 steps a percent, align 10 a pixel.
        GetTable_FactMotorPar(&savedPar_);
        FactMotorPar par = savedPar_;
        const int32_t coef[6] = {100, 100, 2000, 2000, 1000, 1000};
        for (int i = 0; i < 6; ++i) par.lTransCoef[2 * i] = par.lTransCoef[2 * i + 1] = coef[i];
        par.lLPressCl = par.lRPressCl = 5;
        std::memcpy(OnlineModule[kOnlineFactory] + 128, &par, sizeof par);
        LedOn();
        ASSERT_EQ(GetTable_MachinePar(&savedMachine_), 0);
        MachinePar machine = savedMachine_;
        machine.lMonitorPosition = 1;
        SetTable_MachineParEx(&machine);
        ASSERT_EQ(GetTable_FactMotorDis(&saved_), 0);
        FactMotorDis dis = saved_;
        for (int slot : {0, 1}) {
            dis.lMaxPos[slot] = kStored + 8000;
            dis.lMinPos[slot] = kStored;
        }
        dis.lLPressHome = dis.lRPressHome = kStored;
        // Focus travel 0..4000 (the low half of each limit word), align travel +-2000.
        for (int slot : {2, 3}) {
            dis.lMaxPos[slot] = static_cast<int32_t>((static_cast<uint32_t>(kStored + 6000) << 16) | (kStored + 4000));
            dis.lMinPos[slot] = static_cast<int32_t>((static_cast<uint32_t>(kStored) << 16) | kStored);
        }
        for (int slot : {4, 5}) {
            dis.lMaxPos[slot] = kStored + 2000;
            dis.lMinPos[slot] = kStored - 2000;
        }
        dis.lXFocusHome = dis.lYFocusHome = kStored + 1500;
        dis.lXAlignHome = dis.lYAlignHome = kStored;
        UseMotorTable(dis);
        Board().lid(false);
        // The lid check of the idle work sees it closed, so an opening left by an
        // earlier case no longer counts as already handled.
        uint32_t lid = 0;
        CheckCoverStatus(&lid);
        Board().remove_fibre(sim::Side::Left);
        Board().remove_fibre(sim::Side::Right);
        ASSERT_EQ(BacktrackPressMotor(), 0);
        ClearResetFlag();
    }
    void TearDown() override
    {
        Board().world().set_focus_best(sim::Camera::X, sim::kFocusBestSteps);
        Board().world().set_focus_best(sim::Camera::Y, sim::kFocusBestSteps);
        BacktrackPressMotor();
        SetTable_MachineParEx(&savedMachine_);
        std::memcpy(OnlineModule[kOnlineFactory] + 128, &savedPar_, sizeof savedPar_);
        UseMotorTable(saved_);
        Board().remove_fibre(sim::Side::Left);
        Board().remove_fibre(sim::Side::Right);
    }
    static void UseMotorTable(const FactMotorDis& dis)
    {
        SetTable_FactMotorDis(&dis);
        ReleaseDevMotor();
        InitializeDevMotor();
    }
    static void LoadBoth()
    {
        ASSERT_EQ(Board().load_fibre(sim::Side::Left, {"kind=SM", "load=1800"}), "");
        ASSERT_EQ(Board().load_fibre(sim::Side::Right, {"kind=SM", "load=2100"}), "");
    }
    static uint8_t Visible()
    {
        uint8_t visible = 0;
        GetFiberVisible(&visible);
        return visible;
    }
    static FactMotorDis MotorTable()
    {
        FactMotorDis dis{};
        GetTable_FactMotorDis(&dis);
        return dis;
    }
    MachinePar savedMachine_{};
    FactMotorPar savedPar_{};
    FactMotorDis saved_{};
};

}  // namespace fibertest
