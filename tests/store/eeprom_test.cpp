// Page CRC and the EEPROM driver against the simulated chip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/crc32.h"
#include "store/paratables.h"
#include "store/syseeprom.h"
#include "tests/store/store_board.h"

namespace {

// Fixed check values for this crc32c; empty input gives 0.
TEST(StoreCrc, KnownValues)
{
    EXPECT_EQ(crc32c("abc", 3), 0x562F9CCDU);
    EXPECT_EQ(crc32c("123456789", 9), 0x58E3FA20U);
    EXPECT_EQ(crc32c("", 0), 0U);
}

// An all-zero page passes the CRC check, while an erased all-0xFF page fails until RenewPageCrc. A
// single flipped bit makes it fail again.
TEST(StoreCrc, ZeroPageIsValidErasedPageIsDamaged)
{
    uint8_t page[kE2promPageSize] = {};
    EXPECT_TRUE(PageCrcValid(page));
    std::memset(page, 0xFF, sizeof page);
    EXPECT_FALSE(PageCrcValid(page));
    RenewPageCrc(page);
    EXPECT_TRUE(PageCrcValid(page));
    page[3] ^= 1;
    EXPECT_FALSE(PageCrcValid(page));
}

// Each test opens the driver on the board's simulated chip and closes it afterwards.
class StoreEepromDriver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(E2prom_open(), 0); }
    void TearDown() override { E2prom_close(); }
    storetest::StoreBoard board;
};

// E2prom_write_check writes the page, verifies it and returns 0. The chip then holds the bytes and
// a reread returns them.
TEST_F(StoreEepromDriver, WriteReadBackAndVerify)
{
    uint8_t page[kE2promPageSize];
    // i*5, truncated to a byte, gives each position a distinct value so a shifted byte would show.
    for (int i = 0; i < kE2promPageSize; ++i) page[i] = static_cast<uint8_t>(i * 5);
    EXPECT_EQ(E2prom_write_check(300, page), 0);
    const auto stored = board.eeprom->page(300);
    EXPECT_EQ(0, std::memcmp(stored.data(), page, sizeof page));
    uint8_t back[kE2promPageSize] = {};
    EXPECT_GE(E2prom_reread_page(300, back), 0);
    EXPECT_EQ(0, std::memcmp(back, page, sizeof page));
    // The driver leaves the chip write-protected after every page write.
    EXPECT_TRUE(board.eeprom->write_protected());
}

// Pages 10 and 11 share a block: the write to 11 lands at its own byte 0 and leaves page 10's last
// byte, 127, as written.
TEST_F(StoreEepromDriver, OddPageAddressesTheSecondHalfOfItsBlock)
{
    uint8_t a[kE2promPageSize], b[kE2promPageSize];
    std::memset(a, 0x11, sizeof a);
    std::memset(b, 0x22, sizeof b);
    ASSERT_EQ(E2prom_write_check(10, a), 0);
    ASSERT_EQ(E2prom_write_check(11, b), 0);
    EXPECT_EQ(board.eeprom->page(10)[127], 0x11);
    EXPECT_EQ(board.eeprom->page(11)[0], 0x22);
}

// Plain writes to the reserved page report 0 but never reach the chip, so its page-write count
// does not move.
TEST_F(StoreEepromDriver, ReservedPageIsNeverWritten)
{
    uint8_t page[kE2promPageSize] = {};
    const auto before = board.eeprom->page_writes();
    EXPECT_EQ(E2prom_write_page(E2pPage::Reserved, page), 0);
    EXPECT_EQ(E2prom_rewrite_page(E2pPage::Reserved, page), 0);
    EXPECT_EQ(board.eeprom->page_writes(), before);
    // Its verification compares with what the chip holds there (erased).
    EXPECT_EQ(E2prom_write_check(E2pPage::Reserved, page), -2);
}

