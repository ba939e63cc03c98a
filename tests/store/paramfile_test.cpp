// Parameter files, the factory-default restore and the EEPROM erase.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "platform/platio.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "tests/store/store_board.h"

namespace {

using storetest::Quiet;

using storetest::PatternPage;

// Each test starts from a board with the generation-0 default parameter file, an EEPROM image of
// generation 1 and a store start that must return 0, so any value can be traced to the generation
// it came from.
class StoreParameterFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        board.WriteDefaultPar(0);
        board.PlaceImage(*storetest::MakeImage(1));
        ASSERT_EQ(Quiet([&] { return board.Start(); }), 0);
    }
    std::vector<uint8_t> Eeprom(int partPage) const
    {
        const auto p = board.eeprom->page(partPage);
        return {p.begin(), p.end()};
    }
    storetest::StoreBoard board;
};

TEST_F(StoreParameterFiles, UsrParRoundTripKeepsThisMachinesValues)
{
    // The saved user parameter file must be exactly one ParameterSet with every page passing its
    // CRC check, and its page 2 must equal the factory system page of the generation-1 image byte
    // for byte.
    ASSERT_EQ(SaveDefaultParameter(), 0);
    auto file = board.ReadFile(kUsrParFile);
    ASSERT_EQ(file.size(), sizeof(ParameterSet));
    auto* set = reinterpret_cast<ParameterSet*>(file.data());
    for (int s = 0; s < kSetPages; ++s) ASSERT_TRUE(PageCrcValid(set->Page[s])) << s;
    const auto sysPage = PatternPage(ParPage::FactSys, 1);
    EXPECT_EQ(0, std::memcmp(set->Page[2], sysPage.data(), kE2promPageSize));

    // Another machine's file: its tables come in, this machine's counters,
    // serial, heater calibration and language stay.
    board.Stop();
    // The chip is wiped and started on image 3, so this machine's own values come from generation
    // 3 while the file is built from generation 2, and each check below shows which side a field
    // was taken from.
    board.eeprom->erase();
    auto other = storetest::MakeImage(2);
    board.PlaceImage(*storetest::MakeImage(3));
    Quiet([&] { board.Start(); });
    UserInfo before;
    GetTable_UserInfo(&before);
    MachinePar machineBefore;
    GetTable_MachinePar(&machineBefore);
    TABLEFACTORYSYS sysBefore;
    GetTable_FactSys(&sysBefore);
    ParameterSet otherSet;
    // The file is built page by page in the layout SaveDefaultParameter produced: UserInfo slot 0,
    // a reserved page, then every part page from the factory system page on, shifted down by 16.
    std::memcpy(otherSet.Page[0], &other->UserInfoSlot[0], 128);
    std::memcpy(otherSet.Page[1], other->Reserved[0], 128);
    for (int p = ParPage::FactSys; p < kPartPages; ++p) std::memcpy(otherSet.Page[p - 16], PageOf(*other, p), 128);
    board.WriteFile(kUsrParFile, &otherSet, sizeof otherSet);
    ASSERT_EQ(RestoreDefaultParameter(), 0);
    board.Restart();
    UserInfo after;
    GetTable_UserInfo(&after);
    // Unary plus makes a prvalue copy, so EXPECT_EQ, which takes its arguments by reference, never
    // binds to the field itself, and narrow integer types print as numbers.
    EXPECT_EQ(+after.lTotalArcCount, +before.lTotalArcCount);
    EXPECT_EQ(+after.lDateStamp, +before.lDateStamp);
    EXPECT_EQ(+after.lElecArcCount, +other->UserInfoSlot[0].lElecArcCount);
    MachinePar machine;
    GetTable_MachinePar(&machine);
    EXPECT_EQ(+machine.lLanguage, +machineBefore.lLanguage);
    EXPECT_EQ(+machine.lMachSerNum, +machineBefore.lMachSerNum);
    EXPECT_EQ(+machine.lPassword, +other->MachineParameter.lPassword);
    TABLEFACTORYSYS sys;
    GetTable_FactSys(&sys);
    EXPECT_EQ(+sys.lHeatMiddleLow, +sysBefore.lHeatMiddleLow);
    EXPECT_EQ(+sys.lElecPosX, +other->FactorySys.lElecPosX);
    APPSPLICE mode;
    ReadMode_Splice(100, &mode);
    // Mode numbers count from 1, so mode 100 is index 99 of the image; the first 124 bytes of the
    // restored mode must match the other machine's.
    EXPECT_EQ(0, std::memcmp(&mode, &other->SpliceMode[99], 124));
}

