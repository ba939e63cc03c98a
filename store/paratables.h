// Byte layouts of everything the store keeps: the EEPROM image and its page map,
// the parameter tables, the journal slot, the module info and the splice record
// file. Every record is packed, little-endian, and checked at compile time.
//
// This header depends on nothing else of the store, so tools that build or read
// parameter images (default image generator, PC link) can use it on its own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "stored records are little-endian");

// ---------------------------------------------------------------------------
// Page geometry and page map

inline constexpr int kE2promPageSize = 128;
inline constexpr int kE2promPages = 512;
inline constexpr int kPageDataBytes = 124;      // bytes covered by the page CRC
inline constexpr int kPartPages = 233;          // one parameter part
inline constexpr int kSetPages = 217;           // the compact parameter set
inline constexpr int kUserInfoSlots = 16;

// Pages within a parameter part.
namespace ParPage {
inline constexpr int UserInfo = 0;       // 16 rotating slots
inline constexpr int Reserved = 16;      // two pages, carried but never interpreted
inline constexpr int FactSys = 18;
inline constexpr int FactMotorPar = 19;
inline constexpr int FactMotorDis = 20;
inline constexpr int FactCameraX = 21;
inline constexpr int FactCameraY = 22;
inline constexpr int SpliceOption = 23;
inline constexpr int Machine = 24;
inline constexpr int SpliceTemp = 25;    // 32 templates
inline constexpr int SpliceMode = 57;    // 128 modes
inline constexpr int HeaterTemp = 185;   // 16 templates
inline constexpr int HeaterMode = 201;   // 32 modes
inline constexpr int SpliceTempCount = 32;
inline constexpr int SpliceModeCount = 128;
inline constexpr int HeaterTempCount = 16;
inline constexpr int HeaterModeCount = 32;
}  // namespace ParPage

// Absolute EEPROM pages.
namespace E2pPage {
inline constexpr int Part1 = kPartPages;        // 233
inline constexpr int Reserved = 466;            // never written by the driver
inline constexpr int Region = 467;              // region marker, never formatted
inline constexpr int Unused = 468;              // 468-475
inline constexpr int Buffer = 476;              // 16 journal slots of two pages
inline constexpr int Module = 508;              // four module info copies
inline constexpr int BufferSlots = 16;
inline constexpr int ModuleCopies = 4;
}  // namespace E2pPage

// Byte addresses recorded in the module info.
inline constexpr uint16_t kPart1BaseAddr = 0x7480;
inline constexpr uint16_t kReservedBaseAddr = 0xE900;
inline constexpr uint16_t kBufferBaseAddr = 0xEE00;
inline constexpr uint16_t kModuleBaseAddr = 0xFE00;

#pragma pack(push, 1)

using E2promPage = uint8_t[kE2promPageSize];

// ---------------------------------------------------------------------------
// User, factory and machine tables

struct UserInfo {
    int32_t lTotalArcCount;
    int32_t lElecArcCount;
    int32_t lXOffsetV;
    int32_t lYOffsetV;
    int32_t lXOffsetH;
    int32_t lYOffsetH;
    int32_t lDateStamp;
    int32_t lDaySpliceCount;
    int32_t lArcCountEx;
    int32_t lBatteryRef1;
    int32_t lBatteryRef2;
    int32_t lFullChargeMargin;
    char bSplicePlace[16];
    uint8_t bReplaceFlag;
    uint8_t bOpenWlan;
    uint8_t bReserved66[58];
    uint32_t dwPageCrc;
};

