// The GPS information screen (window frmFactGpsInformation), opened from the electrode
// page: longitude, latitude, satellite count and four signal-to-noise values of the
// module's last GPGSV report. The module is asked on entry and every 15 s; the rows are
// rebuilt every 4 s. Nothing here is edited; Cancel (or the hidden exit sequence)
// returns to the electrode page, Menu to the factory dispatcher.
#include "screens/factory/frmfact_gps.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appheater.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factsequence.h"
#include "screens/screenwindows.h"

namespace {

GuiWindow** const me = &frmFactGpsInformation;

constexpr int kQuerySeconds = 15;
constexpr int kRedrawSeconds = 4;
constexpr float kLongitudeLimit = 180.0f;
constexpr float kLatitudeLimit = 90.0f;
constexpr const char* kInvalid = "invalid";
// A key other than Cancel and Menu pushes this band of both layers.
constexpr uint16_t kKeyBandY = 90;
constexpr uint16_t kKeyBandRows = 295;

// The rows: buttons of 400 x 50 without picture.
constexpr uint16_t kRowW = 400, kRowH = 50;
struct RowPos {
    int16_t x, y;
};
constexpr RowPos btnGpsInformationPos[kGpsInformationRows] = {
    {50, 50}, {50, 100}, {50, 150}, {50, 200}, {50, 250}, {50, 300}, {50, 350}, {400, 50}, {400, 100}, {400, 150},
};

// The key bar of this screen: the ring pages' places with pictures of its own, in the
// key bar's button order.
constexpr const char* kGpsKeyPictures[FACT_BTN_COUNT][2] = {
    {"bitmap/Factory/IcnFactCancle.bmp", "bitmap/Factory/IcnFactCanclePush.bmp"},
    {"bitmap/Factory/IcnFactLeft.bmp", "bitmap/Factory/IcnFactLeftPush.bmp"},
    {"bitmap/Factory/IcnFactMenu.bmp", "bitmap/Factory/IcnFactMenuPush.bmp"},
    {"bitmap/Factory/IcnFactRight.bmp", "bitmap/Factory/IcnFactRightPush.bmp"},
    {"bitmap/Factory/IcnFactConfirm.bmp", "bitmap/Factory/IcnFactConfirmPush.bmp"},
    {"bitmap/Factory/IcnFactUp.bmp", "bitmap/Factory/IcnFactUpPush.bmp"},
    {"bitmap/Factory/IcnFactDown.bmp", "bitmap/Factory/IcnFactDownPush.bmp"},
};

int32_t _lLangType;
uint8_t _bFuncKeyMode1;
// Kept from one visit to the next: 0 at program start, so the first pass asks and draws.
time_t timeQueryGPGSV;
time_t timeUpdateGpsInformation;
GuiImage* bkgdWindow;
GuiString* txtCap;
GuiCaption* pCap;
GuiString* txtGpsInformation[kGpsInformationRows];
GuiButton* btnGpsInformation[kGpsInformationRows];
std::array<std::array<char, 64>, kGpsInformationRows> rowText;
FactoryKeyBar bar;

void txtResource_Initialize()
{
    txtCap = StrAsciiTrans("GPS Information", kStringSize15, kStringWeightNormal);
    for (GuiString*& row : txtGpsInformation) {
        row = StrAsciiTrans("", kStringSize15, kStringWeightNormal);
    }
    for (auto& text : rowText) {
        text[0] = '\0';
    }
}
void txtResource_Release()
{
    FreeObject(txtCap);
    FreeObjectArray(txtGpsInformation);
}
[[maybe_unused]] int txtResource_Reload() { return 0; }

const ScreenForm form = {me, 0, kScreenNoKeyRepeat, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }

// A coordinate row: the value with six decimals, or "invalid" when the module sent
// none a receiver can report (the text stays bounded whatever the module sent).
void CoordinateRow(std::array<char, 64>& text, const char* label, float value, float limit)
{
    if (GpsCoordinateValid(value, limit)) {
        std::snprintf(text.data(), text.size(), "%s: %f", label, static_cast<double>(value));
    } else {
        std::snprintf(text.data(), text.size(), "%s: %s", label, kInvalid);
    }
}

void CountRow(std::array<char, 64>& text, const char* label, int value)
{
    std::snprintf(text.data(), text.size(), "%s: %d", label, value);
}

void PushAll()
{
    GuiWindow* w = Me();
    if (w != nullptr) {
        _FrameBufferMix(0, 480, w->pForeFrame, w->pBackFrame);
    }
}

int updateGpsInformation()
{
    float longitude = 0;
    float latitude = 0;
    locationBaseServiceGetGPGSVPosition(&longitude, &latitude);
    CoordinateRow(rowText[0], "longitude        ", longitude, kLongitudeLimit);
    CoordinateRow(rowText[1], "latitude          ", latitude, kLatitudeLimit);
    CountRow(rowText[2], "satellite_num  ", locationBaseServiceGetGPGSVSatelliteNum());
    CountRow(rowText[3], "snr0          ", locationBaseServiceGetGPGSVSnr0());
    CountRow(rowText[4], "snr1          ", locationBaseServiceGetGPGSVSnr1());
    CountRow(rowText[5], "snr2          ", locationBaseServiceGetGPGSVSnr2());
    CountRow(rowText[6], "snr3          ", locationBaseServiceGetGPGSVSnr3());
    for (int i = 7; i < kGpsInformationRows; ++i) {
        rowText[static_cast<size_t>(i)][0] = '\0';
    }
    for (int i = 0; i < kGpsInformationRows; ++i) {
        FactSetText(txtGpsInformation[i], rowText[static_cast<size_t>(i)].data());
        if (GuiButton* row = btnGpsInformation[i]) {
            row->pString = txtGpsInformation[i];
            _ButtonDirectPut(row);
        }
    }
    PushAll();
    return 0;
}

// A stored time the clock has gone back past is taken as now, so the module is asked
// once and then every period again instead of on every pass.
bool Due(time_t& stamp, int seconds)
{
    if (MonotonicSeconds() < stamp) {
        stamp = 0;
    }
    return CheckTimeSlot(&stamp, seconds) != 0;
}

int RefreshWindow()
{
    if (Due(timeQueryGPGSV, kQuerySeconds)) {
        locationBaseServiceSendQueryGPGSV();
    }
    if (Due(timeUpdateGpsInformation, kRedrawSeconds)) {
        updateGpsInformation();
    }
    return 0;
}

int btnCancel_Click() { return SwitchToWindow(Me(), frmFactElectrode); }
int btnMenu_Click() { return SwitchToFactory(Me()); }
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchLeft_ClickDown() { return 0; }
int touchRight_ClickDown() { return 0; }
int touchUp_ClickDown() { return 0; }
int touchDown_ClickDown() { return 0; }
int touchConfirm_Click() { return 0; }
[[maybe_unused]] int touchXY_Click() { return 0; }
[[maybe_unused]] int touchSet_Click() { return 0; }
[[maybe_unused]] int touchReset_Click() { return ResetToWorkbench(Me()); }
[[maybe_unused]] int touchHeat_Click()
{
    HeaterFiber();
    return 0;
}

void PushKeyBand()
{
    GuiWindow* w = Me();
    if (w != nullptr) {
        _FrameBufferMix(kKeyBandY, kKeyBandRows, w->pForeFrame, w->pBackFrame);
    }
}

// Code 0 (RESET and SET together) ends the run.
constexpr uint8_t kKeyPowerOff = 0;

int winKey_Down(uint8_t code)
{
    switch (code) {
    case kKeyPowerOff: _bFuncKeyMode1 = 0; return WINDOW_SHUTDOWN;
    case KEY_CANCEL: _bFuncKeyMode1 = 0; return btnCancel_Click();
    case KEY_MENU: _bFuncKeyMode1 = 0; return btnMenu_Click();
    default: break;
    }
    PushKeyBand();
    if (StepHiddenSequence(kFactoryGpsExitSequence, _bFuncKeyMode1, code)) {
        return btnCancel_Click();
    }
    return 0;
}

int winKey_Up(uint8_t code)
{
    if (code == kKeyPowerOff) {
        return WINDOW_SHUTDOWN;
    }
    PushKeyBand();
    return 0;
}

}  // namespace

