// Factory default values of the parameter image "/mnt/usr/Default.par".
//
// Readable source of the default image: every table is filled field by field
// through the store's own record layouts. Values follow the ranges of the editing
// screens and the scales of the simulated board (1 um per camera pixel, press
// 1 step per pixel, align 10 steps per pixel, focus 20 steps per percent).
#include "assets/params/defaults.h"

#include <cstring>

namespace {

// Called only when a default text does not fit: not a constant expression, so the
// build stops at the table entry that holds the text.
void DefaultTextLongerThanItsField() {}

// A default text for a field of N bytes that keeps a terminating zero; checked when
// the tables are compiled, so a text is never cut on the device.
template <size_t N>
struct FieldText {
    const char* text;
    consteval FieldText(const char* s) : text(s)
    {
        size_t length = 0;
        while (s[length] != '\0') {
            ++length;
        }
        if (length >= N) {
            DefaultTextLongerThanItsField();
        }
    }
};

template <size_t N>
void Text(char (&field)[N], FieldText<N> text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text.text, N - 1);
}

// Motor positions are stored plus 10000; the focus limits hold two 16-bit halves
// (the high one for the alternative focus motor).
constexpr int32_t Pos(int32_t steps) { return steps + 10000; }
constexpr int32_t FocusLimit(int32_t normal, int32_t alternative)
{
    return static_cast<int32_t>((static_cast<uint32_t>(Pos(alternative)) << 16) | static_cast<uint32_t>(Pos(normal)));
}

void FillUserInfo(UserInfo& u)
{
    u.lXOffsetV = 135;
    u.lYOffsetV = 135;
    u.lXOffsetH = 32;
    u.lYOffsetH = 32;
    u.lBatteryRef1 = 310;  // full
    u.lBatteryRef2 = 475;  // low
    u.lFullChargeMargin = 10;
}

void FillFactorySys(TABLEFACTORYSYS& f)
{
    f.lMonitorLedBright = 100;  // non-zero: the exposure calibration runs at power-up
    f.lLcdBrightVal = 60;
    f.lElecPosX = 320;
    f.lElecPosY = 320;
    f.lXLedVolt = 127;
    f.lYLedVolt = 127;
    f.lXLightVal = 96;
    f.lYLightVal = 96;
    f.lXLightErr = 8;
    f.lYLightErr = 8;
    f.lArcCaliPress = 1013;          // 101.3 kPa
    f.lArcCaliTemp = (25 + 100) * 100;  // 25 degC
    f.lArcCaliResult = 10000 + 1000;    // standard arc value 1000
    f.lHeatMiddleLow = 1000;
    f.lHeatMiddleHigh = 2000;
    f.lHeatBorderLow = 900;
    f.lHeatBorderHigh = 1800;
    f.bArcCompensationResult = 103;  // glow in the cladding bands of a standard fuse at exposure 9
    f.lPressCoefficient = 100;
    // The right press's turn-around counts (the left press's are in the motor table).
    f.lRPressBacklash1 = 5;
    f.lRPressBacklash2 = 5;
    f.lServiceCode = 0x4153;  // the service code of the guarded screens, as packed digits
}

void FillMotors(FactMotorPar& m, FactMotorDis& d)
{
    m.lLPressCl = 5;
    m.lRPressCl = 5;
    m.lXFocusCl = 10;
    m.lYFocusCl = 10;
    m.lXAlignCl = 10;
    m.lYAlignCl = 10;
    // Steps per pixel (per percent of focus) x 100, backward then forward, motor by
    // motor: left press, right press, X focus, Y focus, X align, Y align.
    const int32_t coef[6] = {100, 100, 2000, 2000, 1000, 1000};
    for (int i = 0; i < 6; ++i) m.lTransCoef[2 * i] = m.lTransCoef[2 * i + 1] = coef[i];

    d.lLPressHome = Pos(0);
    d.lRPressHome = Pos(0);
    d.lXFocusHome = Pos(1500);
    d.lYFocusHome = Pos(1500);
    d.lXAlignHome = Pos(0);
    d.lYAlignHome = Pos(0);
    const int32_t max[6] = {Pos(8000), Pos(8000), FocusLimit(4000, 6000), FocusLimit(4000, 6000), Pos(2000), Pos(2000)};
    const int32_t min[6] = {Pos(0), Pos(0), FocusLimit(0, 0), FocusLimit(0, 0), Pos(-2000), Pos(-2000)};
    for (int i = 0; i < 6; ++i) {
        d.lMaxPos[i] = max[i];
        d.lMinPos[i] = min[i];
    }
}