struct TABLEFACTORYSYS {
    int32_t lMonitorLedBright;
    int32_t lLcdBrightVal;
    int32_t lElecPosX;
    int32_t lElecPosY;
    int32_t lXLedVolt;
    int32_t lYLedVolt;
    int32_t lXLightVal;
    int32_t lYLightVal;
    int32_t lXLightErr;
    int32_t lYLightErr;
    int32_t lArcCaliPress;
    int32_t lArcCaliTemp;
    int32_t lArcCaliResult;
    int32_t lHeatMiddleLow;
    int32_t lHeatMiddleHigh;
    int32_t lHeatBorderLow;
    int32_t lHeatBorderHigh;
    int32_t lCamAdjustFlag;
    int32_t lMachSerNumBackup;
    uint16_t wMachSerNumBackup;
    uint8_t bMachSerNumFlag;
    uint8_t bArcCompensationResult;
    int32_t lPressCoefficient;
    int32_t lRPressBacklash1;
    int32_t lRPressBacklash2;
    int32_t lServiceCode;       // packed decimal like lPassword; never printed
    uint8_t bReserved96[28];
    uint32_t dwPageCrc;
};

// Motors are always in this order: left press, right press, X focus, Y focus, X align, Y align.
struct FactMotorPar {
    int32_t lLPressCl;
    int32_t lRPressCl;
    int32_t lXFocusCl;
    int32_t lYFocusCl;
    int32_t lXAlignCl;
    int32_t lYAlignCl;
    int32_t lTransCoef[12];   // per motor: backward, forward
    uint8_t bReserved72[52];
    uint32_t dwPageCrc;
};

// Positions in motor steps plus 10000.
struct FactMotorDis {
    int32_t lLPressHome;
    int32_t lRPressHome;
    int32_t lXFocusHome;
    int32_t lYFocusHome;
    int32_t lXAlignHome;
    int32_t lYAlignHome;
    int32_t lMaxPos[6];
    int32_t lMinPos[6];
    uint8_t bReserved72[52];
    uint32_t dwPageCrc;
};

struct FactCamera {
    uint8_t bConfig[124];
    uint32_t dwPageCrc;
};

// Language codes the machine table's lLanguage can hold: 0 to 35.
inline constexpr int32_t kLanguageIdCount = 36;

struct MachinePar {
    int32_t lOpenBuzzer;
    int32_t lTempUnit;
    int32_t lLanguage;
    int32_t lMonitorPosition;
    uint16_t lOpenDustCheck;
    uint16_t lOpenArcCalibration;
    int32_t lOpenPasswordLock;
    int32_t lMonitorOffTime;
    int32_t lSplicerOffTime;
    int32_t lReserved32;
    int32_t lPassword;          // packed decimal; never printed
    int32_t lOpenAutoHeat;
    int32_t lElecWarnCount;
    int32_t lElecLimitCount;
    int32_t lMaintainDateLast;
    int32_t lMaintainDateFirst;
    int32_t lNationCode;
    int32_t lNationCode2;
    int32_t lMachSerNum;
    uint8_t bReserved72[8];
    char bMainboardSerNum[9];
    uint8_t wMachSerNumLock[2];
    uint8_t bReserved91;
    int32_t lMaintainCount;
    int32_t lLeaveFactoryDate;
    uint16_t wMachSerNum;
    uint8_t b80umMark;
    uint8_t bOpenZoomMode;
    uint8_t bOpenTouch;
    uint8_t bFocMotAlterFlag;
    uint8_t bBeepDuty;
    uint16_t wBeepPeriod;
    uint8_t bBuzzerMark[4];
    uint8_t bOpenAutoSave;
    uint8_t bBindFlag;
    uint8_t bOpen4G;
    uint8_t bOpenGPS;
    uint8_t bOpenCalendarSync;
    uint8_t bOpenNetPowerSave;
    uint8_t bDustFullView;
    uint8_t bReserved120[4];
    uint32_t dwPageCrc;
};

// ---------------------------------------------------------------------------
// Options, splice modes and heater modes

