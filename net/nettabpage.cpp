/*
 * Builds and paints the shared frame of the binding and app pages, and the Accept/Refuse panel
 * those binding pages add to it. BuildNetTabPage loads every picture and creates the Cancel
 * buttons, tab menu and caption into a NetTabPage. RegisterNetTabPageTouch, PaintNetTabPage,
 * NetTabTouch and ReleaseNetTabPage then work on those same fields. The window is reached through
 * the stored ppMe, so these calls see whatever window it points to at call time. BuildNetBindPanel
 * adds the answer buttons, status label and machine serial text. PaintNetBindPage draws the tab
 * page and then the serial line inside one paint bracket.
 */
#include "net/nettabpage.h"

#include <cstdio>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "gui/guiwindow.h"
#include "screens/screenform.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

constexpr uint8_t kTabMenuType = 13;
constexpr ScreenPlace kSerialArea{225, 395, 476, 85};
constexpr uint16_t kSerialPenY = 400;
constexpr uint16_t kSerialLabelX = 230;
constexpr uint16_t kSerialValueX = 410;
// Fill value for _QuickBlock8 when PaintSerialLine blanks the serial area before drawing text.
constexpr uint8_t kClear = 255;

// Draws the focused tab's picture over the window's back frame, using the pushed picture when
// highlighted.
void DrawTab(NetTabPage& page, bool highlighted)
{
    GuiMenu* tabs = page.pMnuRoot;
    GuiWindow* me = page.ppMe != nullptr ? *page.ppMe : nullptr;
    // A focus of 0 means no tab is selected, so nothing is drawn.
    if (tabs == nullptr || me == nullptr || tabs->bFocusItem == 0) {
        return;
    }
    // The picture slot is the focus counted from the first visible item; focus 3 with
    // bFirstVisible 1 gives slot 2, the picture built at y 72 + 68 * 2 = 208.
    const int index = tabs->bFocusItem - tabs->bFirstVisible;
    // Offsets outside the six pictures are ignored rather than indexing past imgMenuRoot.
    if (index < 0 || index >= kNetTabPictures) {
        return;
    }
    DrawRootMenuBack(highlighted ? page.imgMenuRootPush[index] : page.imgMenuRoot[index], me->pBackFrame);
}

}  // namespace

void BuildNetTabPage(NetTabPage& page, GuiWindow** ppMe, const char* tabPictures, const char* tabPushPictures,
                     std::span<const NetTab> tabs, uint8_t ownTab, GuiString* caption, GuiString* cancel,
                     GuiHandler cancelClick)
{
    // Resetting first leaves every pointer null that a later step does not set, including the
    // ppMe-derived ones when no window is given.
    page = NetTabPage{};
    page.ppMe = ppMe;
    GuiWindow* me = ppMe != nullptr ? *ppMe : nullptr;
    page.bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackOne.bmp");
    page.imgCancel = BuildStdImage(1, 200, 72, 0, 0, "bitmap/UserMenu/MenuCancel.bmp");
    page.imgCancelPush = BuildStdImage(1, 200, 72, 0, 0, "bitmap/UserMenu/MenuCancelPush.bmp");
    // In the argument order BindButton uses, this is a 152 x 72 text button at (48, 0) with no
    // handler; the window's brush, cursor and frame are passed only when there is a window.
    page.btnCancel = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, 152, 72, 48, 0, me ? me->pBrush : nullptr,
                                        me ? me->pCursor : nullptr, GetFontObject("_TXT_WHT"),
                                        me ? me->pForeFrame : nullptr, nullptr, cancel, nullptr);
    // The 200 x 72 area at (0, 0) has no picture or text and only carries cancelClick, so touches
    // anywhere in the corner cancel.
    page.btnTouchCancel = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, 200, 72, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, cancelClick);
    char path[64];
    // Each tab gets a normal and a pushed picture, 68 pixels tall, stacked from y 72 under the
    // Cancel corner: slot 0 at 72, slot 5 at 412. The caller's format gets the slot number plus
    // one; a longer path is truncated to the 64-byte buffer.
    for (int i = 0; i < kNetTabPictures; ++i) {
        const auto y = static_cast<uint16_t>(72 + 68 * i);
        std::snprintf(path, sizeof path, tabPictures, i + 1);
        page.imgMenuRoot[i] = BuildStdImage(1, 200, 68, 0, y, path);
        std::snprintf(path, sizeof path, tabPushPictures, i + 1);
        page.imgMenuRootPush[i] = BuildStdImage(1, 200, 68, 0, y, path);
    }
    page.pMnuRoot = BuildStdMenu(kTabMenuType);
    // Tabs are added in span order, so a tab's position in the span decides its row.
    for (const NetTab& tab : tabs) {
        if (page.pMnuRoot != nullptr) {
            _MenuItemAdd(nullptr, tab.pText, tab.Click, page.pMnuRoot);
        }
    }
    if (page.pMnuRoot != nullptr) {
        // ownTab is the focus that DrawTab and NetTabTouch read.
        page.pMnuRoot->bFocusItem = ownTab;
    }
    page.pCap = BuildStdCaption(5, nullptr, caption);
}