// Sensor set-up: the X block is page 21 bytes 0-123 then page 22 bytes 0-21; the
// first 32 bytes of the Y block are page 22 bytes 22-53, the rest as the X block.
void FillCameras(FactCamera (&cam)[2])
{
    uint8_t x[146] = {0x42, 0x00};
    uint8_t* reg = x + 2;
    reg[0] = 0x12;   // sensor mode
    reg[3] = 0;      // exposure, high byte
    reg[4] = 96;     // exposure, low byte: background at the target brightness
    reg[15] = 50;    // read-out direction for the rear monitor
    reg[16] = 0x40;  // analogue gain
    std::memcpy(cam[0].bConfig, x, 124);
    std::memcpy(cam[1].bConfig, x + 124, 22);
    uint8_t y[32];
    std::memcpy(y, x, sizeof(y));
    y[2 + 15] = 34;
    std::memcpy(cam[1].bConfig + 22, y, sizeof(y));
}

void FillOptions(APPTABLE_OPTION& o)
{
    o.lDispCleaveAngle = 1;
    o.lDispAxisOffset = 1;
    o.lArcCompPress = 1;
    o.lArcCompTemp = 1;
    o.lFbrImgGap = 3;
    o.lFbrImgOne = 3;
    o.lFbrImgAlign = 3;
    o.lFbrImgTwo = 3;
    o.lFbrImgArc = 3;
    o.lFbrImgEst = 3;
    o.bCheckDegree = 10;
    o.bCheckFiber = 1;
    o.bPrintSpliceLogger = 0;   // the service's splice logger: off on a machine that leaves the factory
    o.bCheckBeforeArcMethod = 1;
}

void FillMachine(MachinePar& m)
{
    m.lOpenBuzzer = 1;
    m.lTempUnit = 0;
    m.lLanguage = 0;          // English
    // Languages the Language tab offers, bit p for list position p (0..31, then 32..35):
    // exactly the installed ones, Simplified Chinese (0), English (2), Russian (5),
    // German (6) and Spanish (11).
    m.lNationCode = 0x865;
    m.lNationCode2 = 0;
    m.lMonitorPosition = 1;   // rear: the standard key map
    m.lMonitorOffTime = 300;  // LCD off after 5 minutes without input
    m.lSplicerOffTime = 30;   // power off after 30 minutes
    m.lPassword = 0x0000;
    m.lElecWarnCount = 3000;
    m.lElecLimitCount = 5000;
    m.lMachSerNum = 1;        // with wMachSerNum 0: no serial number yet
    m.wMachSerNum = 0;
    m.b80umMark = 0xA5;
    m.bOpenZoomMode = 1;
    m.bOpenTouch = 1;
    m.bBeepDuty = 35;
    m.wBeepPeriod = 3000;
    const uint8_t mark[4] = {0x78, 0x5F, 0x4C, 0x3B};
    std::memcpy(m.bBuzzerMark, mark, sizeof(mark));
    m.bOpenAutoSave = 1;
}

// One splice template: names, fibre settings and the arc program. Arc strength
// 100 is the calibrated arc; times in milliseconds.
struct SpliceDefault {
    FieldText<sizeof(APPSPLICE::szModeName)> name;
    uint8_t type;      // 0 automatic, 1 standard, 2 attenuation
    uint8_t align;     // 1 core, 2 cladding
    uint8_t mfd;       // 0.1 um
    uint8_t targetLoss;
    uint8_t clean, prefuse, fuse;   // arc strengths
    uint16_t cleanMs, prefuseMs, fuseMs;
    FieldText<sizeof(APPSPLICE::szNote)> note;
};