struct APPTABLE_OPTION {
    int32_t lEnableAutoStart;
    int32_t lEnablePauseOne;
    int32_t lEnablePauseTwo;
    int32_t lDispCleaveAngle;
    int32_t lDispAxisOffset;
    int32_t lIgnoreCleaveErr;
    int32_t lIgnoreAngleErr;
    int32_t lIgnoreLossErr;
    int32_t lIgnoreBubbleErr;
    int32_t lIgnoreFatErr;
    int32_t lIgnoreThinErr;
    int32_t lArcCompPress;
    int32_t lArcCompTemp;
    int32_t lFbrImgGap;
    int32_t lFbrImgOne;
    int32_t lFbrImgAlign;
    int32_t lFbrImgTwo;
    int32_t lFbrImgArc;
    int32_t lFbrImgEst;
    int32_t lOthPauseRealign;
    int32_t lRecStorDis;
    int32_t lAdjustAutoAim;
    uint8_t bCheckDegree;
    uint8_t bCheckFiber;
    uint8_t bPrintSpliceLogger;
    uint8_t bReserved91;
    uint8_t bArcCompensationSwitch;
    uint8_t bBothViewsDefect;
    uint8_t lIgnoreBulgeErr;
    uint8_t lEnableSystemLock;
    uint8_t lEnableMaintenanceLock;
    uint8_t lEnableSpliceLock;
    uint8_t lEnableHeatLock;
    uint8_t lEnableRecordLock;
    uint8_t bCheckBeforeArcMethod;
    uint8_t bReserved101[23];
    uint32_t dwPageCrc;
};

struct APPARC {
    uint8_t bIntensOff;
    uint8_t bTimeUnit;
    uint16_t wTimeCount;
};

struct APPSPLICE {
    uint8_t bPropertyMask[3];
    uint8_t bReserved3;
    uint8_t bModeIndex;
    uint8_t bModeLock;
    uint8_t bModeDefine;
    uint8_t bModeActive;
    uint8_t bTemplateIndex;
    uint8_t bSpliceType;
    uint8_t bTargetLoss;
    uint8_t bAlignType;
    uint8_t bLeftFocus;
    uint8_t bRightFocus;
    uint8_t bLeftMfd;
    uint8_t bRightMfd;
    uint8_t bArcAdjust;
    uint8_t bPullTest;
    uint8_t bLossEstimate;
    uint8_t bLossMin;
    uint8_t bLossLimit;
    uint8_t bCoreLimit;
    uint8_t bCleaveLimit;
    uint8_t bKerfOff;
    uint8_t bKerfGap;
    uint8_t bKerfOverlap;
    APPARC arcClearArc;
    APPARC arcPreheatArc;
    APPARC arcFuseArc;
    APPARC arcTaperArc;
    APPARC arcSecondArc;
    APPARC arcAgainArc;
    uint8_t bFuseExposal;
    uint8_t bFuseSpeed;
    uint8_t bTaperEnable;
    uint8_t bTaperSpeed;
    uint16_t wTaperWait;
    uint16_t wTaperLength;
    uint16_t wSecondOn;
    uint16_t wSecondOff;
    char szTemplateName[8];
    char szModeName[8];
    char szNote[16];
    uint8_t bReserved94;
    uint8_t bCoreShiftCompensation;
    uint8_t bReserved96[28];
    uint32_t dwPageCrc;
};

struct HeaterModeRecord {
    uint8_t bRowMask;
    uint8_t bReserved1[3];
    uint8_t bModeIndex;
    uint8_t bModeLock;
    uint8_t bModeDefine;
    uint8_t bModeActive;
    uint8_t bReserved8;
    uint8_t bHeatKind;         // 2 short sleeve, 3 long sleeve
    uint16_t wHeatTemp;
    uint16_t wHeatTime;
    uint16_t wCoolTime;
    char szTemplateName[8];
    char szModeName[8];
    char szNote[16];
    uint8_t bPreheatMark;      // 0xA5: preheat in use
    uint8_t bPreheatTemp;
    uint8_t bReserved50[74];
    uint32_t dwPageCrc;
};

