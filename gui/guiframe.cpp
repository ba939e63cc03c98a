// Frames, the frame queue, and the push and show requests of the display driver.
#include "gui/guiframe.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "platform/platio.h"
#include "platform/platreq.h"

namespace {

// Shared queue for every frame made by CreateFrameDirect; it starts empty until
// InitializeFrameQueue sets it up.
GuiNamedQueue frameQueue{nullptr, 0};

// Driver page, 0 or 1, that every normal push and show addresses; only _FramePageChange flips it.
uint8_t _bFramePage = 0;
// When nonzero, the back layer shows the factory error page instead of the user error page in
// _FrameBufferRelocateErr.
uint8_t _bUserMode = 0;
uint8_t _bFlagPaint = 1;

const char* FrameName(const GuiFrame* p) { return p->pName; }

// Type 0 buffers came from GuiMemAlloc; any other type is unmapped using lBufSize. The pointer is
// cleared afterwards.
void FreeFrameBuffer(GuiFrame* pFrame)
{
    if (pFrame->bType == 0) {
        GuiMemFree(pFrame->pBuffer);
    } else if (pFrame->pBuffer != nullptr) {
        munmap(pFrame->pBuffer, pFrame->lBufSize);
    }
    pFrame->pBuffer = nullptr;
}

// Sends rows [first, first + count - 1] of a frame into a page of its layer.
void PushRows(int fd, unsigned long request, uint32_t page, uint16_t first, uint16_t count, uint8_t* pBuffer)
{
    // The block's last row is inclusive: first 120 and count 360 give rows 120 to 479.
    plat::GuiFramePushBlock block{page, first, static_cast<uint32_t>(first + count - 1), pBuffer};
    plat::GuiFramePushRequest req{&block, sizeof block};
    plat::dev_ioctl(fd, request, &req);
}

void ShowPage(int fd, unsigned long request, uint32_t page)
{
    // The driver receives the page number by address.
    plat::dev_ioctl(fd, request, &page);
}

// Both frames need an open descriptor, and it must be the same one, because the fore and back
// pushes are sent to a single device.
bool ShowFramesUsable(const GuiFrame* pFore, const GuiFrame* pBack)
{
    return pFore != nullptr && pBack != nullptr && pFore->iDevFd != -1 && pBack->iDevFd != -1 &&
           pFore->iDevFd == pBack->iDevFd;
}

}  // namespace

GuiQueueNode* InitializeFrameQueue() { return QueueInitialize(frameQueue, "InitializeFrameQueue"); }

int ReleaseFrameQueue() { return QueueRelease<GuiFrame>(frameQueue, DeleteFrameDirect); }

// Builds in order: queue check, allocation, device path copy, name copy, fill (device open and
// buffer), queue append. Each failure undoes only the steps before it.
GuiFrame* CreateFrameDirect(uint8_t bType, uint8_t bDepth, uint16_t wWidth, uint16_t wHeight,
                            uint16_t wBufWidth, uint16_t wBufHeight, const char* pDevPath, const char* pName,
                            GuiPalette* pPalette)
{
    if (QueueIsFull(frameQueue)) {
        std::puts("CreateFrameDirect Err0!");
        return nullptr;
    }
    auto* pFrame = static_cast<GuiFrame*>(GuiMemAlloc(sizeof(GuiFrame)));
    if (pFrame == nullptr) {
        std::puts("CreateFrameDirect Err1!");
        return nullptr;
    }
    *pFrame = GuiFrame{bType, bDepth, wWidth, wHeight, 0, 0, wBufWidth, wBufHeight, -1, 0, nullptr, nullptr,
                       nullptr, nullptr};
    // With no device path the frame opens no device, and iDevFd stays -1.
    if (pDevPath != nullptr) {
        pFrame->pDevPath = _usrstrcpy(nullptr, pDevPath);
        if (pFrame->pDevPath == nullptr) {
            GuiMemFree(pFrame);
            std::puts("CreateFrameDirect Err2!");
            return nullptr;
        }
    }
    // The name copy is checked on every call, so a failed copy aborts creation even when pDevPath
    // was null.
    pFrame->pName = _usrstrcpy(nullptr, pName);
    if (pFrame->pName == nullptr) {
        GuiMemFree(pFrame->pDevPath);
        GuiMemFree(pFrame);
        std::puts("CreateFrameDirect Err3!");
        return nullptr;
    }
    pFrame->pPalette = pPalette;
    // _FrameObjectFill closes any device it opened before it fails, so only the strings and the
    // struct are left to free here.
    if (_FrameObjectFill(pFrame) != 0) {
        GuiMemFree(pFrame->pName);
        GuiMemFree(pFrame->pDevPath);
        GuiMemFree(pFrame);
        std::puts("CreateFrameDirect Err4!");
        return nullptr;
    }
    // Here the buffer and the device already exist, so both are undone before the strings and the
    // struct.
    if (!QueueAppend(frameQueue, pFrame)) {
        FreeFrameBuffer(pFrame);
        if (pFrame->pDevPath != nullptr) {
            GuiDevClose(pFrame->iDevFd);
        }
        GuiMemFree(pFrame->pName);
        GuiMemFree(pFrame->pDevPath);
        GuiMemFree(pFrame);
        std::puts("CreateFrameDirect Err5!");
        return nullptr;
    }
    return pFrame;
}

