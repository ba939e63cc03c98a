/*
 * Builds and drives a list of network rows shown as four menu columns (labels, left arrows,
 * values, right arrows), plus the picture buttons, result line and edit form that the network
 * screens share. BuildNetRowList loads the pictures once, and BuildNetRowColumns turns the row
 * table into texts and menu items; FreeNetRowColumns and BuildNetRowColumns can then run again to
 * show edited fields. The label column alone holds the focus state: key and touch handlers move
 * its bFocusItem, and SyncColumns copies that focus and the scroll window to the other three
 * columns. `_bMenuFocus` separates the keypad-focused state from the unfocused one, and a row's
 * procedure runs through RunRow by 1-based index.
 */
#include "net/netrowlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <tuple>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "gui/guiwindow.h"
#include "screens/heater/frminfo_text_edit.h"
#include "platform/platreq.h"
#include "screens/screenform.h"
#include "screens/workbench/recordscreens.h"

namespace {

// Where the four columns stand; rows from y 57, 56 apart.
struct ColumnPlace {
    // Menu kind passed to BuildStdMenu; the remaining fields override that menu's x, item width
    // and item alignment.
    uint8_t bStdType;
    uint16_t wX;
    uint16_t wItemWidth;
    uint8_t bAlign;
};
// The columns sit side by side: the left arrow spans 208 to 245, where the value starts, and the
// value spans 245 to 635, where the right arrow starts.
constexpr ColumnPlace kLabelColumn{10, 70, 288, 0};
constexpr ColumnPlace kLeftColumn{11, 208, 37, 2};
constexpr ColumnPlace kValueColumn{11, 245, 390, 2};
constexpr ColumnPlace kRightColumn{11, 635, 37, 2};
constexpr ScreenPlace kListRows{50, 57, 632, 390};   // the fore rows the list covers
// Arrow pictures and their touch areas are this size; with kRowHeight and kRowSpacing, each touch
// row is 54 high and the next starts 2 lines further down.
constexpr uint16_t kArrowSize = 37;
constexpr uint16_t kRowHeight = 54;
constexpr uint8_t kRowSpacing = 2;
constexpr uint8_t kStatusEnvironment = STATUS_ENVIRONMENT;

// Reads through the stored pointer at each call, so it sees whatever window that pointer holds
// now; null when the list has no pointer or the window is null.
GuiWindow* Me(const NetRowList& list) { return list.ppMe != nullptr ? *list.ppMe : nullptr; }

// A null menu is returned unchanged; every user of the four columns checks for null.
GuiMenu* MakeColumn(const ColumnPlace& place)
{
    GuiMenu* menu = BuildStdMenu(place.bStdType);
    if (menu != nullptr) {
        menu->wX = place.wX;
        menu->wItemWidth = place.wItemWidth;
        menu->bItemAlign = place.bAlign;
    }
    return menu;
}

// Fills `out` in the order labels, left arrows, values, right arrows, and returns it so callers
// can loop over it.
GuiMenu* const* Columns(const NetRowList& list, GuiMenu* (&out)[4])
{
    out[0] = list.pMnu;
    out[1] = list.pMnuValLeft;
    out[2] = list.pMnuVal;
    out[3] = list.pMnuValRight;
    return out;
}

void PutColumns(NetRowList& list)
{
    for (GuiMenu* menu : {list.pMnu, list.pMnuValLeft, list.pMnuValRight, list.pMnuVal}) {
        if (menu != nullptr) {
            _MenuDirectPut(menu);
        }
    }
}

// Draws the row background (plain or pushed) behind the focused row into the back frame. Its slot
// is counted from the first visible row, so focus 4 with first visible 3 draws at slot 1. With no
// focus (0), nothing is drawn.
void DrawBand(NetRowList& list, bool highlighted)
{
    GuiWindow* me = Me(list);
    if (list.pMnu == nullptr || me == nullptr || list.pMnu->bFocusItem == 0) {
        return;
    }
    const auto position = static_cast<uint8_t>(list.pMnu->bFocusItem - list.pMnu->bFirstVisible);
    DrawMenuBack(position, highlighted ? list.imgMnuBackPush : list.imgMnuBack, me->pBackFrame);
}

// The other columns follow the label column's focus and window.
void SyncColumns(NetRowList& list)
{
    GuiMenu* columns[4];
    Columns(list, columns);
    for (GuiMenu* menu : columns) {
        if (menu != nullptr && list.pMnu != nullptr && menu != list.pMnu) {
            menu->bFocusItem = list.pMnu->bFocusItem;
            menu->bFirstVisible = list.pMnu->bFirstVisible;
            menu->bLastVisible = list.pMnu->bLastVisible;
        }
    }
}

// Runs the procedure of a row (1-based); 0 for a read-only row.
int RunRow(NetRowList& list, uint8_t row)
{
    // Rows past the clipped table, row 0 and read-only rows all give 0 without running anything.
    if (row == 0 || row > list.rows.size() || list.rows[row - 1].Procedure == nullptr) {
        return 0;
    }
    return list.rows[row - 1].Procedure();
}

// Acts only while the list holds the keypad focus. The old band is cleared before the focus
// changes and the new one is drawn after the columns are synced, so only one row stays
// highlighted.
void MoveFocus(NetRowList& list, bool down)
{
    GuiMenu* m = list.pMnu;
    if (list._bMenuFocus == 0 || m == nullptr || m->bItemCount == 0) {
        return;
    }
    DrawBand(list, false);
    if (down) {
        // Wraps around: down from the last item goes to 1, and up from 1 goes to the last.
        m->bFocusItem = m->bFocusItem >= m->bItemCount ? 1 : static_cast<uint8_t>(m->bFocusItem + 1);
    } else {
        m->bFocusItem = m->bFocusItem <= 1 ? m->bItemCount : static_cast<uint8_t>(m->bFocusItem - 1);
    }
    // Scrolls just enough to show the focus. For example, with 6 items, 4 visible rows and a
    // window of 1..4, moving down to 5 gives a window of 2..5, and wrapping down from 6 to 1 gives
    // a window of 1..4 again.
    if (m->bFocusItem < m->bFirstVisible) {
        m->bFirstVisible = m->bFocusItem;
        m->bLastVisible = static_cast<uint8_t>(m->bFirstVisible + m->bVisibleRows - 1);
    } else if (m->bFocusItem > m->bLastVisible) {
        m->bLastVisible = m->bFocusItem;
        m->bFirstVisible = static_cast<uint8_t>(m->bLastVisible - m->bVisibleRows + 1);
    }
    SyncColumns(list);
    PutColumns(list);
    DrawBand(list, true);
    PushNetRowsFore(list);
}

}  // namespace

