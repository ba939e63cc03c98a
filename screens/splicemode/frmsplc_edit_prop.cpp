/*
 * Edits one splice-mode record. The work is done in a working copy of the mode table and is driven
 * by a 39-row property table. Each table row gives the label, listing bit, field offset, width,
 * range, step cap and display format. Initialize copies the mode and template tables and takes the
 * slot from the window argument. When that slot holds no shown mode, Initialize makes one from a
 * chosen template, then builds the label and value columns from the rows the record lists.
 * Stepping a row writes into the copied record and remakes that row's value string. The template,
 * name and note rows open sub-windows and then rebuild the whole page. The store is written only
 * by CONFIRM, or by Release when _bKeyFlag is set.
 */
#include "screens/splicemode/frmsplc_edit_prop.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/appdevice.h"
#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/heater/frminfo_text_edit.h"
#include "screens/modelist.h"
#include "screens/screenform.h"
#include "screens/splicemode/splicelist.h"
#include "screens/workbench/recordscreens.h"
#include "store/appparameter.h"

// ---------------------------------------------------------------------------
// The property table

namespace {

// Adds an offset inside APPARC to an arc member's offset in APPSPLICE, giving that arc field's
// byte in the mode record. The sum is narrowed to uint8_t like every bOffset, so it only holds for
// fields in the record's first 256 bytes.
constexpr uint8_t Arc(size_t arc, size_t field) { return static_cast<uint8_t>(arc + field); }
// Offsets of the intensity byte and the time word inside one APPARC, combined with an arc's offset
// by Arc.
constexpr size_t kIntens = offsetof(APPARC, bIntensOff);
constexpr size_t kTime = offsetof(APPARC, wTimeCount);

// Unit strings appended to the value text without a space; kAngle is a single byte used as it
// stands.
constexpr const char* kRate = "%";
constexpr const char* kLoss = "dB";
constexpr const char* kAngle = "\xBA";
constexpr const char* kSpace = "pix";
constexpr const char* kTime_ = "ms";

using K = PropertyKind;
using F = PropertyFormat;

// A member's byte offset in APPSPLICE, narrowed to fit SpliceProperty::bOffset.
#define FIELD(f) static_cast<uint8_t>(offsetof(APPSPLICE, f))

}  // namespace

