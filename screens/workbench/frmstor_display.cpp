// The record viewer: the values of one stored splice record in two scrolling lists
// over the record's X or Y picture, paged with LEFT and RIGHT (held keys step faster).
#include "screens/workbench/frmstor_display.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"
#include "screens/workbench/recordscreens.h"
#include "store/appparameter.h"

// ---------------------------------------------------------------------------
// Record helpers shared with the text export

namespace {

// Maps a stored fiber kind to a name index: 0 gives MM, 1 and 2 give G652, 3 gives NZ and 4 gives
// G657.
constexpr std::array<uint8_t, 5> kFiberKindName = {0, 1, 1, 2, 3};
constexpr std::array<const char*, 4> kFiberNames = {"MM", "G652", "NZ", "G657"};
// Kinds of 5 and above get this value, which FiberName shows as "N/A".
constexpr uint8_t kFiberNameUnknown = 0xFF;

const char* FiberName(uint8_t bKind)
{
    const uint8_t index = FiberKindLookTable(bKind);
    return index < kFiberNames.size() ? kFiberNames[index] : "N/A";
}

}  // namespace

uint8_t FiberKindLookTable(uint8_t bKind)
{
    return bKind < kFiberKindName.size() ? kFiberKindName[bKind] : kFiberNameUnknown;
}

// Appends "left--right" to whatever the buffer already holds, so an empty buffer with kinds 1 and
// 4 becomes "G652--G657"; snprintf truncates to the buffer size.
void getFiberTypeString(uint8_t bLeft, uint8_t bRight, char* pBuffer, size_t size)
{
    if (pBuffer == nullptr || size == 0) {
        return;
    }
    // Finds the current end of the text; if there is no terminator within size - 1 chars, only
    // room for a terminator is left.
    const size_t used = strnlen(pBuffer, size - 1);
    std::snprintf(pBuffer + used, size - used, "%s--%s", FiberName(bLeft), FiberName(bRight));
}

// Stops at the first NUL or after size chars, so a fixed field that fills its whole width without
// a terminator still reads correctly.
std::string RecordFieldText(const char* pField, size_t size)
{
    return std::string(pField, strnlen(pField, size));
}

// Splits the packed time: year in bits 0 to 11, month in bits 12 to 15, day in 16 to 20, hour in
// 21 to 25 and minute in 26 to 31.
RecordClock RecordClockOf(uint32_t dwClockWord)
{
    return RecordClock{static_cast<uint16_t>(dwClockWord & 0xFFF), static_cast<uint8_t>((dwClockWord >> 12) & 0xF),
                       static_cast<uint8_t>((dwClockWord >> 16) & 0x1F),
                       static_cast<uint8_t>((dwClockWord >> 21) & 0x1F),
                       static_cast<uint8_t>((dwClockWord >> 26) & 0x3F)};
}

// The step is at least 1. Paging past an end stops on that end, and paging from the end itself
// wraps: with 50 records and step 5, older from 3 gives 1, from 1 gives 50, and from 20 gives 15;
// newer from 48 gives 50, and from 50 gives 1.
uint16_t PageRecordIndex(uint16_t wIndex, uint32_t lTotal, int32_t lStep, bool bOlder)
{
    const uint32_t step = static_cast<uint32_t>(std::max<int32_t>(lStep, 1));
    if (bOlder) {
        if (wIndex <= step) {
            return static_cast<uint16_t>(wIndex == 1 ? lTotal : 1);
        }
        return static_cast<uint16_t>(wIndex - step);
    }
    if (wIndex + step > lTotal) {
        return static_cast<uint16_t>(wIndex == lTotal ? 1 : lTotal);
    }
    return static_cast<uint16_t>(wIndex + step);
}