// Nothing is written when size is 0. A null field gives an empty text. The copy keeps at most size
// - 1 characters, so "hello" with size 3 gives "he", and a secret "abcdef" with size 4 gives
// "***".
void NetRowShown(const char* field, bool secret, char* out, size_t size)
{
    if (size == 0) {
        return;
    }
    const size_t n = field != nullptr ? std::min(std::strlen(field), size - 1) : 0;
    if (secret) {
        std::memset(out, '*', n);
    } else if (n > 0) {
        std::memcpy(out, field, n);
    }
    out[n] = '\0';
}

void BuildNetRowList(NetRowList& list, GuiWindow** ppMe, std::span<const NetRow> rows)
{
    list.ppMe = ppMe;
    // The table is cut to kNetRowsMax rows because txtLabels and ValTexts hold only that many; for
    // example, an 8-row table shows its first 6.
    list.rows = rows.first(std::min(rows.size(), kNetRowsMax));
    list._bMenuFocus = 0;
    // The row backgrounds are placed at the first row (50, 57). The separator sits at y 111, just
    // under the first 54-high row, and PaintNetRowList moves it down for each further row.
    list.imgMnuBack = BuildStdImage(1, 632, 54, 50, 57, "bitmap/UserMenu/MnuBackTwo.bmp");
    list.imgMnuBackPush = BuildStdImage(1, 632, 54, 50, 57, "bitmap/UserMenu/MnuBackPushTwo.bmp");
    list.imgMnuLine = BuildStdImage(1, 632, 2, 50, 111, "bitmap/UserMenu/MnuLineTwo.bmp");
    list.icnMnuValUp = BuildStdImage(4, kArrowSize, kArrowSize, 0, 0, "bitmap/UserMenu/IcnMenuUp.bmp");
    list.icnMnuValDown = BuildStdImage(4, kArrowSize, kArrowSize, 0, 0, "bitmap/UserMenu/IcnMenuDown.bmp");
    list.icnMnuValUpAct = BuildStdImage(4, kArrowSize, kArrowSize, 0, 0, "bitmap/UserMenu/IcnMenuUpAct.bmp");
    list.icnMnuValDownAct = BuildStdImage(4, kArrowSize, kArrowSize, 0, 0, "bitmap/UserMenu/IcnMenuDownAct.bmp");
    BuildNetRowColumns(list);
}

