// The frame of the factory ring pages: caption row with the purview band and the page's
// index tab, a numbered label column beside a value column, the seven-button key bar,
// a row cursor through the caption and the item rows, the ring step from the caption
// row, accelerated row edits, Confirm, the purview sequence, and the Process loop with
// its repeat bookkeeping. A page module holds its own RingPage (its window global,
// state and objects), a table of rows and a policy that says where it differs; its own
// code is its row procedures and its saves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gui/guibutton.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factsequence.h"

struct GuiCaption;
struct GuiImage;
struct GuiMenu;
struct GuiString;
struct GuiWindow;

inline constexpr int kRingMaxRows = 11;
// Rows of both columns start here and lie 30 pixels apart.
inline constexpr uint16_t kRingFirstRowY = 85;
inline constexpr uint16_t kRingRowPitch = 30;
// The band a cursor move or a row edit pushes in the frame (rows 85 to 384).
inline constexpr uint16_t kRingBandY = 85;
inline constexpr uint16_t kRingBandRows = 300;
// The value-box pictures' ink and the colour the pages show it in.
inline constexpr uint8_t kRingValueBoxInk = 192;
inline constexpr uint8_t kRingValueBoxShown = 243;

// ---------------------------------------------------------------------------
// Row edits

// Step of a row edit by the hold count.
enum class RingRule : uint8_t {
    Fixed,      // always 1
    Ten,        // 1, from 100 on 10
    Hundred,    // 1, from 100 on 10, at 200 100
    Thousand,   // 1, from 50 on 10, from 100 on 100, at 200 1000
};
uint32_t RingStepOf(RingRule rule, uint8_t repeatCount);

// The frame's clamp: an increase past the top gives the top, a decrease past the
// bottom gives the bottom; values beyond a bound come back in by the bound they cross.
template <typename T>
constexpr T RingClampStep(T value, T low, T high, T step, bool increase)
{
    if (increase) {
        return value > static_cast<T>(high - step) ? high : static_cast<T>(value + step);
    }
    return value < static_cast<T>(low + step) ? low : static_cast<T>(value - step);
}

// The edit of the pages without clamping: one step while it stays inside, else the
// value is kept.
template <typename T>
constexpr T RingInsideStep(T value, T low, T high, bool increase)
{
    if (increase) {
        return value < high ? static_cast<T>(value + 1) : value;
    }
    return value > low ? static_cast<T>(value - 1) : value;
}

// ---------------------------------------------------------------------------
// Rows and policy

// What the value column shows for a row.
enum class RingBox : uint8_t {
    Picture,  // the value-box pictures
    Plain,    // no picture, focused font "_TXT_ACT"
    Bare,     // no picture, no focused font
};

struct RingRow {
    const char* label;        // exact label text
    GuiHandler Click;         // the row's click procedure (Confirm on the row); null: none
    RingBox box;
    bool bLeftRight;          // Left and Right run the click procedure
    bool bLabelActiveFont = true;  // focused label drawn in "_TXT_ACT"
};

// When Release saves the page.
enum class RingRelease : uint8_t {
    Never,
    Always,
    CaptionOrFirstRows,   // the cursor on the caption or on rows 1..bReleaseRows
};

struct RingPolicy {
    uint8_t bIndex;                // ring index 1..12
    const char* title;
    bool bIdleWork;                // idle work at the top of every pass
    bool bKeyCount;                // key repeats counted
    bool bKeyInterval;             // key repeats shorten the keypad's interval
    bool bTouchCount;              // touch presses counted
    bool bTouchInterval;           // touch presses shorten the touchpad's interval
    bool bTouchCountFirst;         // a touch press is counted before its procedure runs
    uint16_t wFloorMs;             // shortest repeat interval
    uint8_t bWrap;                 // rows the cursor wraps over (0: the label column's count)
    uint16_t wEditBandY, wEditBandRows;  // fore rows a Left/Right edit pushes
    uint16_t wMoveBandY, wMoveBandRows;  // rows a cursor move pushes
    uint16_t wBoxHeight;           // value-box picture height
    bool bRecolour;                // value boxes: index 192 turned into 243
    bool bPurviewChecksLevel;      // the purview sequence only counts at level 0
    std::span<const uint8_t> purview;    // the purview sequence (empty: none)
    RingRelease release;
    uint8_t bReleaseRows;
    GuiHandler Confirm;            // btnConfirm_Click on an item row
    void (*Save)();                // Release's save
    int (*Refresh)();              // end of every pass (null: none)
    // Keys the page takes before the frame's table (hidden sequences of its own);
    // true when taken, with the result in `result`.
    bool (*KeyHook)(uint8_t code, uint8_t focus, int& result);
    bool (*TakeCopies)();          // table copies; false when one cannot be had
    void (*FreeCopies)();
    void (*MakeValues)();          // the value strings from the copies
    // Touch release: the button's release procedure runs before the redraw.
    bool bReleaseProcFirst = false;
};