// Table order is screen order. Rows that share a mask byte and bit are listed and hidden together;
// for example, the three kerf rows all hang on byte 1, bit 0x20. Width-2 rows hold a low byte then
// a high byte. A nonzero cap makes a row accelerated: the fuse-time row steps by up to 100 within
// 0 to 4000.
const std::array<SpliceProperty, kSplicePropertyCount> kSpliceProperties = {{
    {32, 0, 0x01, K::Template, FIELD(szTemplateName), 8, 0, 8, 0, F::Text, nullptr},
    {33, 0, 0x02, K::Name, FIELD(szModeName), 8, 0, 7, 0, F::Text, nullptr},
    {34, 0, 0x04, K::Note, FIELD(szNote), 16, 0, 15, 0, F::Text, nullptr},
    {35, 0, 0x08, K::Value, FIELD(bTargetLoss), 1, 1, 200, 0, F::D1, kLoss},
    {36, 0, 0x10, K::Align, FIELD(bAlignType), 1, 0, 2, 0, F::Align, nullptr},
    {37, 0, 0x20, K::Value, FIELD(bLeftFocus), 1, 10, 50, 0, F::N, kRate},
    {38, 0, 0x20, K::Value, FIELD(bRightFocus), 1, 10, 50, 0, F::N, kRate},
    {39, 0, 0x40, K::Value, FIELD(bLeftMfd), 1, 90, 110, 0, F::D1, nullptr},
    {40, 0, 0x40, K::Value, FIELD(bRightMfd), 1, 90, 110, 0, F::D1, nullptr},
    {41, 0, 0x80, K::Toggle, FIELD(bArcAdjust), 1, 0, 1, 0, F::OnOff, nullptr},
    {42, 1, 0x01, K::Toggle, FIELD(bPullTest), 1, 0, 1, 0, F::OnOff, nullptr},
    {118, 1, 0x02, K::Toggle, FIELD(bLossEstimate), 1, 0, 1, 0, F::OnOff, nullptr},
    {44, 1, 0x02, K::Value, FIELD(bLossMin), 1, 0, 100, 0, F::D2, kLoss},
    {45, 1, 0x04, K::Value, FIELD(bLossLimit), 1, 0, 100, 0, F::D2, kLoss},
    {46, 1, 0x08, K::Value, FIELD(bCoreLimit), 1, 0, 100, 0, F::D1, kAngle},
    {47, 1, 0x10, K::Value, FIELD(bCleaveLimit), 1, 0, 100, 0, F::D1, kAngle},
    {48, 1, 0x20, K::Value, FIELD(bKerfOff), 1, 0, 100, 0, F::KerfOffset, kSpace},
    {49, 1, 0x20, K::Value, FIELD(bKerfGap), 1, 10, 50, 0, F::N, kSpace},
    {50, 1, 0x20, K::Value, FIELD(bKerfOverlap), 1, 1, 50, 0, F::N, kSpace},
    {52, 1, 0x40, K::Value, Arc(FIELD(arcClearArc), kTime), 2, 0, 500, 10, F::N, kTime_},
    {53, 1, 0x80, K::Value, Arc(FIELD(arcPreheatArc), kIntens), 1, 0, 200, 0, F::Strength, nullptr},
    {54, 1, 0x80, K::Value, Arc(FIELD(arcPreheatArc), kTime), 2, 0, 500, 10, F::N, kTime_},
    {55, 2, 0x01, K::Value, Arc(FIELD(arcFuseArc), kIntens), 1, 0, 200, 0, F::Strength, nullptr},
    {56, 2, 0x01, K::Value, Arc(FIELD(arcFuseArc), kTime), 2, 0, 4000, 100, F::N, kTime_},
    {65, 2, 0x02, K::Toggle, FIELD(bTaperEnable), 1, 0, 1, 0, F::OnOff, nullptr},
    {66, 2, 0x02, K::Value, FIELD(bTaperSpeed), 1, 0, 15, 0, F::N, nullptr},
    {67, 2, 0x02, K::Value, FIELD(wTaperWait), 2, 0, 30000, 1000, F::N, kTime_},
    {68, 2, 0x02, K::Value, FIELD(wTaperLength), 2, 0, 500, 10, F::N, kSpace},
    {57, 2, 0x02, K::Value, Arc(FIELD(arcTaperArc), kIntens), 1, 0, 200, 0, F::Strength, nullptr},
    {58, 2, 0x02, K::Value, Arc(FIELD(arcTaperArc), kTime), 2, 0, 4000, 100, F::N, kTime_},
    {69, 2, 0x04, K::Value, FIELD(wSecondOn), 2, 0, 500, 10, F::N, kTime_},
    {70, 2, 0x04, K::Value, FIELD(wSecondOff), 2, 0, 500, 10, F::N, kTime_},
    {59, 2, 0x04, K::Value, Arc(FIELD(arcSecondArc), kIntens), 1, 0, 200, 0, F::Strength, nullptr},
    {60, 2, 0x04, K::Value, Arc(FIELD(arcSecondArc), kTime), 2, 0, 4000, 100, F::N, kTime_},
    {61, 2, 0x08, K::Value, Arc(FIELD(arcAgainArc), kIntens), 1, 0, 200, 0, F::Strength, nullptr},
    {62, 2, 0x08, K::Value, Arc(FIELD(arcAgainArc), kTime), 2, 0, 4000, 100, F::N, kTime_},
    {63, 2, 0x10, K::Value, FIELD(bFuseExposal), 1, 0, 100, 0, F::N, nullptr},
    {64, 2, 0x20, K::Value, FIELD(bFuseSpeed), 1, 0, 15, 0, F::N, nullptr},
    {498, 2, 0x40, K::Value, FIELD(bCoreShiftCompensation), 1, 0, 200, 10, F::D2, nullptr},
}};

#undef FIELD