// Resets the focus, so a rebuild always starts unfocused. Each row gets one label item and one
// value item. The arrow columns get items only for rows with a procedure, so item k of an arrow
// column is row k only while no read-only row comes before an editable one.
void BuildNetRowColumns(NetRowList& list)
{
    list._bMenuFocus = 0;
    list.pMnuVal = MakeColumn(kValueColumn);
    list.pMnu = MakeColumn(kLabelColumn);
    list.pMnuValLeft = MakeColumn(kLeftColumn);
    list.pMnuValRight = MakeColumn(kRightColumn);
    for (size_t i = 0; i < list.rows.size(); ++i) {
        const NetRow& row = list.rows[i];
        list.txtLabels[i] = StrAsciiTrans(row.pLabel, kStringSize15, kStringWeightNormal);
        // Values longer than 63 characters are cut here by NetRowShown.
        char shown[64];
        NetRowShown(row.pField, row.bSecret, shown, sizeof shown);
        list.ValTexts[i] = StrAsciiTrans(shown, kStringSize15, kStringWeightNormal);
        if (list.pMnuVal != nullptr) {
            _MenuItemAdd(nullptr, list.ValTexts[i], nullptr, list.pMnuVal);
        }
    }
    // Editable rows first (their arrows are rows 1..n of the arrow columns), then the read-only ones.
    for (size_t i = 0; i < list.rows.size(); ++i) {
        const NetRow& row = list.rows[i];
        if (list.pMnu != nullptr) {
            _MenuItemAdd(nullptr, list.txtLabels[i], row.Procedure, list.pMnu);
        }
        if (row.Procedure == nullptr) {
            continue;
        }
        // The up arrow goes in the left column and the down arrow in the right; both items run the
        // same procedure and show the pushed picture while pressed.
        for (auto [menu, image, push] : {std::tuple{list.pMnuValLeft, list.icnMnuValUp, list.icnMnuValUpAct},
                                         std::tuple{list.pMnuValRight, list.icnMnuValDown, list.icnMnuValDownAct}}) {
            if (menu == nullptr) {
                continue;
            }
            GuiButton* item = _MenuItemAdd(image, nullptr, row.Procedure, menu);
            if (item != nullptr) {
                item->pPushImage = push;
            }
        }
    }
    // The number of rows actually on screen; PaintNetRowList draws one separator fewer than this.
    list.bMenuCount = list.pMnu != nullptr ? std::min(list.pMnu->bVisibleRows, list.pMnu->bItemCount) : 0;
}

// The row pictures are kept, so the columns can be built again without reloading them.
void FreeNetRowColumns(NetRowList& list)
{
    FreeObjects(list.pMnu, list.pMnuValLeft, list.pMnuVal, list.pMnuValRight);
    FreeObjectArray(list.txtLabels);
    FreeObjectArray(list.ValTexts);
}

void ReleaseNetRowList(NetRowList& list)
{
    FreeNetRowColumns(list);
    FreeObjects(list.imgMnuBack, list.imgMnuBackPush, list.imgMnuLine, list.icnMnuValUp, list.icnMnuValDown,
                list.icnMnuValUpAct, list.icnMnuValDownAct);
}

