// The splice-mode property editor: one splice mode edited row by row, seven rows to a
// page, with an increase arrow left and a decrease arrow right of every value. Which
// rows a mode lists, what each row edits, its range, step and format are one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/paratables.h"

int frmSplcEditProp_Initialize();
int frmSplcEditProp_Release();
int frmSplcEditProp_Paint();
int frmSplcEditProp_Process();

// ---------------------------------------------------------------------------
// The property table

// What a row does when stepped.
enum class PropertyKind : uint8_t {
    Template,   // runs the template chooser
    Name,       // runs the keyboard, 7 characters
    Note,       // runs the keyboard, 15 characters
    Value,      // steps within its range (a byte or a 16-bit word)
    Toggle,     // 0 becomes 1, anything else 0
    Align,      // 0, 1, 2 with wrap
};

// How a value is shown.
enum class PropertyFormat : uint8_t {
    Text,       // the field's text, within the field
    N,          // the integer
    D1,         // one decimal: 95 is 9.5
    D2,         // two decimals: 5 is 0.05
    Strength,   // "STD" at 100, else the difference to 100 with its sign
    Align,      // "manual", "core", "clad"
    OnOff,      // "on" or "off"
    KerfOffset, // the integer less 50
};

struct SpliceProperty {
    int32_t lLabel;         // text number of the label
    uint8_t bMaskByte;      // the row bit in bPropertyMask that lists the row
    uint8_t bMaskBit;       //   (rows 1 to 3: the bit that lets them act; always listed)
    PropertyKind kind;
    uint8_t bOffset;        // field's byte in the record
    uint8_t bWidth;         // 1 or 2 bytes
    uint16_t wMin, wMax;
    uint16_t wCap;          // accelerated rows: the largest step; 0 steps by one
    PropertyFormat format;
    const char* pUnit;      // appended without a space; null for none
};

inline constexpr size_t kSplicePropertyCount = 39;
// Rows 1 to 3 (template, name, note) are always listed.
inline constexpr size_t kAlwaysListedRows = 3;
extern const std::array<SpliceProperty, kSplicePropertyCount> kSpliceProperties;

// Whether the record's row bits list property `index` (0-based).
bool SplicePropertyListed(const APPSPLICE& mode, size_t index);
// The value of a stepped property as stored (a byte or a 16-bit word).
uint16_t SplicePropertyValue(const APPSPLICE& mode, size_t index);
// One step of a value, toggle or align row: up or down, with the hold count of an
// accelerated row. Sub-dialog rows are not changed.
void StepSpliceProperty(APPSPLICE& mode, size_t index, bool increase, uint8_t repeatCount);
// What the value column shows for a property, one byte per character (the angle unit
// is the byte 0xBA).
std::string SplicePropertyText(const APPSPLICE& mode, size_t index);
