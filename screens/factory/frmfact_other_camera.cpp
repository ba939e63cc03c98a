// The factory camera register page (window frmFactOtherCamera): the first 33 sensor
// registers of the X or Y camera as a grid of "0xRR : 0xVV" cells; UP and DOWN pick a
// register, LEFT and RIGHT step its value, which goes to the sensor and into the
// camera's factory table (saved at once). X/Y switches the camera and its view.
#include "screens/factory/frmfact_other_camera.h"

#include <array>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factframe.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"

namespace {

GuiWindow** const me = &frmFactOtherCamera;

constexpr uint8_t kViewX = 17;
constexpr uint8_t kViewY = 18;
constexpr uint8_t kViews[] = {kViewX, kViewY};
constexpr int kRegisters = kCameraStoredRegisters;   // 0x00 to 0x20
constexpr size_t kTableBytes = 128;
// Where register r lives in the page's copy of the two tables.
constexpr size_t kXRegisterAt = 2;
constexpr size_t kYRegisterAt = kTableBytes + 24;

// The grid: four columns of nine cells.
constexpr uint16_t kCellW = 130, kCellH = 30;
constexpr uint16_t kGridX = 100, kGridY = 55, kColumnPitch = 130, kRowPitch = 35;
constexpr int kGridRows = 9;
constexpr ScreenPlace kGridClear{100, 50, 601, 331};   // x 100-700, y 50-380
constexpr uint16_t kGridPushFirst = 40, kGridPushRows = 400;

uint8_t _bShowType;
uint8_t _bSelect;
int32_t _lLangType;
uint8_t* Camera;   // 256 bytes: the X table, then the Y table
GuiString* ValMnuPara[kRegisters];
GuiButton* mnuPara[kRegisters];
GuiString* txtCap;
FactCameraFrame frame;

void txtResource_Initialize() { txtCap = StrAsciiTrans("Config Camera", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtCap); }

const ScreenForm form = {me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }
bool OnX() { return _bShowType == kViewX; }
uint8_t& Value(int reg) { return Camera[(OnX() ? kXRegisterAt : kYRegisterAt) + static_cast<size_t>(reg)]; }

GuiString* CellText(int reg)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%02X : 0x%02X", reg, Value(reg));
    return StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
}

void SetCellText(int reg)
{
    FreeObject(ValMnuPara[reg]);
    ValMnuPara[reg] = CellText(reg);
    if (mnuPara[reg] != nullptr) {
        mnuPara[reg]->pString = ValMnuPara[reg];
    }
}

int RefreshWindow()
{
    for (int i = 0; i < kRegisters; ++i) {
        if (mnuPara[i] != nullptr) {
            if (i == _bSelect) {
                _ButtonEventPush(mnuPara[i]);
            } else {
                _ButtonDirectPut(mnuPara[i]);
            }
        }
    }
    return _FrameBufferMix(kGridPushFirst, kGridPushRows, Me()->pForeFrame, Me()->pBackFrame);
}

// A value step: the sensor gets the value and the camera's table saves it. A value
// the table did not keep is told, and the sensor and the cell stay on the stored one.
int StepValue(bool up)
{
    uint8_t& v = Value(_bSelect);
    v = static_cast<uint8_t>(up ? v + 1 : v - 1);   // wraps 255 <-> 0
    const uint8_t camera = OnX() ? kCameraX : kCameraY;
    if (ReportDeviceSave(Me(), SetCameraPara(camera, _bSelect, v)) != 0) {
        GetCameraPara(camera, _bSelect, &v);
    }
    SetCellText(_bSelect);
    if (mnuPara[_bSelect] != nullptr) {
        _ButtonEventPush(mnuPara[_bSelect]);
    }
    _FrameBufferMix(kGridPushFirst, kGridPushRows, Me()->pForeFrame, Me()->pBackFrame);
    return 0;
}
int btnLeft_Click() { return StepValue(false); }
int btnRight_Click() { return StepValue(true); }

int SelectUp()
{
    _bSelect = _bSelect == 0 ? kRegisters - 1 : static_cast<uint8_t>(_bSelect - 1);
    return 0;
}
int SelectDown()
{
    _bSelect = _bSelect >= kRegisters - 1 ? 0 : static_cast<uint8_t>(_bSelect + 1);
    return 0;
}