// Replaces every value text and hands it to the value item of the same row; value items are
// 1-based, one per row. Nothing is drawn here.
void RefreshNetRowValues(NetRowList& list)
{
    for (size_t i = 0; i < list.rows.size(); ++i) {
        char shown[64];
        NetRowShown(list.rows[i].pField, list.rows[i].bSecret, shown, sizeof shown);
        FreeObject(list.ValTexts[i]);
        list.ValTexts[i] = StrAsciiTrans(shown, kStringSize15, kStringWeightNormal);
        if (GuiButton* item = list.pMnuVal != nullptr ? MenuItemAt(list.pMnuVal, static_cast<int>(i + 1)) : nullptr) {
            item->pString = list.ValTexts[i];
        }
    }
}

void PaintNetRowList(NetRowList& list)
{
    if (list.imgMnuLine != nullptr) {
        const uint16_t top = list.imgMnuLine->wY;
        // Draws bMenuCount - 1 separators, one pitch apart; for example, 4 rows give separators at
        // top, top + pitch and top + 2 * pitch, and 0 or 1 row gives none.
        for (int k = 0; k + 1 < list.bMenuCount; ++k) {
            list.imgMnuLine->wY = static_cast<uint16_t>(top + kListRowPitch * k);
            _ImageDirectPut(list.imgMnuLine);
        }
        // Puts the shared picture back at its first position so the next paint starts from the top
        // again.
        list.imgMnuLine->wY = top;
    }
    PutColumns(list);
}

// Only arrow columns that hold items are registered; touches on labels and values are not mapped.
void RegisterNetRowTouch(NetRowList& list)
{
    GuiTouchpad* pad = ScreenTouchpad();
    for (GuiMenu* menu : {list.pMnuValLeft, list.pMnuValRight}) {
        if (menu != nullptr && menu->bItemCount > 0) {
            AddTouchMap_MenuEx(menu, kArrowSize, kRowHeight, kRowSpacing, pad);
        }
    }
}

void PushNetRowsFore(NetRowList& list)
{
    if (GuiWindow* me = Me(list)) {
        _FrameBufferMixFore(kListRows.y, kListRows.h, me->pForeFrame);
    }
}

// Mixes both frames over the rows band; NetRowKeyRight uses this after a row's procedure has run.
void PushNetRowsBoth(NetRowList& list)
{
    if (GuiWindow* me = Me(list)) {
        _FrameBufferMix(kListRows.y, kListRows.h, me->pForeFrame, me->pBackFrame);
    }
}

int NetRowKeyRight(NetRowList& list)
{
    if (list.pMnu == nullptr || list.pMnu->bItemCount == 0) {
        return 0;
    }
    // When the list already has focus, RIGHT runs the focused row. A WINDOW_WORKBENCH result is
    // passed on at once without drawing anything.
    if (list._bMenuFocus != 0) {
        const int r = RunRow(list, list.pMnu->bFocusItem);
        if (r == WINDOW_WORKBENCH) {
            return r;
        }
        if (list.pMnuVal != nullptr) {
            _MenuDirectPut(list.pMnuVal);
        }
        PushNetRowsBoth(list);
        return 0;
    }
    // The first RIGHT only takes the focus: it puts it on the first visible row and sets each
    // column's release mode to 0 (NetRowKeyCancel sets MENU_RELEASE_CLEAR).
    list._bMenuFocus = 1;
    GuiMenu* columns[4];
    Columns(list, columns);
    for (GuiMenu* menu : columns) {
        if (menu != nullptr) {
            menu->bReleaseMode = 0;
        }
    }
    list.pMnu->bFocusItem = list.pMnu->bFirstVisible;
    SyncColumns(list);
    PutColumns(list);
    DrawBand(list, true);
    PushNetRowsFore(list);
    return 0;
}

// LEFT never takes the focus; with the focus it behaves exactly like RIGHT and runs the focused
// row.
int NetRowKeyLeft(NetRowList& list)
{
    if (list._bMenuFocus == 0 || list.pMnu == nullptr) {
        return 0;
    }
    return NetRowKeyRight(list);
}

int NetRowKeyUp(NetRowList& list)
{
    MoveFocus(list, false);
    return 0;
}

