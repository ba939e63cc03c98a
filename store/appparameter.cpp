#include "store/appparameter.h"

#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/paraanalyse.h"

uint8_t CompensationBright = 0;
uint8_t MaintainFlag = 0;

namespace {

constexpr uint8_t kFiberClassToKind[4] = {0, 1, 3, 4};
constexpr int kFactoryBlockBytes = 5 * kE2promPageSize;
constexpr int32_t kFirstMaintainYear = 2012;

std::unique_ptr<uint8_t[]> _pBrightWave;

// Machine-table settings with a fixed range. A stored value outside it (a damaged
// page, or an image written from the PC) starts with the default in the live table;
// the EEPROM keeps its page until the next save.
struct StoredRange {
    const char* pName;
    int32_t MachinePar::*pField;
    int32_t lFirst;
    int32_t lLast;
    int32_t lDefault;
};
constexpr StoredRange kStoredRanges[] = {
    {"language", &MachinePar::lLanguage, 0, kLanguageIdCount - 1, 0},
};

bool Loaded() { return _pOnlineModule != nullptr && OnlineModule[kOnlineUserInfo] != nullptr; }

uint8_t* Table(OnlineEntry entry, int offset = 0) { return OnlineModule[entry] + offset; }

template <typename T>
T* TableAs(OnlineEntry entry, int offset = 0)
{
    return reinterpret_cast<T*>(Table(entry, offset));
}

int CopyOut(void* dst, OnlineEntry entry, int offset, size_t bytes)
{
    StoreLock lock(StoreMutex());
    if (!Loaded() || !dst) return 1;
    std::memcpy(dst, Table(entry, offset), bytes);
    return 0;
}

// Runs a save of the page at `entry` + `offset` after `change` has put the new
// content there. A failed save gives the page back what it held before, which is
// what the EEPROM still holds: the device never runs on a value it loses at the
// next start. Without an EEPROM in force the RAM tables are the only copy and keep
// the change. The table is looked up again after the save, as a move of the
// parameters to the other part points the tables at that part.
template <typename Change, typename Save>
int ChangeAndSave(OnlineEntry entry, int offset, Change change, Save save)
{
    std::array<uint8_t, kE2promPageSize> before{};
    std::memcpy(before.data(), Table(entry, offset), kE2promPageSize);
    change(Table(entry, offset));
    const int ret = save(Table(entry, offset));
    if (ret != 0 && EepromInForce()) std::memcpy(Table(entry, offset), before.data(), kE2promPageSize);
    return ret;
}

using PageSave = int (*)(uint8_t* page);

int CopyInAndSave(const void* src, OnlineEntry entry, int offset, PageSave save)
{
    StoreLock lock(StoreMutex());
    if (!Loaded() || !src) return 1;
    return ChangeAndSave(
        entry, offset,
        [src](uint8_t* page) {
            std::memmove(page, src, kE2promPageSize);
            // The page in RAM stays whole even when the save cannot reach the
            // EEPROM (running on the defaults): later copies of it pass their check.
            RenewPageCrc(page);
        },
        save);
}

// Record n (1-based, 8-bit) of a group of count records.
uint8_t* RecordOf(OnlineEntry entry, int count, uint8_t n)
{
    if (n < 1 || n > count) return nullptr;
    return Table(entry, (n - 1) * kE2promPageSize);
}

int ReadOne(OnlineEntry entry, int count, uint8_t n, void* dst)
{
    StoreLock lock(StoreMutex());
    const uint8_t* record = Loaded() ? RecordOf(entry, count, n) : nullptr;
    if (!record || !dst) return -1;
    std::memcpy(dst, record, kE2promPageSize);
    return 0;
}

using RecordSave = int (*)(uint8_t* page, int number);

int WriteOne(OnlineEntry entry, int count, uint8_t n, const void* src, RecordSave save)
{
    StoreLock lock(StoreMutex());
    if (!Loaded() || !RecordOf(entry, count, n) || !src) return -1;
    const int offset = (n - 1) * kE2promPageSize;
    const int ret = ChangeAndSave(
        entry, offset,
        [src](uint8_t* record) {
            std::memmove(record, src, kE2promPageSize);
            RenewPageCrc(record);
        },
        [n, save](uint8_t* record) { return save(record, n - 1); });
    return ret == 0 ? 0 : -1;
}

// The first record of a group whose current mark (byte 7) is set.
int CopyCurrent(OnlineEntry entry, int count, void* dst)
{
    StoreLock lock(StoreMutex());
    if (!Loaded() || !dst) return 1;
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = Table(entry, i * kE2promPageSize);
        if (record[offsetof(APPSPLICE, bModeActive)] != 0) {
            std::memcpy(dst, record, kE2promPageSize);
            return 0;
        }
    }
    return 1;
}

int SaveFactCameraX(uint8_t* page) { return SaveFactCamera(page, 0); }
int SaveFactCameraY(uint8_t* page) { return SaveFactCamera(page, 1); }

// ClockWord fields: year bits 0-11, month 12-15, day 16-20, hour 21-25, minute 26-31.
struct ClockField {
    int shift;
    uint32_t mask;
};
constexpr ClockField kClockYear{0, 0xFFF};
constexpr ClockField kClockMonth{12, 0xF};
constexpr ClockField kClockDay{16, 0x1F};
constexpr ClockField kClockHour{21, 0x1F};
constexpr ClockField kClockMinute{26, 0x3F};

