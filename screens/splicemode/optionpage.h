// What the full-width splice option pages share (the ignore-error pages and the fibre
// image page): a private copy of the option table written back whole on every way
// out, rows of label, arrow, value picture and arrow, the browse and focus modes of
// the keys, and touches on the values and arrows.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/apptext.h"
#include "screens/modelist.h"
#include "store/paratables.h"

struct OptionRow {
    GuiString* label;
    GuiImage* value;        // the value picture (plain and pushed)
    GuiHandler Click;       // the row's handler
};

struct OptionPage {
    GuiWindow** ppMe;
    ValueRowsGeometry geometry;
    bool bValueTouch;       // values are touch targets that run their row (ignore pages)
    bool bConfirmRunsRow;   // CONFIRM in focus mode runs the focused row first
    bool bArrowsStep;       // an arrow's release runs its step (image page)
    int32_t _lLangType = 0;
    APPTABLE_OPTION* _pOptTab = nullptr;
    uint8_t _bLeftRight = 0;
    ValueRows rows{};
    ScreenForm form{};
};

// Initialize, after the form's first steps: the table copy, the page with its Cancel
// button and caption; false when the copy cannot be taken (the page does not open).
bool BeginOptionPage(OptionPage& page, GuiString* caption, GuiHandler cancelClick);
// The four columns with one item per row; the arrows carry `arrowUp` and `arrowDown`
// (null on pages whose arrows are bare touch areas).
void BuildOptionRows(OptionPage& page, std::span<const OptionRow> rows, GuiImage* arrowUp, GuiImage* arrowUpAct,
                     GuiImage* arrowDown, GuiImage* arrowDownAct);
// A row's value picture after its field changed.
void SetOptionValue(OptionPage& page, uint8_t row, GuiImage* value);
// Registers the Cancel button and the rows (values when they are touch targets, then
// both arrow columns); `first` buttons go before the Cancel button.
void RegisterOptionTouch(OptionPage& page, std::span<GuiButton* const> first);
void PaintOptionRows(OptionPage& page);
// Release: the copy written back and saved, then the columns and layout deleted.
void ReleaseOptionPage(OptionPage& page);

// A page's copy written back only when `changed`: prints "parameter changed, save.."
// and returns the save's result; otherwise returns `code`.
int SaveOptionCopyIfChanged(const APPTABLE_OPTION* copy, bool changed, int code);

// LEFT and RIGHT in focus mode, and the image page's arrows: the value column takes
// the focused row of the left (increase) or right arrow column and runs its handler.
int OptionValueStep(OptionPage& page, bool increase);
// The keys of the page (browse and focus modes); `cancelTarget` on CANCEL in browse mode.
int OptionPageKey(OptionPage& page, uint8_t code, GuiWindow* cancelTarget);
int OptionPageCancel(OptionPage& page, GuiWindow* cancelTarget);
// A touched value or arrow (kind 2).
int OptionPageTouchMenu(OptionPage& page, const GuiTouchMsg& msg);

// ---------------------------------------------------------------------------
// The ignore-error pages: on/off rows, and Up and Down buttons that lead to the
// other page.

struct IgnoreSwitch {
    int32_t lText;              // the label's text number
    int32_t lLastLanguage;      // languages 1 to this one use the text; 0: every language
    const char* pLiteral;       // the label in the other languages
    uint8_t bOffset;            // the field's byte in the option table
    uint8_t bWidth;             // a 32-bit word or one byte
    const char* pSavedLine;     // non-null: a toggle saves the table at once and prints this
};

struct IgnorePage {
    GuiWindow** ppMe;
    std::span<const IgnoreSwitch> switches;
    GuiWindow** ppOtherPage;    // where Up and Down lead
    bool bGated;                // Up and Down lead on only while the detection switch is on
    OptionPage page;
    GuiString* txtWndCaption = nullptr;
    std::array<GuiString*, kListVisibleRows> txtLabels{};
    GuiImage* imgMnuOn = nullptr;
    GuiImage* imgMnuOff = nullptr;
    GuiButton* btnTouchUp = nullptr;
    GuiButton* btnTouchDown = nullptr;
    GuiImage* icnTouch[4] = {};
};

// The value of a switch as stored (any non-zero word or byte is on).
bool IgnoreSwitchOn(const APPTABLE_OPTION& table, const IgnoreSwitch& sw);
// The label of a switch in a language.
GuiString* IgnoreSwitchLabel(const IgnoreSwitch& sw, int32_t language);

int IgnorePageInitialize(IgnorePage& ignore);
int IgnorePagePaint(IgnorePage& ignore);
int IgnorePageProcess(IgnorePage& ignore);
int IgnorePageRelease(IgnorePage& ignore);
