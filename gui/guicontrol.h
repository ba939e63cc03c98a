// Steps shared by the control modules (window, button, caption, status bar, menu, scroll bar).
#pragma once

#include <cstdint>
#include <cstdio>

#include "gui/guibase.h"
#include "gui/guifont.h"
#include "gui/guiimage.h"
#include "gui/guistring.h"

// Takes the record of a control whose width and height must exceed `wMinimum`; prints
// "<pName> Err0!" (no memory), "Err1!" (width) or "Err2!" (height) and keeps nothing on failure.
template <typename T>
T* _ControlAlloc(const char* pName, uint16_t wWidth, uint16_t wHeight, uint16_t wMinimum)
{
    int error = 0;
    auto* pRecord = static_cast<T*>(GuiMemAlloc(sizeof(T)));
    if (pRecord == nullptr) {
        error = 0;
    } else if (wWidth <= wMinimum) {
        error = 1;
    } else if (wHeight <= wMinimum) {
        error = 2;
    } else {
        *pRecord = T{};
        return pRecord;
    }
    GuiMemFree(pRecord);
    std::printf("%s Err%d!\n", pName, error);
    return nullptr;
}

// Size of a picture and a one-line text laid side by side.
struct GuiContentSize {
    uint16_t wImageWidth;  // the picture's width, plus the 1-pixel gap when there is also a string
    uint16_t wImageHeight;
    uint16_t wTextWidth;   // advance widths plus the font's spaces around every character
    uint16_t wTextHeight;  // the font's cell height
};

// Measures the content, loading the picture's pixels when they are missing; false when a
// text has no font to be measured with.
inline bool _ControlMeasure(GuiImage* pImage, const GuiString* pString, const GuiFont* pFont, GuiContentSize& size)
{
    size = GuiContentSize{};
    if (pImage != nullptr) {
        if (pImage->pPixels == nullptr) {
            pImage->Load(pImage);
        }
        size.wImageWidth = static_cast<uint16_t>(pImage->wWidth + (pString != nullptr ? 1 : 0));
        size.wImageHeight = pImage->wHeight;
    }
    if (pString != nullptr && pString->wLength > 0) {
        if (pFont == nullptr) {
            return false;
        }
        size.wTextWidth = static_cast<uint16_t>(pString->wTotalWidth +
                                                pString->wLength * (pFont->bSpaceBefore + pFont->bSpaceAfter));
        size.wTextHeight = pFont->bCellHeight;
    }
    return true;
}