// Page 512 is refused for both read and write, and so is a null buffer; each refusal logs its
// parameter error.
TEST_F(StoreEepromDriver, PageOutOfRangeAndNullBufferAreRefused)
{
    uint8_t page[kE2promPageSize] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(E2prom_write_page(512, page), -1);
    EXPECT_EQ(E2prom_read_page(512, page), -1);
    EXPECT_EQ(E2prom_read_page(0, nullptr), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR:E2prom_write_page parameter is wrong"), std::string::npos);
    EXPECT_NE(out.find("ERROR:E2prom_read_page parameter is wrong"), std::string::npos);
}

// Opening an open driver returns the same descriptor. After closing, writes and polls fail with -1
// and nothing lands. The driver is reopened so TearDown closes an open device.
TEST_F(StoreEepromDriver, ClosedDeviceFailsAndReopenKeepsDescriptor)
{
    const int fd = iE2prom;
    EXPECT_EQ(E2prom_open(), fd);
    E2prom_close();
    uint8_t page[kE2promPageSize] = {};
    const auto before = board.eeprom->page_writes();
    EXPECT_EQ(E2prom_write_page(1, page), -1);
    EXPECT_EQ(E2prom_rewrite_page(1, page), -1);
    EXPECT_EQ(Poll_E2prom(), -1);
    EXPECT_EQ(board.eeprom->page_writes(), before);
    ASSERT_GE(E2prom_open(), 0);
}

// With a real write cycle, write_check waits it out, so six writes in a row pass. After a bare
// write_page, Poll_E2prom waits until the next read is answered.
TEST_F(StoreEepromDriver, WriteCycleIsAbsorbedByPolling)
{
    board.eeprom->set_write_cycle(sim::kEepromWriteCycle);
    uint8_t page[kE2promPageSize];
    for (int n = 0; n < 6; ++n) {
        std::memset(page, n, sizeof page);
        EXPECT_EQ(E2prom_write_check(static_cast<uint16_t>(40 + n), page), 0) << n;
    }
    EXPECT_GE(E2prom_write_page(50, page), 0);
    EXPECT_EQ(Poll_E2prom(), 0);
    EXPECT_GE(E2prom_read_page(50, page), 0);

    // Right after a write the chip does not answer a single unguarded transfer;
    // a long cycle keeps it busy however slowly this run is scheduled.
    board.eeprom->set_write_cycle(std::chrono::seconds(60));
    EXPECT_GE(E2prom_write_page(51, page), 0);
    EXPECT_LT(E2prom_read_page(51, page), 0);
    board.eeprom->restore_power();   // ends the cycle
    EXPECT_GE(E2prom_read_page(51, page), 0);
}

// An hour-long cycle keeps the chip busy. The rewrite and reread poll first, fail with -1 and log,
// and issue no page write.
TEST_F(StoreEepromDriver, BusyChipFailsWithoutTransfer)
{
    uint8_t page[kE2promPageSize] = {};
    ASSERT_EQ(E2prom_write_check(60, page), 0);
    board.eeprom->set_write_cycle(std::chrono::hours(1));
    ASSERT_GE(E2prom_write_page(61, page), 0);   // starts an endless write cycle
    const auto before = board.eeprom->page_writes();
    testing::internal::CaptureStdout();
    EXPECT_EQ(E2prom_rewrite_page(62, page), -1);
    EXPECT_EQ(E2prom_reread_page(62, page), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR:failed to poll e2prom"), std::string::npos);
    EXPECT_EQ(board.eeprom->page_writes(), before);
    board.eeprom->restore_power();
}

// A worn page keeps nothing, still erased at 0xFF, so verification fails with -2.
TEST_F(StoreEepromDriver, WornPageGivesMinusTwo)
{
    uint8_t page[kE2promPageSize];
    std::memset(page, 0x5A, sizeof page);
    board.eeprom->set_worn(70, true);
    EXPECT_EQ(E2prom_write_check(70, page), -2);
    EXPECT_EQ(board.eeprom->page(70)[0], 0xFF);
}

// The first write lands, and every later write fails with -1 and stores nothing until
// restore_power.
TEST_F(StoreEepromDriver, PowerCutRefusesEveryLaterWrite)
{
    uint8_t page[kE2promPageSize];
    std::memset(page, 0x33, sizeof page);
    board.eeprom->cut_power_after(1);
    EXPECT_EQ(E2prom_write_check(80, page), 0);
    EXPECT_EQ(E2prom_write_check(81, page), -1);
    EXPECT_EQ(E2prom_write_check(82, page), -1);
    EXPECT_TRUE(board.eeprom->power_cut());
    EXPECT_EQ(board.eeprom->page(81)[0], 0xFF);
    board.eeprom->restore_power();
    EXPECT_EQ(E2prom_write_check(81, page), 0);
}

// A torn write stores the first half of the page only: byte 0 holds the data and byte 127 stays
// erased.
TEST_F(StoreEepromDriver, TornWriteLeavesHalfAPage)
{
    uint8_t page[kE2promPageSize];
    std::memset(page, 0x44, sizeof page);
    board.eeprom->cut_power_after(0, true);
    EXPECT_EQ(E2prom_write_check(90, page), -1);
    const auto stored = board.eeprom->page(90);
    EXPECT_EQ(stored[0], 0x44);
    EXPECT_EQ(stored[127], 0xFF);
}

// A worn page keeps nothing written to it: neither does it keep the half of a torn write,
// whether the power is cut or the fault is planned at that access.
TEST_F(StoreEepromDriver, TornWriteLeavesAWornPageAsItWas)
{
    uint8_t page[kE2promPageSize];
    std::memset(page, 0x44, sizeof page);
    // Each pass uses its own page, so the first pass's worn page does not affect the second.
    for (const bool planned : {false, true}) {
        SCOPED_TRACE(planned ? "planned torn fault" : "torn power cut");
        const uint16_t target = planned ? 92 : 91;
        board.eeprom->set_worn(target, true);
        // Planning at the current access count places the fault on the driver's next access.
        if (planned) board.eeprom->plan_fault(board.eeprom->accesses(), sim::I2cEeprom::Fault::Torn);
        else board.eeprom->cut_power_after(0, true);
        EXPECT_EQ(E2prom_write_check(target, page), -1);
        EXPECT_EQ(board.eeprom->page(target)[0], 0xFF);
        board.eeprom->restore_power();
    }
}

// A chip that refuses writes from a planned access on still answers reads and polls,
// until the power comes back; a power cut is told to whoever asked, once.
TEST_F(StoreEepromDriver, ReadOnlyChipRefusesWritesAndAnswersReads)
{
    uint8_t page[kE2promPageSize];
    std::memset(page, 0x55, sizeof page);
    ASSERT_EQ(E2prom_write_check(93, page), 0);
    int lost = 0;
    // The counter counts power-loss callbacks. ReadOnly raises none, while Silent raises one for
    // two failed writes.
    board.eeprom->on_power_lost([&] { ++lost; });
    board.eeprom->plan_fault(board.eeprom->accesses() + 1, sim::I2cEeprom::Fault::ReadOnly);
    uint8_t read[kE2promPageSize];
    EXPECT_GE(E2prom_reread_page(93, read), 0);   // the access before the fault
    EXPECT_GE(E2prom_reread_page(93, read), 0);   // the fault's access, a read
    EXPECT_EQ(read[0], 0x55);
    std::memset(page, 0x66, sizeof page);
    EXPECT_EQ(E2prom_write_check(93, page), -1);
    EXPECT_EQ(E2prom_write_check(94, page), -1);
    EXPECT_GE(E2prom_polling(), 0);
    EXPECT_GE(E2prom_reread_page(93, read), 0);
    EXPECT_EQ(read[0], 0x55);
    EXPECT_EQ(board.eeprom->page(94)[0], 0xFF);
    EXPECT_EQ(lost, 0) << "refused writes are no power cut";
    board.eeprom->restore_power();
    EXPECT_EQ(E2prom_write_check(94, page), 0);
    board.eeprom->plan_fault(board.eeprom->accesses(), sim::I2cEeprom::Fault::Silent);
    EXPECT_EQ(E2prom_write_check(95, page), -1);
    EXPECT_EQ(E2prom_write_check(96, page), -1);
    EXPECT_EQ(lost, 1);
    // The callback captures the local counter, so it is unhooked before that counter goes out of
    // scope.
    board.eeprom->on_power_lost(nullptr);
}

// The first chip is destroyed at its closing brace before a second chip opens the same file and
// finds page 3 as written. The file always holds the whole chip.
TEST(StoreSimEeprom, ContentPersistsInItsFile)
{
    char tmpl[] = "/tmp/simeeprom.XXXXXX";
    // mkdtemp gives each run its own directory; the file and directory are removed at the end.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string file = std::string(tmpl) + "/eeprom.bin";
    uint8_t page[sim::kEepromPageBytes];
    std::memset(page, 0x77, sizeof page);
    {
        auto chip = sim::MakeI2cEeprom(file);
        EXPECT_EQ(chip->page(3)[0], 0xFF);   // new chip
        chip->set_page(3, page);
    }
    auto again = sim::MakeI2cEeprom(file);
    EXPECT_EQ(again->page(3)[5], 0x77);
    EXPECT_EQ(again->contents().size(), sim::kEepromBytes);
    std::remove(file.c_str());
    ::rmdir(tmpl);
}

}  // namespace
