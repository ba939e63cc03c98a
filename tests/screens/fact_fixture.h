// Shared set-up of the factory screen tests: the motor unit opened (its start-up trace
// dropped) with its request log cleared, the lid closed, no keys queued, the ring
// stepping forward and the dispatcher at level 0.
#pragma once

#include "screens_fixture.h"

#include "core/appdevice.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfactory.h"

namespace screentest {

class FactScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ::testing::internal::CaptureStdout();
        InitializeDevMotor();
        ::testing::internal::GetCapturedStdout();
        Board().mot->Reset();
        Board().lid->answer = 0;
        ClearKeys();
        FactKeyLR = 1;
        frmFactory->lArgument = 0;
    }
    void TearDown() override
    {
        ClearKeys();
        ReleaseDevMotor();
        ScreenTest::TearDown();
    }
    static void ClearKeys()
    {
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.clear();
    }
    static void KeyList(const std::vector<uint8_t>& keys)
    {
        for (uint8_t key : keys) {
            Keys({key});
        }
    }
    static uint8_t ForePixel(GuiWindow* w, int x, int y)
    {
        return w->pForeFrame->pBuffer[static_cast<size_t>(y) * w->pForeFrame->wBufWidth + x];
    }
};

}  // namespace screentest