int NetRowKeyDown(NetRowList& list)
{
    MoveFocus(list, true);
    return 0;
}

// Returns false when there was no focus, so the caller can apply CANCEL itself, as
// NetEditFormCancel does. Otherwise it clears the band and every column's focus.
bool NetRowKeyCancel(NetRowList& list)
{
    if (list._bMenuFocus == 0) {
        return false;
    }
    DrawBand(list, false);
    list._bMenuFocus = 0;
    GuiMenu* columns[4];
    Columns(list, columns);
    for (GuiMenu* menu : columns) {
        if (menu != nullptr) {
            menu->bFocusItem = 0;
            menu->bReleaseMode = MENU_RELEASE_CLEAR;
        }
    }
    PutColumns(list);
    PushNetRowsFore(list);
    return true;
}

int NetRowTouch(NetRowList& list, const GuiTouchMsg& msg)
{
    auto* item = static_cast<const GuiButton*>(msg.pObject);
    GuiMenu* touched = nullptr;
    uint8_t row = 0;   // the touched item, 1-based over the whole column
    for (GuiMenu* menu : {list.pMnuValLeft, list.pMnuValRight}) {
        if (menu != nullptr) {
            const int at = Match_ButtonInMenu(item, menu);
            // bTouchRow is the on-screen slot, 1-based: item 3 with first visible 2 gives slot 2.
            // The column that was not touched is reset to 0.
            menu->bTouchRow = at != 0 ? static_cast<uint8_t>(at - menu->bFirstVisible + 1) : 0;
            if (at != 0) {
                touched = menu;
                row = static_cast<uint8_t>(at);
            }
        }
    }
    if (touched == nullptr || list.pMnu == nullptr) {
        return 0;
    }
    GuiMenu* other = touched == list.pMnuValLeft ? list.pMnuValRight : list.pMnuValLeft;
    // A press only draws. Sound and pressed pictures come on the first press, not on repeats. With
    // the focus, both arrows of the row appear pressed and the focus moves to that row.
    if (msg.wState == kTouchDown) {
        const bool repeat = GetTouchRepeat() != 0;
        if (!repeat) {
            SpeakerPutSound(SOUND_TOUCH);
            if (list._bMenuFocus != 0) {
                DrawBand(list, false);
                if (other != nullptr) {
                    other->bFocusItem = row;
                    other->bTouchRow = touched->bTouchRow;
                    _MenuTouchPut(other, MENU_TOUCH_PRESS);
                }
            }
            _MenuTouchPut(touched, MENU_TOUCH_PRESS);
            if (list._bMenuFocus != 0) {
                list.pMnu->bFocusItem = row;
                SyncColumns(list);
                DrawBand(list, true);
            }
        }
        PushNetRowsFore(list);
        return 0;
    }
    // The release is drawn before the row's procedure runs, since the procedure may
    // build the columns anew.
    _MenuTouchPut(touched, MENU_TOUCH_RELEASE);
    // The focus follows the touched row only while the list has focus, so an unfocused list stays
    // unfocused.
    list.pMnu->bFocusItem = list._bMenuFocus != 0 ? row : list.pMnu->bFocusItem;
    PushNetRowsFore(list);
    // The procedure runs on release, after the released picture has been drawn and pushed.
    return RunRow(list, row);
}

int RunNetRowKeyboard(NetRowList& list, char* field, size_t size, bool secret)
{
    // The field needs room for kNetRowEditLimit characters and a terminator, so 28 bytes at least;
    // smaller or null fields give 0 without opening the keyboard.
    if (field == nullptr || size <= kNetRowEditLimit) {
        return 0;
    }
    const ModalCaller caller{list.ppMe, true, nullptr, nullptr};
    const int result = RunTextEdit(caller, kNetRowEditLimit | (secret ? kTextEditMasked : 0), field);
    // Forces a terminator at the end of the buffer, whatever the keyboard wrote.
    field[size - 1] = '\0';
    return result;
}

void PaintNetStatusLine(GuiWindow* me)
{
    ShowPowerStatus(STATUS_BATTERY, me);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), me);
    ShowEnvironmentParameter(kStatusEnvironment, me);
}