// One page's frame state and objects.
struct RingPage {
    GuiWindow** ppMe;
    const RingPolicy* policy;
    std::span<const RingRow> rows;
    int32_t _lLangType = 0;
    uint8_t _bFuncKeyMode1 = 0;    // kept from one visit to the next
    uint8_t _bRepeatCount = 0;
    uint8_t _bValueAdd = 0;
    uint8_t bWrap = 0;             // cursor wrap in force
    int iPressResult = 0;          // a touch press's result, acted on at the release
    uint8_t bFocusAtRelease = 0;   // the row the cursor was on when the page was left
    bool bFreshPress = false;      // the event being handled is a new press, not a repeat
    bool bTouchHeld = false;       // a touch press is held (its repeats are not fresh)
    GuiImage* bkgdWindow = nullptr;
    GuiString* txtCap = nullptr;
    GuiCaption* pCap = nullptr;
    GuiMenu* pMnu = nullptr;
    GuiMenu* pMnuVal = nullptr;
    GuiImage* imgMnuVal = nullptr;
    GuiImage* imgMnuValActive = nullptr;
    FactoryKeyBar keyBar{};
    std::array<GuiString*, kRingMaxRows> txtMnu{};
    std::array<GuiString*, kRingMaxRows> ValMnu{};
    std::array<GuiButton*, kRingMaxRows> mnuVal{};
    std::array<GuiButton*, kRingMaxRows> mnuLabel{};
    std::array<std::array<char, 48>, kRingMaxRows> valText{};
    std::array<std::array<char, 64>, kRingMaxRows> labelText{};

    RingPage(GuiWindow** me, const RingPolicy& pol, std::span<const RingRow> table);
};

// The frame's policy of a page with the full repeat bookkeeping and no idle work; a
// page changes the fields where it differs.
constexpr RingPolicy RingDefaultPolicy(uint8_t index, const char* title)
{
    RingPolicy p{};
    p.bIndex = index;
    p.title = title;
    p.bIdleWork = false;
    p.bKeyCount = p.bKeyInterval = p.bTouchCount = p.bTouchInterval = true;
    p.bTouchCountFirst = false;
    p.wFloorMs = 50;
    p.bWrap = 0;
    p.wEditBandY = p.wMoveBandY = kRingBandY;
    p.wEditBandRows = p.wMoveBandRows = kRingBandRows;
    p.wBoxHeight = 30;
    p.bRecolour = true;
    p.bPurviewChecksLevel = true;
    p.release = RingRelease::Never;
    return p;
}

// The policy of a page that edits table copies: the defaults above with the factory
// purview sequence, the page's Confirm and its copies.
constexpr RingPolicy RingTablePolicy(uint8_t index, const char* title, GuiHandler confirm, bool (*take)(),
                                     void (*free)(), void (*make)())
{
    RingPolicy p = RingDefaultPolicy(index, title);
    p.purview = kFactoryPurviewSequence;
    p.Confirm = confirm;
    p.TakeCopies = take;
    p.FreeCopies = free;
    p.MakeValues = make;
    return p;
}

// ---------------------------------------------------------------------------
// The window callbacks

int RingInitialize(RingPage& page);
int RingPaint(RingPage& page);
int RingProcess(RingPage& page);
int RingReleasePage(RingPage& page);

// ---------------------------------------------------------------------------
// What the row procedures use

// Focused row: 0 the caption row, 1..N the item rows.
uint8_t RingFocus(const RingPage& page);
// A row's value text (row 1-based); the value item shows it from the next put.
void RingSetValue(RingPage& page, uint8_t row, const char* text);
void RingSetNumber(RingPage& page, uint8_t row, int32_t value);
// Puts the value column into the fore frame.
void RingPutValues(RingPage& page);
// Puts both columns and pushes rows first..first+count-1 of both layers.
void RingPushBoth(RingPage& page, uint16_t first, uint16_t count);
// Rewrites a row's label without drawing it.
void RingKeepLabel(RingPage& page, uint8_t row, const char* text);
// Rewrites a row's label (the service pages show results there) and puts the column.
void RingSetLabel(RingPage& page, uint8_t row, const char* text);
// The step of a row edit by the page's hold count.
inline uint32_t RingStep(const RingPage& page, RingRule rule) { return RingStepOf(rule, page._bRepeatCount); }
inline bool RingIncrease(const RingPage& page) { return page._bValueAdd != 0; }
// True while a new press is handled: a plain key-down or the first message of a touch
// press, never an auto-repeat or a held touch. Operations that erase or replace stored
// data, or restart the machine, run only on such a press.
inline bool RingFreshPress(const RingPage& page) { return page.bFreshPress; }
// A row edit's end: the field takes `next`, the row shows it and the value column is
// put again. Returns 0, the edit procedures' result.
int RingShowEdit(RingPage& page, uint8_t row, int32_t& field, uint32_t next);
// Runs the focused row's click procedure (Confirm on a link or action row).
int RingRunFocused(RingPage& page);
// Switches to a window of the page's (entry code 4).
int RingOpen(RingPage& page, GuiWindow* target);
// The page's window.
GuiWindow* RingWindow(const RingPage& page);

// Looks a ring page up by its window (tests and the dispatcher's eyes).
const RingPage* FindRingPage(const GuiWindow* window);
// A row's value text as last set (empty for none).
const char* RingValueText(const RingPage& page, uint8_t row);
// A row's label text as built or rewritten.
const char* RingLabelText(const RingPage& page, uint8_t row);

// ---------------------------------------------------------------------------
// Device words of the pages (descriptor by PlatDeviceId)

// Writes one 32-bit word; the request's result (-1 when the device is not open).
int RingDeviceWrite(int id, unsigned long request, uint32_t word);
// Reads one 32-bit word into `word`; the request's result (`word` kept on failure).
int RingDeviceRead(int id, unsigned long request, uint32_t& word);
// Sends a block record {address, length}; the request's result.
int RingDeviceBlock(int id, unsigned long request, void* data, uint32_t length);