TEST_F(StoreParameterFiles, DamagedOrShortUsrParWritesNothing)
{
    ASSERT_EQ(SaveDefaultParameter(), 0);
    const auto good = board.ReadFile(kUsrParFile);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> badCrc = good;
    // One bit flipped inside page 150 of the file, so only that page's CRC check can notice it.
    badCrc[150 * kE2promPageSize + 7] ^= 1;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const Case cases[] = {
        {"bad page CRC", badCrc},
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 128)},
        {"longer", longer},
        {"empty", {}},
    };
    // Each bad file must be refused with -1 before the EEPROM sees a single write; clearing the
    // log first makes only this restore's writes count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.WriteFile(kUsrParFile, c.file.data(), c.file.size());
        board.eeprom->clear_write_log();
        EXPECT_EQ(RestoreDefaultParameter(), -1);
        EXPECT_TRUE(board.eeprom->write_log().empty());
    }
    ::unlink(board.Path(kUsrParFile).c_str());
    EXPECT_EQ(RestoreDefaultParameter(), -1);
}

TEST_F(StoreParameterFiles, FactoryDefaultsKeepTheMachinesOwnValues)
{
    MachinePar m;
    GetTable_MachinePar(&m);
    m.bBeepDuty = 0xFF;   // invalid set-up: values from the defaults, own mark bytes
    std::memcpy(m.bBuzzerMark, "\x01\x02\x03\x04", 4);
    ASSERT_EQ(SetTable_MachineParEx(&m), 0);
    UserInfo u;
    GetTable_UserInfo(&u);
    TABLEFACTORYSYS sys;
    GetTable_FactSys(&sys);
    APPTABLE_OPTION option;
    GetTable_SpliceOption(&option);

    // After the factory format and a restart, the counters, battery and heater values, the serial
    // backup, some options and the language and nation code stay, while the other fields read as
    // the generation-0 defaults.
    ASSERT_EQ(Quiet([] { return FormatDefaultParameter(); }), 0);
    board.Restart();
    const auto def = storetest::MakeImage(0);
    UserInfo u2;
    GetTable_UserInfo(&u2);
    EXPECT_EQ(+u2.lTotalArcCount, +u.lTotalArcCount);
    EXPECT_EQ(+u2.lBatteryRef1, +u.lBatteryRef1);
    EXPECT_EQ(+u2.lXOffsetV, +def->UserInfoSlot[0].lXOffsetV);
    TABLEFACTORYSYS sys2;
    GetTable_FactSys(&sys2);
    EXPECT_EQ(+sys2.lHeatBorderHigh, +sys.lHeatBorderHigh);
    EXPECT_EQ(+sys2.lMachSerNumBackup, +sys.lMachSerNumBackup);
    EXPECT_EQ(+sys2.lElecPosX, +def->FactorySys.lElecPosX);
    APPTABLE_OPTION option2;
    GetTable_SpliceOption(&option2);
    EXPECT_EQ(+option2.lIgnoreThinErr, +option.lIgnoreThinErr);
    EXPECT_EQ(option2.lEnableRecordLock, option.lEnableRecordLock);
    EXPECT_EQ(+option2.lEnableAutoStart, +def->SpliceOption.lEnableAutoStart);
    MachinePar m2;
    GetTable_MachinePar(&m2);
    EXPECT_EQ(+m2.lLanguage, +m.lLanguage);
    EXPECT_EQ(+m2.lNationCode, +m.lNationCode);
    EXPECT_EQ(m2.bBeepDuty, def->MachineParameter.bBeepDuty);
    EXPECT_EQ(0, std::memcmp(m2.bBuzzerMark, "\x01\x02\x03\x04", 4));
    EXPECT_EQ(+m2.lOpenBuzzer, +def->MachineParameter.lOpenBuzzer);
    APPSPLICE mode;
    ReadMode_Splice(50, &mode);
    EXPECT_EQ(0, std::memcmp(&mode, &def->SpliceMode[49], 124));
}

