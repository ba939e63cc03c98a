// The power-key thread's turn: the 4G/GPS module's power save at power off.
#include "device_fixture.h"

#include "core/appservices.h"
#include "core/appthread.h"
#include "store/appparameter.h"

#include <vector>

namespace {

using namespace devtest;
using namespace plat;

// What the module was told, in order: "gps 0", "module 0", "arm 0".
std::vector<std::string> told;

LocationBaseService* RecordingModule()
{
    static LocationBaseService module{};
    module.SendGpsOnOff = [](int on) { return told.push_back("gps " + std::to_string(on)), 0; };
    module.SendOnOff = [](int on) { return told.push_back("module " + std::to_string(on)), 0; };
    module.SendArmPowerStatus = [](int on) { return told.push_back("arm " + std::to_string(on)), 0; };
    return &module;
}

// The Power Save row shows any stored value but 0 as on; the press of the power key
// then switches the module's GPS and the module itself off before it tells the module
// that the splicer powers off.
TEST_F(DeviceTest, PowerKeySwitchesTheModuleOffWhenPowerSaveShowsOn)
{
    const struct {
        uint8_t stored;
        std::vector<std::string> told;
    } cases[] = {
        {0, {"arm 0"}},
        {1, {"gps 0", "module 0", "arm 0"}},
        {2, {"gps 0", "module 0", "arm 0"}},
    };
    coreServices.LocationBaseServiceHandler = RecordingModule;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stored));
        Tables().MachineParameter.bOpenNetPowerSave = c.stored;
        told.clear();
        board_.powerKey = 0;
        EXPECT_FALSE(PowerKeyTurn());
        board_.powerKey = 1;
        EXPECT_TRUE(PowerKeyTurn());
        // The turn keeps the store locked for the power to go; here it is given back.
        StoreMutex().unlock();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(board_.Count(PLAT_PWR_OFF), 1u);
        board_.ClearLog();
    }
    coreServices.LocationBaseServiceHandler = nullptr;
}

}  // namespace