// Answers from the record's bPropertyMask: the first kAlwaysListedRows rows always count as
// listed, and any other row counts only when its bit is set in its mask byte.
bool SplicePropertyListed(const APPSPLICE& mode, size_t index)
{
    // An index past the table is simply not listed.
    if (index >= kSplicePropertyCount) {
        return false;
    }
    const SpliceProperty& p = kSpliceProperties[index];
    return index < kAlwaysListedRows || (mode.bPropertyMask[p.bMaskByte] & p.bMaskBit) != 0;
}

namespace {

// Both overloads address a field by its table offset from the record's first byte, so one table
// entry serves reading and writing.
const uint8_t* FieldOf(const APPSPLICE& mode, const SpliceProperty& p)
{
    return reinterpret_cast<const uint8_t*>(&mode) + p.bOffset;
}
uint8_t* FieldOf(APPSPLICE& mode, const SpliceProperty& p) { return reinterpret_cast<uint8_t*>(&mode) + p.bOffset; }

// Writes the low byte, and for two-byte fields the high byte after it. The stored order is
// low-first whatever the host; bits above the field's width are dropped.
void StoreValue(APPSPLICE& mode, const SpliceProperty& p, uint32_t value)
{
    uint8_t* field = FieldOf(mode, p);
    field[0] = static_cast<uint8_t>(value);
    if (p.bWidth == 2) {
        field[1] = static_cast<uint8_t>(value >> 8);
    }
}

// The last align value. Stepping wraps from 2 up to 0 and from 0 down to 2.
constexpr uint8_t kAlignLast = 2;

}  // namespace

// Does no bounds check, so callers must pass an index below kSplicePropertyCount. Two-byte fields
// are rebuilt low-first: bytes 0xA0 and 0x0F give 4000.
uint16_t SplicePropertyValue(const APPSPLICE& mode, size_t index)
{
    const SpliceProperty& p = kSpliceProperties[index];
    const uint8_t* field = FieldOf(mode, p);
    return p.bWidth == 2 ? static_cast<uint16_t>(field[0] | field[1] << 8) : field[0];
}

// Reads the field, works out the next value for the row's kind, and stores it back with the row's
// width. Text rows return before anything is stored.
void StepSpliceProperty(APPSPLICE& mode, size_t index, bool increase, uint8_t repeatCount)
{
    if (index >= kSplicePropertyCount) {
        return;
    }
    const SpliceProperty& p = kSpliceProperties[index];
    const int v = SplicePropertyValue(mode, index);
    int next = v;
    switch (p.kind) {
    case K::Toggle:
        // Direction is ignored; any nonzero value becomes 0, and 0 becomes 1.
        next = v == 0 ? 1 : 0;
        break;
    case K::Align:
        if (increase) {
            next = v >= kAlignLast ? 0 : v + 1;
        } else {
            next = v == 0 ? kAlignLast : v - 1;
        }
        break;
    case K::Value:
        // Rows without a cap move by one, and the result is clamped to the row's own wMin and
        // wMax.
        if (p.wCap == 0) {
            // Single steps: a value outside the range comes back to its nearer end.
            if (increase) {
                // A stored 55 on a row whose range ends at 50 steps up to 50, not 56.
                next = v >= p.wMax ? p.wMax : v + 1;
            } else {
                next = v <= p.wMin ? p.wMin : v - 1;
            }
        } else {
            // The step grows with the hold count but never beyond the row's cap. With cap 100 and
            // a stored 3950, increasing finds 3950 > 4000 - 100, so the value becomes 4000 rather
            // than 4050.
            const int s = std::min<int>(CalcAccelerationValue(repeatCount), p.wCap);
            if (increase) {
                next = v > p.wMax - s ? p.wMax : v + s;
            } else {
                // The downward floor here is 0, which equals wMin on every capped row in the
                // table.
                next = v < s ? 0 : v - s;
            }
        }
        break;
    case K::Template:
    case K::Name:
    case K::Note:
        // The template, name and note rows are edited through their dialogs, so stepping leaves
        // them as they are.
        return;
    }
    StoreValue(mode, p, static_cast<uint32_t>(next));
}

