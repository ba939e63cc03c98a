// Screens whose save meets a worn EEPROM page: each tells the failure, and the
// store (EEPROM and the live tables) and what the screen goes on with stay as
// they were. The tables are an EEPROM image in part 1, where a worn page has no
// part left to move to.
#include "fact_fixture.h"

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/appwindow.h"
#include "screens/factory/frmfact_ringpage.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "tests/store/store_board.h"

namespace screentest {
namespace {

constexpr const char* kFailureTold = "err:0x388";   // ERR_PARAMETER_NOT_SAVED

APPSPLICE* SpliceModes() { return reinterpret_cast<APPSPLICE*>(OnlineModule[kOnlineSpliceMode]); }
HeaterModeRecord* HeaterModes() { return reinterpret_cast<HeaterModeRecord*>(OnlineModule[kOnlineHeaterMode]); }

void DefineSpliceMode(int slot, bool active)
{
    APPSPLICE& m = SpliceModes()[slot];
    m = APPSPLICE{};
    m.bPropertyMask[0] = 0xFF;
    m.bModeIndex = static_cast<uint8_t>(slot);
    m.bModeDefine = 1;
    m.bModeActive = active ? 1 : 0;
    m.bTemplateIndex = 1;
    std::snprintf(m.szModeName, sizeof m.szModeName, "M%d", slot);
}

void DefineHeaterMode(int slot, bool active)
{
    HeaterModeRecord& m = HeaterModes()[slot];
    m = HeaterModeRecord{};
    m.bRowMask = 0x07;
    m.bModeIndex = static_cast<uint8_t>(slot);
    m.bModeDefine = 1;
    m.bModeActive = active ? 1 : 0;
    m.bHeatKind = 3;
    m.wHeatTemp = 190;
    m.wHeatTime = 30;
    std::snprintf(m.szModeName, sizeof m.szModeName, "H%d", slot);
}

class FailedSaveTest : public FactScreenTest {
protected:
    void TearDown() override
    {
        FactScreenTest::TearDown();
        ::testing::internal::CaptureStdout();
        store_.Stop();
        ::testing::internal::GetCapturedStdout();
    }
    // The tables the case set up in RAM become the EEPROM's part 1, and the store
    // starts on it.
    void StartStore()
    {
        auto image = std::make_unique<ParameterPart>();
        std::memset(image.get(), 0, sizeof *image);
        const struct {
            OnlineEntry entry;
            int page;
            int pages;
        } groups[] = {
            {kOnlineFactory, ParPage::FactSys, 5},        {kOnlineOption, ParPage::SpliceOption, 1},
            {kOnlineMachine, ParPage::Machine, 1},        {kOnlineSpliceTemp, ParPage::SpliceTemp, 32},
            {kOnlineSpliceMode, ParPage::SpliceMode, 128}, {kOnlineHeaterTemp, ParPage::HeaterTemp, 16},
            {kOnlineHeaterMode, ParPage::HeaterMode, 32},
        };
        for (const auto& g : groups)
            std::memcpy(PageOf(*image, g.page), OnlineModule[g.entry], static_cast<size_t>(g.pages) * kE2promPageSize);
        for (int slot = 0; slot < kUserInfoSlots; ++slot)
            std::memcpy(PageOf(*image, slot), OnlineModule[kOnlineUserInfo], kE2promPageSize);
        for (int p = 0; p < kPartPages; ++p) RenewPageCrc(PageOf(*image, p));
        store_.eeprom->erase();
        store_.WriteDefaultPar(0);
        store_.PlaceImage(*image, 1);
        ::setenv("SIMBOARD_SOCKET", (store_.dir() + "/board.sock").c_str(), 1);
        ::testing::internal::CaptureStdout();
        store_.Start();
        ::testing::internal::GetCapturedStdout();
        Board().Attach();
    }
    // The EEPROM's part 1 and the live tables as they stand.
    std::vector<uint8_t> Store() const
    {
        std::vector<uint8_t> all;
        for (int p = 0; p < kPartPages; ++p) {
            const auto page = store_.eeprom->page(E2pPage::Part1 + p);
            all.insert(all.end(), page.begin(), page.end());
        }
        const auto* ram = reinterpret_cast<const uint8_t*>(&E2promData.Parameter[1]);
        all.insert(all.end(), ram, ram + sizeof(ParameterPart));
        return all;
    }
    // Runs a page with the keys (the last one leaves); its output.
    static std::string RunWith(GuiWindow* w, GuiWindow* parent, const std::vector<uint8_t>& keys)
    {
        KeyList(keys);
        ::testing::internal::CaptureStdout();
        Run(w, parent);
        // Keys left unread are dropped; the release of the key that left ends it, so
        // that the next run's first press counts.
        ClearKeys();
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.push_back(RawOf(keys.back()));
        ScriptKeys::codes.push_back(ScriptKeys::kSplit);
        return ::testing::internal::GetCapturedStdout();
    }
    storetest::StoreBoard store_;
};

TEST_F(FailedSaveTest, EachScreenTellsTheFailureAndKeepsTheStore)
{
    using Keys = std::vector<uint8_t>;
    const Keys toSlot2 = {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_MENU};
    const struct Case {
        const char* name;
        std::function<void()> setUp;      // the tables before the store starts
        std::vector<int> worn;            // part pages
        GuiWindow** page;
        GuiWindow** parent;
        uint32_t level;                   // the factory purview the page is entered at
        Keys keys;
        std::function<void()> check;      // what the screen goes on with
        int told = 1;                     // failures told at least
    } cases[] = {
        {"splice Select, the chosen mode's page worn",
         [] { for (int s = 0; s < 4; ++s) DefineSpliceMode(s, s == 1); }, {ParPage::SpliceMode + 2},
         &frmSplcSelect, nullptr, 0, toSlot2, nullptr},
        {"splice Select, the former mode's page worn",
         [] { for (int s = 0; s < 4; ++s) DefineSpliceMode(s, s == 1); }, {ParPage::SpliceMode + 1},
         &frmSplcSelect, nullptr, 0, toSlot2, nullptr},
        // The row is deleted twice: a row that was not deleted can be deleted again.
        {"splice Delete",
         [] { for (int s = 0; s < 8; ++s) DefineSpliceMode(s, s == 6); }, {ParPage::SpliceMode + 7},
         &frmSplcDelete, nullptr, 0,
         {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_CONFIRM,
          KEY_CONFIRM, KEY_CONFIRM, KEY_MENU},
         nullptr, 2},
        {"heater Select, the chosen mode's page worn",
         [] { for (int s = 0; s < 3; ++s) DefineHeaterMode(s, s == 0); }, {ParPage::HeaterMode + 2},
         &frmHeatSelect, nullptr, 0, toSlot2, nullptr},
        {"heater Select, the former mode's page worn",
         [] { for (int s = 0; s < 3; ++s) DefineHeaterMode(s, s == 0); }, {ParPage::HeaterMode + 0},
         &frmHeatSelect, nullptr, 0, toSlot2, nullptr},
        {"heater Delete",
         [] { for (int s = 0; s < 4; ++s) DefineHeaterMode(s, s == 0); }, {ParPage::HeaterMode + 3},
         &frmHeatDelete, nullptr, 0,
         {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_CONFIRM, KEY_CONFIRM, KEY_CONFIRM, KEY_MENU},
         nullptr, 2},
        // X position and beep duty one up: the factory table is saved, the machine
        // table is not, and both stay old.
        {"factory electrode Confirm", [] { reinterpret_cast<TABLEFACTORYSYS*>(OnlineModule[kOnlineFactory])->lElecPosX = 320; }, {ParPage::Machine}, &frmFactElectrode,
         &frmFactory, 0, {KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_DOWN, KEY_DOWN, KEY_MENU},
         nullptr},
        // Reset of the battery references: the board keeps the stored ones.
        {"factory battery Reset",
         [] {
             auto* u = reinterpret_cast<UserInfo*>(OnlineModule[kOnlineUserInfo]);
             u->lBatteryRef1 = 300;
             u->lBatteryRef2 = 480;
             SetBatteryRefVol(300, 480);
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, &frmFactOther, &frmFactory, 1,
         {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_CONFIRM, KEY_MENU},
         [] {
             const std::vector<uint32_t> refs(GetBatteryRefVol(), GetBatteryRefVol() + 2);
             SetBatteryRefVol(300, 480);
             EXPECT_EQ(refs, std::vector<uint32_t>(GetBatteryRefVol(), GetBatteryRefVol() + 2));
             EXPECT_STRNE(RingLabelText(*FindRingPage(frmFactOther), 6), "6.  Reset Battery Level.  OK!");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        StartStore();
        const std::vector<uint8_t> before = Store();
        for (int p : c.worn) store_.eeprom->set_worn(E2pPage::Part1 + p, true);
        frmFactory->lArgument = c.level;
        const std::string out = RunWith(*c.page, c.parent ? *c.parent : nullptr, c.keys);
        int told = 0;
        for (size_t at = out.find(kFailureTold); at != std::string::npos; at = out.find(kFailureTold, at + 1)) ++told;
        EXPECT_GE(told, c.told) << "the failure was not told";
        for (int p : c.worn) store_.eeprom->set_worn(E2pPage::Part1 + p, false);
        {
            const auto after = Store();
            size_t i = 0;
            while (i < after.size() && after[i] == before[i]) ++i;
            EXPECT_TRUE(after == before) << "the store changed at byte " << i;
        }
        if (c.check) c.check();
    }
}

}  // namespace
}  // namespace screentest