// ---------------------------------------------------------------------------
// Journal slot and module info

inline constexpr uint16_t kBufferMark = 0xA5A5;

struct BufferSlot {
    uint8_t bPage[kE2promPageSize];
    uint16_t wMark;
    uint16_t wTarget;
    // CRC-32C of bPage's bytes 0-123: the second page names the first page it was
    // written with. dwCrc alone cannot: run over a page that ends in its own CRC,
    // the register is back at 0 after the first page.
    uint32_t dwPageCheck;
    uint8_t bReserved136[116];
    uint32_t dwCrc;            // over bytes 0-251
};

struct MODULEINFO {
    uint16_t SysParBaseAddr;
    uint16_t Reservedbase;
    uint16_t Bufferbase;
    uint16_t Modulebase;
    uint8_t UserInfoIndex;
    uint16_t UserInfoErr;
    uint8_t SysParErr;
    uint16_t BufferErr;
    // Bit n clear: copy n does not keep data and is left out. Kept inverted, so that
    // the 0xFF of a chip that never marked a copy reads as every copy kept.
    uint8_t ModuleKept;
    uint8_t bFill[109];
    uint32_t Datacrc;
};

// ---------------------------------------------------------------------------
// Parameter part, parameter set and the whole EEPROM

struct ParameterPart {
    UserInfo UserInfoSlot[kUserInfoSlots];
    uint8_t Reserved[2][kE2promPageSize];
    TABLEFACTORYSYS FactorySys;
    FactMotorPar MotorPar;
    FactMotorDis MotorDis;
    FactCamera Camera[2];
    APPTABLE_OPTION SpliceOption;
    MachinePar MachineParameter;
    APPSPLICE SpliceTemp[ParPage::SpliceTempCount];
    APPSPLICE SpliceMode[ParPage::SpliceModeCount];
    HeaterModeRecord HeaterTemp[ParPage::HeaterTempCount];
    HeaterModeRecord HeaterMode[ParPage::HeaterModeCount];
};

// The compact set: live UserInfo, reserved page 16, part pages 18-232.
struct ParameterSet {
    uint8_t Page[kSetPages][kE2promPageSize];
};

struct E2promImage {
    ParameterPart Parameter[2];
    uint8_t ReservedPage[kE2promPageSize];
    uint8_t RegionPage[kE2promPageSize];
    uint8_t UnusedPage[8][kE2promPageSize];
    BufferSlot Buffer[E2pPage::BufferSlots];
    MODULEINFO Module[E2pPage::ModuleCopies];
};

// A change of every table written over the part in force (a factory reset or a
// settings restore where the other part does not keep data), kept in a file until the
// part holds one of its two images whole, so that a start after a power cut finishes
// it. Page 0 of each image is the live UserInfo.
inline constexpr uint32_t kTablesChangeMark = 0x47484354;   // "TCHG"

struct TablesChange {
    uint32_t dwMark;          // kTablesChangeMark
    uint8_t bPart;            // the part written over
    uint8_t bUserInfoSlot;    // its live UserInfo slot
    uint8_t bTarget;          // the image being written: 0 the new tables, 1 the old ones
    uint8_t bKeepWorn;        // 1: a page that does not keep the image keeps what it holds (a format)
    ParameterPart Image[2];   // the new tables and the old ones
    uint32_t dwCrc;           // CRC-32C of the bytes before it
};

// ---------------------------------------------------------------------------
// Splice record file

inline constexpr int kRecordMax = 10000;
inline constexpr char kRecordVersion[] = "R1.02";
inline constexpr uint8_t kRecordInUse = 1;
inline constexpr uint8_t kRecordImagesSaved = 2;
inline constexpr uint8_t kRecordUnsent = 4;

