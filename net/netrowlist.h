// The row list of the network screens (Network Setting, Device User Info, Change
// User Info, GPS Switch): rows of a label and a value, with an arrow on each side of
// an editable value, the keypad focus moving over the rows, touches on the arrows,
// the on-screen keyboard run for a row, and the picture buttons and result line
// those screens share. A screen holds one NetRowList and a table of its rows.
#pragma once

#include <cstddef>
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

inline constexpr size_t kNetRowsMax = 6;
// Characters the keyboard accepts for a row's field.
inline constexpr uint32_t kNetRowEditLimit = 27;

// One row: its fixed English label, its value's text (null: none), its procedure
// (null: a read-only row without arrows) and whether the value is a secret shown
// as one '*' per character.
struct NetRow {
    const char* pLabel;
    const char* pField;
    GuiHandler Procedure;
    bool bSecret;
};

struct NetRowList {
    GuiWindow** ppMe = nullptr;
    std::span<const NetRow> rows;
    GuiImage* imgMnuBack = nullptr;
    GuiImage* imgMnuBackPush = nullptr;
    GuiImage* imgMnuLine = nullptr;
    GuiImage* icnMnuValUp = nullptr;
    GuiImage* icnMnuValDown = nullptr;
    GuiImage* icnMnuValUpAct = nullptr;
    GuiImage* icnMnuValDownAct = nullptr;
    GuiMenu* pMnu = nullptr;          // labels
    GuiMenu* pMnuValLeft = nullptr;   // left arrows of the editable rows
    GuiMenu* pMnuVal = nullptr;       // values
    GuiMenu* pMnuValRight = nullptr;  // right arrows
    GuiString* txtLabels[kNetRowsMax] = {};
    GuiString* ValTexts[kNetRowsMax] = {};
    uint8_t bMenuCount = 0;
    uint8_t _bMenuFocus = 0;
};

// Loads the row pictures, the separator and the arrows, and builds the columns.
void BuildNetRowList(NetRowList& list, GuiWindow** ppMe, std::span<const NetRow> rows);
// Builds the label texts and the four columns from the rows (value texts from the
// fields as they stand). The arrows run their row's procedure on release.
void BuildNetRowColumns(NetRowList& list);
// Deletes the columns and the texts.
void FreeNetRowColumns(NetRowList& list);
// Deletes everything the list holds.
void ReleaseNetRowList(NetRowList& list);
// Makes the value texts again from the fields and gives them to the value items.
void RefreshNetRowValues(NetRowList& list);
// The separators and the four columns.
void PaintNetRowList(NetRowList& list);
// The touch areas of the two arrow columns.
void RegisterNetRowTouch(NetRowList& list);
// Pushes the list's rows of the fore frame (or of both frames).
void PushNetRowsFore(NetRowList& list);
void PushNetRowsBoth(NetRowList& list);

// Keys on the list; each gives the switch code, or 0.
int NetRowKeyRight(NetRowList& list);   // focus to the first visible row, or run the focused row
int NetRowKeyLeft(NetRowList& list);    // with the focus: run the focused row
int NetRowKeyUp(NetRowList& list);
int NetRowKeyDown(NetRowList& list);
// CANCEL: true when it only took the focus away.
bool NetRowKeyCancel(NetRowList& list);
// A touch on an arrow (kind 2).
int NetRowTouch(NetRowList& list, const GuiTouchMsg& msg);

// Runs the keyboard on a row's field (limit 27, `size` bytes, masked for a secret);
// the keyboard's result. The caller rebuilds and registers its touch areas after it
// unless the result is 2.
int RunNetRowKeyboard(NetRowList& list, char* field, size_t size, bool secret);

// The status line of these screens: battery, clock and environment values.
void PaintNetStatusLine(GuiWindow* me);

// A picture button of these screens: type 4 without rim, centred, font "_TXT_WHT",
// the window's brush, cursor and fore frame; the pictures are 8-bit opaque unless
// the kind of picture (BuildStdImage's type) says otherwise.
struct NetButtonDesc {
    uint16_t x, y, w, h;
    const char* pPicture;
    const char* pPushPicture;
    uint8_t bImageType = 2;
};
struct NetButton {
    GuiImage* pImage = nullptr;
    GuiImage* pPushImage = nullptr;
    GuiButton* pButton = nullptr;
};
void BuildNetButton(NetButton& button, const NetButtonDesc& desc, GuiHandler click);
void FreeNetButton(NetButton& button);

// The result line: a label showing one text, made anew at each change.
struct NetResultLine {
    GuiButton* lblCmdRet = nullptr;
    GuiString* txtCmdRet = nullptr;
    uint8_t bWeight = 1;
};
void BuildNetResultLine(NetResultLine& line, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t size,
                        uint8_t weight, const char* brush);
// Sets the text, draws the label and pushes the whole frame.
void ShowNetResult(NetResultLine& line, GuiWindow* me, const char* text);
void FreeNetResultLine(NetResultLine& line);

// A screen of rows edited on the keyboard (Network Setting, Change User Info): the
// background, the caption, a Cancel and a Confirm button, the result line and the
// row list.
struct NetEditFormDesc {
    NetButtonDesc cancel;
    NetButtonDesc confirm;
    ScreenPlace resultLine;
    uint8_t bResultWeight;
    void (*BeforeColumns)();   // runs before the columns are built again (may be null)
};
struct NetEditForm {
    const NetEditFormDesc* pDesc = nullptr;
    GuiImage* bkgdWindow = nullptr;
    GuiCaption* pCap = nullptr;
    NetButton btnTouchCancle;
    NetButton btnTouchConfirm;
    NetResultLine result;
    NetRowList list;
};
// Builds the form's objects in the active window and registers its touch areas.
void BuildNetEditForm(NetEditForm& form, const NetEditFormDesc& desc, GuiWindow** ppMe, std::span<const NetRow> rows,
                      GuiString* caption, GuiHandler cancelClick, GuiHandler confirmClick);
void ReleaseNetEditForm(NetEditForm& form);
// The background, the buttons, the caption and the rows.
void PaintNetEditForm(NetEditForm& form);
// The whole Paint of such a screen: the caption in the texts of the moment, the form
// and the environment readings.
int PaintNetEditFormScreen(const ScreenForm& screen, NetEditForm& form, GuiString* caption);
// The keys of such a screen: the arrows on the rows, HEAT ignored (the heater is not
// run from these screens), CANCEL and CONFIRM to the screen's procedures, the rest
// as on every screen.
int NetEditFormKey(NetEditForm& form, uint8_t code, GuiHandler cancel, GuiHandler confirm);
// CANCEL: the rows' focus away first, then to `target`.
int NetEditFormCancel(NetEditForm& form, GuiWindow* target);
// Runs the keyboard on a row's field; afterwards the columns are built again from the
// fields, the whole screen is drawn and its touch areas registered.
int EditNetFormField(NetEditForm& form, char* field, size_t size, bool secret);

// A text of at most `size` - 1 bytes, or one '*' per character for a secret.
void NetRowShown(const char* field, bool secret, char* out, size_t size);
