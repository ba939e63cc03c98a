// Status bar: laid out and drawn like a caption without an icon.
#include "gui/guistatus.h"


#include "gui/guibase.h"
#include "gui/guicaption.h"
#include "gui/guicontrol.h"

namespace {

// The status bar as a caption without an icon; the cursor is shared, so the layout's
// pen position reaches the status bar's cursor.
GuiCaption AsCaption(const GuiStatus* pStatus)
{
    // The icon slots are passed as null. Fields are copied by value, so only changes made through
    // the shared pointers outlive the call.
    return GuiCaption{pStatus->bVisible, pStatus->bRim,   pStatus->bAlign, pStatus->wWidth,
                      pStatus->wHeight,  pStatus->wX,     pStatus->wY,     pStatus->pBrush,
                      pStatus->pCursor,  pStatus->pFont,  pStatus->pFrame, nullptr,
                      pStatus->pString,  nullptr};
}

}  // namespace

GuiStatus* CreateStatusDirect(uint8_t bVisible, uint8_t bRim, uint8_t bAlign, uint16_t wWidth, uint16_t wHeight,
                              uint16_t wX, uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont,
                              GuiFrame* pFrame, GuiString* pString)
{
    // Put is wired to _StatusDirectPut, and the other members are stored exactly as passed.
    auto* pStatus = _ControlAlloc<GuiStatus>("CreateStatusDirect", wWidth, wHeight, 3);
    if (pStatus == nullptr) {
        return nullptr;
    }
    *pStatus = GuiStatus{bVisible, bRim,  bAlign, wWidth, wHeight, wX,      wY,
                         pBrush,   pCursor, pFont, pFrame, pString, _StatusDirectPut};
    return pStatus;
}

GuiStatus* CreateStatusIndirect(const GuiStatus* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // The new bar shares the template's brush, cursor, font, frame and string.
    return CreateStatusDirect(pTemplate->bVisible, pTemplate->bRim, pTemplate->bAlign, pTemplate->wWidth,
                              pTemplate->wHeight, pTemplate->wX, pTemplate->wY, pTemplate->pBrush, pTemplate->pCursor,
                              pTemplate->pFont, pTemplate->pFrame, pTemplate->pString);
}

int DeleteStatusDirect(GuiStatus* pStatus)
{
    // Only the bar itself is freed; its brush, cursor, font, frame and string are not.
    if (pStatus != nullptr) {
        GuiMemFree(pStatus);
    }
    return 0;
}

GuiFrame* _StatusDirectPut(GuiStatus* pStatus)
{
    if (pStatus == nullptr) {
        return nullptr;
    }
    // Drawing goes through a fresh caption built on each call, so the status bar keeps no caption
    // of its own.
    GuiCaption caption = AsCaption(pStatus);
    return _CaptionDirectPut(&caption);
}

int _StatusMemberAdjust(GuiStatus* pStatus)
{
    if (pStatus == nullptr) {
        // Returns 255 for a null status bar, otherwise the caption's own result.
        return 255;
    }
    // Fields the caption adjustment writes into this temporary copy are dropped when it returns,
    // so the status bar's own width, height and position do not change.
    GuiCaption caption = AsCaption(pStatus);
    return _CaptionMemberAdjust(&caption);
}
