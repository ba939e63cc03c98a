/*
 * Builds a simulated store board for the tests: a temporary root directory under /dev/shm or /tmp,
 * a simulated I2C EEPROM on /dev/i2c-1 and clock chip on /dev/i2c-0, served over a socket named in
 * SIMBOARD_SOCKET. The parameter module is pointed at that root and driven through Start, Stop and
 * Restart, which reset its state around each initialise and release. Tests seed the EEPROM
 * directly with PlaceImage and PutModuleInfo, using pages built by PatternPage, FillPart and
 * Changed, and read the module's tables back with ReadTables.
 */
#include "tests/store/store_board.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/moduleanalyse.h"

namespace storetest {

// Bytes wrap through the uint8_t cast; for example page 0 byte 0 is 1 in generation 0 and 102 in
// generation 1. Bytes past kPageDataBytes stay zero until the CRC is renewed.
std::vector<uint8_t> PatternPage(int partPage, int generation)
{
    std::vector<uint8_t> page(kE2promPageSize, 0);
    for (int i = 0; i < kPageDataBytes; ++i)
        page[i] = static_cast<uint8_t>(partPage * 7 + i * 3 + generation * 101 + 1);
    // The machine page gets a fixed serial number and stores the generation as its language, so
    // which generation was loaded can be read from that field.
    if (partPage == ParPage::Machine) {
        auto* m = reinterpret_cast<MachinePar*>(page.data());
        m->lMachSerNum = 1;
        m->wMachSerNum = 0;
        m->lLanguage = generation;
    }
    // Renewed last so the CRC covers the machine fields just written.
    RenewPageCrc(page.data());
    return page;
}

void FillPart(ParameterPart& part, int generation)
{
    for (int p = 0; p < kPartPages; ++p) {
        const auto page = PatternPage(p, generation);
        std::memcpy(PageOf(part, p), page.data(), kE2promPageSize);
    }
}

std::unique_ptr<ParameterPart> MakeImage(int generation)
{
    auto part = std::make_unique<ParameterPart>();
    FillPart(*part, generation);
    return part;
}

void AddTables(Tables& t, const uint8_t* bytes, int pages)
{
    // Each table entry keeps only the first kPageDataBytes of its page and drops the rest.
    for (int p = 0; p < pages; ++p) t.emplace_back(bytes + p * kE2promPageSize, bytes + p * kE2promPageSize + kPageDataBytes);
}

Tables ReadTables()
{
    Tables t;
    // One buffer of SpliceModeCount pages is reused by every getter, so no getter may fill more
    // than that.
    std::vector<uint8_t> buf(ParPage::SpliceModeCount * kE2promPageSize);
    // EXPECT rather than ASSERT, so a failing getter is reported and the remaining tables are
    // still collected.
    EXPECT_EQ(GetTable_UserInfo(buf.data()), 0);
    AddTables(t, buf.data(), 1);
    EXPECT_EQ(GetTable_FactoryMenu(buf.data()), 0);
    AddTables(t, buf.data(), 5);
    EXPECT_EQ(GetTable_SpliceOption(buf.data()), 0);
    AddTables(t, buf.data(), 1);
    EXPECT_EQ(GetTable_MachinePar(buf.data()), 0);
    AddTables(t, buf.data(), 1);
    EXPECT_EQ(GetSpliceTemp(buf.data()), 0);
    AddTables(t, buf.data(), ParPage::SpliceTempCount);
    EXPECT_EQ(GetSpliceMode(buf.data()), 0);
    AddTables(t, buf.data(), ParPage::SpliceModeCount);
    EXPECT_EQ(GetHeaterTemp(buf.data()), 0);
    AddTables(t, buf.data(), ParPage::HeaterTempCount);
    EXPECT_EQ(GetHeaterMode(buf.data()), 0);
    AddTables(t, buf.data(), ParPage::HeaterModeCount);
    return t;
}

std::vector<uint8_t> Changed(int partPage, int variant)
{
    std::vector<uint8_t> page(kE2promPageSize);
    // Variant 0 gives 0xC3 at page 0 byte 0 and variant 1 gives 0x99, so two variants differ from
    // each other and from PatternPage's bytes.
    for (int i = 0; i < kPageDataBytes; ++i) page[i] = static_cast<uint8_t>((0xC3 ^ (variant * 0x5A)) ^ (i * 13 + partPage));
    if (partPage == ParPage::Machine) {
        // No serial number: a new one would be backed up into the factory table at start.
        auto* m = reinterpret_cast<MachinePar*>(page.data());
        m->bDustFullView = 0;
        m->lLanguage = 2;   // in range: a stored language out of range starts as English
        m->lMachSerNum = 1;
        m->wMachSerNum = 0;
    }
    // The user-info offset of bOpenWlan is zeroed on every page below FactSys.
    if (partPage < ParPage::FactSys) page[offsetof(UserInfo, bOpenWlan)] = 0;
    return page;
}

std::string Diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::string out;
    // Only the common length is compared, so a size difference alone yields an empty string.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) out += " @" + std::to_string(i) + ":" + std::to_string(a[i]) + "/" + std::to_string(b[i]);
    return out;
}

