// Fonts and their queue.
#include "gui/guifont.h"

#include <cstdio>

namespace {

// Shared queue for every font made by CreateFontDirect; it starts empty, and InitializeFontQueue
// must set it up before any font is created.
GuiNamedQueue fontQueue{nullptr, 0};

// Gives GetFontObject the key to compare against the name it is asked for.
const char* FontName(const GuiFont* p) { return p->pName; }

}  // namespace

GuiQueueNode* InitializeFontQueue() { return QueueInitialize(fontQueue, "InitializeFontQueue"); }

// Each font still queued is released through DeleteFontDirect, so its name copy is freed just as
// in a single delete.
int ReleaseFontQueue() { return QueueRelease<GuiFont>(fontQueue, DeleteFontDirect); }

GuiFont* CreateFontDirect(uint8_t bDrawMode, uint8_t bCellWidth, uint8_t bCellHeight, uint8_t bSpaceBefore,
                          uint8_t bSpaceAfter, uint8_t bGapAbove, uint8_t bGapBelow, uint32_t lForeColor,
                          uint32_t lBackColor, const char* pName)
{
    // The full-queue check comes before the allocation, so this failure has nothing to free; every
    // later failure must free what was already taken.
    if (QueueIsFull(fontQueue)) {
        std::puts("CreateFontDirect Err0!");
        return nullptr;
    }
    auto* pFont = static_cast<GuiFont*>(GuiMemAlloc(sizeof(GuiFont)));
    if (pFont == nullptr) {
        std::puts("CreateFontDirect Err1!");
        return nullptr;
    }
    // Cell sizes up to kFontMaxCell are kept: 32 passes, 33 fails with Err2.
    if (bCellWidth > kFontMaxCell) {
        GuiMemFree(pFont);
        std::puts("CreateFontDirect Err2!");
        return nullptr;
    }
    if (bCellHeight > kFontMaxCell) {
        GuiMemFree(pFont);
        std::puts("CreateFontDirect Err3!");
        return nullptr;
    }
    *pFont = GuiFont{bDrawMode,  bCellWidth, bCellHeight, bSpaceBefore, bSpaceAfter, bGapAbove,
                     bGapBelow,  lForeColor, lBackColor,  _usrstrcpy(nullptr, pName)};
    // A null pName skips this check, so a font may exist without a name, and GetFontObject can
    // then never find it.
    if (pName != nullptr && pFont->pName == nullptr) {
        GuiMemFree(pFont);
        std::puts("CreateFontDirect Err4!");
        return nullptr;
    }
    // The queue did not take the font, so the name copy and the struct are freed here.
    if (!QueueAppend(fontQueue, pFont)) {
        GuiMemFree(pFont->pName);
        GuiMemFree(pFont);
        std::puts("CreateFontDirect Err5!");
        return nullptr;
    }
    return pFont;
}

// Copies the template's plain fields and makes a fresh copy of its name, so the template keeps its
// own string.
GuiFont* CreateFontIndirect(const GuiFont* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    return CreateFontDirect(pTemplate->bDrawMode, pTemplate->bCellWidth, pTemplate->bCellHeight,
                            pTemplate->bSpaceBefore, pTemplate->bSpaceAfter, pTemplate->bGapAbove,
                            pTemplate->bGapBelow, pTemplate->lForeColor, pTemplate->lBackColor, pTemplate->pName);
}

int DeleteFontDirect(GuiFont* pFont)
{
    // The lambda frees the name copy made at creation.
    return QueueDelete(fontQueue, pFont, 1, [](GuiFont* p) { GuiMemFree(p->pName); });
}

int DeleteFontIndirect(const char* pName)
{
    // Returns 1 when no font has that name.
    GuiFont* pFont = GetFontObject(pName);
    return pFont == nullptr ? 1 : DeleteFontDirect(pFont);
}

GuiFont* GetFontObject(const char* pName) { return QueueFindByName<GuiFont>(fontQueue, pName, FontName); }