bool GpsCoordinateValid(float value, float limit) { return std::isfinite(value) && std::fabs(value) <= limit; }

const char* GpsInformationRowText(int row)
{
    return row >= 0 && row < kGpsInformationRows ? rowText[static_cast<size_t>(row)].data() : "";
}

int frmFactGpsInformation_Initialize()
{
    BeginInitialize(form);
    GuiWindow* w = Me();
    bkgdWindow = BuildFactBackground(kFactBackWork);
    for (int i = 0; i < kGpsInformationRows; ++i) {
        const RowPos at = btnGpsInformationPos[i];
        btnGpsInformation[i] = CreateButtonDirect(
            BUTTON_PICTURE, 0, 0, 0, kRowW, kRowH, static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y),
            GetBrushObject("_USER_TRAN"), GetCursorObject("_USER_WND"), GetFontObject("_TXT_LGRAY"),
            GetFrameObject("_FORE_FRM"), nullptr, txtGpsInformation[i], nullptr);
    }
    pCap = BuildFactUserCaption(txtCap);
    static constexpr FactKeyProc procs[FACT_BTN_COUNT] = {
        {touchCancel_Click, nullptr},       {touchLeft_ClickDown, touchLeft_ClickDown},
        {touchMenu_Click, nullptr},         {touchRight_ClickDown, touchRight_ClickDown},
        {touchConfirm_Click, nullptr},      {nullptr, touchUp_ClickDown},
        {nullptr, touchDown_ClickDown}};
    FactKeyPlace places[FACT_BTN_COUNT];
    for (int i = 0; i < FACT_BTN_COUNT; ++i) {
        places[i] = kFactKeyBar[i];
        places[i].picture = kGpsKeyPictures[i][0];
        places[i].pushed = kGpsKeyPictures[i][1];
    }
    BuildFactoryKeyBar(bar, w, procs, places);
    RegisterFactoryKeyBar(bar);
    EndInitialize(form);
    // Asked at once; the periodic query keeps its own time.
    locationBaseServiceSendQueryGPGSV();
    return 0;
}

int frmFactGpsInformation_Paint()
{
    _ImageDirectPut(bkgdWindow);
    PutFactoryKeyBar(bar);
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    PutButtons(std::span<GuiButton* const>(btnGpsInformation));
    return EndPaint(form);
}

int frmFactGpsInformation_Process()
{
    FactLoopDesc desc{};
    desc.loop = FactLoop::ReleaseResult;
    desc.KeyDown = winKey_Down;
    desc.KeyUp = winKey_Up;
    desc.RefreshWindow = RefreshWindow;
    return ProcessFactoryScreen(form, desc);
}

int frmFactGpsInformation_Release()
{
    BeginRelease(form);
    FreeFactoryKeyBar(bar);
    FreeObjectArray(btnGpsInformation);
    FreeObjects(pCap, bkgdWindow);
    EndRelease(form);
    // The keypad driver delivers keys again.
    KeyIgnoreOff();
    return 0;
}

namespace {
const ScreenRegistrar registrar(&frmFactGpsInformation, frmFactGpsInformation_Initialize,
                                frmFactGpsInformation_Release, frmFactGpsInformation_Paint,
                                frmFactGpsInformation_Process);
}  // namespace