// The 32 factory templates; the position is the template number (bTemplateIndex), kept
// in store record number + 1. The splice process treats some numbers specially: 1 and 5
// multimode, 2 the standard single-mode template (arc brightness compensation), 8 low
// quality, 9-11 attenuation, 22 and 24 80 um cladding, 23 and 28-30 quick; the fibre
// recognition loads store record kind + 2 (MM 1, G652 and G657 2, NZ 4).
constexpr SpliceDefault kSpliceTemplates[] = {
    {"AUTO", 0, 1, 93, 1, 50, 70, 100, 100, 180, 2000, "Auto identify"},
    {"MM-50", 1, 2, 100, 1, 50, 60, 90, 100, 180, 1800, "Multimode 50um"},
    {"SM", 1, 1, 93, 1, 50, 70, 100, 100, 180, 2000, "G652 SM fibre"},
    {"DS", 1, 1, 90, 1, 50, 70, 105, 100, 180, 2100, "G653 DS fibre"},
    {"NZ", 1, 1, 96, 1, 50, 70, 102, 100, 180, 2000, "G655 NZDS fibre"},
    {"MM-62.5", 1, 2, 100, 1, 50, 60, 90, 100, 180, 1800, "Multimode 62.5"},
    {"SM-CAL", 1, 1, 93, 1, 50, 70, 100, 100, 180, 2000, "Arc calibration"},
    {"BI", 1, 1, 90, 1, 50, 70, 100, 100, 180, 2000, "G657 BI fibre"},
    {"SM-LQ", 1, 1, 93, 1, 50, 70, 100, 100, 180, 2000, "Low-grade fibre"},
    {"MM_ATT", 2, 1, 100, 50, 50, 60, 90, 100, 180, 1800, "Attenuation MM"},
    {"SM_ATT", 2, 1, 93, 50, 50, 70, 100, 100, 180, 2000, "Attenuation SM"},
    {"NZ_ATT", 2, 1, 96, 50, 50, 70, 102, 100, 180, 2000, "Attenuation NZ"},
    {"SM-G652", 1, 1, 93, 1, 50, 70, 100, 100, 180, 2000, "G652D"},
    {"MM-LINE", 1, 2, 100, 1, 50, 60, 90, 100, 180, 1800, "MM splice line"},
    {"SM-LONG", 1, 1, 93, 1, 50, 70, 100, 100, 180, 2600, "Long fuse"},
    {"SM-SOFT", 1, 1, 93, 1, 50, 70, 95, 100, 180, 2000, "Soft arc"},
    {"SM-DS", 1, 1, 92, 1, 50, 70, 102, 100, 180, 2000, "SM to DS"},
    {"MM-DS", 1, 2, 100, 1, 50, 60, 95, 100, 180, 1900, "MM to DS"},
    {"SM-NZ", 1, 1, 95, 1, 50, 70, 101, 100, 180, 2000, "SM to NZ"},
    {"MM-NZ", 1, 2, 100, 1, 50, 60, 95, 100, 180, 1900, "MM to NZ"},
    {"SM-MM", 1, 2, 100, 1, 50, 60, 95, 100, 180, 1900, "SM to MM"},
    {"BI-BI", 1, 1, 90, 1, 50, 70, 100, 100, 180, 2000, "G657 to G657"},
    {"SM80", 1, 1, 93, 1, 50, 70, 100, 100, 180, 1500, "80um cladding"},
    {"MM-Q", 1, 2, 100, 1, 50, 60, 90, 100, 180, 1500, "Quick multimode"},
    {"ATT80", 2, 1, 93, 50, 50, 70, 100, 100, 180, 1500, "Atten. SM 80um"},
    {"G655", 1, 1, 96, 1, 50, 70, 102, 100, 180, 2000, "G655"},
    {"G654", 1, 1, 110, 1, 50, 70, 105, 100, 180, 2200, "G654 large area"},
    {"SPECIAL", 1, 1, 93, 1, 50, 70, 100, 100, 180, 2000, "Special fibre"},
    {"MM62-Q", 1, 2, 100, 1, 50, 60, 90, 100, 180, 1500, "Quick MM 62.5um"},
    {"SM-Q", 1, 1, 93, 1, 50, 70, 100, 100, 180, 1500, "Quick SM"},
    {"NZ-Q", 1, 1, 96, 1, 50, 70, 102, 100, 180, 1500, "Quick NZ"},
};