// Uses the active window's brush, cursor and fore frame, or null for each when there is no active
// window. The button shows pImage and switches to pPushImage when pressed.
void BuildNetButton(NetButton& button, const NetButtonDesc& desc, GuiHandler click)
{
    GuiWindow* me = WND_ACTIVE;
    button.pImage = BuildStdImage(desc.bImageType, desc.w, desc.h, desc.x, desc.y, desc.pPicture);
    button.pPushImage = BuildStdImage(desc.bImageType, desc.w, desc.h, desc.x, desc.y, desc.pPushPicture);
    button.pButton = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, desc.w, desc.h, desc.x, desc.y,
                                        me != nullptr ? me->pBrush : nullptr, me != nullptr ? me->pCursor : nullptr,
                                        GetFontObject("_TXT_WHT"), me != nullptr ? me->pForeFrame : nullptr,
                                        button.pImage, nullptr, click);
    if (button.pButton != nullptr) {
        button.pButton->pPushImage = button.pPushImage;
    }
}

void FreeNetButton(NetButton& button) { FreeObjects(button.pButton, button.pPushImage, button.pImage); }

// Keeps the weight for later texts. A named brush is used when given; otherwise the window's own
// brush is used.
void BuildNetResultLine(NetResultLine& line, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t size,
                        uint8_t weight, const char* brush)
{
    GuiWindow* me = WND_ACTIVE;
    line.bWeight = weight;
    line.txtCmdRet = StrAsciiTrans("", size, weight);
    line.lblCmdRet = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 0, w, h, x, y,
                                        brush != nullptr ? GetBrushObject(brush) : (me ? me->pBrush : nullptr),
                                        me != nullptr ? me->pCursor : nullptr, GetFontObject("_TXT_BLK"),
                                        me != nullptr ? me->pForeFrame : nullptr, nullptr, line.txtCmdRet, nullptr);
}

void ShowNetResult(NetResultLine& line, GuiWindow* me, const char* text)
{
    // Keeps the size of the previous text, falling back to kStringSize15 when there was none.
    const uint8_t size = line.txtCmdRet != nullptr ? line.txtCmdRet->bSize : kStringSize15;
    FreeObject(line.txtCmdRet);
    line.txtCmdRet = StrAsciiTrans(text, size, line.bWeight);
    if (line.lblCmdRet != nullptr) {
        line.lblCmdRet->pString = line.txtCmdRet;
        _ButtonDirectPut(line.lblCmdRet);
    }
    if (me != nullptr) {
        // Pushes the full screen height, not only the label.
        _FrameBufferMix(0, plat::kLcdHeight, me->pForeFrame, me->pBackFrame);
    }
}

void FreeNetResultLine(NetResultLine& line) { FreeObjects(line.lblCmdRet, line.txtCmdRet); }

namespace {

constexpr ScreenPlace kEditCaption{120, 0, 600, 35};

// Registers Cancel, then Confirm, then the arrow columns.
void RegisterNetEditFormTouch(NetEditForm& form)
{
    GuiTouchpad* pad = ScreenTouchpad();
    AddTouchMap_Button(form.btnTouchCancle.pButton, pad);
    AddTouchMap_Button(form.btnTouchConfirm.pButton, pad);
    RegisterNetRowTouch(form.list);
}

}  // namespace

void BuildNetEditForm(NetEditForm& form, const NetEditFormDesc& desc, GuiWindow** ppMe, std::span<const NetRow> rows,
                      GuiString* caption, GuiHandler cancelClick, GuiHandler confirmClick)
{
    // Only a pointer is kept: desc must outlive the form, because EditNetFormField reads
    // BeforeColumns from it later.
    form.pDesc = &desc;
    form.bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackTwo.bmp");
    BuildNetButton(form.btnTouchCancle, desc.cancel, cancelClick);
    BuildNetButton(form.btnTouchConfirm, desc.confirm, confirmClick);
    BuildNetRowList(form.list, ppMe, rows);
    form.pCap = BuildStdCaption(6, nullptr, caption);
    if (form.pCap != nullptr) {
        form.pCap->wX = kEditCaption.x;
        form.pCap->wWidth = kEditCaption.w;
    }
    const ScreenPlace& line = desc.resultLine;
    BuildNetResultLine(form.result, line.x, line.y, line.w, line.h, kStringSize15, desc.bResultWeight, "_USER_WHT");
    RegisterNetEditFormTouch(form);
}