// Only type, depth, sizes, path, name and palette are taken from the template; offsets,
// descriptor, size and buffer are worked out again by _FrameObjectFill.
GuiFrame* CreateFrameIndirect(const GuiFrame* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    return CreateFrameDirect(pTemplate->bType, pTemplate->bDepth, pTemplate->wWidth, pTemplate->wHeight,
                             pTemplate->wBufWidth, pTemplate->wBufHeight, pTemplate->pDevPath, pTemplate->pName,
                             pTemplate->pPalette);
}

int DeleteFrameDirect(GuiFrame* pFrame)
{
    return QueueDelete(frameQueue, pFrame, 1, [](GuiFrame* p) {
        FreeFrameBuffer(p);
        // Only a descriptor the frame opened itself is closed with it.
        if (p->pDevPath != nullptr && p->iDevFd != -1) {
            GuiDevClose(p->iDevFd);
        }
        GuiMemFree(p->pName);
        GuiMemFree(p->pDevPath);
    });
}

int DeleteFrameIndirect(const char* pName)
{
    GuiFrame* pFrame = GetFrameObject(pName);
    return pFrame == nullptr ? 1 : DeleteFrameDirect(pFrame);
}

GuiFrame* GetFrameObject(const char* pName) { return QueueFindByName<GuiFrame>(frameQueue, pName, FrameName); }

// Opens the device if a path is set, derives offsets and buffer size, and allocates the buffer for
// type 0 only; any other type returns 1. Returns 0 on success.
int _FrameObjectFill(GuiFrame* pFrame)
{
    if (pFrame == nullptr) {
        std::puts("_FrameObjectFill ERR0!");
        return 1;
    }
    if (pFrame->pDevPath != nullptr) {
        pFrame->iDevFd = GuiDevOpen(pFrame->pDevPath, kGuiDevFlags);
        if (pFrame->iDevFd == -1) {
            std::puts("_FrameObjectFill Err1!");
            return 1;
        }
    } else {
        pFrame->iDevFd = -1;
    }
    // Offsets are buffer size minus drawable size, so a frame whose buffer equals its drawable
    // area has offsets 0.
    pFrame->wXOffset = static_cast<uint16_t>(pFrame->wBufWidth - pFrame->wWidth);
    pFrame->wYOffset = static_cast<uint16_t>(pFrame->wBufHeight - pFrame->wHeight);
    // Widened before multiplying: 800 by 480 at depth 24 gives 1,152,000 bytes, and at depth 8
    // gives 384,000.
    pFrame->lBufSize = static_cast<uint32_t>(pFrame->wBufWidth) * pFrame->wBufHeight * pFrame->bDepth / 8;
    bool ok = pFrame->bType == 0;
    if (ok) {
        pFrame->pBuffer = static_cast<uint8_t*>(GuiMemAlloc(static_cast<int32_t>(pFrame->lBufSize)));
        ok = pFrame->pBuffer != nullptr;
        if (!ok) {
            std::puts("_FrameObjectFill Err3!");
        }
    }
    if (!ok && pFrame->pDevPath != nullptr) {
        // A refused type or a missing buffer must not leave the device open.
        GuiDevClose(pFrame->iDevFd);
        pFrame->iDevFd = -1;
    }
    return ok ? 0 : 1;
}

// Adds the frame offsets in 32 bits, so a large coordinate cannot wrap. With zero offsets on an
// 800-wide buffer, x = 800 fails: it prints the values and returns 1, and the point is left
// unchanged. On success the point is rewritten in place.
int _FrameCoordinateTrans(GuiFramePoint* pPoint, const GuiFrame* pFrame)
{
    uint32_t x = static_cast<uint32_t>(pPoint->wX) + pFrame->wXOffset;
    uint32_t y = static_cast<uint32_t>(pPoint->wY) + pFrame->wYOffset;
    if (x < pFrame->wBufWidth && y < pFrame->wBufHeight) {
        pPoint->wX = static_cast<uint16_t>(x);
        pPoint->wY = static_cast<uint16_t>(y);
        return 0;
    }
    std::printf("x = %d, xoff = %d,  y= %d, yoff = %d\n", pPoint->wX, pFrame->wXOffset, pPoint->wY,
                pFrame->wYOffset);
    std::puts("FrameCoordinateTrans out of range");
    return 1;
}