// The other camera: its view, its values in the grid, the same register selected.
int btnXY_Click()
{
    _bShowType = _bShowType > kViewX ? kViewX : static_cast<uint8_t>(_bShowType + 1);
    SetGraphicsShow(_bShowType, Me());
    for (int i = 0; i < kRegisters; ++i) {
        SetCellText(i);
    }
    FactFill(Me(), kGridClear.x, kGridClear.y, kGridClear.x + kGridClear.w - 1, kGridClear.y + kGridClear.h - 1,
             kFactClear);
    ShowFactViewPicture(frame.view, _bShowType);
    if (frame.view.btnXY != nullptr) {
        _ButtonDirectPut(frame.view.btnXY);
    }
    return 0;
}
int touchXY_Click()
{
    btnXY_Click();
    return 0;
}

int btnCancel_Click() { return SwitchToWindow(Me(), frmFactOther); }
int btnMenu_Click() { return SwitchToFactory(Me()); }
int btnConfirm_Click() { return 0; }

int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_RESET: return ResetToWorkbench(Me());
    case KEY_CANCEL: return btnCancel_Click();
    case KEY_CONFIRM: return btnConfirm_Click();
    case KEY_MENU: return btnMenu_Click();
    case KEY_UP: return SelectUp();
    case KEY_DOWN: return SelectDown();
    case KEY_LEFT: return btnLeft_Click();
    case KEY_RIGHT: return btnRight_Click();
    case KEY_XY: return touchXY_Click();
    default: return 0;
    }
}

}  // namespace

int frmFactOtherCamera_Initialize()
{
    BeginInitialize(form);
    _bShowType = kViewX;
    _bSelect = 0;
    // Both tables, read afresh: without them the page cannot show or save a value.
    Camera = static_cast<uint8_t*>(TakeTableCopy(2 * kTableBytes, nullptr));
    if (Camera == nullptr || GetTable_FactCamera(0, Camera) != 0 || GetTable_FactCamera(1, Camera + kTableBytes) != 0) {
        FreeTableCopy(Camera);
        std::printf("frmFactOtherCamera: no camera tables\n");
        return RefuseInitialize(form);
    }
    GuiWindow* w = Me();
    for (int i = 0; i < kRegisters; ++i) {
        ValMnuPara[i] = CellText(i);
        mnuPara[i] = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 0, kCellW, kCellH,
                                        static_cast<uint16_t>(kGridX + (i / kGridRows) * kColumnPitch),
                                        static_cast<uint16_t>(kGridY + (i % kGridRows) * kRowPitch),
                                        GetBrushObject("_USER_TRAN"), GetCursorObject("_USER_WND"),
                                        GetFontObject("_TXT_LGRAY"), w->pForeFrame, nullptr, ValMnuPara[i], nullptr);
        if (mnuPara[i] != nullptr) {
            mnuPara[i]->pPushFont = GetFontObject("_TXT_ACT");
        }
    }
    static constexpr FactKeyProc procs[FACT_BTN_COUNT] = {
        {btnCancel_Click, nullptr}, {btnLeft_Click, nullptr}, {btnMenu_Click, nullptr}, {btnRight_Click, nullptr},
        {btnConfirm_Click, nullptr}, {nullptr, SelectUp},     {nullptr, SelectDown}};
    BuildFactCameraFrame(frame, w, txtCap, kViews, touchXY_Click, procs);
    return EndInitialize(form);
}

int frmFactOtherCamera_Paint()
{
    PutFactCameraFrame(frame);
    return EndPaintWithView(form, _bShowType);
}

int frmFactOtherCamera_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, nullptr, RefreshWindow};
    return ProcessFactoryScreen(form, loop);
}

int frmFactOtherCamera_Release()
{
    BeginRelease(form);
    FreeFactCameraFrame(frame);
    FreeObjectArray(mnuPara);
    FreeObjectArray(ValMnuPara);
    FreeTableCopy(Camera);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmFactOtherCamera, frmFactOtherCamera_Initialize, frmFactOtherCamera_Release,
                                frmFactOtherCamera_Paint, frmFactOtherCamera_Process);
}  // namespace