uint32_t GetField(uint32_t word, ClockField f) { return (word >> f.shift) & f.mask; }

void PutField(uint32_t* word, ClockField f, uint32_t v)
{
    *word = (*word & ~(f.mask << f.shift)) | ((v & f.mask) << f.shift);
}

bool LeapYear(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Start and release

int InitializeParameter()
{
    _pOnlineModule = OnlineModule;
    GetParameter(OnlineModule);
    InitializeRecord();
    InitializeFiberTrainning();
    {
        StoreLock lock(StoreMutex());
        CompensationBright = TableAs<TABLEFACTORYSYS>(kOnlineFactory)->bArcCompensationResult;
        // The full-view dust check is off after every start, and a setting out of its range
        // starts with its default; the EEPROM keeps the saved values. The page CRC
        // follows, so the page stays valid wherever it is copied.
        MachinePar* machine = TableAs<MachinePar>(kOnlineMachine);
        machine->bDustFullView = 0;
        for (const StoredRange& range : kStoredRanges) {
            int32_t& value = machine->*range.pField;
            if (value < range.lFirst || value > range.lLast) {
                std::printf("Stored %s %d out of range, starting with %d\n", range.pName, static_cast<int>(value),
                            static_cast<int>(range.lDefault));
                value = range.lDefault;
            }
        }
        RenewPageCrc(Table(kOnlineMachine));
    }
    _pBrightWave.reset(new (std::nothrow) uint8_t[kBrightWaveBytes]());
    if (!_pBrightWave) {
        std::printf("memory alloc _pBrightWave failed\n");
        return -1;
    }
    UserInfo user;
    GetTable_UserInfo(&user);
    user.bOpenWlan = 0;
    SetTable_UserInfo(&user);
    return 0;
}

int GetTableEntry(void** dst)
{
    if (!_pOnlineModule || !dst) return 1;
    *dst = OnlineModule;
    return 0;
}

uint8_t* GetTable_BrightWave() { return _pBrightWave.get(); }

// ---------------------------------------------------------------------------
// Whole tables

int GetTable_UserInfo(void* dst) { return CopyOut(dst, kOnlineUserInfo, 0, kE2promPageSize); }
int SetTable_UserInfo(const void* src) { return CopyInAndSave(src, kOnlineUserInfo, 0, SaveUserInfo); }
int GetTable_FactoryMenu(void* dst) { return CopyOut(dst, kOnlineFactory, 0, kFactoryBlockBytes); }
int GetTable_FactSys(void* dst) { return CopyOut(dst, kOnlineFactory, 0, kE2promPageSize); }
int SetTable_FactSys(const void* src) { return CopyInAndSave(src, kOnlineFactory, 0, SaveFactSysPar); }
int GetTable_FactMotorPar(void* dst) { return CopyOut(dst, kOnlineFactory, 128, kE2promPageSize); }
int SetTable_FactMotorPar(const void* src) { return CopyInAndSave(src, kOnlineFactory, 128, SaveFactMotorPar); }
int GetTable_FactMotorDis(void* dst) { return CopyOut(dst, kOnlineFactory, 256, kE2promPageSize); }
int SetTable_FactMotorDis(const void* src) { return CopyInAndSave(src, kOnlineFactory, 256, SaveFactMotorDis); }

int GetTable_FactCamera(uint8_t camera, void* dst)
{
    if (camera > 1) return 1;
    return CopyOut(dst, kOnlineFactory, 384 + camera * 128, kE2promPageSize);
}

int SetTable_FactCamera(uint8_t camera, const void* src)
{
    if (camera > 1) return 1;
    return CopyInAndSave(src, kOnlineFactory, 384 + camera * 128, camera == 0 ? SaveFactCameraX : SaveFactCameraY);
}

int GetTable_SpliceOption(void* dst) { return CopyOut(dst, kOnlineOption, 0, kE2promPageSize); }
int SetTable_SpliceOption(const void* src) { return CopyInAndSave(src, kOnlineOption, 0, SaveSpliceOption); }
int GetTable_MachinePar(void* dst) { return CopyOut(dst, kOnlineMachine, 0, kE2promPageSize); }
int SetTable_MachineParEx(const void* src) { return CopyInAndSave(src, kOnlineMachine, 0, SaveMachine); }
int GetSpliceTemp(void* dst) { return CopyOut(dst, kOnlineSpliceTemp, 0, sizeof(APPSPLICE) * ParPage::SpliceTempCount); }
int GetSpliceMode(void* dst) { return CopyOut(dst, kOnlineSpliceMode, 0, sizeof(APPSPLICE) * ParPage::SpliceModeCount); }
int GetHeaterTemp(void* dst)
{
    return CopyOut(dst, kOnlineHeaterTemp, 0, sizeof(HeaterModeRecord) * ParPage::HeaterTempCount);
}
int GetHeaterMode(void* dst)
{
    return CopyOut(dst, kOnlineHeaterMode, 0, sizeof(HeaterModeRecord) * ParPage::HeaterModeCount);
}

// ---------------------------------------------------------------------------
// Single records

int ReadTemp_Splice(uint8_t n, void* dst) { return ReadOne(kOnlineSpliceTemp, ParPage::SpliceTempCount, n, dst); }
int ReadMode_Splice(uint8_t n, void* dst) { return ReadOne(kOnlineSpliceMode, ParPage::SpliceModeCount, n, dst); }
int ReadTemp_Heater(uint8_t n, void* dst) { return ReadOne(kOnlineHeaterTemp, ParPage::HeaterTempCount, n, dst); }
int ReadMode_Heater(uint8_t n, void* dst) { return ReadOne(kOnlineHeaterMode, ParPage::HeaterModeCount, n, dst); }

int WriteMode_Splice(uint8_t n, const void* src)
{
    return WriteOne(kOnlineSpliceMode, ParPage::SpliceModeCount, n, src, SaveSpliceMode);
}

int WriteMode_Heater(uint8_t n, const void* src)
{
    return WriteOne(kOnlineHeaterMode, ParPage::HeaterModeCount, n, src, SaveHeaterMode);
}

int GetCurrentSplice(void* dst) { return CopyCurrent(kOnlineSpliceMode, ParPage::SpliceModeCount, dst); }
int GetCurrentHeater(void* dst) { return CopyCurrent(kOnlineHeaterMode, ParPage::HeaterModeCount, dst); }

// ---------------------------------------------------------------------------
// Single fields

int GetTable_DataStorage(int32_t* out)
{
    StoreLock lock(StoreMutex());
    if (!Loaded() || !out) return 1;
    *out = TableAs<APPTABLE_OPTION>(kOnlineOption)->lRecStorDis;
    return 0;
}

int SetTable_DataStorage(const int32_t* in)
{
    StoreLock lock(StoreMutex());
    if (!Loaded() || !in) return 1;
    if (TableAs<APPTABLE_OPTION>(kOnlineOption)->lRecStorDis == *in) return 0;
    return ChangeAndSave(
        kOnlineOption, 0, [in](uint8_t* page) { reinterpret_cast<APPTABLE_OPTION*>(page)->lRecStorDis = *in; },
        SaveSpliceOption);
}

int GetTable_80umMark()
{
    StoreLock lock(StoreMutex());
    if (!Loaded()) return 1;
    return TableAs<MachinePar>(kOnlineMachine)->b80umMark;
}

int SetTable_80umMark(uint8_t mark)
{
    StoreLock lock(StoreMutex());
    if (!Loaded()) return 1;
    if (TableAs<MachinePar>(kOnlineMachine)->b80umMark == mark) return 0;
    return ChangeAndSave(
        kOnlineMachine, 0, [mark](uint8_t* page) { reinterpret_cast<MachinePar*>(page)->b80umMark = mark; },
        SaveMachine);
}

int GetParVal_CurrentLanguage()
{
    StoreLock lock(StoreMutex());
    if (!Loaded()) return 0;
    const int32_t language = TableAs<MachinePar>(kOnlineMachine)->lLanguage;
    return language >= 0 && language < 256 ? language : 0;
}

int GetParVal_ServiceCode()
{
    StoreLock lock(StoreMutex());
    const auto usable = [](int32_t code) { return code != 0 && code != -1; };
    if (Loaded()) {
        const int32_t code = TableAs<TABLEFACTORYSYS>(kOnlineFactory)->lServiceCode;
        if (usable(code)) return code;
    }
    const int32_t fallback = DefaultPar.FactorySys.lServiceCode;
    return usable(fallback) ? fallback : -1;
}

int RenewDayStamp(uint32_t stamp)
{
    StoreLock lock(StoreMutex());
    if (!Loaded()) return -1;
    UserInfo* live = TableAs<UserInfo>(kOnlineUserInfo);
    if (static_cast<uint32_t>(live->lDateStamp) == stamp) return 0;
    UserInfo copy = *live;
    copy.lDateStamp = static_cast<int32_t>(stamp);
    copy.lDaySpliceCount = 0;
    if (SaveUserInfo(reinterpret_cast<uint8_t*>(&copy)) != 0) return -1;
    // The live table follows, so that its next save does not write the old stamp back.
    live->lDateStamp = copy.lDateStamp;
    live->lDaySpliceCount = 0;
    RenewPageCrc(reinterpret_cast<uint8_t*>(live));
    return 1;
}

int GetNationCode()
{
    StoreLock lock(StoreMutex());
    return Loaded() ? TableAs<MachinePar>(kOnlineMachine)->lNationCode : 0;
}

int GetNationCode2()
{
    StoreLock lock(StoreMutex());
    return Loaded() ? TableAs<MachinePar>(kOnlineMachine)->lNationCode2 : 0;
}

// ---------------------------------------------------------------------------
// Helpers

int FiberModeLookTable(int fiberClass)
{
    if (fiberClass < 0 || fiberClass > 3) return kFiberClassToKind[0];
    return kFiberClassToKind[fiberClass];
}

int TimeTrans(const RtcTime* time, uint32_t* out)
{
    if (!time || !out) return -1;
    const uint32_t year = BcdToInt(time->wYear);
    const uint32_t month = BcdToInt(time->bMonth);
    const uint32_t day = BcdToInt(time->bDay);
    const uint32_t hour = BcdToInt(time->bHour);
    const uint32_t minute = BcdToInt(time->bMinute);
    *out = year << 20 | month << 16 | day << 11 | hour << 6 | minute;
    return 0;
}

int SaveMaintainInfo()
{
    MaintainFlag = 0;
    RtcTime now{};
    if (Rtc_Read(&now, sizeof now) < 0) {
        std::printf("RTC device read failed\n");
        return -1;
    }
    uint32_t today = 0;
    TimeTrans(&now, &today);
    StoreLock lock(StoreMutex());
    MachinePar machine;
    if (GetTable_MachinePar(&machine) != 0) return 1;
    if ((static_cast<uint32_t>(machine.lMaintainDateFirst) >> 20) > kFirstMaintainYear) {
        machine.lMaintainDateLast = static_cast<int32_t>(today);
        ++machine.lMaintainCount;
    } else {
        machine.lMaintainDateLast = static_cast<int32_t>(today);
        machine.lMaintainDateFirst = static_cast<int32_t>(today);
        machine.lMaintainCount = 1;
    }
    return SetTable_MachineParEx(&machine);
}

int CladModeSet(int value)
{
    StoreLock lock(StoreMutex());
    if (!Loaded()) return value;
    auto set = [](OnlineEntry entry, int count) {
        for (int i = 0; i < count; ++i) {
            auto* mode = TableAs<APPSPLICE>(entry, i * kE2promPageSize);
            if (mode->bModeDefine != 0) {
                mode->bAlignType = 2;
                RenewPageCrc(reinterpret_cast<uint8_t*>(mode));
            }
        }
    };
    set(kOnlineSpliceTemp, ParPage::SpliceTempCount);
    set(kOnlineSpliceMode, ParPage::SpliceModeCount);
    return value;
}

int SetClock_YearNum(uint16_t year, uint32_t* word)
{
    if (!word || year > 4095) return 1;
    PutField(word, kClockYear, year);
    return 0;
}

int SetClock_MonthNum(uint8_t month, uint32_t* word)
{
    if (!word || month == 0 || month > 12) return 1;
    PutField(word, kClockMonth, month);
    return 0;
}

int SetClock_DayNum(uint8_t day, uint32_t* word)
{
    if (!word) return 1;
    const uint32_t month = GetField(*word, kClockMonth);
    if (month == 0 || month > 12) return -1;
    if (month == 2) {
        const uint8_t last = LeapYear(GetField(*word, kClockYear)) ? 29 : 28;
        if (day == 0 || day > last) return 3;
    } else if (month == 4 || month == 6 || month == 9 || month == 11) {
        if (day == 0 || day > 30) return 2;
    } else if (day == 0 || day > 31) {
        return 1;
    }
    PutField(word, kClockDay, day);
    return 0;
}

int SetClock_HourNum(uint8_t hour, uint32_t* word)
{
    if (!word || hour > 23) return 1;
    PutField(word, kClockHour, hour);
    return 0;
}

int SetClock_MinuteNum(uint8_t minute, uint32_t* word)
{
    if (!word || minute > 59) return 1;
    PutField(word, kClockMinute, minute);
    return 0;
}

int CheckClock_MemberProperty(uint32_t* word)
{
    if (!word) return 1;
    uint32_t w = *word;
    if (SetClock_YearNum(static_cast<uint16_t>(GetField(w, kClockYear)), &w) != 0) return 1;
    if (SetClock_MonthNum(static_cast<uint8_t>(GetField(w, kClockMonth)), &w) != 0) return 2;
    if (SetClock_DayNum(static_cast<uint8_t>(GetField(w, kClockDay)), &w) != 0) return 3;
    if (SetClock_HourNum(static_cast<uint8_t>(GetField(w, kClockHour)), &w) != 0) return 4;
    if (SetClock_MinuteNum(static_cast<uint8_t>(GetField(w, kClockMinute)), &w) != 0) return 5;
    return 0;
}

// ---------------------------------------------------------------------------
// Splice record file
//
// The RAM header is the truth while the file is open. Every change writes the
// records, flags and links it needs first, flushes them, and only then writes
// header bytes 0-5 (count, oldest, newest) in one small write and flushes again:
// that write commits the change, so a power cut leaves the old or the new state.
// A chain is followed only while every link is a slot number and no slot repeats.

namespace {

constexpr long kLinkBase = offsetof(RecordFileHeader, wLink);
constexpr long kFlagBase = offsetof(RecordFileHeader, bFlag);
constexpr size_t kCommitBytes = 6;

std::unique_ptr<RecordFileHeader> _pRecordData;
plat::UniqueFd _iRecordFd;
bool _bRecordDamaged = false;
bool _bRecordRepaired = false;   // a repair not yet told to the operator
SpliceImageSaver _pSpliceImageSaver = nullptr;
long _lRecordWriteBudget = -1;   // power-cut simulation: writes that still land

long SlotOffset(uint16_t slot) { return kRecordSlotBase + static_cast<long>(kE2promPageSize) * slot; }

bool RecWrite(long offset, const void* data, size_t len)
{
    if (_lRecordWriteBudget == 0) return true;   // power is gone: nothing lands
    if (_lRecordWriteBudget > 0) --_lRecordWriteBudget;
    return WriteAllAt(_iRecordFd.get(), data, len, offset);
}

bool RecRead(long offset, void* data, size_t len) { return ReadAllAt(_iRecordFd.get(), data, len, offset) == len; }

bool RecSync() { return ::fdatasync(_iRecordFd.get()) == 0; }

bool WriteFlag(uint16_t slot) { return RecWrite(kFlagBase + slot, &_pRecordData->bFlag[slot], 1); }
bool WriteLink(uint16_t slot) { return RecWrite(kLinkBase + 2L * slot, &_pRecordData->wLink[slot], 2); }
bool WriteCommit() { return RecWrite(0, _pRecordData.get(), kCommitBytes); }

void ClearHeader()
{
    std::memset(_pRecordData.get(), 0, sizeof(RecordFileHeader));
    std::memcpy(_pRecordData->szVersion, kRecordVersion, sizeof kRecordVersion);
}

// The slots of the stored records, oldest first; false when the header does not
// describe a chain: counts or ends out of range, a link out of range, a cycle,
// or a chain that does not end at the newest record.
bool WalkChain(std::vector<uint16_t>* order, bool* shortened = nullptr)
{
    const RecordFileHeader& h = *_pRecordData;
    order->clear();
    if (h.wCount > kRecordMax || h.wOldest >= kRecordMax || h.wNewest >= kRecordMax) return false;
    if (h.wCount == 0) return true;
    std::vector<bool> seen(kRecordMax, false);
    uint16_t slot = h.wOldest;
    order->reserve(h.wCount);
    for (int i = 0; i < h.wCount; ++i) {
        if (slot >= kRecordMax || seen[slot]) return false;
        seen[slot] = true;
        order->push_back(slot);
        if (slot == h.wNewest && i + 1 < h.wCount) {
            // The chain ends before the count says: an erase cut between its
            // bypassing link and its count. Only the opener accepts that.
            if (!shortened) return false;
            *shortened = true;
            return true;
        }
        if (i + 1 < h.wCount) slot = h.wLink[slot];
    }
    return slot == h.wNewest;
}

// The flag table agrees with the chain: in use exactly for chained slots. Slots
// left marked by an append that was cut before its commit are freed here.
void MendFlags(const std::vector<uint16_t>& order)
{
    std::vector<bool> chained(kRecordMax, false);
    for (uint16_t s : order) chained[s] = true;
    bool changed = false;
    for (int s = 0; s < kRecordMax; ++s) {
        uint8_t& flag = _pRecordData->bFlag[s];
        const uint8_t want = chained[s] ? static_cast<uint8_t>(flag | kRecordInUse) : 0;
        if (flag != want) {
            flag = want;
            changed = true;
        }
    }
    if (changed && RecWrite(kFlagBase, _pRecordData->bFlag, kRecordMax)) RecSync();
}

// True when the whole 128 bytes of a slot lie inside the file.
bool SlotInFile(uint16_t slot, off_t fileSize) { return SlotOffset(slot) + kE2promPageSize <= fileSize; }

void CheckHeader()
{
    std::vector<uint16_t> order;
    bool shortened = false;
    _bRecordDamaged = !WalkChain(&order, &shortened);
    // A file cut inside its slots: a stored record that is not whole in the file.
    const off_t size = plat::file_size(_iRecordFd.get());
    for (size_t i = 0; !_bRecordDamaged && i < order.size(); ++i) _bRecordDamaged = !SlotInFile(order[i], size);
    if (_bRecordDamaged) {
        std::printf("record header damaged\n");
        return;
    }
    if (shortened) {
        _pRecordData->wCount = static_cast<uint16_t>(order.size());
        if (WriteCommit()) RecSync();
    }
    MendFlags(order);
}

// Slot of record n (1 = oldest), walking at most the stored count of links.
bool SlotOfRecord(uint16_t n, uint16_t* slot)
{
    if (!_pRecordData || _bRecordDamaged || !_iRecordFd) return false;
    const RecordFileHeader& h = *_pRecordData;
    if (n == 0 || n > h.wCount) return false;
    uint16_t s = h.wOldest;
    for (int i = 1; i < n; ++i) {
        s = h.wLink[s];
        if (s >= kRecordMax) return false;
    }
    *slot = s;
    return true;
}

int LowestFreeSlot()
{
    for (int s = 0; s < kRecordMax; ++s)
        if (!(_pRecordData->bFlag[s] & kRecordInUse)) return s;
    return -1;
}

bool RecordUsable() { return _pRecordData && _iRecordFd.valid(); }

// Splice time of a record as one number that orders records by age.
uint32_t RecordAge(const APPRECORD& r)
{
    const uint32_t w = r.dwSpliceTime;
    const uint32_t year = w & 0xFFFU, month = (w >> 12) & 0xFU, day = (w >> 16) & 0x1FU;
    const uint32_t hour = (w >> 21) & 0x1FU, minute = (w >> 26) & 0x3FU;
    return (((year * 16 + month) * 32 + day) * 32 + hour) * 64 + minute;
}

// The slots worth keeping from a damaged file, oldest first: every in-use slot
// whose record is whole in the file. Their order is the chain's when the links
// from the oldest record reach the newest through exactly these slots, else the
// records' splice times (equal times by slot, the order appends fill them).
std::vector<uint16_t> RecoverableSlots(const RecordFileHeader& h, off_t fileSize)
{
    std::vector<uint16_t> kept;
    std::vector<bool> keep(kRecordMax, false);
    for (int s = 0; s < kRecordMax; ++s) {
        if ((h.bFlag[s] & kRecordInUse) && SlotInFile(static_cast<uint16_t>(s), fileSize)) {
            keep[s] = true;
            kept.push_back(static_cast<uint16_t>(s));
        }
    }
    std::vector<uint16_t> chain;
    std::vector<bool> seen(kRecordMax, false);
    bool reached = false;
    for (uint16_t s = h.wOldest; s < kRecordMax && !seen[s] && keep[s];) {
        seen[s] = true;
        chain.push_back(s);
        if (s == h.wNewest) {
            reached = true;
            break;
        }
        s = h.wLink[s];
    }
    if (reached && chain.size() == kept.size()) return chain;

    std::vector<std::pair<uint32_t, uint16_t>> aged;
    for (uint16_t s : kept) {
        APPRECORD r{};
        RecRead(SlotOffset(s), &r, sizeof r);
        aged.emplace_back(RecordAge(r), s);
    }
    std::stable_sort(aged.begin(), aged.end());
    for (size_t i = 0; i < aged.size(); ++i) kept[i] = aged[i].second;
    return kept;
}

// A name beside the record file that no file has yet, for keeping a damaged file.
std::string AsideName(const std::string& path)
{
    for (int n = 1;; ++n) {
        const std::string name = path + ".damaged" + std::to_string(n);
        if (::access(name.c_str(), F_OK) != 0) return name;
    }
}

// Keeps the damaged record file aside under a new name (never deleted) and puts
// in its place a new file holding the given records in their own slots (their
// images keep their names), linked in the given order. The new file is complete
// on the device before it takes the record file's name, so a power cut leaves the
// damaged file or the new one. 0 on success; the file is then open again.
int RebuildRecordFile(const std::vector<uint16_t>& order)
{
    const std::string path = StorePath(kRecordFile);
    const std::string fresh = path + ".new";
    auto header = std::make_unique<RecordFileHeader>();
    std::memset(header.get(), 0, sizeof *header);
    std::memcpy(header->szVersion, kRecordVersion, sizeof kRecordVersion);
    bool ok;
    {
        plat::UniqueFd out = plat::open_file(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC);
        if (!out) return -1;
        ok = true;
        for (size_t i = 0; ok && i < order.size(); ++i) {
            const uint16_t slot = order[i];
            APPRECORD r{};
            ok = RecRead(SlotOffset(slot), &r, sizeof r) && WriteAllAt(out.get(), &r, sizeof r, SlotOffset(slot));
            header->bFlag[slot] = _pRecordData->bFlag[slot];
            if (i > 0) header->wLink[order[i - 1]] = slot;
        }
        if (!order.empty()) {
            header->wCount = static_cast<uint16_t>(order.size());
            header->wOldest = order.front();
            header->wNewest = order.back();
        }
        ok = ok && WriteAllAt(out.get(), header.get(), sizeof *header, 0) && ::fsync(out.get()) == 0;
    }
    const std::string aside = AsideName(path);
    if (!ok || ::link(path.c_str(), aside.c_str()) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return -1;
    }
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    if (plat::UniqueFd d = plat::open_file(dir.c_str(), O_RDONLY | O_DIRECTORY)) ::fsync(d.get());
    std::printf("record file kept as %s, %zu records recovered\n", aside.c_str(), order.size());

    _iRecordFd = plat::open_file(path.c_str(), O_RDWR);
    if (!_iRecordFd) return -1;
    *_pRecordData = *header;
    _bRecordDamaged = false;
    _bRecordRepaired = true;
    return 0;
}

// Recovers a record file whose header does not hold (see RebuildRecordFile).
int RepairRecordFile()
{
    if (!_pRecordData || !_iRecordFd) return -1;
    return RebuildRecordFile(RecoverableSlots(*_pRecordData, plat::file_size(_iRecordFd.get())));
}

}  // namespace

void SetSpliceImageSaver(SpliceImageSaver saver) { _pSpliceImageSaver = saver; }

void SetRecordWriteBudget(long writes) { _lRecordWriteBudget = writes; }

int InitializeRecord()
{
    _pRecordData.reset(new (std::nothrow) RecordFileHeader);
    if (!_pRecordData) {
        std::printf("memory alloc _pRecordData failed\n");
        return -1;
    }
    _bRecordDamaged = false;
    const std::string path = StorePath(kRecordFile);
    _iRecordFd = plat::open_file(path.c_str(), O_RDWR);
    if (!_iRecordFd) {
        std::printf("file of record open faile, create...\n");
        _iRecordFd = plat::open_file(path.c_str(), O_RDWR | O_CREAT);
        if (!_iRecordFd) {
            std::printf("sprecord.bin create failed\n");
            return -2;
        }
        ClearHeader();
        if (RecWrite(0, _pRecordData.get(), sizeof(RecordFileHeader))) RecSync();
        return 0;
    }
    std::memset(_pRecordData.get(), 0, sizeof(RecordFileHeader));
    RecRead(0, _pRecordData.get(), sizeof(RecordFileHeader));   // a file cut in its header reads as far as it goes
    if (std::strncmp(_pRecordData->szVersion, kRecordVersion, sizeof _pRecordData->szVersion) != 0) {
        // Another layout: none of it is taken, but the file is kept aside rather
        // than cleared, so that nothing stored is lost.
        std::printf("record version changed.start to clear header information...\n");
        if (RebuildRecordFile({}) != 0) _bRecordDamaged = true;
        return 0;
    }
    CheckHeader();
    if (_bRecordDamaged && RepairRecordFile() != 0) std::printf("record file repair failed\n");
    return 0;
}

void ReleaseRecord()
{
    _iRecordFd.reset();
    _pRecordData.reset();
    _bRecordDamaged = false;
}

int TakeRecordRepairNotice()
{
    const bool repaired = _bRecordRepaired;
    _bRecordRepaired = false;
    return repaired ? 1 : 0;
}

int AppendRecord(const APPRECORD* record)
{
    if (!record || !RecordUsable()) return -1;
    if (_bRecordDamaged || _pRecordData->wCount > kRecordMax || _pRecordData->wOldest >= kRecordMax ||
        _pRecordData->wNewest >= kRecordMax) {
        // A damaged header: the readable records go into a new file (the damaged
        // one is kept) and the record is stored there.
        _bRecordDamaged = true;
        if (RepairRecordFile() != 0) return -1;
    }
    RecordFileHeader& h = *_pRecordData;
    uint16_t slot;
    if (h.wCount == kRecordMax) {
        // Full: first drop the oldest record (committed), then append into its slot.
        slot = h.wOldest;
        h.wOldest = h.wLink[slot];
        --h.wCount;
        h.bFlag[slot] = 0;
        WriteCommit();
        WriteFlag(slot);
        RecSync();
    } else {
        const int free = LowestFreeSlot();
        if (free < 0) {
            // Flags and count disagree although the chain held: take the oldest slot.
            if (h.wCount == 0) return -1;
            slot = h.wOldest;
            h.wOldest = h.wLink[slot];
            --h.wCount;
            WriteCommit();
            RecSync();
        } else {
            slot = static_cast<uint16_t>(free);
        }
    }
    h.bFlag[slot] = kRecordInUse | kRecordUnsent;
    bool ok = WriteFlag(slot) && RecWrite(SlotOffset(slot), record, sizeof *record);
    if (h.wCount == 0) {
        h.wOldest = slot;
    } else {
        h.wLink[h.wNewest] = slot;
        ok = ok && WriteLink(h.wNewest);
    }
    if (!ok || !RecSync()) std::printf("Add record sync failed\n");
    ++h.wCount;
    h.wNewest = slot;
    if (!WriteCommit() || !RecSync()) {
        std::printf("Add record sync failed\n");
        return -1;
    }
    std::printf("record count: %d\n", h.wCount);
    return 0;
}

int AppendRecordImage()
{
    if (!RecordUsable() || _bRecordDamaged || _pRecordData->wCount == 0) return 0;
    const uint16_t slot = _pRecordData->wNewest;
    // The images-saved bit is set only once both images are on file.
    if (!_pSpliceImageSaver || _pSpliceImageSaver(slot) != 0) return 0;
    _pRecordData->bFlag[slot] |= kRecordImagesSaved;
    if (WriteFlag(slot)) RecSync();
    return 0;
}

int EraseRecord(uint16_t first, uint16_t count)
{
    if (!RecordUsable() || _bRecordDamaged) return -1;
    RecordFileHeader& h = *_pRecordData;
    const int total = h.wCount;
    if (first < 1 || count < 1 || first > total || count > total || first + count - 1 > total) return -1;
    if (count == total) {
        h.wCount = h.wOldest = h.wNewest = 0;
        WriteCommit();
        RecSync();
        std::memset(h.bFlag, 0, sizeof h.bFlag);
        RecWrite(kFlagBase, h.bFlag, sizeof h.bFlag);
        if (!RecSync()) std::printf("Del record sync failed\n");
        return 0;
    }
    uint16_t prev = 0;
    uint16_t cur = h.wOldest;
    for (int i = 1; i < first; ++i) {
        prev = cur;
        cur = h.wLink[cur];
    }
    std::vector<uint16_t> erased;
    erased.reserve(count);
    for (int i = 0; i < count; ++i) {
        erased.push_back(cur);
        if (i + 1 < count) cur = h.wLink[cur];
    }
    const uint16_t last = cur;
    h.wCount = static_cast<uint16_t>(total - count);
    if (first == 1) {
        h.wOldest = h.wLink[last];
    } else if (first + count - 1 == total) {
        h.wNewest = prev;
    } else {
        // The link that bypasses the run goes first; the count follows. A cut
        // between the two is taken up at the next start: the chain then reaches
        // the newest record early and the count is set from it.
        h.wLink[prev] = h.wLink[last];
        WriteLink(prev);
        RecSync();
    }
    WriteCommit();
    RecSync();
    for (uint16_t s : erased) {
        h.bFlag[s] = 0;
        WriteFlag(s);
    }
    if (!RecSync()) std::printf("Del record sync failed\n");
    return 0;
}

int ReadRecord(uint16_t n, void* buffer)
{
    uint16_t slot;
    if (!buffer || !SlotOfRecord(n, &slot)) return -1;
    return RecRead(SlotOffset(slot), buffer, sizeof(APPRECORD)) ? 0 : -1;
}

int WriteRecord(uint16_t n, const void* record)
{
    uint16_t slot;
    if (!record || !SlotOfRecord(n, &slot)) return -1;
    if (!RecWrite(SlotOffset(slot), record, sizeof(APPRECORD)) || !RecSync()) return -1;
    return 0;
}

int MarkRecord(uint16_t n)
{
    uint16_t slot;
    if (!SlotOfRecord(n, &slot)) return -1;
    _pRecordData->bFlag[slot] &= static_cast<uint8_t>(~kRecordUnsent);
    if (!WriteFlag(slot) || !RecSync()) std::printf("Mard record sync failed\n");
    return 0;
}

int GetNewRecord(uint16_t* number)
{
    if (!number) return 1;
    *number = 0;
    if (!RecordUsable() || _bRecordDamaged) return 1;
    const RecordFileHeader& h = *_pRecordData;
    uint16_t slot = h.wOldest;
    for (int n = 1; n <= h.wCount && slot < kRecordMax; ++n) {
        if (h.bFlag[slot] & kRecordUnsent) {
            *number = static_cast<uint16_t>(n);
            return 0;
        }
        slot = h.wLink[slot];
    }
    return 1;
}

int GetCount_Record(uint32_t* count)
{
    if (!_pRecordData || !count) return 1;
    if (_bRecordDamaged) {
        *count = 0;
        return 1;
    }
    *count = _pRecordData->wCount;
    return 0;
}

int TransRecordIndex(uint16_t n)
{
    if (!_pRecordData || _bRecordDamaged) return 0;
    if (n == 0) return _pRecordData->wOldest < kRecordMax ? _pRecordData->wOldest : 0;
    uint16_t slot;
    return SlotOfRecord(n, &slot) ? slot : 0;
}

int GetSpliceImgSaveTag(uint16_t slot)
{
    if (!_pRecordData || slot >= kRecordMax) return 0;
    return _pRecordData->bFlag[slot] & kRecordImagesSaved;
}

float GetCurrAveLoss()
{
    RtcTime now{};
    if (Rtc_Read(&now, sizeof now) < 0) return 0;
    const uint32_t year = BcdToInt(now.wYear);
    const uint32_t month = BcdToInt(now.bMonth);
    const uint32_t day = BcdToInt(now.bDay);
    std::vector<uint16_t> order;
    if (!RecordUsable() || _bRecordDamaged || !WalkChain(&order) || order.empty()) return 0;
    float sum = 0;
    int matched = 0;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        APPRECORD r;
        if (!RecRead(SlotOffset(*it), &r, sizeof r)) break;
        const auto* t = reinterpret_cast<const uint8_t*>(&r.dwSpliceTime);
        const uint32_t ry = (t[0] | (t[1] << 8)) & 0xFFFU;
        const uint32_t rm = t[1] >> 4;
        const uint32_t rd = t[2] & 0x1FU;
        if (ry != year || rm != month || rd != day) break;
        sum += static_cast<float>(r.bLossValue);
        ++matched;
    }
    return matched ? sum / static_cast<float>(matched) / 100 : 0;
}