struct APPRECORD {
    uint8_t bLossValue;
    uint8_t bCoreAngle;
    uint8_t bLeftAngle;
    uint8_t bRightAngle;
    uint8_t bCladOff;
    uint8_t bCoreOff;
    uint8_t bLossLimit;
    uint8_t bCleaveLimit;
    uint8_t bKerfOff;
    uint8_t bKerfGap;
    uint16_t bKerfOverlap;
    char ModeName[8];
    APPARC arcPreheat;
    APPARC arcFuse;
    APPARC arcSecond;
    uint32_t dwSpliceTime;     // ClockWord
    char bSplicePlace[16];
    uint8_t bReserved52[2];
    uint8_t bLeftFiberKind;
    uint8_t bRightFiberKind;
    uint8_t bKindValid;
    char szLongitude[16];
    char szLatitude[16];
    uint8_t bReserved89[39];
};

struct RecordFileHeader {
    uint16_t wCount;
    uint16_t wOldest;
    uint16_t wNewest;
    char szVersion[7];
    uint8_t bReserved13[67];
    uint16_t wLink[kRecordMax];
    uint8_t bFlag[kRecordMax];
};

inline constexpr long kRecordSlotBase = 30080;

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Compile-time checks of every layout

#define FUSE_LAYOUT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

static_assert(sizeof(UserInfo) == 128);
FUSE_LAYOUT(UserInfo, lDateStamp, 24);
FUSE_LAYOUT(UserInfo, lFullChargeMargin, 44);
FUSE_LAYOUT(UserInfo, bSplicePlace, 48);
FUSE_LAYOUT(UserInfo, bReplaceFlag, 64);
FUSE_LAYOUT(UserInfo, bOpenWlan, 65);
FUSE_LAYOUT(UserInfo, dwPageCrc, 124);

static_assert(sizeof(TABLEFACTORYSYS) == 128);
FUSE_LAYOUT(TABLEFACTORYSYS, lHeatMiddleLow, 52);
FUSE_LAYOUT(TABLEFACTORYSYS, lHeatBorderHigh, 64);
FUSE_LAYOUT(TABLEFACTORYSYS, lMachSerNumBackup, 72);
FUSE_LAYOUT(TABLEFACTORYSYS, wMachSerNumBackup, 76);
FUSE_LAYOUT(TABLEFACTORYSYS, bMachSerNumFlag, 78);
FUSE_LAYOUT(TABLEFACTORYSYS, bArcCompensationResult, 79);
FUSE_LAYOUT(TABLEFACTORYSYS, lServiceCode, 92);
FUSE_LAYOUT(TABLEFACTORYSYS, lRPressBacklash2, 88);
FUSE_LAYOUT(TABLEFACTORYSYS, dwPageCrc, 124);

static_assert(sizeof(FactMotorPar) == 128);
FUSE_LAYOUT(FactMotorPar, lTransCoef, 24);
FUSE_LAYOUT(FactMotorPar, bReserved72, 72);
static_assert(sizeof(FactMotorDis) == 128);
FUSE_LAYOUT(FactMotorDis, lYFocusHome, 12);
FUSE_LAYOUT(FactMotorDis, lMaxPos, 24);
FUSE_LAYOUT(FactMotorDis, lMinPos, 48);
static_assert(sizeof(FactCamera) == 128);