// Builds the value string for row 1 to 23 of the record; any other row gives null.
GuiString* MakeRecordValue(const APPRECORD& record, int row)
{
    auto decimal = [](int32_t value, uint8_t decimals) { return TransDecimalValue(value, decimals); };
    switch (row) {
    case 1: {
        const RecordClock c = RecordClockOf(record.dwSpliceTime);
        // Repacks the time for TransClockValue: year shifted 20, month 16, day 11, hour 6, and
        // minute in the low bits.
        const uint32_t word = (static_cast<uint32_t>(c.wYear) << 20) | (static_cast<uint32_t>(c.bMonth) << 16) |
                              (static_cast<uint32_t>(c.bDay) << 11) | (static_cast<uint32_t>(c.bHour) << 6) |
                              c.bMinute;
        return TransClockValue(word);
    }
    case 2:
        return StrAsciiTrans(RecordFieldText(record.ModeName).c_str(), kStringSize15, kStringWeightNormal);
    case 3:
        // The no-loss marker is shown as "X.XX" instead of a number.
        return record.bLossValue == kRecordNoLoss ? StrAsciiTrans("X.XX", kStringSize15, kStringWeightNormal)
                                                   : decimal(record.bLossValue, 2);
    case 4: return decimal(record.bCoreAngle, 1);
    case 5: return decimal(record.bLeftAngle, 1);
    case 6: return decimal(record.bRightAngle, 1);
    case 7: return decimal(record.bCladOff, 1);
    case 8: return decimal(record.bCoreOff, 1);
    case 9: return decimal(record.bLossLimit, 2);
    case 10: return decimal(record.bCleaveLimit, 1);
    // The kerf offset is stored with 50 added, so a stored 47 shows as -3.
    case 11: return decimal(static_cast<int32_t>(record.bKerfOff) - 50, 0);
    case 12: return decimal(record.bKerfGap, 0);
    case 13: return decimal(record.bKerfOverlap, 0);
    case 14: return TransNumberValue(record.arcPreheat.bIntensOff, 0);
    case 15: return TransNumberValue(record.arcPreheat.wTimeCount, 0);
    case 16: return TransNumberValue(record.arcFuse.bIntensOff, 0);
    case 17: return TransNumberValue(record.arcFuse.wTimeCount, 0);
    case 18: return TransNumberValue(record.arcSecond.bIntensOff, 0);
    case 19: return TransNumberValue(record.arcSecond.wTimeCount, 0);
    case 20:
        return StrAsciiTrans(RecordFieldText(record.bSplicePlace).c_str(), kStringSize15, kStringWeightNormal);
    case 21:
        return StrAsciiTrans(RecordFieldText(record.szLongitude).c_str(), kStringSize15, kStringWeightNormal);
    case 22:
        return StrAsciiTrans(RecordFieldText(record.szLatitude).c_str(), kStringSize15, kStringWeightNormal);
    case 23: {
        // The buffer starts empty so that getFiberTypeString writes from its start; without valid
        // kinds, a single space is shown.
        char type[kFiberTypeTextSize] = {};
        if (record.bKindValid != 0) {
            getFiberTypeString(record.bLeftFiberKind, record.bRightFiberKind, type, sizeof type);
        } else {
            type[0] = ' ';
        }
        return StrAsciiTrans(type, kStringSize15, kStringWeightNormal);
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// The screen

namespace {

GuiWindow** const me = &frmStorDisplay;

int32_t _lLangType;
uint32_t _lRecTotlCnt;
// The shown record number from 1 to total, as used by ReadRecord and in the caption.
uint16_t _wRecIndex;
// The index from TransRecordIndex; picture files and the picture tag are looked up by it.
uint16_t _wPhysicalIndex;
APPRECORD _recCurr;
// Which picture is shown: kViewX or kViewY.
uint8_t _bSelect;
uint8_t _bRepeatCount;
uint8_t bMenuCount;
// The X/Y touch entry; it is non-null only while one is registered, and DropXYArea clears it.
GuiTouchMapEntry* touchMapXY;

constexpr uint8_t kViewX = 1;
constexpr uint8_t kViewY = 2;

// ---- where things stand

using Place = ScreenPlace;
// The caption's left and right edges in the full-width layout.
constexpr uint16_t kCaptionLeft = 215;
// The caption span passed to BuildFullWidth; the caption arrows sit just outside it.
constexpr uint16_t kCaptionRight = 375;
// The record's picture (enlarged from 320 x 240) and its place-holder.
constexpr Place kPicture{70, 70, 640, 360};
// The X/Y area left of the picture, and the view mark drawn in it.
constexpr Place kViewArea{0, 200, 70, 70};
constexpr Place kViewMark{25, 200, 36, 31};
constexpr uint16_t kViewMarkPenY = 230;
// The row icons of the lists.
constexpr Place kRowIcon{0, 0, 44, 20};
// The arrows beside the caption (previous, next record) and right of the lists.
constexpr Place kCaptionLeftArrow{180, 0, 35, 35};
constexpr Place kCaptionRightArrow{590, 0, 35, 35};
constexpr Place kListUp{724, 41, 62, 62};
constexpr Place kListDown{724, 412, 62, 62};
// The two lists: the labels and the values beside them.
constexpr uint16_t kLabelListX = 70;
constexpr uint16_t kLabelListWidth = 370;
constexpr uint16_t kValueListX = 440;
constexpr uint16_t kValueListWidth = 250;

// Label texts of rows 3 to 23 ("Longitude" and "Latitude" are literal labels).
constexpr int32_t kLiteralLabel = 0;
// Entry i labels row i + 3, so entry 18 is row 21 (Longitude); rows 1 and 2 have no label, because
// their values stand in the label list.
constexpr std::array<int32_t, kRecordRows - 2> kRowLabel = {118, 96, 120, 121, 122, 123, 45, 47, 48, 49, 50,
                                                            53,  54, 55,  56,  59,  60,  464, kLiteralLabel,
                                                            kLiteralLabel, 442};
constexpr int kRowLongitude = 21;
constexpr int kRowLatitude = 22;

GuiString* txtWndCaption;
GuiString* txtLabel[kRecordRows - 2];
// Indexed by row - 1 for all 23 rows.
GuiString* ValMnu[kRecordRows];

FullWidthLayout layout;
GuiImage* imgRefresh;
GuiImage* icnMnu[kRecordRows];
GuiImage* imgCapLeft;
GuiImage* imgCapLeftPush;
GuiImage* imgCapRight;
GuiImage* imgCapRightPush;
GuiImage* icnTouchUp;
GuiImage* icnTouchUpAct;
GuiImage* icnTouchDown;
GuiImage* icnTouchDownAct;
GuiButton* btnTouchXY;
GuiButton* btnTouchUp;
GuiButton* btnTouchDown;
GuiButton* btnTouchLeft;
GuiButton* btnTouchRight;
GuiMenu* pMnuVal;
GuiMenu* pMnu;
GuiButton* itemOf[kRecordRows];   // the item that shows each row's value string

// Declared ahead, because form needs them before they are defined.
void txtResource_Initialize();
void txtResource_Release();

const ScreenForm form = {me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                         txtResource_Release};

GuiFrame* Fore() { return (*me)->pForeFrame; }
GuiFrame* Back() { return (*me)->pBackFrame; }

// "NO. " and the record number as five digits.
GuiString* MakeCaption()
{
    char text[16];
    // The number is padded to five digits, so record 42 reads "NO. 00042".
    std::snprintf(text, sizeof text, "NO. %05u", static_cast<unsigned>(_wRecIndex));
    return StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
}

void txtResource_Initialize()
{
    txtWndCaption = MakeCaption();
    for (size_t i = 0; i < kRowLabel.size(); ++i) {
        const int row = static_cast<int>(i) + 3;
        if (row == kRowLongitude || row == kRowLatitude) {
            txtLabel[i] = StrAsciiTrans(row == kRowLongitude ? "Longitude" : "Latitude", kStringSize15,
                                        kStringWeightNormal);
        } else {
            txtLabel[i] = GetTextResource(kRowLabel[i], kStringSize15, kStringWeightNormal, _lLangType);
        }
    }
    // A rebuild after a language change hands the new strings to the objects that show them.
    if (layout.pCap != nullptr) {
        layout.pCap->pString = txtWndCaption;
    }
    for (size_t i = 0; i < kRowLabel.size() && pMnu != nullptr; ++i) {
        // Label items sit at positions 3 to 23 of pMnu, matching entry i + 3.
        if (GuiButton* item = MenuItemAt(pMnu, static_cast<int>(i) + 3)) {
            item->pString = txtLabel[i];
        }
    }
}

void txtResource_Release()
{
    FreeObject(txtWndCaption);
    FreeObjectArray(txtLabel);
}

void BuildValueStrings()
{
    // Each row's old string is freed before its new one is made, and its item is pointed at the
    // new one, so no item keeps a freed string; before the items exist, only ValMnu is filled.
    for (int row = 1; row <= kRecordRows; ++row) {
        FreeObject(ValMnu[row - 1]);
        ValMnu[row - 1] = MakeRecordValue(_recCurr, row);
        if (itemOf[row - 1] != nullptr) {
            itemOf[row - 1]->pString = ValMnu[row - 1];
        }
    }
}

void ClearViewMark()
{
    if (Fore() != nullptr) {
        // Blanks the view mark's rectangle in the fore frame before a new mark is drawn or the
        // picture is removed.
        _QuickBlock8(kViewMark.x, kViewMark.y, kViewMark.x + kViewMark.w - 1, kViewMark.y + kViewMark.h - 1,
                     Fore()->wBufWidth, 255, Fore()->pBuffer);
    }
}

void DropXYArea()
{
    // Removing the entry before each re-add keeps at most one X/Y touch area registered.
    if (touchMapXY != nullptr) {
        DelTouchMap(touchMapXY, ScreenTouchpad());
        touchMapXY = nullptr;
    }
}

bool RecordHasPictures() { return GetSpliceImgSaveTag(_wPhysicalIndex) != 0; }

// Shows the record's X picture (view 1) or Y picture, enlarged to 640 x 360, with
// its mark, and offers the X/Y touch area.
void RefreshRecordImage(uint8_t bView)
{
    ClearViewMark();
    DropXYArea();
    char path[64];
    // The file is named by physical index + 1, so physical index 0 in the X view reads X_00001.bmp
    // in kRecordImageDir.
    std::snprintf(path, sizeof path, "%s/%c_%05u.bmp", kRecordImageDir, bView == kViewX ? 'X' : 'Y',
                  static_cast<unsigned>(_wPhysicalIndex) + 1);
    GuiString* mark = StrAsciiTrans(bView == kViewX ? "X" : "Y", kStringSize15, kStringWeightNormal);
    touchMapXY = AddTouchMap_Button(btnTouchXY, ScreenTouchpad());
    GuiImage* picture = BuildStdImage(2, kRecordImageWidth, kRecordImageHeight, kPicture.x, kPicture.y, path);
    if (picture != nullptr) {
        _ImageSizeChange(1, 2, 2, 3, picture);
        // The picture goes into the back frame; the mark is drawn over it in the fore frame.
        _ForeImageDirectPutBack(picture, Back());
    }
    GuiCursor* cursor = (*me)->pCursor;
    if (cursor != nullptr && mark != nullptr) {
        cursor->wPenX = kViewMark.x;
        cursor->wPenY = kViewMarkPenY;
        _StringDirectPut(mark, cursor, GetFontObject("_TXT_ACT"), Fore());
    }
    // The mark and picture objects are freed once they are drawn, and their pixels stay in the
    // frames.
    FreeObjects(mark, picture);
    _FrameBufferMix(0, 480, Fore(), Back());
}

// The caption and the 23 values from the shown record, both lists back at row 1.
void RefreshRecordData()
{
    GuiString* caption = MakeCaption();
    FreeObject(txtWndCaption);
    txtWndCaption = caption;
    if (layout.pCap != nullptr) {
        layout.pCap->pString = txtWndCaption;
        _CaptionDirectPut(layout.pCap);
    }
    BuildValueStrings();
    // Both lists go back to row 1 together, so labels and values stay side by side.
    for (GuiMenu* menu : {pMnuVal, pMnu}) {
        if (menu != nullptr) {
            menu->bFirstVisible = 1;
            menu->bLastVisible = menu->bVisibleRows;
        }
    }
    _MenuDirectPut(pMnuVal);
    _MenuDirectPut(pMnu);
    _FrameBufferMix(0, 480, Fore(), Back());
}

void LoadShownRecord()
{
    // Clears the buffer so that no field of the previous record is left where the read does not
    // write.
    std::memset(&_recCurr, 0, sizeof _recCurr);
    ReadRecord(_wRecIndex, &_recCurr);
    _wPhysicalIndex = static_cast<uint16_t>(TransRecordIndex(_wRecIndex));
}

int PageTo(bool bOlder)
{
    // Every page turn starts on the X picture.
    _bSelect = kViewX;
    _wRecIndex = PageRecordIndex(_wRecIndex, _lRecTotlCnt, HeldStep(_bRepeatCount), bOlder);
    LoadShownRecord();
    if (RecordHasPictures()) {
        RefreshRecordImage(kViewX);
    } else {
        // A record without pictures loses the X/Y area and gets the place-holder, and the
        // separators are redrawn over it.
        ClearViewMark();
        DropXYArea();
        _ImageDirectPut(imgRefresh);
        DrawRowSeparators(layout.imgMnuLine, bMenuCount);
    }
    RefreshRecordData();
    return 0;
}

int btnLeft_Click() { return PageTo(true); }
int btnRight_Click() { return PageTo(false); }

int btnXY_Click()
{
    // The X/Y toggle does nothing for a record without pictures.
    if (!RecordHasPictures()) {
        return 0;
    }
    _bSelect = _bSelect == kViewX ? kViewY : kViewX;
    RefreshRecordImage(_bSelect);
    RefreshRecordData();
    return 0;
}

int btnCancel_Click() { return SwitchToWindow(*me, frmStorage); }

int ScrollLists(bool bDown)
{
    // The two lists scroll by the same step, so that label and value rows stay aligned.
    for (GuiMenu* menu : {pMnu, pMnuVal}) {
        if (bDown) {
            _MenuEventNext(menu);
        } else {
            _MenuEventPrevious(menu);
        }
    }
    PushListBoth(pMnu, *me);
    return 0;
}

int btnUp_Click() { return ScrollLists(false); }
int btnDown_Click() { return ScrollLists(true); }
int touchUp_Click() { return ScrollLists(false); }
int touchDown_Click() { return ScrollLists(true); }
int touchLeft_Click() { return btnLeft_Click(); }
int touchRight_Click() { return btnRight_Click(); }

// CONFIRM has no handler on this page.
const ScreenKeyRow kKeys = {btnCancel_Click, nullptr, nullptr, btnUp_Click, btnDown_Click, btnLeft_Click,
                            btnRight_Click};

int winKey_Down(uint8_t code)
{
    // The X/Y key is handled before the common key table, which has no slot for it.
    if (code == KEY_XY) {
        btnXY_Click();
        return 0;
    }
    return CommonKeyDown(*me, kKeys, code);
}

void CountHeldKey(uint16_t word) { _bRepeatCount = HoldCountAfterKey(_bRepeatCount, word); }

// Only buttons are touched here; the click-down runs on every press, held or not.
int TouchButton(const GuiTouchMsg& msg)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (msg.wState == kTouchDown) {
        PressFeedback(button);
        _bRepeatCount = HoldCountAfterPress(_bRepeatCount);
        // The X/Y area has no picture of its own, so it gets no push or release drawing.
        if (button != btnTouchXY) {
            _ButtonEventPush(button);
            _FrameBufferMix(button->wY, button->wHeight, Fore(), Back());
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        // The button's Click runs on release when it has one, and the hold counter resets after
        // it.
        const int result = button->Click != nullptr ? button->Click() : 0;
        _bRepeatCount = 0;
        if (button != btnTouchXY) {
            _ButtonDirectPut(button);
            _FrameBufferMix(button->wY, button->wHeight, Fore(), Back());
        }
        return result;
    }
    std::printf("Touch MSG Error\n");
    return 0;
}

// An opaque 8-bit picture into the fore frame, a 24-bit one into the back frame.
GuiImage* Picture8(Place at, const char* path)
{
    return CreateImageDirect(1, 8, 0, at.w, at.h, at.x, at.y, 0, path);
}

GuiImage* Picture24(Place at, const char* path) { return BuildStdImage(1, at.w, at.h, at.x, at.y, path); }

// Builds a picture button with its push picture in the given frame and hands clickDown to
// CreateButtonDirectEx.
GuiButton* MakeArrowButton(Place at, GuiFrame* frame, GuiImage* image, GuiImage* pushImage, GuiHandler clickDown)
{
    GuiButton* button = CreateButtonDirectEx(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, (*me)->pBrush,
                                             (*me)->pCursor, GetFontObject("_TXT_WHT"), frame, image, nullptr,
                                             nullptr, clickDown);
    if (button != nullptr) {
        button->pPushImage = pushImage;
    }
    return button;
}

void BuildObjects()
{
    BuildFullWidth(layout, txtWndCaption, btnCancel_Click, kCaptionLeft, kCaptionRight);
    imgRefresh = BuildStdImage(1, kPicture.w, kPicture.h, kPicture.x, kPicture.y, "bitmap/UserMenu/recordRefresh.bmp");
    for (int i = 0; i < kRecordRows; ++i) {
        char path[40];
        std::snprintf(path, sizeof path, "bitmap/Index/IcnID%d.bmp", i + 1);
        icnMnu[i] = BuildStdImage(4, kRowIcon.w, kRowIcon.h, kRowIcon.x, kRowIcon.y, path);
    }
    imgCapLeft = Picture8(kCaptionLeftArrow, "bitmap/UserMenu/IcnCapL.bmp");
    imgCapLeftPush = Picture8(kCaptionLeftArrow, "bitmap/UserMenu/IcnCapLPush.bmp");
    imgCapRight = Picture8(kCaptionRightArrow, "bitmap/UserMenu/IcnCapR.bmp");
    imgCapRightPush = Picture8(kCaptionRightArrow, "bitmap/UserMenu/IcnCapRPush.bmp");
    BuildValueStrings();
    btnTouchXY = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kViewArea.w, kViewArea.h, kViewArea.x, kViewArea.y,
                                    (*me)->pBrush, (*me)->pCursor,
                                    GetFontObject("_TXT_ACT"), Fore(), nullptr, nullptr, btnXY_Click);
    icnTouchUp = Picture24(kListUp, "bitmap/UserMenu/IcnTouchUp.bmp");
    icnTouchUpAct = Picture24(kListUp, "bitmap/UserMenu/IcnTouchUpPush.bmp");
    icnTouchDown = Picture24(kListDown, "bitmap/UserMenu/IcnTouchDown.bmp");
    icnTouchDownAct = Picture24(kListDown, "bitmap/UserMenu/IcnTouchDownPush.bmp");
    // The list arrows go in the back frame and the caption arrows in the fore frame, matching
    // Picture24 and Picture8.
    btnTouchUp = MakeArrowButton(kListUp, Back(), icnTouchUp, icnTouchUpAct, touchUp_Click);
    btnTouchDown = MakeArrowButton(kListDown, Back(), icnTouchDown, icnTouchDownAct, touchDown_Click);
    btnTouchLeft = MakeArrowButton(kCaptionLeftArrow, Fore(), imgCapLeft, imgCapLeftPush, touchLeft_Click);
    btnTouchRight = MakeArrowButton(kCaptionRightArrow, Fore(), imgCapRight, imgCapRightPush, touchRight_Click);

    pMnuVal = BuildStdMenu(11);
    pMnu = BuildStdMenu(10);
    if (pMnuVal != nullptr) {
        pMnuVal->bItemAlign = 0;
        pMnuVal->wX = kValueListX;
        pMnuVal->wItemWidth = kValueListWidth;
        pMnuVal->pFont = GetFontObject("_TXT_SRC_BLUE");
        // The first two value rows stay blank, because rows 1 and 2 show their values in the label
        // list.
        _MenuItemAdd(nullptr, nullptr, nullptr, pMnuVal);
        _MenuItemAdd(nullptr, nullptr, nullptr, pMnuVal);
        for (int row = 3; row <= kRecordRows; ++row) {
            itemOf[row - 1] = _MenuItemAdd(nullptr, ValMnu[row - 1], nullptr, pMnuVal);
        }
    }
    if (pMnu != nullptr) {
        pMnu->wX = kLabelListX;
        pMnu->wItemWidth = kLabelListWidth;
        pMnu->pFont = GetFontObject("_TXT_SRC_BLUE");
        // Rows 1 and 2 of the label list show the time and mode name values, so itemOf points
        // there for them.
        itemOf[0] = _MenuItemAdd(icnMnu[0], ValMnu[0], nullptr, pMnu);
        itemOf[1] = _MenuItemAdd(icnMnu[1], ValMnu[1], nullptr, pMnu);
        for (int row = 3; row <= kRecordRows; ++row) {
            _MenuItemAdd(icnMnu[row - 1], txtLabel[row - 3], nullptr, pMnu);
        }
        bMenuCount = std::min(pMnu->bVisibleRows, pMnu->bItemCount);
    }
}

void RegisterTouch()
{
    GuiTouchpad* pad = ScreenTouchpad();
    // The X/Y button is left out; RefreshRecordImage registers it only when a picture is shown.
    for (GuiButton* button : {layout.btnTouchCancel, btnTouchUp, btnTouchDown, btnTouchLeft, btnTouchRight}) {
        AddTouchMap_Button(button, pad);
    }
}

}  // namespace

int frmStorDisplay_Initialize()
{
    GetCount_Record(&_lRecTotlCnt);
    if (_lRecTotlCnt == 0) {
        return 0;   // nothing to show: the loop goes back to the Data Storage page
    }
    _bRepeatCount = 0;
    _bSelect = kViewX;
    // The viewer opens on the highest record number, capped at kRecordMax.
    _wRecIndex = static_cast<uint16_t>(std::min<uint32_t>(_lRecTotlCnt, kRecordMax));
    // Cleared before anything is built, because DropXYArea treats non-null as registered.
    touchMapXY = nullptr;
    // The record is read before BeginInitialize and BuildObjects, so the first value strings and
    // caption are of this record.
    LoadShownRecord();
    BeginInitialize(form);
    BuildObjects();
    RegisterTouch();
    return EndInitialize(form);
}

int frmStorDisplay_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(layout.bkgdWindow);
    // The place-holder and separators are drawn for a record without pictures, and the X picture
    // for one with pictures.
    if (RecordHasPictures()) {
        RefreshRecordImage(kViewX);
    } else {
        _ImageDirectPut(imgRefresh);
        DrawRowSeparators(layout.imgMnuLine, bMenuCount);
    }
    for (GuiButton* button : {layout.btnTouchCancel, btnTouchUp, btnTouchDown, btnTouchLeft, btnTouchRight}) {
        _ButtonDirectPut(button);
    }
    _CaptionDirectPut(layout.pCap);
    _MenuDirectPut(pMnu);
    _MenuDirectPut(pMnuVal);
    return EndPaint(form);
}

int frmStorDisplay_Process()
{
    ScreenHooks hooks{};
    hooks.KeyDown = winKey_Down;
    hooks.KeyWord = CountHeldKey;
    hooks.TouchButton = TouchButton;
    return ProcessScreen(form, hooks);
}

int frmStorDisplay_Release()
{
    // The X/Y area is removed first and its pointer cleared, so the next visit starts with none
    // registered.
    DropXYArea();
    BeginRelease(form);
    FreeObjects(pMnu, pMnuVal, btnTouchXY, btnTouchUp, btnTouchDown, btnTouchLeft, btnTouchRight);
    // The items belonged to the freed lists; clearing the pointers keeps BuildValueStrings from
    // writing through them.
    std::fill(std::begin(itemOf), std::end(itemOf), nullptr);
    ReleaseFullWidth(layout);
    // The value strings are freed only after the lists that showed them.
    FreeObjectArray(ValMnu);
    FreeObjectArray(icnMnu);
    FreeObjects(imgCapLeft, imgCapLeftPush, imgCapRight, imgCapRightPush, icnTouchUp, icnTouchUpAct, icnTouchDown,
                icnTouchDownAct, imgRefresh);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmStorDisplay, frmStorDisplay_Initialize, frmStorDisplay_Release,
                                frmStorDisplay_Paint, frmStorDisplay_Process);
}  // namespace