TEST_F(StoreParameterFiles, UpdateDefaultsKeepCalibration)
{
    FactMotorDis dis;
    GetTable_FactMotorDis(&dis);
    // FormatDefaultParameterEX keeps motor calibration such as the Y focus home but takes the axis
    // limits from the defaults.
    ASSERT_EQ(Quiet([] { return FormatDefaultParameterEX(); }), 0);
    board.Restart();
    const auto def = storetest::MakeImage(0);
    FactMotorDis dis2;
    GetTable_FactMotorDis(&dis2);
    EXPECT_EQ(+dis2.lYFocusHome, +dis.lYFocusHome);
    EXPECT_EQ(+dis2.lMaxPos[0], +def->MotorDis.lMaxPos[0]);
}

TEST_F(StoreParameterFiles, FactoryDefaultsNeedAGoodDefaultFile)
{
    board.Stop();
    auto image = storetest::MakeImage(0);
    // Only the first 1000 bytes of the image go into the default file, so the format must fail
    // with -1 without writing the EEPROM.
    board.WriteFile(kDefaultParFile, image.get(), 1000);
    Quiet([&] { board.Start(); });
    board.eeprom->clear_write_log();
    EXPECT_EQ(FormatDefaultParameter(), -1);
    EXPECT_TRUE(board.eeprom->write_log().empty());
}

TEST_F(StoreParameterFiles, EraseLeavesRegionMarker)
{
    // Once the region is set, getIfOnlyInChina must report 1, and FormatE2prom must erase every
    // page but that marker.
    ASSERT_GE(Quiet([] { return setOnlyInChina(); }), 0);
    EXPECT_EQ(Quiet([] { return getIfOnlyInChina(); }), 1);
    ASSERT_EQ(Quiet([] { return FormatE2prom(); }), 0);
    // Pages sampled across the chip, up to page 511, must read erased (0xFF).
    for (int p : {0, 24, 300, 466, 476, 511}) EXPECT_EQ(board.eeprom->page(p)[0], 0xFF) << p;
    EXPECT_EQ(board.eeprom->page(E2pPage::Region)[0], 0x5A);
    EXPECT_EQ(board.eeprom->page(E2pPage::Region)[1], 0xA5);
    // The next start finds a new EEPROM and formats it from the defaults.
    testing::internal::CaptureStdout();
    // Capturing the start's output proves the first-power-up path ran, and the region marker must
    // survive that format too.
    board.Restart();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("First power up, format....."), std::string::npos);
    EXPECT_EQ(board.eeprom->page(E2pPage::Region)[0], 0x5A);
}

TEST_F(StoreParameterFiles, ExportFailsCleanlyWithoutTheStick)
{
    // Outside the device's namespace there is no stick to mount.
    if (::access(plat::kStickPresent, F_OK) == 0) GTEST_SKIP() << "a board stick is present";
    // With nothing to mount, the export returns -1 and leaves no exported file behind.
    EXPECT_EQ(ExportDefaultParameter(), -1);
    EXPECT_FALSE(board.Exists(kExportParFile));
}

}  // namespace