namespace {

void MakeDirs(const std::string& path)
{
    // The search starts at 1 so a leading slash does not create an empty path; mkdir errors for
    // prefixes that already exist are ignored.
    for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos)
        ::mkdir(path.substr(0, pos).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

}  // namespace

StoreBoard::StoreBoard()
{
    // A memory file system keeps the many synced record writes quick.
    std::string tmpl = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/storetest.XXXXXX" : "/tmp/storetest.XXXXXX";
    // mkdtemp replaces the X characters in place, so tmpl then holds the created directory.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    for (const char* d : {"/root/mnt/usr", "/root/tmp", "/root/usr", "/root/media"}) MakeDirs(dir_ + d);
    eeprom = sim::MakeI2cEeprom("");   // the content lives as long as the test
    eeprom->set_write_cycle(std::chrono::microseconds(0));
    rtc = sim::MakeI2cRtc();
    const std::string sock = dir_ + "/board.sock";
    // Copies are captured so the device callback does not refer back to this board.
    auto e = eeprom;
    auto r = rtc;
    server_.start(sock, [e, r](const std::string& path, int) -> std::unique_ptr<plat::BoardDevice> {
        if (path == "/dev/i2c-1") return e->open();
        if (path == "/dev/i2c-0") return r->open();
        // Any other device path fails as a missing file.
        errno = ENOENT;
        return nullptr;
    });
    // The store's own requests skip the socket's round trip: the cut and fault tables
    // make hundreds of thousands of them, which a loaded host would otherwise stretch
    // to many minutes. Programs a test starts still connect to the socket.
    server_.serve_in_process(true);
    ::setenv("SIMBOARD_SOCKET", sock.c_str(), 1);
    // Every store path is resolved below the temporary root.
    SetStoreRoot(dir_ + "/root");
}

StoreBoard::~StoreBoard()
{
    // The parameter module is released while the devices are still being served, then the root is
    // cleared before the directory is removed; the removal's result is ignored.
    Stop();
    server_.stop();
    SetStoreRoot("");
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

std::string StoreBoard::Path(const std::string& devicePath) const { return dir_ + "/root" + devicePath; }

void StoreBoard::WriteFile(const std::string& devicePath, const void* data, size_t len) const
{
    // Truncates, so a shorter write never leaves old bytes behind.
    std::ofstream f(Path(devicePath), std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
}

std::vector<uint8_t> StoreBoard::ReadFile(const std::string& devicePath) const
{
    std::ifstream f(Path(devicePath), std::ios::binary);
    // A missing file yields an empty vector.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool StoreBoard::Exists(const std::string& devicePath) const { return ::access(Path(devicePath).c_str(), F_OK) == 0; }

void StoreBoard::WriteDefaultPar(int generation) const
{
    const auto image = MakeImage(generation);
    WriteFile(kDefaultParFile, image.get(), sizeof *image);
}

int StoreBoard::Start()
{
    Stop();
    ResetParameterState();
    // Set before initialising, so a later Stop releases the module even when initialisation fails.
    started_ = true;
    return InitializeParameter();
}

void StoreBoard::Stop()
{
    if (!started_) return;
    ReleaseParameter();
    ResetParameterState();
    started_ = false;
}

int StoreBoard::Restart()
{
    Stop();
    // The EEPROM's power is restored between the release and the next initialise.
    eeprom->restore_power();
    return Start();
}

void StoreBoard::PlaceImage(const ParameterPart& part, int partIndex)
{
    // Part n occupies EEPROM pages from n times kPartPages; the const_cast is there because PageOf
    // takes a mutable part.
    for (int p = 0; p < kPartPages; ++p) eeprom->set_page(p + partIndex * kPartPages, PageOf(const_cast<ParameterPart&>(part), p));
    PutModuleInfoWith([&](MODULEINFO& info) {
        // Placing part 1 also points the module info at part 1's base address and sets SysParErr.
        if (partIndex == 1) {
            info.SysParBaseAddr = kPart1BaseAddr;
            info.SysParErr = 1;
        }
    });
}

MODULEINFO StoreBoard::DefaultModuleInfo()
{
    MODULEINFO info;
    Quiet([&] { SetDefaultModuleInfo(&info); });
    return info;
}

void StoreBoard::PutModuleInfo(MODULEINFO info)
{
    // The by-value copy gets its CRC renewed and is written to every module-info copy page.
    RenewPageCrc(reinterpret_cast<uint8_t*>(&info));
    for (int n = 0; n < E2pPage::ModuleCopies; ++n)
        eeprom->set_page(E2pPage::Module + n, reinterpret_cast<const uint8_t*>(&info));
}

std::tm CalendarTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 1919-06 becomes tm_year 19 and tm_mon
    // 5; the weekday and day-of-year are left zero.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

}  // namespace storetest