namespace {

// Formats a fixed-point integer by inserting a point before the last `decimals` digits, padding
// with leading zeros first. For 5 with two decimals, "5" becomes "005" and then "0.05"; for 95
// with one decimal the result is "9.5".
std::string Decimal(int value, int decimals)
{
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    if (digits.size() <= static_cast<size_t>(decimals)) {
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
    return negative ? "-" + digits : digits;
}

}  // namespace

// Text rows are read straight from the record. Every other format works from the stored number and
// then gets the unit appended.
std::string SplicePropertyText(const APPSPLICE& mode, size_t index)
{
    if (index >= kSplicePropertyCount) {
        return {};
    }
    const SpliceProperty& p = kSpliceProperties[index];
    if (p.format == F::Text) {
        // Read within the field whatever it holds: a name without its terminator
        // stops at the field's end.
        const auto* text = reinterpret_cast<const char*>(FieldOf(mode, p));
        // The length is bounded by the smaller of the field width and wMax. The name field has
        // width 8 and wMax 7, so at most 7 characters are shown.
        return std::string(text, strnlen(text, std::min<size_t>(p.bWidth, p.wMax)));
    }
    const int v = SplicePropertyValue(mode, index);
    std::string text;
    switch (p.format) {
    case F::N: text = std::to_string(v); break;
    // Stored 50 shows as 0, and 30 shows as -20.
    case F::KerfOffset: text = std::to_string(v - 50); break;
    case F::D1: text = Decimal(v, 1); break;
    case F::D2: text = Decimal(v, 2); break;
    case F::Strength:
        // Stored 100 shows "STD", 120 shows "+20" and 80 shows "-20"; the minus comes from
        // to_string.
        if (v == 100) {
            text = "STD";
        } else {
            text = (v > 100 ? "+" : "") + std::to_string(v - 100);
        }
        break;
    case F::Align:
        // 1 shows "core", 2 shows "clad", and any other value shows "manual".
        text = v == 1 ? "core" : v == 2 ? "clad" : "manual";
        break;
    case F::OnOff: text = v != 0 ? "on" : "off"; break;
    case F::Text: break;
    }
    // For example, a fuse time of 1200 shows as "1200ms".
    if (p.pUnit != nullptr) {
        text += p.pUnit;
    }
    return text;
}

// ---------------------------------------------------------------------------
// The screen

namespace {

GuiWindow** const me = &frmSplcEditProp;

constexpr int32_t kTextCaption = 31;
constexpr ValueRowsGeometry kGeometry{60, 288, 260};

// Current language number, passed to the text loader and kept in step by the screen form.
int32_t _lLangType;
// Working copies of all mode slots and all template slots; the store is untouched until SaveMode.
APPSPLICE* _pSpliceMode;
APPSPLICE* _pSpliceTemp;
// The mode slot being edited, taken from the window argument and checked against kSpliceModeSlots.
int _slot;
// Hold count of the current key or touch, which sets the step size of accelerated rows.
uint8_t _bRepeatCount;
// Step direction for the focused row: nonzero increases.
uint8_t _bLeftRight;
// Set by the held touch-menu handling; Release saves the mode when it is nonzero.
uint8_t _bKeyFlag;

ValueRows rows;
GuiString* txtWndCaption;
// Labels are indexed by property, whereas icnMnu is indexed by listed position, so the k-th listed
// row always shows icon k+1.
std::array<GuiString*, kSplicePropertyCount> txtLabels;
std::array<GuiImage*, kSplicePropertyCount> icnMnu;
// The value strings, one per property (the on/off rows point to the two shared ones).
std::array<GuiString*, kSplicePropertyCount> ValMnu;
// Shared value strings for every on/off row; ValMnu never owns them, so they are freed once at
// Release.
GuiString* ValMnuOn;
GuiString* ValMnuOff;
// Listed rows in screen order: the property of each.
std::array<uint8_t, kSplicePropertyCount> listed;
// Number of valid entries in `listed`, which maps a 0-based row position to its property index.
size_t listedCount;

// Built once at static initialization: the caption first, then one label entry per property, in
// table order.
const auto kTexts = [] {
    std::array<ScreenText, kSplicePropertyCount + 1> texts{};
    texts[0] = {&txtWndCaption, kTextCaption, kStringSize15, kStringWeightNormal};
    for (size_t i = 0; i < kSplicePropertyCount; ++i) {
        texts[i + 1] = {&txtLabels[i], kSpliceProperties[i].lLabel, kStringSize15, kStringWeightNormal};
    }
    return texts;
}();

// Runs on each text load. It re-points the caption at the new string once the page exists, because
// pCap is still null before BuildPropertyPage.
void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    if (rows.layout.pCap != nullptr) {
        rows.layout.pCap->pString = txtWndCaption;
    }
}
void txtResource_Release() { FreeScreenTexts(kTexts); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// Only valid after Initialize has taken both table copies and checked the slot.
APPSPLICE& Mode() { return _pSpliceMode[_slot]; }

GuiString* Ascii(const std::string& text) { return StrAsciiTrans(text.c_str(), kStringSize15, kStringWeightNormal); }

// The on/off rows use the shared on and off strings rather than strings of their own.
bool OwnsString(size_t prop) { return kSpliceProperties[prop].format != F::OnOff; }

// The string a property's value item shows.
GuiString* ValueString(size_t prop)
{
    if (!OwnsString(prop)) {
        return SplicePropertyValue(Mode(), prop) != 0 ? ValMnuOn : ValMnuOff;
    }
    return ValMnu[prop];
}

// Frees whatever each entry held before remaking the owned ones, so it can run again on every page
// refresh.
void MakeValueStrings()
{
    for (size_t prop = 0; prop < kSplicePropertyCount; ++prop) {
        FreeObject(ValMnu[prop]);
        if (OwnsString(prop)) {
            ValMnu[prop] = Ascii(SplicePropertyText(Mode(), prop));
        }
    }
}

void FreeValueStrings()
{
    for (GuiString*& value : ValMnu) {
        FreeObject(value);
    }
}

// Walks the value column's item list to the 0-based position; gives null when there is no value
// menu or the list is shorter.
GuiButton* ValueItem(size_t position)
{
    size_t k = 0;
    for (GuiQueueNode* node = rows.pMnuVal != nullptr ? rows.pMnuVal->pItemList : nullptr; node != nullptr;
         node = node->pNext, ++k) {
        if (k == position) {
            return static_cast<GuiButton*>(node->pObject);
        }
    }
    return nullptr;
}

// The property of the label column's focused row; -1 when none is focused.
int FocusedProperty()
{
    // bFocusItem is 1-based and 0 means no focus; a focus past listedCount is also treated as
    // none.
    if (rows.pMnu == nullptr || rows.pMnu->bFocusItem == 0 || rows.pMnu->bFocusItem > listedCount) {
        return -1;
    }
    return listed[rows.pMnu->bFocusItem - 1U];
}

// One step of the focused value row, in the direction and with the hold count that
// the keys or arrows set; its value string made anew.
int mnuProperty_Click()
{
    const int prop = FocusedProperty();
    // Also covers -1. The template, name and note rows have their own dialog handlers and are not
    // stepped here.
    if (prop < static_cast<int>(kAlwaysListedRows)) {
        return 0;
    }
    const auto p = static_cast<size_t>(prop);
    StepSpliceProperty(Mode(), p, _bLeftRight != 0, _bRepeatCount);
    if (OwnsString(p)) {
        FreeObject(ValMnu[p]);
        ValMnu[p] = Ascii(SplicePropertyText(Mode(), p));
    }
    // A value item sits at the same 0-based position as its label row, so the new string is hung
    // on it directly.
    if (GuiButton* item = ValueItem(rows.pMnu->bFocusItem - 1U)) {
        item->pString = ValueString(p);
    }
    return 0;
}

int TouchValUp_Click();
int TouchValDown_Click();
int mnuSplcTemplate_Click();
int mnuModeName_Click();
int mnuModeNote_Click();

// Picks the click handler by row kind: each dialog row has its own handler, and every stepped row
// shares mnuProperty_Click.
GuiHandler RowHandler(size_t prop)
{
    switch (kSpliceProperties[prop].kind) {
    case K::Template: return mnuSplcTemplate_Click;
    case K::Name: return mnuModeName_Click;
    case K::Note: return mnuModeNote_Click;
    default: return mnuProperty_Click;
    }
}

// The four columns from the record's row bits; the k-th listed row gets number k.
void BuildRows()
{
    // Both arrays are filled only up to listedCount, and a row's label, icon, value string and
    // `listed` entry all share that index.
    std::array<ValueRowDesc, kSplicePropertyCount> descs{};
    std::array<GuiString*, kSplicePropertyCount> values{};
    listedCount = 0;
    for (size_t prop = 0; prop < kSplicePropertyCount; ++prop) {
        if (!SplicePropertyListed(Mode(), prop)) {
            continue;
        }
        const GuiHandler handler = RowHandler(prop);
        // Dialog rows pass their handler in both extra handler slots with a false flag. Stepped
        // rows leave those slots null and set the flag.
        const bool dialog = prop < kAlwaysListedRows;
        descs[listedCount] = {txtLabels[prop], handler, dialog ? handler : nullptr, dialog ? handler : nullptr,
                              !dialog, icnMnu[listedCount]};
        values[listedCount] = ValueString(prop);
        listed[listedCount++] = static_cast<uint8_t>(prop);
    }
    BuildValueRows(rows, me, kGeometry, std::span<const ValueRowDesc>(descs.data(), listedCount),
                   std::span<GuiString* const>(values.data(), listedCount), TouchValUp_Click, TouchValDown_Click);
}

void RegisterTouch() { RegisterValueRowsTouch(rows); }

// After a sub-window: back in page mode, the columns and value strings built anew
// from the record (a template may list other rows), the whole screen drawn.
void RefreshWindow()
{
    // Value strings must be remade before BuildRows, because BuildRows hangs them on the new value
    // items.
    RedrawPropertyPage(rows, *me, [] {
        MakeValueStrings();
        BuildRows();
    });
}

// The template `index` copied over the record. The slot keeps its number and its
// active mark (a free slot has none), so a new mode never makes a second active one.
void ApplyTemplate(int index)
{
    APPSPLICE& m = Mode();
    // An undefined slot may hold a stale active mark, so it is taken as 0.
    const uint8_t active = m.bModeDefine != 0 ? m.bModeActive : 0;
    m = _pSpliceTemp[index];
    // Turns on the template, name and note bits, which all sit in byte 0, so those rows act even
    // if the template left them off.
    m.bPropertyMask[0] |= kSpliceProperties[0].bMaskBit | kSpliceProperties[1].bMaskBit |
                          kSpliceProperties[2].bMaskBit;
    // The record takes this slot's number and is unlocked, whatever the template held.
    m.bModeIndex = static_cast<uint8_t>(_slot);
    m.bModeLock = 0;
    m.bModeActive = active;
}

// The chooser's answer as a template index, or -1 when it names none in use.
int ChosenTemplate(int result)
{
    // The predicate rejects template slots whose bModeDefine is 0.
    return ChosenTemplateIndex(result, frmSplcSelectTemp, kSpliceTemplateSlots,
                               [](int32_t index) { return _pSpliceTemp[index].bModeDefine != 0; });
}

// Reads mask byte 0 only, which holds the bits of the three dialog rows that call it.
bool RowActs(size_t prop) { return (Mode().bPropertyMask[0] & kSpliceProperties[prop].bMaskBit) != 0; }

int mnuSplcTemplate_Click()
{
    // With the template bit off, the row is listed but does nothing.
    if (!RowActs(0)) {
        return 0;
    }
    const ModalCaller caller{me, true, nullptr, nullptr};
    if (const int index = ChosenTemplate(RunModalSubWindow(caller, frmSplcSelectTemp)); index >= 0) {
        ApplyTemplate(index);
    }
    // The page is rebuilt even after a cancelled chooser, because the sub-window replaced it on
    // screen.
    RefreshWindow();
    RegisterTouch();
    return 0;
}

// The keyboard edits a bounded copy of the field; only Enter writes the field's
// `limit` bytes back, whatever the stored field held.
int EditText(size_t prop)
{
    if (!RowActs(prop)) {
        return 0;
    }
    const SpliceProperty& p = kSpliceProperties[prop];
    char* field = reinterpret_cast<char*>(&Mode()) + p.bOffset;
    // Seventeen zeroed bytes, while wMax is 7 for the name and 15 for the note. The copy is always
    // terminated inside the array, whatever the field held.
    std::array<char, 17> copy{};
    std::memcpy(copy.data(), field, p.wMax);
    const ModalCaller caller{me, true, nullptr, nullptr};
    // The copy goes back into the record only when the editor returns WINDOW_BACK; any other
    // result discards the typing.
    if (RunTextEdit(caller, p.wMax, copy.data()) == WINDOW_BACK) {
        std::memcpy(field, copy.data(), p.wMax);
    }
    RefreshWindow();
    RegisterTouch();
    return 0;
}

// Index 1 is the name row (7 characters) and index 2 is the note row (15 characters).
int mnuModeName_Click() { return EditText(1); }
int mnuModeNote_Click() { return EditText(2); }

// The arrows step the focused row through the shared helper, with the direction kept in
// _bLeftRight.
int TouchValUp_Click() { return StepPropertyRow(rows, _bLeftRight, true); }
int TouchValDown_Click() { return StepPropertyRow(rows, _bLeftRight, false); }

// The store numbers modes from 1, so slot 0 is written as mode 1. ReportTableSave shows the
// write's outcome on this window.
void SaveMode() { ReportTableSave(*me, WriteMode_Splice(static_cast<uint8_t>(_slot + 1), &Mode())); }

int btnCancel_Click() { return PropertyPageCancel(rows, *me, frmSplcEdit); }
// CONFIRM writes the mode at once and stays.
int btnConfirm_Click()
{
    SaveMode();
    return 0;
}
// UP and DOWN page in page mode and move the focused row in row-focus mode.
int MoveOrPage(bool down)
{
    if (rows._bMenuFocus != 0) {
        MoveValueFocus(rows, down);
    } else {
        PageValueRows(rows, down);
    }
    return 0;
}
int btnUp_Click() { return MoveOrPage(false); }
int btnDown_Click() { return MoveOrPage(true); }
int touchUp_Click() { return MoveOrPage(false); }
int touchDown_Click() { return MoveOrPage(true); }
int btnLeft_Click() { return PropertyPageLeft(rows, TouchValUp_Click); }
int btnRight_Click() { return PropertyPageRight(rows, TouchValDown_Click); }

int winKey_Down(uint8_t code)
{
    // The key row's order ties each key to its handler; the third entry is left without one.
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

// Every key word updates the hold count, so a held key speeds up capped rows through
// CalcAccelerationValue.
void KeyWord(uint16_t word) { _bRepeatCount = HoldCountAfterKey(_bRepeatCount, word); }

int TouchMenu(const GuiTouchMsg& msg) { return HeldValueRowsTouchMenu(rows, msg, _bRepeatCount, _bKeyFlag); }

int TouchButton(const GuiTouchMsg& msg)
{
    // Touches update the same hold count as keys before the button is handled.
    _bRepeatCount = HoldCountAfterTouch(_bRepeatCount, msg.wState);
    auto* button = static_cast<GuiButton*>(msg.pObject);
    // The two page arrows are handled as held buttons; every other button goes to the standard
    // handling.
    if (button != nullptr && (button == rows.btnTouchUp || button == rows.btnTouchDown)) {
        return HeldArrowTouch(button, msg, *me);
    }
    return StandardTouchButton(msg, *me, nullptr);
}

// Used on every exit path of Initialize and in Release, so both copies are given back together.
void FreeCopies()
{
    FreeTableCopy(_pSpliceMode);
    FreeTableCopy(_pSpliceTemp);
}

// A slot without a usable mode: free, or an 80 um mode while those are hidden.
bool NeedsNewMode()
{
    // Mark 1 when 80 um modes are allowed; IsShownSpliceMode uses it to decide whether the slot
    // shows a mode.
    const uint8_t mark = GetTable_80umMark() == k80umAllowed ? 1 : 0;
    return !IsShownSpliceMode(Mode(), mark);
}

}  // namespace

int frmSplcEditProp_Initialize()
{
    GuiWindow* w = *me;
    if (w == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bRepeatCount = 0;
    _bLeftRight = 0;
    _bKeyFlag = 0;
    rows = ValueRows{};
    // Both tables are copied before the slot is read, because the failure check below frees both
    // copies together.
    _pSpliceTemp = static_cast<APPSPLICE*>(TakeTableCopy(sizeof(APPSPLICE) * kSpliceTemplateSlots, GetSpliceTemp));
    _pSpliceMode = static_cast<APPSPLICE*>(TakeTableCopy(sizeof(APPSPLICE) * kSpliceModeSlots, GetSpliceMode));
    _slot = static_cast<int32_t>(w->lArgument);
    if (_pSpliceMode == nullptr || _pSpliceTemp == nullptr || _slot < 0 || _slot >= kSpliceModeSlots) {
        FreeCopies();
        return RefuseInitialize(form);
    }
    if (NeedsNewMode()) {
        // The mode is first made from a template; without one the editor does not
        // open and the loop returns to the edit list. Nothing is written yet.
        const ModalCaller caller{me, false, nullptr, nullptr};
        const int index = ChosenTemplate(RunModalSubWindow(caller, frmSplcSelectTemp));
        // The chooser ran before this page existed, so this window is made active again before
        // anything else is built.
        WND_ACTIVE = w;
        if (index < 0) {
            FreeCopies();
            return RefuseInitialize(form);
        }
        ApplyTemplate(index);
    }
    // The page frame comes first; the icons, value strings and rows are hung on it afterwards.
    BuildPropertyPage(rows, w, txtWndCaption, btnCancel_Click);
    char path[48];
    for (size_t k = 0; k < kSplicePropertyCount; ++k) {
        // Icon files are numbered from 1: icon k is loaded from IcnID(k+1).
        std::snprintf(path, sizeof path, "bitmap/Index/IcnID%zu.bmp", k + 1);
        icnMnu[k] = BuildStdImage(4, 44, 20, 0, 0, path);
    }
    // The shared strings must exist before MakeValueStrings and BuildRows, because ValueString
    // hands them out for the on/off rows.
    ValMnuOn = StrAsciiTrans("on", kStringSize15, kStringWeightNormal);
    ValMnuOff = StrAsciiTrans("off", kStringSize15, kStringWeightNormal);
    MakeValueStrings();
    // Set before the page buttons and rows are built from `rows`.
    rows.ppMe = me;
    BuildValuePageButtons(rows, touchUp_Click, touchDown_Click);
    BuildRows();
    RegisterTouch();
    return EndInitialize(form);
}

int frmSplcEditProp_Paint() { return PaintPropertyPage(form, rows); }

int frmSplcEditProp_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .KeyWord = KeyWord, .TouchButton = TouchButton, .TouchMenu = TouchMenu};
    return ProcessScreen(form, hooks);
}

// Leaving writes the mode only when an arrow was touched during the visit: changes
// made with the keys alone are kept by CONFIRM.
int frmSplcEditProp_Release()
{
    // The save needs the table copy; it happens before anything is released, while Mode() is still
    // valid.
    if (_bKeyFlag != 0 && _pSpliceMode != nullptr) {
        SaveMode();
    }
    BeginRelease(form);
    // The page comes down first, then the strings and icons it showed, and the table copies last.
    ReleasePropertyPage(rows);
    DeleteValuePageButtons(rows);
    FreeValueStrings();
    FreeObjects(ValMnuOn, ValMnuOff);
    for (GuiImage*& icon : icnMnu) {
        FreeObject(icon);
    }
    FreeCopies();
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmSplcEditProp, frmSplcEditProp_Initialize, frmSplcEditProp_Release,
                                frmSplcEditProp_Paint, frmSplcEditProp_Process);
}  // namespace
