// Start-up load and repair, the journal, the module info, the part switch and
// the UserInfo slots, against the simulated EEPROM.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store/filetrailer.h"
#include "store/appparameter.h"
#include "store/buffanalyse.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/moduleanalyse.h"
#include "store/paraanalyse.h"
#include "tests/store/store_board.h"

namespace {

using storetest::PatternPage;

std::vector<uint8_t> Page(const std::array<uint8_t, 128>& a) { return {a.begin(), a.end()}; }

// A journal slot holding page for target.
BufferSlot MakeSlot(const std::vector<uint8_t>& page, uint16_t target)
{
    BufferSlot slot;
    BufferFill(&slot, page.data(), target);
    return slot;
}

void PutSlot(storetest::StoreBoard& b, int n, const BufferSlot& slot)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&slot);
    b.eeprom->set_page(E2pPage::Buffer + 2 * n, bytes);
    b.eeprom->set_page(E2pPage::Buffer + 2 * n + 1, bytes + kE2promPageSize);
}

bool SlotErased(storetest::StoreBoard& b, int n)
{
    for (int half = 0; half < 2; ++half)
        for (uint8_t v : b.eeprom->page(E2pPage::Buffer + 2 * n + half))
            if (v != 0xFF) return false;
    return true;
}

std::vector<uint8_t> Damaged(std::vector<uint8_t> page)
{
    page[5] ^= 0x40;
    return page;
}

// The content bytes of a page as the running store holds it in RAM (active part).
std::vector<uint8_t> RamPage(int partPage)
{
    const uint8_t* p = PartPage(ActivePart(), partPage);
    return {p, p + kPageDataBytes};
}

std::vector<uint8_t> Content(std::vector<uint8_t> page)
{
    page.resize(kPageDataBytes);
    return page;
}

class StoreRecovery : public ::testing::Test {
protected:
    void SetUp() override { board.WriteDefaultPar(0); }
    // An EEPROM in use: generation 1 in part 0.
    void PlaceInUse(int part = 0) { board.PlaceImage(*storetest::MakeImage(1), part); }
    std::string StartCapture()
    {
        testing::internal::CaptureStdout();
        board.Start();
        return testing::internal::GetCapturedStdout();
    }
    storetest::StoreBoard board;
};

TEST_F(StoreRecovery, FreshEepromIsFormattedFromDefaultPar)
{
    const uint8_t region[kE2promPageSize] = {0x5A, 0xA5};
    board.eeprom->set_page(E2pPage::Region, region);
    const std::string out = StartCapture();
    EXPECT_NE(out.find("First power up, format....."), std::string::npos);
    EXPECT_NE(out.find("Use parameter from EEPROM"), std::string::npos);
    for (int p : {ParPage::FactSys, ParPage::SpliceOption, ParPage::SpliceMode + 9, ParPage::HeaterMode + 31})
        EXPECT_EQ(Page(board.eeprom->page(p)), PatternPage(p, 0)) << p;
    EXPECT_EQ(board.eeprom->page(E2pPage::Part1 + 5)[0], 0xFF);
    EXPECT_EQ(board.eeprom->page(E2pPage::Region)[0], 0x5A);
    MODULEINFO def;
    SetDefaultModuleInfo(&def);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(0, std::memcmp(board.eeprom->page(E2pPage::Module + n).data(), &def, sizeof def)) << n;
    const auto file = board.ReadFile(kModuleBinFile);
    ASSERT_EQ(file.size(), sizeof def);
    EXPECT_EQ(0, std::memcmp(file.data(), &def, sizeof def));
    APPTABLE_OPTION option;
    ASSERT_EQ(GetTable_SpliceOption(&option), 0);
    EXPECT_EQ(0, std::memcmp(&option, PatternPage(ParPage::SpliceOption, 0).data(), sizeof option));
}

