// The frame of the binding and app pages: background, the Cancel corner (label,
// picture and touch area), the tab column on the left with the highlight of the
// page's own tab, the caption, and the serial-number line at the bottom.
#pragma once

#include <cstdint>
#include <span>

#include "gui/guibutton.h"
#include "screens/screenform.h"

struct GuiCaption;
struct GuiImage;
struct GuiMenu;
struct GuiString;
struct GuiTouchMsg;
struct GuiWindow;

inline constexpr int kNetTabPictures = 6;

struct NetTab {
    GuiString* pText;
    GuiHandler Click;
};

struct NetTabPage {
    GuiWindow** ppMe = nullptr;
    GuiImage* bkgdWindow = nullptr;
    GuiImage* imgCancel = nullptr;
    GuiImage* imgCancelPush = nullptr;
    GuiButton* btnCancel = nullptr;
    GuiButton* btnTouchCancel = nullptr;
    GuiImage* imgMenuRoot[kNetTabPictures] = {};
    GuiImage* imgMenuRootPush[kNetTabPictures] = {};
    GuiMenu* pMnuRoot = nullptr;
    GuiCaption* pCap = nullptr;
};

// `tabPictures` and `tabPushPictures` are path formats with one %d (1..6).
void BuildNetTabPage(NetTabPage& page, GuiWindow** ppMe, const char* tabPictures, const char* tabPushPictures,
                     std::span<const NetTab> tabs, uint8_t ownTab, GuiString* caption, GuiString* cancel,
                     GuiHandler cancelClick);
void RegisterNetTabPageTouch(NetTabPage& page);
// Background, Cancel label and picture, tabs with the highlight, caption.
void PaintNetTabPage(NetTabPage& page);
void ReleaseNetTabPage(NetTabPage& page);
// A touched tab (kind 2): the press moves the highlight, the release runs the tab.
int NetTabTouch(NetTabPage& page, const GuiTouchMsg& msg);

// The serial number "%03d%08d" of the machine table (prefix and number held as BCD).
void MachineSerialText(char* out, unsigned size);
// The serial line: x 225..700, y 395..479 cleared; the label at pen (230, 400), the
// value at pen (410 + the label's width, 400), both in "_TXT_BLK".
void PaintSerialLine(GuiWindow* me, const GuiString* label, const GuiString* value);

// The answer part of the binding pages: Accept and Refuse, the blank strip that
// covers them once answered, the status label and the serial number's value.
struct NetBindPanelDesc {
    const char* pPictureDir;   // folder of the button and strip pictures, ending in '/'
    ScreenPlace accept;
    ScreenPlace refuse;
    ScreenPlace fresh;         // the blank strip picture
    ScreenPlace status;
};
struct NetBindPanel {
    GuiImage* imgBindAccept = nullptr;
    GuiImage* imgBindAcceptPush = nullptr;
    GuiImage* imgBindRefuse = nullptr;
    GuiImage* imgBindRefusePush = nullptr;
    GuiImage* imgBindFresh = nullptr;
    GuiButton* btnAccept = nullptr;
    GuiButton* btnRefuse = nullptr;
    GuiButton* lblbindstatus = nullptr;
    GuiString* ValMnuSerial = nullptr;
};
// The buttons carry `acceptText` and `refuseText` when given (white, also pressed).
void BuildNetBindPanel(NetBindPanel& panel, const NetBindPanelDesc& desc, GuiWindow* me, GuiString* acceptText,
                       GuiString* refuseText, GuiHandler accept, GuiHandler refuse);
void ReleaseNetBindPanel(NetBindPanel& panel);
// A text label of the binding pages in "_TXT_SRC_BLUE" on a clear brush.
GuiButton* NetBindLabel(GuiWindow* me, const ScreenPlace& place);
// The whole Paint of a binding page: the tab page and the serial line.
int PaintNetBindPage(const ScreenForm& form, NetTabPage& page, const GuiString* serialLabel, const NetBindPanel& panel);