void RegisterNetTabPageTouch(NetTabPage& page)
{
    // The Cancel touch area is registered under kTouchIdCancel only if it was created.
    GuiTouchpad* pad = ScreenTouchpad();
    if (page.btnTouchCancel != nullptr) {
        AddTouchMap_ButtonEx(page.btnTouchCancel, kTouchIdCancel, pad);
    }
    RegisterMenuTouch(page.pMnuRoot);
}

void PaintNetTabPage(NetTabPage& page)
{
    // The background goes first, and the highlighted tab is drawn after the menu so it sits on top
    // of the plain tab row.
    _ImageDirectPut(page.bkgdWindow);
    PutButtons({page.btnCancel});
    if (page.imgCancel != nullptr) {
        _ImageDirectPut(page.imgCancel);
    }
    if (page.pMnuRoot != nullptr) {
        _MenuDirectPut(page.pMnuRoot);
    }
    DrawTab(page, true);
    if (page.pCap != nullptr) {
        _CaptionDirectPut(page.pCap);
    }
}

void ReleaseNetTabPage(NetTabPage& page)
{
    // Releases every object the build created, including all twelve tab pictures.
    FreeObjects(page.pCap, page.pMnuRoot, page.btnTouchCancel, page.btnCancel, page.imgCancelPush, page.imgCancel,
                page.bkgdWindow);
    FreeObjectArray(page.imgMenuRoot);
    FreeObjectArray(page.imgMenuRootPush);
}

int NetTabTouch(NetTabPage& page, const GuiTouchMsg& msg)
{
    GuiMenu* tabs = page.pMnuRoot;
    // A result of 0 means the touched button is not one of the menu's items.
    const int at = Match_ButtonInMenu(static_cast<const GuiButton*>(msg.pObject), tabs);
    if (tabs == nullptr || at == 0) {
        return 0;
    }
    // Converts the matched item to a row relative to the first visible item: item 4 with
    // bFirstVisible 2 gives row 3.
    tabs->bTouchRow = static_cast<uint8_t>(at - tabs->bFirstVisible + 1);
    if (msg.wState == kTouchDown) {
        // Auto-repeated touch-down messages are ignored, so holding a tab neither repeats the
        // sound nor redraws.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        // The old tab is un-highlighted before _MenuTouchPut and the tab focused afterwards is
        // highlighted.
        DrawTab(page, false);
        _MenuTouchPut(tabs, MENU_TOUCH_PRESS);
        DrawTab(page, true);
        return 0;
    }
    // Any message other than a touch-down runs the menu's click and returns its result.
    return _MenuEventClick(tabs);
}

void MachineSerialText(char* out, unsigned size)
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    // If BcdToInt yields 12 and 345678, the text is 01200345678. The 24-byte buffer of
    // BuildNetBindPanel fits two full ints with signs.
    std::snprintf(out, size, "%03d%08d", static_cast<int>(BcdToInt(machine.wMachSerNum)),
                  static_cast<int>(BcdToInt(static_cast<uint32_t>(machine.lMachSerNum))));
}

void PaintSerialLine(GuiWindow* me, const GuiString* label, const GuiString* value)
{
    GuiFrame* fore = me != nullptr ? me->pForeFrame : nullptr;
    // Painting needs the window, its fore frame buffer and its cursor; a missing one skips the
    // whole line.
    if (fore == nullptr || fore->pBuffer == nullptr || me->pCursor == nullptr) {
        return;
    }
    // End coordinates are inclusive, hence the minus one on width and height.
    _QuickBlock8(kSerialArea.x, kSerialArea.y, static_cast<uint16_t>(kSerialArea.x + kSerialArea.w - 1),
                 static_cast<uint16_t>(kSerialArea.y + kSerialArea.h - 1), fore->wBufWidth, kClear, fore->pBuffer);
    const GuiFont* font = GetFontObject("_TXT_BLK");
    me->pCursor->wPenX = kSerialLabelX;
    me->pCursor->wPenY = kSerialPenY;
    if (label != nullptr) {
        _StringDirectPut(label, me->pCursor, font, fore);
    }
    // The value starts 410 plus the label's width from the left; a label 120 wide puts it at 530,
    // and without a label it stays at 410.
    me->pCursor->wPenX = static_cast<uint16_t>(kSerialValueX + (label != nullptr ? label->wTotalWidth : 0));
    me->pCursor->wPenY = kSerialPenY;
    if (value != nullptr) {
        _StringDirectPut(value, me->pCursor, font, fore);
    }
}