// A default file that fails its check never formats a blank EEPROM: nothing is
// written, and the next start with a good file formats it as a new device.
TEST_F(StoreRecovery, BadDefaultFileNeverFormatsABlankEeprom)
{
    struct Case {
        const char* name;
        void (*spoil)(storetest::StoreBoard&);
    };
    const Case cases[] = {
        {"page CRC wrong",
         [](storetest::StoreBoard& b) {
             auto image = storetest::MakeImage(0);
             image->SpliceMode[3].szNote[0] ^= 1;
             b.WriteFile(kDefaultParFile, image.get(), sizeof *image);
         }},
        {"file one byte short",
         [](storetest::StoreBoard& b) {
             auto image = storetest::MakeImage(0);
             b.WriteFile(kDefaultParFile, image.get(), sizeof *image - 1);
         }},
        {"twelve bytes more that are no version trailer",
         [](storetest::StoreBoard& b) {
             auto image = storetest::MakeImage(0);
             std::vector<uint8_t> bytes(sizeof *image + sizeof(FileVersionTrailer), 0x5A);
             std::memcpy(bytes.data(), image.get(), sizeof *image);
             b.WriteFile(kDefaultParFile, bytes.data(), bytes.size());
         }},
        {"all zero bytes (every CRC holds)",
         [](storetest::StoreBoard& b) {
             const std::vector<uint8_t> zeros(sizeof(ParameterPart), 0);
             b.WriteFile(kDefaultParFile, zeros.data(), zeros.size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.eeprom->erase();
        std::filesystem::remove(board.Path(kModuleBinFile));
        c.spoil(board);
        board.eeprom->clear_write_log();
        const std::string out = StartCapture();
        EXPECT_NE(out.find("ERROR:failed to read default parameter file"), std::string::npos);
        EXPECT_EQ(out.find("First power up"), std::string::npos);
        EXPECT_FALSE(DefaultParLoaded());
        EXPECT_EQ(pValidModuleInfo, nullptr);
        EXPECT_TRUE(board.eeprom->write_log().empty());
        EXPECT_FALSE(board.Exists(kModuleBinFile));
        // Saves have nowhere to go.
        APPTABLE_OPTION option;
        ASSERT_EQ(GetTable_SpliceOption(&option), 0);
        EXPECT_EQ(SetTable_SpliceOption(&option), -1);
        board.Stop();

        board.WriteDefaultPar(0);
        EXPECT_NE(StartCapture().find("First power up, format....."), std::string::npos);
        EXPECT_TRUE(DefaultParLoaded());
        for (int p : {ParPage::FactMotorDis, ParPage::Machine, ParPage::SpliceMode + 3})
            EXPECT_EQ(Page(board.eeprom->page(p)), PatternPage(p, 0)) << p;
        board.Stop();
    }
}

// The default file as an update installs it, followed by its version trailer, reads
// as the image alone. A re-read that fails afterwards keeps that image in force.
TEST_F(StoreRecovery, DefaultFileWithTrailerAndAFailedReRead)
{
    auto image = storetest::MakeImage(0);
    std::vector<uint8_t> bytes(sizeof *image + sizeof(FileVersionTrailer));
    std::memcpy(bytes.data(), image.get(), sizeof *image);
    const FileVersionTrailer trailer = MakeTrailer(sizeof *image, "1.00");
    std::memcpy(bytes.data() + sizeof *image, &trailer, sizeof trailer);
    board.WriteFile(kDefaultParFile, bytes.data(), bytes.size());
    EXPECT_NE(StartCapture().find("First power up, format....."), std::string::npos);
    ASSERT_TRUE(DefaultParLoaded());
    EXPECT_EQ(0, std::memcmp(&DefaultPar, image.get(), sizeof *image));

    auto other = storetest::MakeImage(1);
    board.WriteFile(kDefaultParFile, other.get(), sizeof *other - 1);
    ::testing::internal::CaptureStdout();
    EXPECT_NE(ReReadDefault(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(DefaultParLoaded());
    EXPECT_EQ(0, std::memcmp(&DefaultPar, image.get(), sizeof *image));
    board.Stop();
}

// EEPROM images whose page CRCs hold but that carry no parameters (erased to
// zero) are recovered as a new device; damaged module copies never cause a
// format over parameters that still read.
TEST_F(StoreRecovery, ErasedOrMislabelledEepromImages)
{
    const std::vector<uint8_t> zeros(kE2promPageSize, 0);
    const uint8_t junk[kE2promPageSize] = {0x13, 0x37, 0x00, 0x42};
    enum Expect { kFormatted, kKept, kUntouchedOnDefaults };
    struct Case {
        const char* name;
        int part;                           // part in use before the damage, -1: none
        bool moduleBin;                     // module.bin of the module info in use
        void (*spoil)(storetest::StoreBoard&, const uint8_t* page);
        bool zeroPages;                     // spoil with zero pages, else junk
        Expect expect;
    };
    const auto allPages = [](storetest::StoreBoard& b, const uint8_t* page) {
        for (int p = 0; p < kE2promPages; ++p) b.eeprom->set_page(p, page);
    };
    const auto modulePages = [](storetest::StoreBoard& b, const uint8_t* page) {
        for (int n = 0; n < E2pPage::ModuleCopies; ++n) b.eeprom->set_page(E2pPage::Module + n, page);
    };
    const auto activePart = [](storetest::StoreBoard& b, const uint8_t* page) {
        for (int p = 0; p < kPartPages; ++p) b.eeprom->set_page(p, page);
    };
    const Case cases[] = {
        {"all-zero EEPROM", -1, false, allPages, true, kFormatted},
        {"all-zero EEPROM, module.bin of a former part", 0, true, allPages, true, kFormatted},
        {"zeroed part under a good module info", 0, true, activePart, true, kFormatted},
        {"zeroed module copies, part 1 in use", 1, true, modulePages, true, kKept},
        {"junk module copies, part 0 in use", 0, true, modulePages, false, kKept},
        {"junk module copies without module.bin", 0, false, modulePages, false, kUntouchedOnDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.eeprom->erase();
        std::filesystem::remove(board.Path(kModuleBinFile));
        const int part = c.part < 0 ? 0 : c.part;
        if (c.part >= 0) {
            PlaceInUse(part);
            board.PutModuleInfoWith([&](MODULEINFO& m) {
                if (part == 1) {
                    m.SysParBaseAddr = kPart1BaseAddr;
                    m.SysParErr = 1;
                }
                m.UserInfoIndex = 4;
            });
            if (c.moduleBin) board.WriteFile(kModuleBinFile, board.eeprom->page(E2pPage::Module).data(), kE2promPageSize);
        }
        c.spoil(board, c.zeroPages ? zeros.data() : junk);
        StartCapture();
        const int probe = ParPage::SpliceMode + 7;
        switch (c.expect) {
        case kFormatted:
            ASSERT_NE(pValidModuleInfo, nullptr);
            EXPECT_EQ(ActivePart(), 0);
            EXPECT_EQ(Page(board.eeprom->page(probe)), PatternPage(probe, 0));
            EXPECT_EQ(RamPage(probe), Content(PatternPage(probe, 0)));
            break;
        case kKept:
            ASSERT_NE(pValidModuleInfo, nullptr);
            EXPECT_EQ(ActivePart(), part);
            EXPECT_EQ(+pValidModuleInfo->UserInfoIndex, 4);
            EXPECT_EQ(RamPage(probe), Content(PatternPage(probe, 1)));
            for (int n = 0; n < E2pPage::ModuleCopies; ++n)
                EXPECT_EQ(board.eeprom->page(E2pPage::Module + n)[7], 0xFE) << "copy " << n << " rewritten";
            break;
        case kUntouchedOnDefaults:
            EXPECT_EQ(pValidModuleInfo, nullptr);
            EXPECT_EQ(Page(board.eeprom->page(probe)), PatternPage(probe, 1));
            APPTABLE_OPTION option;
            ASSERT_EQ(GetTable_SpliceOption(&option), 0);
            EXPECT_EQ(0, std::memcmp(&option, PatternPage(ParPage::SpliceOption, 0).data(), sizeof option));
            break;
        }
        board.Stop();
    }
}

TEST_F(StoreRecovery, FirstGoodModuleCopyIsUsedWithoutRewrite)
{
    PlaceInUse();
    MODULEINFO info;
    SetDefaultModuleInfo(&info);
    info.UserInfoIndex = 3;
    RenewPageCrc(reinterpret_cast<uint8_t*>(&info));
    const uint8_t junk[kE2promPageSize] = {1, 2, 3};
    board.eeprom->set_page(E2pPage::Module + 0, junk);
    board.eeprom->set_page(E2pPage::Module + 1, junk);
    board.eeprom->set_page(E2pPage::Module + 2, reinterpret_cast<const uint8_t*>(&info));
    const std::string out = StartCapture();
    EXPECT_NE(out.find("Module[0]  Crc Err"), std::string::npos);
    EXPECT_NE(out.find("Module[1]  Crc Err"), std::string::npos);
    EXPECT_EQ(out.find("Module[2]  Crc Err"), std::string::npos);
    ASSERT_EQ(pValidModuleInfo, &E2promData.Module[2]);
    EXPECT_EQ(+pValidModuleInfo->UserInfoIndex, 3);
    EXPECT_EQ(board.eeprom->page(E2pPage::Module)[0], 1);
}

TEST_F(StoreRecovery, ModuleCopiesAreRebuiltFromModuleBin)
{
    PlaceInUse();
    MODULEINFO info;
    SetDefaultModuleInfo(&info);
    info.UserInfoIndex = 2;
    RenewPageCrc(reinterpret_cast<uint8_t*>(&info));
    board.WriteFile(kModuleBinFile, &info, sizeof info);
    MODULEINFO bad = info;
    bad.Datacrc ^= 1;   // base address still there: not a new EEPROM
    for (int n = 0; n < 4; ++n) board.eeprom->set_page(E2pPage::Module + n, reinterpret_cast<uint8_t*>(&bad));
    StartCapture();
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(0, std::memcmp(board.eeprom->page(E2pPage::Module + n).data(), &info, sizeof info)) << n;
    ASSERT_NE(pValidModuleInfo, nullptr);
    EXPECT_EQ(+pValidModuleInfo->UserInfoIndex, 2);
}

TEST_F(StoreRecovery, NoModuleInfoRunsOnDefaultsAndRefusesSaves)
{
    PlaceInUse();
    MODULEINFO bad = storetest::StoreBoard::DefaultModuleInfo();
    bad.Datacrc ^= 1;
    for (int n = 0; n < 4; ++n) board.eeprom->set_page(E2pPage::Module + n, reinterpret_cast<uint8_t*>(&bad));
    const std::string out = StartCapture();
    EXPECT_NE(out.find("Module Data Lose or Dev Busy, Use default Par"), std::string::npos);
    EXPECT_NE(out.find("Use default parameter..."), std::string::npos);
    APPTABLE_OPTION option;
    ASSERT_EQ(GetTable_SpliceOption(&option), 0);
    EXPECT_EQ(0, std::memcmp(&option, PatternPage(ParPage::SpliceOption, 0).data(), sizeof option));
    option.lEnableAutoStart ^= 1;
    EXPECT_EQ(SetTable_SpliceOption(&option), -1);
    EXPECT_EQ(Page(board.eeprom->page(ParPage::SpliceOption)), PatternPage(ParPage::SpliceOption, 1));
}

// A journal slot left by an interrupted save, for one page of every table.
TEST_F(StoreRecovery, JournalSlotRepairsEachTableAndIsWrittenBack)
{
    const int pages[] = {ParPage::FactSys,      ParPage::FactMotorPar,   ParPage::FactMotorDis,
                         ParPage::FactCameraX,  ParPage::FactCameraY,    ParPage::SpliceOption,
                         ParPage::Machine,      ParPage::SpliceTemp + 31, ParPage::SpliceMode + 64,
                         ParPage::HeaterTemp + 3, ParPage::HeaterMode + 17};
    for (int part : {0, 1}) {
        for (int p : pages) {
            SCOPED_TRACE(testing::Message() << "part " << part << " page " << p);
            board.eeprom->erase();
            PlaceInUse(part);
            const uint16_t target = static_cast<uint16_t>(p + part * kPartPages);
            const auto fresh = PatternPage(p, 2);
            PutSlot(board, 5, MakeSlot(fresh, target));
            board.eeprom->set_page(target, Damaged(PatternPage(p, 1)).data());   // half-written target
            const std::string out = StartCapture();
            EXPECT_NE(out.find("Data vaild in Buffer, Pagenum:" + std::to_string(target)), std::string::npos);
            EXPECT_NE(out.find("demaged, Recover...from "), std::string::npos);
            auto inRam = fresh;
            if (p == ParPage::Machine) inRam[offsetof(MachinePar, bDustFullView)] = 0;   // off after start
            EXPECT_EQ(RamPage(p), Content(inRam));
            EXPECT_EQ(Page(board.eeprom->page(target)), fresh);
            EXPECT_TRUE(SlotErased(board, 5));
            board.Stop();
        }
    }
}

TEST_F(StoreRecovery, JournalSlotCases)
{
    constexpr int p = ParPage::SpliceMode + 5;
    const auto oldPage = PatternPage(p, 1);
    const auto newPage = PatternPage(p, 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> target;       // what the target page holds
        bool slotValid;                    // a valid slot for this page
        bool slotMarkedWorn;               // the slot's bit set in the module info
        uint16_t slotTarget;
        std::vector<uint8_t> expect;
        bool firstPageOfAnotherSave;       // the slot's first page holds another save's page
    };
    const Case cases[] = {
        // The save had counted as done when its target page got no answer: the start completes it.
        {"cut before target write", oldPage, true, false, p, newPage, false},
        {"cut before slot erase", newPage, true, false, p, newPage, false},
        {"cut during target write", Damaged(oldPage), true, false, p, newPage, false},
        {"slot for another page", Damaged(oldPage), true, false, p + 1, PatternPage(p, 0), false},
        {"slot with a bad CRC", Damaged(oldPage), false, false, p, PatternPage(p, 0), false},
        {"slot marked worn", Damaged(oldPage), true, true, p, PatternPage(p, 0), false},
        // The first page left by a later save of the machine table, cut before its second.
        {"slot made of two saves", Damaged(oldPage), false, false, p, PatternPage(p, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.eeprom->erase();
        PlaceInUse();
        if (c.slotMarkedWorn) board.PutModuleInfoWith([](MODULEINFO& m) { m.BufferErr = 1U << 3; });
        BufferSlot slot = MakeSlot(newPage, c.slotTarget);
        if (!c.slotValid && !c.firstPageOfAnotherSave) slot.dwCrc ^= 1;
        if (c.firstPageOfAnotherSave) {
            const auto machine = PatternPage(ParPage::Machine, 2);
            std::memcpy(slot.bPage, machine.data(), kE2promPageSize);
        }
        PutSlot(board, 3, slot);
        board.eeprom->set_page(p, c.target.data());
        StartCapture();
        EXPECT_EQ(RamPage(p), Content(c.expect));
        if (!c.slotMarkedWorn && c.slotValid) {
            EXPECT_TRUE(SlotErased(board, 3));
        }
        board.Stop();
    }
}

// A damaged page taken from the defaults is told once, by its group, and not again
// at the next start; one repaired from the journal, or the rebuilt user counters, are not.
TEST_F(StoreRecovery, PagesTakenFromTheDefaultsAreToldByGroup)
{
    struct Case {
        const char* name;
        std::vector<int> damaged;   // part pages
        int journaled;              // a page whose repair the journal holds (-1 none)
        int told;
    };
    const Case cases[] = {
        {"nothing damaged", {}, -1, 0},
        {"machine table", {ParPage::Machine}, -1, kRepairedSettings},
        {"splice options", {ParPage::SpliceOption}, -1, kRepairedSettings},
        {"splice mode and template", {ParPage::SpliceMode + 9, ParPage::SpliceTemp + 1}, -1, kRepairedSpliceModes},
        {"heater template", {ParPage::HeaterTemp + 15}, -1, kRepairedHeaterModes},
        {"camera Y and motors", {ParPage::FactCameraY, ParPage::FactMotorDis}, -1, kRepairedFactoryTables},
        {"heater mode and factory system", {ParPage::HeaterMode + 31, ParPage::FactSys}, -1,
         kRepairedHeaterModes | kRepairedFactoryTables},
        {"splice mode from the journal", {ParPage::SpliceMode + 9}, ParPage::SpliceMode + 9, 0},
        {"user counters", {ParPage::UserInfo}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.eeprom->erase();
        PlaceInUse();
        for (int p : c.damaged) board.eeprom->set_page(p, Damaged(PatternPage(p, 1)).data());
        if (c.journaled >= 0) PutSlot(board, 2, MakeSlot(PatternPage(c.journaled, 2), static_cast<uint16_t>(c.journaled)));
        StartCapture();
        EXPECT_EQ(TakeParameterRepairNotice(), c.told);
        EXPECT_EQ(TakeParameterRepairNotice(), 0) << "told twice";
        // The repair is written back: the next start finds nothing to tell.
        board.Stop();
        StartCapture();
        EXPECT_EQ(TakeParameterRepairNotice(), 0) << "told again at the next start";
        board.Stop();
    }
}

TEST_F(StoreRecovery, DamagedUserInfoKeepsTextAndSwitches)
{
    PlaceInUse();
    auto user = PatternPage(ParPage::UserInfo, 1);
    user[0] ^= 1;   // CRC no longer matches
    board.eeprom->set_page(ParPage::UserInfo, user.data());
    const std::string out = StartCapture();
    EXPECT_NE(out.find("UserInfo demaged, Recover with Default"), std::string::npos);
    UserInfo u;
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    const int32_t expect[9] = {0, 0, 135, 135, 32, 32, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&u, expect, sizeof expect));
    const auto* raw = reinterpret_cast<const uint8_t*>(&u);
    for (int i = 36; i < kPageDataBytes; ++i)
        if (i != offsetof(UserInfo, bOpenWlan)) {
            EXPECT_EQ(raw[i], user[i]) << i;
        }
    EXPECT_EQ(+u.bOpenWlan, 0);
}

TEST_F(StoreRecovery, JournaledSaveOrderAndTargetPage)
{
    for (int part : {0, 1}) {
        board.eeprom->erase();
        PlaceInUse(part);
        StartCapture();
        board.eeprom->clear_write_log();
        APPSPLICE mode;
        ASSERT_EQ(ReadMode_Splice(6, &mode), 0);
        mode.bTargetLoss = 77;
        ASSERT_EQ(WriteMode_Splice(6, &mode), 0);
        const std::vector<int> expect = {476, 477, part ? 295 : 62, 476, 477};
        EXPECT_EQ(board.eeprom->write_log(), expect);
        EXPECT_EQ(board.eeprom->page(part ? 295 : 62)[offsetof(APPSPLICE, bTargetLoss)], 77);
        // The next save uses the next slot.
        board.eeprom->clear_write_log();
        ASSERT_EQ(WriteMode_Splice(6, &mode), 0);
        EXPECT_EQ(board.eeprom->write_log().front(), 478);
        board.Stop();
    }
}

TEST_F(StoreRecovery, WornPageMovesParametersToPartOne)
{
    PlaceInUse();
    StartCapture();
    board.eeprom->set_worn(ParPage::SpliceMode + 5, true);
    APPSPLICE mode;
    ASSERT_EQ(ReadMode_Splice(6, &mode), 0);
    mode.bTargetLoss = 55;
    testing::internal::CaptureStdout();
    EXPECT_EQ(WriteMode_Splice(6, &mode), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(pValidModuleInfo, nullptr);
    EXPECT_EQ(+pValidModuleInfo->SysParBaseAddr, kPart1BaseAddr);
    EXPECT_EQ(+pValidModuleInfo->SysParErr, 1);
    EXPECT_EQ(board.eeprom->page(E2pPage::Part1 + ParPage::SpliceMode + 5)[offsetof(APPSPLICE, bTargetLoss)], 55);
    EXPECT_EQ(OnlineModule[kOnlineSpliceMode], PartPage(1, ParPage::SpliceMode));
    EXPECT_EQ(board.eeprom->page(0)[0], 0xFF);   // part 0 erased

    board.Restart();
    APPSPLICE back;
    ASSERT_EQ(ReadMode_Splice(6, &back), 0);
    EXPECT_EQ(+back.bTargetLoss, 55);
    EXPECT_EQ(ActivePart(), 1);

    // A worn page of part 1 has no way out: the save fails.
    board.eeprom->set_worn(E2pPage::Part1 + ParPage::SpliceMode + 5, true);
    back.bTargetLoss = 56;
    testing::internal::CaptureStdout();
    EXPECT_EQ(WriteMode_Splice(6, &back), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("E-Last Parameter part"), std::string::npos);
}

// A move to part 1 that meets a worn page there, or that cannot make part 1
// the one in force, fails the save that asked for it and leaves the device on
// part 0; a later save goes where the next start reads. A move that a module
// copy the start takes has made is complete and succeeds.
TEST_F(StoreRecovery, PartMoveFollowsWhatTheEepromHolds)
{
    const struct {
        const char* name;
        int worn;     // absolute page worn besides the part 0 page that starts the move
        bool moved;
    } cases[] = {
        {"table page of part 1", E2pPage::Part1 + ParPage::HeaterTemp + 15, false},
        {"first module copy", E2pPage::Module, true},
        {"second module copy", E2pPage::Module + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board.eeprom->erase();
        PlaceInUse();
        StartCapture();
        const std::vector<uint8_t> storedPage = Content(PatternPage(ParPage::SpliceMode + 5, 1));
        board.eeprom->set_worn(ParPage::SpliceMode + 5, true);
        board.eeprom->set_worn(c.worn, true);

        APPSPLICE mode;
        ASSERT_EQ(ReadMode_Splice(6, &mode), 0);
        const uint8_t oldLoss = mode.bTargetLoss;
        mode.bTargetLoss = static_cast<uint8_t>(oldLoss + 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(WriteMode_Splice(6, &mode), c.moved ? 0 : -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ActivePart(), c.moved ? 1 : 0);
        EXPECT_EQ(RamPage(ParPage::SpliceMode + 5) == storedPage, !c.moved);

        // The next save is reported saved and is what the next start reads.
        HeaterModeRecord heater;
        ASSERT_EQ(ReadMode_Heater(3, &heater), 0);
        heater.wHeatTime = 4321;
        testing::internal::CaptureStdout();
        EXPECT_EQ(WriteMode_Heater(3, &heater), 0);
        testing::internal::GetCapturedStdout();

        board.eeprom->set_worn(ParPage::SpliceMode + 5, false);
        board.eeprom->set_worn(c.worn, false);
        const std::string start = StartCapture();
        EXPECT_EQ(start.find("demaged"), std::string::npos) << start;
        EXPECT_EQ(ActivePart(), c.moved ? 1 : 0);
        ASSERT_EQ(ReadMode_Heater(3, &heater), 0);
        EXPECT_EQ(heater.wHeatTime, 4321);
        ASSERT_EQ(ReadMode_Splice(6, &mode), 0);
        EXPECT_EQ(mode.bTargetLoss, c.moved ? oldLoss + 1 : oldLoss);
        board.Stop();
    }
}

// A save whose target page does not keep its data, with the chip falling silent at
// each access from the target's write on: what the save was told and what the device
// shows is what both starts after it find. Only a silence before the journal slot's
// first erase write is forgiven (the store cannot yet have read either outcome).
TEST_F(StoreRecovery, ASaveOnAWornPageIsToldAsTheNextStartFindsIt)
{
    constexpr int kMode = ParPage::SpliceMode + 5;
    struct Case {
        const char* name;
        int part;               // the part in force (1: the tables have moved once)
        bool noAnswerAtMove;    // the move's first write gets no answer
    };
    const Case cases[] = {
        {"tables moved, saved page worn", 1, false},
        {"fresh device, saved page worn, no answer at the move", 0, true},
    };
    const auto lossNow = [] {
        APPSPLICE mode{};
        ReadMode_Splice(6, &mode);
        return mode.bTargetLoss;
    };
    for (const Case& c : cases) {
        const int target = c.part * kPartPages + kMode;
        const auto setUp = [&] {
            board.Stop();
            board.eeprom->restore_power();
            board.eeprom->clear_faults();
            board.eeprom->erase();
            PlaceInUse(c.part);
            StartCapture();
            board.eeprom->set_worn(target, true);
            board.eeprom->clear_planned();
        };
        const auto save = [&](uint8_t loss) {
            APPSPLICE mode{};
            ReadMode_Splice(6, &mode);
            mode.bTargetLoss = loss;
            testing::internal::CaptureStdout();
            const int ret = WriteMode_Splice(6, &mode);
            testing::internal::GetCapturedStdout();
            return ret;
        };
        // The accesses of the save with the move's fault alone.
        setUp();
        const uint8_t oldLoss = lossNow();
        const uint8_t newLoss = static_cast<uint8_t>(oldLoss + 1);
        const int slotPage = E2pPage::Buffer + 2 * BufferID;
        std::vector<sim::I2cEeprom::Access> dry;
        uint64_t moveWrite = 0;
        for (int pass = 0; pass < 2; ++pass) {
            setUp();
            if (pass == 1 && c.noAnswerAtMove) board.eeprom->plan_fault(moveWrite, sim::I2cEeprom::Fault::NoAnswer);
            save(newLoss);
            dry = board.eeprom->access_log();
            while (moveWrite < dry.size() && !(dry[moveWrite].write && dry[moveWrite].page >= E2pPage::Part1 &&
                                               dry[moveWrite].page < E2pPage::Reserved &&
                                               dry[moveWrite].page != target))
                ++moveWrite;
        }
        uint64_t targetWrite = 0;
        while (targetWrite < dry.size() && !(dry[targetWrite].write && dry[targetWrite].page == target)) ++targetWrite;
        ASSERT_LT(targetWrite, dry.size()) << c.name;
        for (uint64_t k = targetWrite; k < dry.size(); ++k) {
            SCOPED_TRACE(testing::Message() << c.name << ", silent at access " << k);
            setUp();
            if (c.noAnswerAtMove) board.eeprom->plan_fault(moveWrite, sim::I2cEeprom::Fault::NoAnswer);
            board.eeprom->plan_fault(k, sim::I2cEeprom::Fault::Silent);
            const int ret = save(newLoss);
            EXPECT_EQ(lossNow() == newLoss, ret == 0) << "the device shows other than it was told, result " << ret;
            // Forgiven: the chip fell silent before any erase write of the slot.
            const std::vector<sim::I2cEeprom::Access> log = board.eeprom->access_log();
            int slotWrites = 0;
            for (const auto& a : log) slotWrites += a.write && a.page == slotPage;
            const bool forgiven = slotWrites < 2;
            board.eeprom->clear_planned();
            uint8_t found[2];
            for (int start = 0; start < 2; ++start) {
                board.Stop();
                board.eeprom->restore_power();
                StartCapture();
                ASSERT_TRUE(EepromInForce());
                found[start] = lossNow();
            }
            EXPECT_EQ(found[0], found[1]) << "the two starts differ";
            EXPECT_TRUE(found[0] == oldLoss || found[0] == newLoss) << "found " << +found[0];
            if (!forgiven) EXPECT_EQ(found[0] == newLoss, ret == 0) << "save result " << ret;
        }
    }
}

// A save whose journal slot lands and whose target then takes no write, on a device
// whose tables have moved once already, is told failed: the store cannot know that the
// target keeps data, and a start gives up a page that does not. Its slot, which cannot
// be erased, is erased by the run's next save before anything else; a start that finds
// it meets the target worn since, gives the page up and says so once. Later saves, a
// reset and a restore go on, and both starts after them agree.
TEST_F(StoreRecovery, APendingPageThatWearsInTheLastPartIsGivenUpOnce)
{
    constexpr int kMode = ParPage::SpliceMode + 5;
    constexpr const char* kSaid = "does not keep data any more";
    struct Case {
        const char* name;
        bool restartFirst;   // a start finds the slot, else the run's next save
        int (*whole)();
    };
    const Case cases[] = {
        {"the run's next save, then a reset", false, FormatDefaultParameter},
        {"the start, then a restore", true, RestoreDefaultParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.Stop();
        board.eeprom->clear_faults();
        board.eeprom->erase();
        PlaceInUse(1);
        StartCapture();
        testing::internal::CaptureStdout();
        ASSERT_EQ(SaveDefaultParameter(), 0);
        APPSPLICE mode{};
        ASSERT_EQ(ReadMode_Splice(6, &mode), 0);
        const uint8_t oldLoss = mode.bTargetLoss;
        mode.bTargetLoss = static_cast<uint8_t>(oldLoss + 1);
        board.eeprom->cut_power_after(2);   // the two journal pages, then no answer
        EXPECT_EQ(WriteMode_Splice(6, &mode), -1);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Eeprom no response, userinfo save failed"),
                  std::string::npos);
        board.eeprom->restore_power();
        board.eeprom->set_worn(E2pPage::Part1 + kMode, true);
        std::string said;
        if (c.restartFirst) {
            board.Stop();
            said += StartCapture();
        }
        HeaterModeRecord heater;
        ASSERT_EQ(ReadMode_Heater(3, &heater), 0);
        heater.wHeatTime = 4321;
        testing::internal::CaptureStdout();
        EXPECT_EQ(WriteMode_Heater(3, &heater), 0);
        said += testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find(kSaid) != std::string::npos, c.restartFirst) << "the page a start gives up is said, once";
        EXPECT_EQ(RamPage(kMode)[offsetof(APPSPLICE, bTargetLoss)], oldLoss) << "the device shows a page it cannot keep";
        board.Stop();
        EXPECT_EQ(StartCapture().find(kSaid), std::string::npos) << "said again at the next start";
        ASSERT_EQ(ReadMode_Heater(3, &heater), 0);
        EXPECT_EQ(heater.wHeatTime, 4321);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.whole(), 0);
        testing::internal::GetCapturedStdout();
        board.Stop();
        StartCapture();
        const std::vector<uint8_t> first = RamPage(ParPage::HeaterMode + 2);
        board.Stop();
        StartCapture();
        EXPECT_EQ(RamPage(ParPage::HeaterMode + 2), first) << "the two starts differ";
    }
}

TEST_F(StoreRecovery, WornUserInfoSlotMovesToTheNext)
{
    PlaceInUse();
    StartCapture();
    board.eeprom->set_worn(ParPage::UserInfo, true);
    UserInfo u;
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    u.lTotalArcCount = 4242;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetTable_UserInfo(&u), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Current UserInfo demaged, write to the next"),
              std::string::npos);
    EXPECT_EQ(+pValidModuleInfo->UserInfoIndex, 1);
    EXPECT_EQ(+pValidModuleInfo->UserInfoErr, 1);
    board.Restart();
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    EXPECT_EQ(+u.lTotalArcCount, 4242);
}

// The live UserInfo slot has worn, and the save that moves on to the next slot gets
// no answer at one access of its module info save: it is told as both starts after it
// find it, and the next save, told done, is what both starts read.
TEST_F(StoreRecovery, AUserInfoSlotMoveWithoutAnAnswerLeavesTheRunWhereTheStartLooks)
{
    const auto setUp = [&] {
        board.Stop();
        board.eeprom->clear_faults();
        board.eeprom->erase();
        PlaceInUse();
        StartCapture();
        board.eeprom->set_worn(ParPage::UserInfo, true);
        board.eeprom->clear_planned();
    };
    const auto save = [](uint32_t arcs) {
        UserInfo u{};
        GetTable_UserInfo(&u);
        u.lTotalArcCount = arcs;
        return storetest::Quiet([&] { return SetTable_UserInfo(&u); });
    };
    const auto arcsNow = [] {
        UserInfo u{};
        GetTable_UserInfo(&u);
        return u.lTotalArcCount;
    };
    setUp();
    const uint32_t before = arcsNow();
    ASSERT_EQ(save(before + 1), 0);
    const std::vector<sim::I2cEeprom::Access> dry = board.eeprom->access_log();
    uint64_t first = 0;
    while (first < dry.size() && !(dry[first].write && dry[first].page >= E2pPage::Module)) ++first;
    ASSERT_LT(first, dry.size()) << "the save writes the module info";
    for (uint64_t k = first; k < dry.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "no answer at access " << k << (dry[k].write ? ", write of page " : ", read of page ")
                                        << dry[k].page);
        setUp();
        board.eeprom->plan_fault(k, sim::I2cEeprom::Fault::NoAnswer);
        const int told = save(before + 1);
        board.eeprom->clear_planned();
        for (int start = 0; start < 2; ++start) {
            board.Stop();
            StartCapture();
            EXPECT_EQ(arcsNow(), told == 0 ? before + 1 : before) << "start " << start << ", told " << told;
        }
        setUp();
        board.eeprom->plan_fault(k, sim::I2cEeprom::Fault::NoAnswer);
        save(before + 1);
        board.eeprom->clear_planned();
        EXPECT_EQ(save(before + 2), 0);
        for (int start = 0; start < 2; ++start) {
            board.Stop();
            StartCapture();
            EXPECT_EQ(arcsNow(), before + 2) << "start " << start;
        }
    }
}

TEST_F(StoreRecovery, LastUserInfoSlotWornSwitchesPart)
{
    PlaceInUse();
    board.PutModuleInfoWith([](MODULEINFO& m) { m.UserInfoIndex = 15; });
    StartCapture();
    board.eeprom->set_worn(15, true);
    UserInfo u;
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    u.lTotalArcCount = 99;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetTable_UserInfo(&u), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ActivePart(), 1);
    EXPECT_EQ(+pValidModuleInfo->UserInfoIndex, 0);
    board.Restart();
    ASSERT_EQ(GetTable_UserInfo(&u), 0);
    EXPECT_EQ(+u.lTotalArcCount, 99);
}

TEST_F(StoreRecovery, WornJournalSlots)
{
    for (uint16_t worn : {uint16_t(0xFFFF & ~(1U << 7)), uint16_t(0xFFFF)}) {
        board.eeprom->erase();
        PlaceInUse();
        board.PutModuleInfoWith([&](MODULEINFO& m) { m.BufferErr = worn; });
        StartCapture();
        board.eeprom->clear_write_log();
        APPTABLE_OPTION option;
        ASSERT_EQ(GetTable_SpliceOption(&option), 0);
        option.lEnablePauseOne = 1234;
        testing::internal::CaptureStdout();
        const int ret = SetTable_SpliceOption(&option);
        testing::internal::GetCapturedStdout();
        if (worn == 0xFFFF) {
            EXPECT_EQ(ret, -1);
            EXPECT_TRUE(board.eeprom->write_log().empty());
        } else {
            EXPECT_EQ(ret, 0);
            const std::vector<int> expect = {490, 491, ParPage::SpliceOption, 490, 491};
            EXPECT_EQ(board.eeprom->write_log(), expect);
        }
        board.Stop();
    }
}

TEST_F(StoreRecovery, JournalSlotThatWearsOutIsSkippedForGood)
{
    PlaceInUse();
    StartCapture();
    board.eeprom->set_worn(476, true);
    APPTABLE_OPTION option;
    ASSERT_EQ(GetTable_SpliceOption(&option), 0);
    option.lEnablePauseTwo = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetTable_SpliceOption(&option), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(+pValidModuleInfo->BufferErr, 1);
    EXPECT_EQ(board.eeprom->page(ParPage::SpliceOption)[8], 5);
}

TEST_F(StoreRecovery, SerialNumberIsBackedUpOnce)
{
    auto image = storetest::MakeImage(1);
    image->MachineParameter.lMachSerNum = 0x12345678;
    image->MachineParameter.wMachSerNum = 0x123;
    RenewPageCrc(reinterpret_cast<uint8_t*>(&image->MachineParameter));
    image->FactorySys.bMachSerNumFlag = 0;
    RenewPageCrc(reinterpret_cast<uint8_t*>(&image->FactorySys));
    board.PlaceImage(*image);
    StartCapture();
    TABLEFACTORYSYS sys;
    ASSERT_EQ(GetTable_FactSys(&sys), 0);
    EXPECT_EQ(+sys.lMachSerNumBackup, 0x12345678);
    EXPECT_EQ(+sys.wMachSerNumBackup, 0x123);
    EXPECT_EQ(+sys.bMachSerNumFlag, 0xC4);
    EXPECT_EQ(board.eeprom->page(ParPage::FactSys)[78], 0xC4);

    // Once made, the backup never changes.
    MachinePar m;
    ASSERT_EQ(GetTable_MachinePar(&m), 0);
    m.lMachSerNum = 0x11111111;
    ASSERT_EQ(SetTable_MachineParEx(&m), 0);
    board.Restart();
    ASSERT_EQ(GetTable_FactSys(&sys), 0);
    EXPECT_EQ(+sys.lMachSerNumBackup, 0x12345678);
}

TEST_F(StoreRecovery, UnsetSerialLeavesFactoryTableUntouched)
{
    auto image = storetest::MakeImage(1);
    image->FactorySys.bMachSerNumFlag = 0;
    RenewPageCrc(reinterpret_cast<uint8_t*>(&image->FactorySys));
    board.PlaceImage(*image);
    StartCapture();
    EXPECT_EQ(board.eeprom->page(ParPage::FactSys)[78], 0);
}

TEST_F(StoreRecovery, FailedWriteIsPassedOnBySettersAndSaves)
{
    PlaceInUse();
    StartCapture();
    board.eeprom->cut_power_after(0);
    testing::internal::CaptureStdout();
    UserInfo u;
    GetTable_UserInfo(&u);
    EXPECT_EQ(SetTable_UserInfo(&u), -1);
    MachinePar m;
    GetTable_MachinePar(&m);
    EXPECT_EQ(SetTable_MachineParEx(&m), -1);
    TABLEFACTORYSYS s;
    GetTable_FactSys(&s);
    EXPECT_EQ(SetTable_FactSys(&s), -1);
    EXPECT_EQ(SetTable_80umMark(static_cast<uint8_t>(m.b80umMark + 1)), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Eeprom no response, userinfo save failed"),
              std::string::npos);
}

// The journal took the whole page but its target page got no answer: the save counts
// as done. Until a start completes it, the next save of the run writes the page to its
// target first (and fails untouched while it cannot), and so does a restore of the
// defaults, whose pages the slot would otherwise replace at the next start.
TEST_F(StoreRecovery, PageLeftInTheJournalIsCompletedBeforeTheNextSave)
{
    constexpr int kMode = ParPage::SpliceMode + 5;
    const auto setUnit = [](int32_t unit) {
        MachinePar m{};
        GetTable_MachinePar(&m);
        m.lTempUnit = unit;
        return SetTable_MachineParEx(&m);
    };
    const auto unitNow = [] {
        MachinePar m{};
        GetTable_MachinePar(&m);
        return m.lTempUnit;
    };
    const auto setLoss = [](uint8_t loss) {
        APPSPLICE mode{};
        ReadMode_Splice(6, &mode);
        mode.bTargetLoss = loss;
        return WriteMode_Splice(6, &mode);
    };
    const auto lossNow = [] {
        APPSPLICE mode{};
        ReadMode_Splice(6, &mode);
        return mode.bTargetLoss;
    };
    PlaceInUse();
    StartCapture();
    const int32_t unit = unitNow() == 1 ? 0 : 1;
    const uint8_t loss = static_cast<uint8_t>(lossNow() + 1);
    testing::internal::CaptureStdout();
    board.eeprom->cut_power_after(2);   // the two journal pages, then no answer
    EXPECT_EQ(setUnit(unit), 0);
    EXPECT_EQ(unitNow(), unit);
    // Still no answer: the next save fails and leaves its table as it was, but the
    // page the journal holds, saved again, is saved.
    EXPECT_NE(setLoss(loss), 0);
    EXPECT_NE(lossNow(), loss);
    EXPECT_EQ(setUnit(unit), 0);
    // The power back without a start: the pending page reaches its target first.
    board.eeprom->restore_power();
    board.eeprom->clear_write_log();
    EXPECT_EQ(setLoss(loss), 0);
    testing::internal::GetCapturedStdout();
    const std::vector<int> log = board.eeprom->write_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), ParPage::Machine);
    EXPECT_EQ(board.eeprom->page(ParPage::Machine)[offsetof(MachinePar, lTempUnit)], unit);
    EXPECT_EQ(board.eeprom->page(kMode)[offsetof(APPSPLICE, bTargetLoss)], loss);
    for (int n = 0; n < 16; ++n) EXPECT_TRUE(SlotErased(board, n)) << n;
    StartCapture();
    EXPECT_EQ(unitNow(), unit);
    EXPECT_EQ(lossNow(), loss);

    // A restore of the defaults after a page was left pending: the defaults stay.
    testing::internal::CaptureStdout();
    board.eeprom->cut_power_after(2);
    EXPECT_EQ(setLoss(static_cast<uint8_t>(loss + 1)), 0);
    board.eeprom->restore_power();
    EXPECT_EQ(FormatDefaultParameter(), 0);
    testing::internal::GetCapturedStdout();
    StartCapture();
    EXPECT_EQ(RamPage(kMode), Content(PatternPage(kMode, 0)));
}

// A save that does not reach the EEPROM leaves the live table as the EEPROM holds
// it: the device goes on with the stored value, and a restart finds the same one.
TEST_F(StoreRecovery, FailedSaveKeepsTheStoredValueInRam)
{
    struct Case {
        const char* name;
        int partPage;                      // the page the save writes; -1: a UserInfo slot
        std::function<int(int32_t)> set;   // writes the value through the setter
        std::function<int32_t()> get;      // the live value
    };
    const std::vector<Case> cases = {
        {"user info", -1,
         [](int32_t v) {
             UserInfo u{};
             GetTable_UserInfo(&u);
             u.lTotalArcCount = v;
             return SetTable_UserInfo(&u);
         },
         [] {
             UserInfo u{};
             GetTable_UserInfo(&u);
             return u.lTotalArcCount;
         }},
        {"factory system", ParPage::FactSys,
         [](int32_t v) {
             TABLEFACTORYSYS f{};
             GetTable_FactSys(&f);
             f.lArcCaliResult = v;
             return SetTable_FactSys(&f);
         },
         [] {
             TABLEFACTORYSYS f{};
             GetTable_FactSys(&f);
             return f.lArcCaliResult;
         }},
        {"camera Y", ParPage::FactCameraY,
         [](int32_t v) {
             FactCamera c{};
             GetTable_FactCamera(1, &c);
             c.bConfig[3] = static_cast<uint8_t>(v);
             return SetTable_FactCamera(1, &c);
         },
         [] {
             FactCamera c{};
             GetTable_FactCamera(1, &c);
             return int32_t{c.bConfig[3]};
         }},
        {"machine", ParPage::Machine,
         [](int32_t v) {
             MachinePar m{};
             GetTable_MachinePar(&m);
             m.lTempUnit = v;
             return SetTable_MachineParEx(&m);
         },
         [] {
             MachinePar m{};
             GetTable_MachinePar(&m);
             return m.lTempUnit;
         }},
        {"80 um mark", ParPage::Machine, [](int32_t v) { return SetTable_80umMark(static_cast<uint8_t>(v)); },
         [] { return int32_t{static_cast<uint8_t>(GetTable_80umMark())}; }},
        {"record storage", ParPage::SpliceOption, [](int32_t v) { return SetTable_DataStorage(&v); },
         [] {
             int32_t v = 0;
             GetTable_DataStorage(&v);
             return v;
         }},
        {"splice mode", ParPage::SpliceMode + 5,
         [](int32_t v) {
             APPSPLICE mode{};
             ReadMode_Splice(6, &mode);
             mode.bTargetLoss = static_cast<uint8_t>(v);
             return WriteMode_Splice(6, &mode);
         },
         [] {
             APPSPLICE mode{};
             ReadMode_Splice(6, &mode);
             return int32_t{mode.bTargetLoss};
         }},
        {"heater mode", ParPage::HeaterMode + 2,
         [](int32_t v) {
             HeaterModeRecord mode{};
             ReadMode_Heater(3, &mode);
             mode.wHeatTime = static_cast<uint16_t>(v);
             return WriteMode_Heater(3, &mode);
         },
         [] {
             HeaterModeRecord mode{};
             ReadMode_Heater(3, &mode);
             return int32_t{mode.wHeatTime};
         }},
    };
    // Every page of the EEPROM worn (nothing written is kept), and, in the second
    // pass, only the target page of part 1 after the parameters moved there (the
    // journal is written, the page is not, and no part is left to move to).
    for (const bool allWorn : {true, false}) {
        for (const Case& c : cases) {
            if (!allWorn && c.partPage < 0) continue;
            SCOPED_TRACE(std::string(c.name) + (allWorn ? ", every page worn" : ", part 1 page worn"));
            board.eeprom->erase();
            PlaceInUse(allWorn ? 0 : 1);
            StartCapture();
            const int32_t stored = c.get();
            const int32_t changed = stored == 1 ? 2 : 1;
            for (int page = 0; page < static_cast<int>(sim::kEepromBytes / sim::kEepromPageBytes); ++page) {
                board.eeprom->set_worn(page, allWorn || page == E2pPage::Part1 + c.partPage);
            }
            testing::internal::CaptureStdout();
            EXPECT_NE(c.set(changed), 0);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(c.get(), stored);
            StartCapture();
            EXPECT_EQ(c.get(), stored);
            for (int page = 0; page < static_cast<int>(sim::kEepromBytes / sim::kEepromPageBytes); ++page) {
                board.eeprom->set_worn(page, false);
            }
            board.Stop();
        }
    }
}

// The power-key thread saves the machine table while the main thread saves
// other tables: whole saves never interleave on the journal.
TEST_F(StoreRecovery, ConcurrentSavesKeepTheJournalConsistent)
{
    PlaceInUse();
    StartCapture();
    testing::internal::CaptureStdout();
    std::atomic<int> failures{0};
    std::thread power([&] {
        for (int i = 0; i < 40; ++i) {
            MachinePar m;
            GetTable_MachinePar(&m);
            m.lOpenBuzzer = i;
            if (SetTable_MachineParEx(&m) != 0) ++failures;
        }
    });
    for (int i = 0; i < 40; ++i) {
        APPSPLICE mode;
        ReadMode_Splice(static_cast<uint8_t>(1 + i % 8), &mode);
        mode.bLossLimit = static_cast<uint8_t>(i);
        if (WriteMode_Splice(static_cast<uint8_t>(1 + i % 8), &mode) != 0) ++failures;
    }
    power.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(failures.load(), 0);
    for (int n = 0; n < 16; ++n) EXPECT_TRUE(SlotErased(board, n)) << n;
    const std::string out = [&] {
        testing::internal::CaptureStdout();
        board.Restart();
        return testing::internal::GetCapturedStdout();
    }();
    EXPECT_EQ(out.find("demaged"), std::string::npos);
    MachinePar m;
    GetTable_MachinePar(&m);
    EXPECT_EQ(+m.lOpenBuzzer, 39);
}

}  // namespace