// Pushes the same rows of both layers into the current page, fore first.
int _FrameBufferMix(uint16_t wFirst, uint16_t wCount, GuiFrame* pFore, GuiFrame* pBack)
{
    if (!ShowFramesUsable(pFore, pBack)) {
        return 1;
    }
    PushRows(pFore->iDevFd, plat::PLAT_FRM_PUSH_FORE, _bFramePage, wFirst, wCount, pFore->pBuffer);
    PushRows(pBack->iDevFd, plat::PLAT_FRM_PUSH_BACK, _bFramePage, wFirst, wCount, pBack->pBuffer);
    return 0;
}

int _FrameBufferMixFore(uint16_t wFirst, uint16_t wCount, GuiFrame* pFore)
{
    if (pFore == nullptr || pFore->iDevFd == -1) {
        return 1;
    }
    PushRows(pFore->iDevFd, plat::PLAT_FRM_PUSH_FORE, _bFramePage, wFirst, wCount, pFore->pBuffer);
    return 0;
}

int _FrameBufferMixBack(uint16_t wFirst, uint16_t wCount, GuiFrame* pBack)
{
    if (pBack == nullptr || pBack->iDevFd == -1) {
        return 1;
    }
    PushRows(pBack->iDevFd, plat::PLAT_FRM_PUSH_BACK, _bFramePage, wFirst, wCount, pBack->pBuffer);
    return 0;
}

// Pushes to an error page instead of the current one: a nonzero wFactory picks page 3, zero picks
// page 2.
int _FrameBufferMixBackErr(uint16_t wFirst, uint16_t wCount, GuiFrame* pBack, uint16_t wFactory)
{
    if (pBack == nullptr || pBack->iDevFd == -1) {
        return 1;
    }
    uint32_t page = wFactory != 0 ? kFramePageErrFactory : kFramePageErrUser;
    PushRows(pBack->iDevFd, plat::PLAT_FRM_PUSH_BACK, page, wFirst, wCount, pBack->pBuffer);
    return 0;
}

// Passing flag 0 makes both layers show the current page.
int _FrameBufferRelocate(GuiFrame* pFore, GuiFrame* pBack)
{
    return _FrameBufferRelocateErr(pFore, pBack, 0);
}

// The fore layer always shows the current page. The back layer shows an error page only when the
// low byte of lErrFlag is nonzero, so 0x100 still shows the current page.
int _FrameBufferRelocateErr(GuiFrame* pFore, GuiFrame* pBack, uint32_t lErrFlag)
{
    if (!ShowFramesUsable(pFore, pBack)) {
        return 1;
    }
    uint32_t backPage = _bFramePage;
    if ((lErrFlag & 0xFF) != 0) {
        backPage = _bUserMode != 0 ? kFramePageErrFactory : kFramePageErrUser;
    }
    ShowPage(pFore->iDevFd, plat::PLAT_FRM_SHOW_FORE, _bFramePage);
    ShowPage(pBack->iDevFd, plat::PLAT_FRM_SHOW_BACK, backPage);
    return 0;
}

// Every byte becomes 0xFF, so each pixel of an 8-bit frame becomes index 255.
void _FrameBufferClear(GuiFrame* pFrame)
{
    if (pFrame != nullptr && pFrame->pBuffer != nullptr) {
        std::memset(pFrame->pBuffer, 0xFF, pFrame->lBufSize);
    }
}

// Only the byte sizes must match; width and depth are not compared.
int _FrameBufferCopy(GuiFrame* pDest, const GuiFrame* pSrc)
{
    if (pDest == nullptr || pSrc == nullptr || pDest->lBufSize != pSrc->lBufSize) {
        return 1;
    }
    std::memcpy(pDest->pBuffer, pSrc->pBuffer, pDest->lBufSize);
    return 0;
}

// Flips between 0 and 1, the only values _bFramePage is ever given.
void _FramePageChange() { _bFramePage = (_bFramePage == 0) ? 1 : 0; }
uint8_t GetFramePage() { return _bFramePage; }
void _SetUserMode(uint8_t bFlag) { _bUserMode = bFlag; }
uint8_t GetUserMode() { return _bUserMode; }
void SetWindowPaintFlag(uint8_t bFlag) { _bFlagPaint = bFlag; }
uint8_t GetWindowPaintFlag() { return _bFlagPaint; }
