// Brushes and their queue.
#include "gui/guibrush.h"

#include <cstdio>

namespace {

// Shared by every brush function in this file; its byte count caps the queue at 255 brushes.
GuiNamedQueue brushQueue{nullptr, 0};

const char* BrushName(const GuiBrush* p) { return p->pName; }

}  // namespace

GuiQueueNode* InitializeBrushQueue() { return QueueInitialize(brushQueue, "InitializeBrushQueue"); }

// Deletes the oldest brush again and again through DeleteBrushDirect, so each brush's name is
// freed before its record; returns 255 if the queue was never initialised.
int ReleaseBrushQueue() { return QueueRelease<GuiBrush>(brushQueue, DeleteBrushDirect); }

GuiBrush* CreateBrushDirect(uint8_t bEnabled, uint8_t bPenWidth, uint32_t lLineColor, uint32_t lFillColor,
                            const char* pName)
{
    // Checking for a full queue before allocating means a full queue costs no allocation.
    if (QueueIsFull(brushQueue)) {
        std::puts("CreateBrushDirect Err0!");
        return nullptr;
    }
    auto* pBrush = static_cast<GuiBrush*>(GuiMemAlloc(sizeof(GuiBrush)));
    if (pBrush == nullptr) {
        std::puts("CreateBrushDirect Err1!");
        return nullptr;
    }
    // Pen width is checked only after allocation, so the record must be freed here.
    if (bPenWidth == 0 || bPenWidth > 3) {
        GuiMemFree(pBrush);
        std::puts("CreateBrushDirect Err2!");
        return nullptr;
    }
    *pBrush = GuiBrush{bEnabled, bPenWidth, lLineColor, lFillColor, _usrstrcpy(nullptr, pName)};
    // A null name is allowed and leaves pName null; a null copy of a non-null name counts as a
    // failed copy.
    if (pName != nullptr && pBrush->pName == nullptr) {
        GuiMemFree(pBrush);
        std::puts("CreateBrushDirect Err3!");
        return nullptr;
    }
    // When the append fails, both the name copy and the record are given back.
    if (!QueueAppend(brushQueue, pBrush)) {
        GuiMemFree(pBrush->pName);
        GuiMemFree(pBrush);
        std::puts("CreateBrushDirect Err4!");
        return nullptr;
    }
    return pBrush;
}

GuiBrush* CreateBrushIndirect(const GuiBrush* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    return CreateBrushDirect(pTemplate->bEnabled, pTemplate->bPenWidth, pTemplate->lLineColor,
                             pTemplate->lFillColor, pTemplate->pName);
}

int DeleteBrushDirect(GuiBrush* pBrush)
{
    return QueueDelete(brushQueue, pBrush, kBrushNotFound, [](GuiBrush* p) { GuiMemFree(p->pName); });
}

int DeleteBrushIndirect(const char* pName)
{
    GuiBrush* pBrush = GetBrushObject(pName);
    // The lookup returns the oldest brush with this name, so with duplicate names only that one is
    // deleted per call.
    return pBrush == nullptr ? kBrushNotFound : DeleteBrushDirect(pBrush);
}

GuiBrush* GetBrushObject(const char* pName) { return QueueFindByName<GuiBrush>(brushQueue, pName, BrushName); }