static_assert(sizeof(MachinePar) == 128);
FUSE_LAYOUT(MachinePar, lLanguage, 8);
FUSE_LAYOUT(MachinePar, lOpenDustCheck, 16);
FUSE_LAYOUT(MachinePar, lOpenArcCalibration, 18);
FUSE_LAYOUT(MachinePar, lOpenPasswordLock, 20);
FUSE_LAYOUT(MachinePar, lPassword, 36);
FUSE_LAYOUT(MachinePar, lMaintainDateLast, 52);
FUSE_LAYOUT(MachinePar, lMaintainDateFirst, 56);
FUSE_LAYOUT(MachinePar, lNationCode, 60);
FUSE_LAYOUT(MachinePar, lMachSerNum, 68);
FUSE_LAYOUT(MachinePar, bMainboardSerNum, 80);
FUSE_LAYOUT(MachinePar, wMachSerNumLock, 89);
FUSE_LAYOUT(MachinePar, lMaintainCount, 92);
FUSE_LAYOUT(MachinePar, lLeaveFactoryDate, 96);
FUSE_LAYOUT(MachinePar, wMachSerNum, 100);
FUSE_LAYOUT(MachinePar, b80umMark, 102);
FUSE_LAYOUT(MachinePar, bOpenTouch, 104);
FUSE_LAYOUT(MachinePar, bFocMotAlterFlag, 105);
FUSE_LAYOUT(MachinePar, bBeepDuty, 106);
FUSE_LAYOUT(MachinePar, wBeepPeriod, 107);
FUSE_LAYOUT(MachinePar, bBuzzerMark, 109);
FUSE_LAYOUT(MachinePar, bOpenAutoSave, 113);
FUSE_LAYOUT(MachinePar, bBindFlag, 114);
FUSE_LAYOUT(MachinePar, bDustFullView, 119);
FUSE_LAYOUT(MachinePar, dwPageCrc, 124);

static_assert(sizeof(APPTABLE_OPTION) == 128);
FUSE_LAYOUT(APPTABLE_OPTION, lIgnoreCleaveErr, 20);
FUSE_LAYOUT(APPTABLE_OPTION, lFbrImgGap, 52);
FUSE_LAYOUT(APPTABLE_OPTION, lRecStorDis, 80);
FUSE_LAYOUT(APPTABLE_OPTION, bCheckDegree, 88);
FUSE_LAYOUT(APPTABLE_OPTION, bPrintSpliceLogger, 90);
FUSE_LAYOUT(APPTABLE_OPTION, bArcCompensationSwitch, 92);
FUSE_LAYOUT(APPTABLE_OPTION, bBothViewsDefect, 93);
FUSE_LAYOUT(APPTABLE_OPTION, lIgnoreBulgeErr, 94);
FUSE_LAYOUT(APPTABLE_OPTION, bCheckBeforeArcMethod, 100);
FUSE_LAYOUT(APPTABLE_OPTION, dwPageCrc, 124);

static_assert(sizeof(APPARC) == 4);
static_assert(sizeof(APPSPLICE) == 128);
FUSE_LAYOUT(APPSPLICE, bModeIndex, 4);
FUSE_LAYOUT(APPSPLICE, bModeActive, 7);
FUSE_LAYOUT(APPSPLICE, bKerfOverlap, 25);
FUSE_LAYOUT(APPSPLICE, arcClearArc, 26);
FUSE_LAYOUT(APPSPLICE, arcAgainArc, 46);
FUSE_LAYOUT(APPSPLICE, bFuseExposal, 50);
FUSE_LAYOUT(APPSPLICE, wTaperWait, 54);
FUSE_LAYOUT(APPSPLICE, wSecondOff, 60);
FUSE_LAYOUT(APPSPLICE, szTemplateName, 62);
FUSE_LAYOUT(APPSPLICE, szModeName, 70);
FUSE_LAYOUT(APPSPLICE, szNote, 78);
FUSE_LAYOUT(APPSPLICE, bCoreShiftCompensation, 95);
FUSE_LAYOUT(APPSPLICE, dwPageCrc, 124);

static_assert(sizeof(HeaterModeRecord) == 128);
FUSE_LAYOUT(HeaterModeRecord, bModeActive, 7);
FUSE_LAYOUT(HeaterModeRecord, bHeatKind, 9);
FUSE_LAYOUT(HeaterModeRecord, wHeatTemp, 10);
FUSE_LAYOUT(HeaterModeRecord, wCoolTime, 14);
FUSE_LAYOUT(HeaterModeRecord, szTemplateName, 16);
FUSE_LAYOUT(HeaterModeRecord, szNote, 32);
FUSE_LAYOUT(HeaterModeRecord, bPreheatMark, 48);
FUSE_LAYOUT(HeaterModeRecord, dwPageCrc, 124);