void ReleaseNetEditForm(NetEditForm& form)
{
    FreeObjects(form.pCap, form.bkgdWindow);
    ReleaseNetRowList(form.list);
    FreeNetButton(form.btnTouchCancle);
    FreeNetButton(form.btnTouchConfirm);
    FreeNetResultLine(form.result);
}

// The background goes first because everything after it draws on top. The result line is not drawn
// here.
void PaintNetEditForm(NetEditForm& form)
{
    _ImageDirectPut(form.bkgdWindow);
    PutButtons({form.btnTouchCancle.pButton, form.btnTouchConfirm.pButton});
    if (form.pCap != nullptr) {
        _CaptionDirectPut(form.pCap);
    }
    PaintNetRowList(form.list);
}

// Points the caption at `caption` before drawing, so the caption shows the text current at paint
// time; the result is that of EndPaint.
int PaintNetEditFormScreen(const ScreenForm& screen, NetEditForm& form, GuiString* caption)
{
    BeginPaint(screen);
    if (form.pCap != nullptr) {
        form.pCap->pString = caption;
    }
    PaintNetEditForm(form);
    ShowEnvironmentParameter(STATUS_ENVIRONMENT, ScreenWindow(screen));
    return EndPaint(screen);
}

int NetEditFormKey(NetEditForm& form, uint8_t code, GuiHandler cancel, GuiHandler confirm)
{
    switch (code) {
    case KEY_HEAT: return 0;
    case KEY_UP: return NetRowKeyUp(form.list);
    case KEY_DOWN: return NetRowKeyDown(form.list);
    case KEY_LEFT: return NetRowKeyLeft(form.list);
    case KEY_RIGHT: return NetRowKeyRight(form.list);
    // CANCEL and CONFIRM reach the screen's handlers through the first two slots of the key row.
    default: return CommonKeyDown(Me(form.list), ScreenKeyRow{cancel, confirm, nullptr, nullptr, nullptr, nullptr, nullptr}, code);
    }
}

// The first CANCEL only takes the focus away and stays on the screen; a CANCEL with no focus
// switches to `target`.
int NetEditFormCancel(NetEditForm& form, GuiWindow* target)
{
    return NetRowKeyCancel(form.list) ? 0 : SwitchToWindow(Me(form.list), target);
}

// The arrows of a secret row go on acting on release, so that the finger's release
// never lands on the keyboard that a press would have opened.
int EditNetFormField(NetEditForm& form, char* field, size_t size, bool secret)
{
    // A WINDOW_WORKBENCH result is passed on without rebuilding anything. Any other result,
    // including the 0 given for an unusable field, rebuilds the screen.
    if (RunNetRowKeyboard(form.list, field, size, secret) == WINDOW_WORKBENCH) {
        return WINDOW_WORKBENCH;
    }
    GuiWindow* window = Me(form.list);
    if (window == nullptr) {
        return 0;
    }
    // The fore frame is cleared and the columns freed before rebuilding, so no stale items or
    // pictures remain.
    _FrameBufferClear(window->pForeFrame);
    FreeNetRowColumns(form.list);
    if (form.pDesc != nullptr && form.pDesc->BeforeColumns != nullptr) {
        form.pDesc->BeforeColumns();
    }
    if (window->pKeypad != nullptr) {
        window->pKeypad->wRepeatInterval = kScreenKeyRepeatMs;
    }
    // The columns are rebuilt from the fields, so the edited value shows, and the list starts
    // unfocused. The status line here draws battery and clock but not the environment readings.
    BuildNetRowColumns(form.list);
    PaintNetEditForm(form);
    ShowPowerStatus(STATUS_BATTERY, window);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), window);
    _FrameBufferMix(0, plat::kLcdHeight, window->pForeFrame, window->pBackFrame);
    RegisterNetEditFormTouch(form);
    return 0;
}