// ---------------------------------------------------------------------------
// Fibre training file and bright-wave buffer

namespace {

std::unique_ptr<uint8_t[]> _pTranning;
plat::UniqueFd _iTranningFd;
int _iBrightWaveFile = 0;

}  // namespace

int InitializeFiberTrainning()
{
    _pTranning.reset(new (std::nothrow) uint8_t[kFiberTrainingBytes]());
    if (!_pTranning) {
        std::printf("memory alloc _pTranning failed\n");
        return -1;
    }
    const std::string path = StorePath(kFiberFile);
    _iTranningFd = plat::open_file(path.c_str(), O_RDWR);
    if (_iTranningFd) {
        ReadAllAt(_iTranningFd.get(), _pTranning.get(), kFiberTrainingBytes, 0);   // a short file is read as far as it goes
        return 0;
    }
    std::printf("config file of fiber open faile, create...\n");
    _iTranningFd = plat::open_file(path.c_str(), O_RDWR | O_CREAT);
    if (!_iTranningFd) {
        std::printf("fiber.bin create failed\n");
        return -1;
    }
    SetTable_Trainning();
    return 0;
}

uint8_t* GetTable_Trainning() { return _pTranning.get(); }

int SetTable_Trainning()
{
    if (!_iTranningFd || !_pTranning) return 1;
    if (!WriteAllAt(_iTranningFd.get(), _pTranning.get(), kFiberTrainingBytes, 0)) return -1;
    return ::fdatasync(_iTranningFd.get()) == 0 ? 0 : -1;
}

int SaveBrightWaveTable()
{
    if (!_pBrightWave) return -1;
    char name[64];
    std::snprintf(name, sizeof name, "/usr/BrightWave%d.txt", _iBrightWaveFile);
    const std::string path = StorePath(name);
    std::FILE* f = std::fopen(path.c_str(), "w+");
    if (!f) {
        std::printf("create file %s faild.\n", name);
        return -1;
    }
    ++_iBrightWaveFile;
    for (int profile = 0; profile < 2; ++profile) {
        const uint8_t* row = _pBrightWave.get() + 3840 + profile * 640;
        for (int i = 0; i < 640; ++i) std::fprintf(f, "%3d ", row[i]);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    return 0;
}

int ReleaseParameter()
{
    _pBrightWave.reset();
    _pTranning.reset();
    _iTranningFd.reset();
    ReleaseRecord();
    PutParameter();
    return 0;
}