static_assert(sizeof(BufferSlot) == 256);
FUSE_LAYOUT(BufferSlot, wMark, 128);
FUSE_LAYOUT(BufferSlot, wTarget, 130);
FUSE_LAYOUT(BufferSlot, dwPageCheck, 132);
FUSE_LAYOUT(BufferSlot, dwCrc, 252);

static_assert(sizeof(MODULEINFO) == 128);
FUSE_LAYOUT(MODULEINFO, UserInfoIndex, 8);
FUSE_LAYOUT(MODULEINFO, UserInfoErr, 9);
FUSE_LAYOUT(MODULEINFO, SysParErr, 11);
FUSE_LAYOUT(MODULEINFO, BufferErr, 12);
FUSE_LAYOUT(MODULEINFO, ModuleKept, 14);
FUSE_LAYOUT(MODULEINFO, Datacrc, 124);
static_assert(sizeof(TablesChange) == 8 + 2 * sizeof(ParameterPart) + 4);
FUSE_LAYOUT(TablesChange, bTarget, 6);
FUSE_LAYOUT(TablesChange, Image, 8);

static_assert(sizeof(ParameterPart) == kPartPages * kE2promPageSize);
FUSE_LAYOUT(ParameterPart, FactorySys, ParPage::FactSys * 128);
FUSE_LAYOUT(ParameterPart, Camera, ParPage::FactCameraX * 128);
FUSE_LAYOUT(ParameterPart, SpliceOption, ParPage::SpliceOption * 128);
FUSE_LAYOUT(ParameterPart, MachineParameter, ParPage::Machine * 128);
FUSE_LAYOUT(ParameterPart, SpliceTemp, ParPage::SpliceTemp * 128);
FUSE_LAYOUT(ParameterPart, SpliceMode, ParPage::SpliceMode * 128);
FUSE_LAYOUT(ParameterPart, HeaterTemp, ParPage::HeaterTemp * 128);
FUSE_LAYOUT(ParameterPart, HeaterMode, ParPage::HeaterMode * 128);
static_assert(sizeof(ParameterSet) == 27776);

static_assert(sizeof(E2promImage) == 65536);
FUSE_LAYOUT(E2promImage, ReservedPage, E2pPage::Reserved * 128);
FUSE_LAYOUT(E2promImage, RegionPage, E2pPage::Region * 128);
FUSE_LAYOUT(E2promImage, Buffer, E2pPage::Buffer * 128);
FUSE_LAYOUT(E2promImage, Module, E2pPage::Module * 128);

static_assert(sizeof(APPRECORD) == 128);
FUSE_LAYOUT(APPRECORD, bKerfOverlap, 10);
FUSE_LAYOUT(APPRECORD, ModeName, 12);
FUSE_LAYOUT(APPRECORD, arcPreheat, 20);
FUSE_LAYOUT(APPRECORD, dwSpliceTime, 32);
FUSE_LAYOUT(APPRECORD, bSplicePlace, 36);
FUSE_LAYOUT(APPRECORD, bLeftFiberKind, 54);
FUSE_LAYOUT(APPRECORD, bKindValid, 56);
FUSE_LAYOUT(APPRECORD, szLongitude, 57);
FUSE_LAYOUT(APPRECORD, szLatitude, 73);

static_assert(sizeof(RecordFileHeader) == kRecordSlotBase);
FUSE_LAYOUT(RecordFileHeader, szVersion, 6);
FUSE_LAYOUT(RecordFileHeader, wLink, 80);
FUSE_LAYOUT(RecordFileHeader, bFlag, 20080);

#undef FUSE_LAYOUT