namespace {

// Joins the folder and file name into a path, truncated to 64 bytes. The normal and pushed
// pictures share one place, so they cover each other exactly.
GuiImage* BindPicture(const NetBindPanelDesc& desc, const ScreenPlace& place, const char* name)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s%s", desc.pPictureDir, name);
    return BuildStdImage(2, place.w, place.h, place.x, place.y, path);
}

// me must be non-null because its brush, cursor and frame are read directly.
GuiButton* BindButton(GuiWindow* me, const ScreenPlace& p, GuiImage* image, GuiImage* push, GuiString* text,
                      GuiHandler click)
{
    GuiButton* button = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, p.w, p.h, p.x, p.y, me->pBrush, me->pCursor,
                                           GetFontObject("_TXT_WHT"), me->pForeFrame, image, text, click);
    if (button != nullptr) {
        button->pPushImage = push;
        // The pushed font is set only for buttons that carry text.
        if (text != nullptr) {
            button->pPushFont = GetFontObject("_TXT_WHT");
        }
    }
    return button;
}

}  // namespace

void BuildNetBindPanel(NetBindPanel& panel, const NetBindPanelDesc& desc, GuiWindow* me, GuiString* acceptText,
                       GuiString* refuseText, GuiHandler accept, GuiHandler refuse)
{
    // The serial text is made once here; PaintNetBindPage paints this stored string, not a fresh
    // read of the table.
    char serial[24];
    MachineSerialText(serial, sizeof serial);
    panel.ValMnuSerial = StrAsciiTrans(serial, kStringSize15, kStringWeightNormal);
    // Pictures are built before the buttons because the buttons keep pointers to them. The strip
    // picture gets no button.
    panel.imgBindAccept = BindPicture(desc, desc.accept, "imgBindAccept.bmp");
    panel.imgBindAcceptPush = BindPicture(desc, desc.accept, "imgBindAcceptPush.bmp");
    panel.imgBindRefuse = BindPicture(desc, desc.refuse, "imgBindRefuse.bmp");
    panel.imgBindRefusePush = BindPicture(desc, desc.refuse, "imgBindRefusePush.bmp");
    panel.imgBindFresh = BindPicture(desc, desc.fresh, "imgBindFresh.bmp");
    panel.btnAccept = BindButton(me, desc.accept, panel.imgBindAccept, panel.imgBindAcceptPush, acceptText, accept);
    panel.btnRefuse = BindButton(me, desc.refuse, panel.imgBindRefuse, panel.imgBindRefusePush, refuseText, refuse);
    panel.lblbindstatus = NetBindLabel(me, desc.status);
}

void ReleaseNetBindPanel(NetBindPanel& panel)
{
    // Buttons and strings go before the pictures they point to.
    FreeObjects(panel.btnAccept, panel.btnRefuse, panel.lblbindstatus, panel.ValMnuSerial);
    FreeObjects(panel.imgBindAccept, panel.imgBindAcceptPush, panel.imgBindRefuse, panel.imgBindRefusePush,
                panel.imgBindFresh);
}

GuiButton* NetBindLabel(GuiWindow* me, const ScreenPlace& p)
{
    // The label has no picture, text or handler; its text is set on it later.
    return CreateButtonDirect(BUTTON_PICTURE, 0, 0, 0, p.w, p.h, p.x, p.y, GetBrushObject("_USER_TRAN"), me->pCursor,
                              GetFontObject("_TXT_SRC_BLUE"), me->pForeFrame, nullptr, nullptr, nullptr);
}

int PaintNetBindPage(const ScreenForm& form, NetTabPage& page, const GuiString* serialLabel, const NetBindPanel& panel)
{
    // Returns what EndPaint returns; of the panel only the serial value is used.
    BeginPaint(form);
    PaintNetTabPage(page);
    PaintSerialLine(ScreenWindow(form), serialLabel, panel.ValMnuSerial);
    return EndPaint(form);
}
