// Palettes and packed colours.
#include "gui/guipalette.h"

#include <cstdio>

// Indexed by a component width from 0 to 8. Width 0 gives mask 0, so that component always packs
// and unpacks as 0.
const uint8_t RGB_MASK_TAB[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

namespace {

// The one registry for palettes: create appends here, lookups by name search here, and deletes
// remove from here.
GuiNamedQueue paletteQueue{nullptr, 0};

const char* PaletteName(const GuiPalette* p) { return p->pName; }

// Keeps the top width bits of the byte, moves them to the low end, then up to the shift. For 0xAB
// with width 5 and shift 11 this gives 0xA8, then 0x15, then 0xA800.
uint32_t PackComponent(uint8_t value, uint8_t width, uint8_t shift)
{
    return (static_cast<uint32_t>(value & RGB_MASK_TAB[width]) >> (8 - width)) << shift;
}

// Reverses PackComponent, giving the field back in the top bits of a byte: 0xA800 with width 5 and
// shift 11 gives 0x15, then 0xA8. Bits of higher fields fall off with the & 0xFF, and the low 8 -
// width bits of the packed byte are not recovered.
uint8_t UnpackComponent(uint32_t color, uint8_t width, uint8_t shift)
{
    return static_cast<uint8_t>(((color >> shift) << (8 - width)) & 0xFF) & RGB_MASK_TAB[width];
}

}  // namespace

GuiQueueNode* InitializePaletteQueue() { return QueueInitialize(paletteQueue, "InitializePaletteQueue"); }

// Passes DeletePaletteDirect as the per-palette callback, so each palette's table and name are
// freed the same way as in a single delete.
int ReleasePaletteQueue() { return QueueRelease<GuiPalette>(paletteQueue, DeletePaletteDirect); }

GuiPalette* CreatePaletteDirect(uint8_t bRedWidth, uint8_t bGreenWidth, uint8_t bBlueWidth,
                                uint8_t bRedShift, uint8_t bGreenShift, uint8_t bBlueShift,
                                uint16_t wEntryCount, const char* pName)
{
    // Checked before any allocation, so a full queue leaves nothing to undo.
    if (QueueIsFull(paletteQueue)) {
        std::puts("CreatePaletteDirect Err0!");
        return nullptr;
    }
    auto* pPalette = static_cast<GuiPalette*>(GuiMemAlloc(sizeof(GuiPalette)));
    if (pPalette == nullptr) {
        std::puts("CreatePaletteDirect Err1!");
        return nullptr;
    }
    *pPalette = GuiPalette{bRedWidth, bGreenWidth, bBlueWidth, bRedShift, bGreenShift, bBlueShift,
                           wEntryCount, nullptr, nullptr};
    pPalette->pName = _usrstrcpy(nullptr, pName);
    // A null name is allowed and leaves pName null; only a failed copy of a real name is an error.
    if (pName != nullptr && pPalette->pName == nullptr) {
        GuiMemFree(pPalette);
        std::puts("CreatePaletteDirect Err2!");
        return nullptr;
    }
    // When this fails, no entry table is held, so only the name and the palette are freed.
    if (_PaletteObjectFill(pPalette) != 0) {
        GuiMemFree(pPalette->pName);
        GuiMemFree(pPalette);
        std::puts("CreatePaletteDirect Err3!");
        return nullptr;
    }
    // Past this point the entry table exists too, so all three blocks are freed. The number in
    // each message tells which step failed.
    if (!QueueAppend(paletteQueue, pPalette)) {
        GuiMemFree(pPalette->pEntryTable);
        GuiMemFree(pPalette->pName);
        GuiMemFree(pPalette);
        std::puts("CreatePaletteDirect Err4!");
        return nullptr;
    }
    return pPalette;
}

// Copies only the layout, entry count and name. The template's colours are not copied, and the new
// palette joins the queue under the template's name.
GuiPalette* CreatePaletteIndirect(const GuiPalette* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    return CreatePaletteDirect(pTemplate->bRedWidth, pTemplate->bGreenWidth, pTemplate->bBlueWidth,
                               pTemplate->bRedShift, pTemplate->bGreenShift, pTemplate->bBlueShift,
                               pTemplate->wEntryCount, pTemplate->pName);
}

int DeletePaletteDirect(GuiPalette* pPalette)
{
    // The callback frees the entry table and the name that the palette holds.
    return QueueDelete(paletteQueue, pPalette, 1, [](GuiPalette* p) {
        GuiMemFree(p->pEntryTable);
        GuiMemFree(p->pName);
    });
}

int DeletePaletteIndirect(const char* pName)
{
    GuiPalette* pPalette = GetPaletteObject(pName);
    // Returns 1 when no palette has that name, otherwise whatever the direct delete returns.
    return pPalette == nullptr ? 1 : DeletePaletteDirect(pPalette);
}

GuiPalette* GetPaletteObject(const char* pName)
{
    return QueueFindByName<GuiPalette>(paletteQueue, pName, PaletteName);
}

int32_t GetPaletteColor(uint8_t bIndex, const char* pName)
{
    GuiPalette* pPalette = GetPaletteObject(pName);
    // Returns -1 for an unknown name or an index past the table. A colour with bit 31 set also
    // comes back negative after the cast.
    if (pPalette == nullptr || bIndex >= pPalette->wEntryCount) {
        return -1;
    }
    return static_cast<int32_t>(pPalette->pEntryTable[bIndex].lColor);
}

int _PaletteObjectFill(GuiPalette* pPalette)
{
    // A width above 8 would index past RGB_MASK_TAB, and shifts stop at 31 because shifting a
    // 32-bit value by 32 or more is undefined. A count of 0 passes and asks for a zero-byte table.
    if (pPalette->bRedWidth > 8 || pPalette->bGreenWidth > 8 || pPalette->bBlueWidth > 8 ||
        pPalette->bRedShift > 31 || pPalette->bGreenShift > 31 || pPalette->bBlueShift > 31 ||
        pPalette->wEntryCount > kPaletteMaxEntries) {
        std::puts("_PaletteObjectFill Err0!");
        return 1;
    }
    pPalette->pEntryTable = static_cast<GuiPaletteEntry*>(
        GuiMemAlloc(static_cast<int32_t>(pPalette->wEntryCount * sizeof(GuiPaletteEntry))));
    if (pPalette->pEntryTable == nullptr) {
        std::puts("_PaletteObjectFill Err1!");
        return 1;
    }
    return 0;
}

GuiPaletteEntry* _PaletteColorEdit(uint8_t bIndex, uint8_t bRed, uint8_t bGreen, uint8_t bBlue,
                                   GuiPalette* pPalette)
{
    // An out-of-range index or null palette leaves the table unchanged and returns null.
    if (pPalette == nullptr || bIndex >= pPalette->wEntryCount) {
        return nullptr;
    }
    // Stores both the raw components and their packed form, so either can be read back later.
    GuiPaletteEntry* pEntry = &pPalette->pEntryTable[bIndex];
    *pEntry = GuiPaletteEntry{bIndex, bRed, bGreen, bBlue, _PaletteColorBuild(bRed, bGreen, bBlue, pPalette)};
    return pEntry;
}

// In a 5-6-5 layout (widths 5, 6, 5 and shifts 11, 5, 0), white packs as 0xF800 + 0x07E0 + 0x001F
// = 0xFFFF. When fields don't overlap the sum equals an OR; overlapping fields carry into each
// other.
uint32_t _PaletteColorBuild(uint8_t bRed, uint8_t bGreen, uint8_t bBlue, const GuiPalette* pPalette)
{
    // The components are added, not OR-ed.
    return PackComponent(bRed, pPalette->bRedWidth, pPalette->bRedShift) +
           PackComponent(bGreen, pPalette->bGreenWidth, pPalette->bGreenShift) +
           PackComponent(bBlue, pPalette->bBlueWidth, pPalette->bBlueShift);
}

// Each component comes back in the top bits of its byte with the low bits zero, so 0xAB stored at
// width 5 reads back as 0xA8. The output pointers are written without a null check.
void _PaletteColorAnalyze(uint32_t lColor, const GuiPalette* pPalette, uint8_t* pRed, uint8_t* pGreen,
                          uint8_t* pBlue)
{
    *pRed = UnpackComponent(lColor, pPalette->bRedWidth, pPalette->bRedShift);
    *pGreen = UnpackComponent(lColor, pPalette->bGreenWidth, pPalette->bGreenShift);
    *pBlue = UnpackComponent(lColor, pPalette->bBlueWidth, pPalette->bBlueShift);
}

uint32_t _PaletteAlphaMix(uint8_t bAlpha, uint32_t lFirst, uint32_t lSecond, const GuiPalette* pPalette)
{
    uint8_t a[3];
    uint8_t b[3];
    _PaletteColorAnalyze(lFirst, pPalette, &a[0], &a[1], &a[2]);
    _PaletteColorAnalyze(lSecond, pPalette, &b[0], &b[1], &b[2]);
    const uint8_t widths[3] = {pPalette->bRedWidth, pPalette->bGreenWidth, pPalette->bBlueWidth};
    const uint8_t shifts[3] = {pPalette->bRedShift, pPalette->bGreenShift, pPalette->bBlueShift};
    // f runs from 1 to 256. Alpha 255 gives f = 256, and the blend returns the first colour
    // exactly.
    const int f = bAlpha + 1;
    uint32_t mixed = 0;
    for (int c = 0; c < 3; ++c) {
        // Works out to about b + f*(a - b)/256. The +256 keeps the dividend non-negative so the
        // division rounds down. For a = 0x80, b = 0x40 and alpha 127: 128*320/256 + 64 - 128 =
        // 0x60, midway between the two.
        int m = (f * (a[c] - b[c] + 256)) / 256 + b[c] - f;
        mixed += (static_cast<uint32_t>(m) & RGB_MASK_TAB[widths[c]]) << shifts[c];
    }
    return mixed;
}