void FillSpliceTemplate(APPSPLICE& s, int index, const SpliceDefault& d)
{
    s.bPropertyMask[0] = 0xF8;  // the template, name and note rows are added to a mode
    s.bPropertyMask[1] = 0xFF;
    s.bPropertyMask[2] = 0x7F;
    s.bModeIndex = static_cast<uint8_t>(index);
    s.bModeDefine = 1;
    s.bTemplateIndex = static_cast<uint8_t>(index);
    s.bSpliceType = d.type;
    s.bTargetLoss = d.targetLoss;
    s.bAlignType = d.align;
    s.bLeftFocus = 25;
    s.bRightFocus = 25;
    s.bLeftMfd = d.mfd;
    s.bRightMfd = d.mfd;
    s.bArcAdjust = 0;
    s.bPullTest = 0;
    s.bLossEstimate = 1;
    s.bLossMin = 0;
    s.bLossLimit = 20;    // 0.20 dB
    s.bCoreLimit = 10;    // 1.0 degree
    s.bCleaveLimit = 30;  // 3.0 degrees
    s.bKerfOff = 50;      // no end-face offset
    s.bKerfGap = 15;
    s.bKerfOverlap = 10;
    s.arcClearArc = {d.clean, 0, d.cleanMs};
    s.arcPreheatArc = {d.prefuse, 0, d.prefuseMs};
    s.arcFuseArc = {d.fuse, 0, d.fuseMs};
    s.arcTaperArc = {100, 0, 0};
    s.arcSecondArc = {100, 0, 0};
    s.arcAgainArc = {100, 0, 500};
    s.bFuseExposal = 9;
    s.bFuseSpeed = 8;
    s.bTaperSpeed = 8;
    s.bCoreShiftCompensation = 100;
    Text(s.szTemplateName, d.name);
    Text(s.szModeName, d.name);
    Text(s.szNote, d.note);
}

// Splice modes made from templates when the machine leaves the factory; the first
// is the current one. Slot 5 is the mode the arc compensation runs.
constexpr int kSpliceModesFrom[] = {2, 0, 1, 3, 4, 6, 7};

struct HeaterDefault {
    FieldText<sizeof(HeaterModeRecord::szModeName)> name;
    uint8_t kind;  // 2 short sleeve, 3 long sleeve
    uint16_t temp, heatS, coolS;
    bool preheat;
    uint8_t preheatTemp;
    FieldText<sizeof(HeaterModeRecord::szNote)> note;
};

constexpr HeaterDefault kHeaterTemplates[] = {
    {"60mm", 3, 190, 30, 15, false, 0, "Standard 60mm"},
    {"40mm", 2, 180, 25, 15, false, 0, "Standard 40mm"},
    {"MICRO", 2, 170, 20, 10, false, 0, "Micro sleeve"},
    {"60mm-P", 3, 190, 25, 15, true, 100, "60mm preheated"},
    {"40mm-P", 2, 180, 20, 15, true, 100, "40mm preheated"},
    {"SLOW", 3, 160, 60, 30, false, 0, "Thick sleeve"},
};

void FillHeater(HeaterModeRecord& h, int index, const HeaterDefault& d, bool mode)
{
    h.bRowMask = mode ? 0x07 : 0x00;
    h.bModeIndex = static_cast<uint8_t>(index);
    h.bModeDefine = 1;
    h.bHeatKind = d.kind;
    h.wHeatTemp = d.temp;
    h.wHeatTime = d.heatS;
    h.wCoolTime = d.coolS;
    Text(h.szTemplateName, d.name);
    Text(h.szModeName, d.name);
    Text(h.szNote, d.note);
    h.bPreheatMark = d.preheat ? 0xA5 : 0x00;
    h.bPreheatTemp = d.preheatTemp;
}

}  // namespace

void FillDefaultParameters(ParameterPart& p)
{
    std::memset(&p, 0, sizeof(p));
    for (auto& slot : p.UserInfoSlot) FillUserInfo(slot);
    FillFactorySys(p.FactorySys);
    FillMotors(p.MotorPar, p.MotorDis);
    FillCameras(p.Camera);
    FillOptions(p.SpliceOption);
    FillMachine(p.MachineParameter);

    int t = 0;
    for (const auto& d : kSpliceTemplates) FillSpliceTemplate(p.SpliceTemp[t], t, d), ++t;
    int m = 0;
    for (int from : kSpliceModesFrom) {
        APPSPLICE& s = p.SpliceMode[m];
        s = p.SpliceTemp[from];
        s.bPropertyMask[0] |= 0x07;
        s.bModeIndex = static_cast<uint8_t>(m);
        s.bModeLock = 0;
        s.bModeActive = (m == 0) ? 1 : 0;
        ++m;
    }

    int h = 0;
    for (const auto& d : kHeaterTemplates) {
        FillHeater(p.HeaterTemp[h], h, d, false);
        if (h < 3) {
            FillHeater(p.HeaterMode[h], h, d, true);
            p.HeaterMode[h].bModeActive = (h == 0) ? 1 : 0;
        }
        ++h;
    }
}
