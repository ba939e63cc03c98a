// Toolkit start-up and release, the standard named resources and the standard factories.
#include "gui/guiglobal.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "gui/guibase.h"
#include "gui/guibrush.h"
#include "gui/guicaption.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimatrix.h"
#include "gui/guimenu.h"
#include "gui/guipalette.h"
#include "gui/guiscroll.h"
#include "gui/guistatus.h"
#include "gui/guitouchpad.h"
#include "platform/platreq.h"

// 0 or 1, set only through SetBoldType.
uint8_t BoldTypeFlag = 0;

namespace {

constexpr uint8_t kClearIndex = 255;   // fore-layer colour that leaves the back layer visible
constexpr uint8_t kClearGrey = 125;    // entry 255 of both palettes until the palette file is loaded

// Each standard resource kind is described by a table of these defs, and InitializeKind builds the
// table's entries in order.
struct PaletteDef {
    const char* pName;
};
constexpr PaletteDef kPalettes[] = {{"_BACK_PAL"}, {"_FORE_PAL"}};

struct FrameDef {
    const char* pName;
    uint8_t bDepth;
    const char* pPalette;
};
// The back frame comes first, so ClearStandardFrames clears it first. Each palette name must match
// an entry of kPalettes, or the frame gets a null palette.
constexpr FrameDef kFrames[] = {{"_BACK_FRM", 24, "_BACK_PAL"}, {"_FORE_FRM", 8, "_FORE_PAL"}};

struct MatrixDef {
    const char* pName;
    const char* pPath;
};
// Glyph files for the ASCII matrices; InitializeGUI makes the 15-pixel normal one active.
constexpr MatrixDef kMatrices[] = {
    {"_ASCII_15_NORMAL", "/mnt/font/15/normal/ASCII.fnt"},
    {"_ASCII_15_BOLD", "/mnt/font/15/bold/ASCII.fnt"},
    {"_ASCII_19_NORMAL", "/mnt/font/19/normal/ASCII.fnt"},
    {"_ASCII_19_BOLD", "/mnt/font/19/bold/ASCII.fnt"},
};

struct BrushDef {
    const char* pName;
    uint32_t lLine;
    uint32_t lFill;
};
// Line and fill colours. _MNU_BACK holds 24-bit RGB values because menu type 12 draws it into the
// 24-bit back frame; the others stay within 0..255 for the 8-bit fore frame.
constexpr BrushDef kBrushes[] = {
    {"_CAP_BRSH", 13, 188},  {"_DSK_BRSH", 13, 74},    {"_SCR_BRSH", 74, 13},
    {"_STA_BRSH", 13, 192},  {"_USER_TRAN", 255, 255}, {"_USER_WHT", 187, 255},
    {"_FACT_MNU", 243, 255}, {"_BRU_YELL", 255, 246},  {"_MNU_BACK", 0xFFFFFF, 0xF6F6F6},
};

struct FontDef {
    const char* pName;
    uint32_t lFore;
};
// Every font gets kClearIndex as its back colour; only the fore colour differs.
constexpr FontDef kFonts[] = {
    {"_CAP_FNT", 188},  {"_DSK_FNT", 31},   {"_INF_FNT", 222},   {"_FACT_FNT", 192},    {"_INFO_ERROR", 0},
    {"_TXT_WHT", 187},  {"_TXT_ACT", 18},   {"_TXT_BLK", 35},    {"_TXT_BLUE", 4},      {"_TXT_DGRAY", 243},
    {"_TXT_GREEN", 2},  {"_TXT_MEG", 78},   {"_TXT_LGRAY", 142}, {"_TXT_YELLOW", 246}, {"_TXT_SRC_BLUE", 57},
};

struct CursorDef {
    const char* pName;
    uint16_t wPenX;
    uint16_t wPenY;
    uint16_t wLeft;
    uint16_t wRight;
    uint16_t wTop;
    uint16_t wBottom;
    uint32_t lFore;
    uint32_t lBack;
};
// Pen position, then left, right, top and bottom bounds, then colours: _DSK_CURS starts its pen at
// (0, 50) inside x 0..799 and y 50..479.
constexpr CursorDef kCursors[] = {
    {"_CAP_CURS", 0, 0, 0, 799, 0, 35, 13, 188},
    {"_DSK_CURS", 0, 50, 0, 799, 50, 479, 13, 74},
    {"_STA_CURS", 0, 420, 0, 799, 420, 479, 13, 192},
    {"_USER_DSK", 0, 35, 0, 799, 35, 420, 31, 255},
    {"_USER_STA", 0, 0, 0, 799, 0, 35, 192, 255},
    {"_USER_WND", 0, 0, 0, 799, 0, 479, 192, 255},
    {"_CAP_F11", 120, 0, 120, 720, 0, 50, 35, 255},
    {"_CAP_MENU_ONE", 200, 0, 200, 605, 0, 35, 35, 255},
};

struct MenuDef {
    uint8_t bType;
    uint8_t bItemType;
    uint8_t bAlign;
    uint8_t bSpacing;
    uint8_t bRows;
    uint16_t wItemWidth;
    uint16_t wItemHeight;
    uint16_t wX;
    uint16_t wY;
    const char* pBrush;
    const char* pCursor;
    const char* pFont;
    const char* pFrame;
    bool keepFocus;  // built with CreateMenuDirectEx
};
// BuildStdMenu finds an entry by bType; a type absent here, such as 2, yields null.
constexpr MenuDef kMenus[] = {
    {0, 4, 0, 0, 11, 500, 30, 40, 85, "_FACT_MNU", "_DSK_CURS", "_FACT_FNT", "_FORE_FRM", true},
    {1, 4, 2, 0, 11, 180, 30, 540, 85, "_FACT_MNU", "_DSK_CURS", "_FACT_FNT", "_FORE_FRM", false},
    {9, 4, 0, 2, 7, 475, 54, 226, 57, "_USER_TRAN", "_USER_WND", "_TXT_BLK", "_FORE_FRM", false},
    {10, 4, 0, 2, 7, 275, 54, 226, 57, "_USER_TRAN", "_USER_WND", "_TXT_BLK", "_FORE_FRM", false},
    {11, 4, 2, 2, 7, 200, 54, 500, 57, "_USER_TRAN", "_USER_WND", "_TXT_BLK", "_FORE_FRM", false},
    {12, 4, 2, 2, 7, 200, 54, 500, 57, "_MNU_BACK", "_USER_WND", "_TXT_BLK", "_BACK_FRM", false},
    {13, 3, 2, 0, 6, 200, 68, 0, 72, "_USER_TRAN", "_USER_WND", "_TXT_WHT", "_FORE_FRM", true},
};

struct CaptionDef {
    uint8_t bType;
    uint8_t bRim;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wX;
    const char* pBrush;
    const char* pCursor;
};
// Each caption is built at y 0 with width, height and x taken from here.
constexpr CaptionDef kCaptions[] = {
    {0, 1, 800, 35, 0, "_CAP_BRSH", "_CAP_CURS"},
    {4, 1, 460, 32, 170, "_USER_WHT", "_CAP_F11"},
    {5, 0, 405, 35, 200, "_USER_WHT", "_CAP_MENU_ONE"},
    {6, 0, 600, 35, 120, "_USER_WHT", "_CAP_F11"},
};

struct ImageDef {
    uint8_t bDepth;
    uint8_t bKeyFlag;
    uint32_t lKey;
};
// Indexed directly by the bType of BuildStdImage. Entries 3 and 4 turn on the key flag, with key
// colour 0xF6F6F6 and kClearIndex respectively.
constexpr ImageDef kImages[] = {
    {24, 0, 0}, {24, 0, 0}, {8, 0, 0}, {24, 1, 0xF6F6F6}, {8, 1, kClearIndex},
};

constexpr uint16_t kMenuRowPitch = 56;     // item height 54 plus spacing 2 of the standard user menus
// DrawRootScroll shifts the image down by this per index, so index 2 adds 158.
constexpr uint16_t kRootScrollPitch = 79;
// First fore-frame row that DrawRootScroll clears and pushes; it runs to the last LCD row.
constexpr uint16_t kRootScrollTop = 120;

// Sets up one kind's queue and makes the objects of its table in order: 255 when the
// queue cannot be set up, 1 when any object cannot be made (the others are still made), else 0.
template <typename Def, size_t N, typename Make>
int InitializeKind(GuiQueueNode* (*initializeQueue)(), const Def (&defs)[N], Make make)
{
    if (initializeQueue() == nullptr) {
        return 255;
    }
    int result = 0;
    // A failed def does not stop the loop; the remaining defs are still made.
    for (const Def& def : defs) {
        if (!make(def)) {
            result = 1;
        }
    }
    return result;
}

// Clears every standard frame that exists, the back frame first.
void ClearStandardFrames()
{
    // Frames that were not made are skipped, so this is also used before any frame exists.
    for (const FrameDef& def : kFrames) {
        if (GuiFrame* pFrame = GetFrameObject(def.pName)) {
            _FrameBufferClear(pFrame);
        }
    }
}

// Puts a picture behind menu row `bIndex` of the back layer, pushes its rows when asked,
// and leaves the picture where it was.
int PutMenuRowBack(uint8_t bIndex, GuiImage* pImage, GuiFrame* pFrame, bool push)
{
    if (pImage == nullptr || pFrame == nullptr) {
        return 0;
    }
    // wY is saved and restored, so the same image can be placed at any row. Index 3 places it 168
    // rows lower.
    const uint16_t wY = pImage->wY;
    pImage->wY = static_cast<uint16_t>(wY + bIndex * kMenuRowPitch);
    _ImageDirectPut(pImage);
    if (push) {
        // Only the rows the picture covers are pushed.
        _FrameBufferMixBack(pImage->wY, pImage->wHeight, pFrame);
    }
    pImage->wY = wY;
    return 1;
}

}  // namespace

// Each palette counts as made only when its creation and the grey edit of entry kClearIndex both
// succeed.
int InitializePaletteResource()
{
    return InitializeKind(InitializePaletteQueue, kPalettes, [](const PaletteDef& def) {
        GuiPalette* pPalette = CreatePaletteDirect(8, 8, 8, 0, 8, 16, kPaletteMaxEntries, def.pName);
        return pPalette != nullptr && _PaletteColorEdit(kClearIndex, kClearGrey, kClearGrey, kClearGrey, pPalette);
    });
}

int ReleasePaletteResource()
{
    return ReleasePaletteQueue();
}

int InitializeFrameResource()
{
    return InitializeKind(InitializeFrameQueue, kFrames, [](const FrameDef& def) {
        // Buffer and drawable sizes are both the LCD size, so offsets are 0. No device path is
        // given, so these frames open no device.
        return CreateFrameDirect(0, def.bDepth, plat::kLcdWidth, plat::kLcdHeight, plat::kLcdWidth, plat::kLcdHeight, nullptr,
                                 def.pName, GetPaletteObject(def.pPalette)) != nullptr;
    });
}

int ReleaseFrameResource()
{
    return ReleaseFrameQueue();
}

int InitializeMatrixResource()
{
    return InitializeKind(InitializeMatrixQueue, kMatrices, [](const MatrixDef& def) {
        return CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, def.pPath, def.pName) != nullptr;
    });
}

int ReleaseMatrixResource()
{
    return ReleaseMatrixQueue();
}

int InitializeBrushResource()
{
    return InitializeKind(InitializeBrushQueue, kBrushes, [](const BrushDef& def) {
        return CreateBrushDirect(1, 1, def.lLine, def.lFill, def.pName) != nullptr;
    });
}

int ReleaseBrushResource()
{
    return ReleaseBrushQueue();
}

int InitializeFontResource()
{
    return InitializeKind(InitializeFontQueue, kFonts, [](const FontDef& def) {
        return CreateFontDirect(kFontDrawTransparent, kGlyphCell, kGlyphCell, 1, 0, 0, 0, def.lFore, kClearIndex,
                                def.pName) != nullptr;
    });
}

int ReleaseFontResource()
{
    return ReleaseFontQueue();
}

int InitializeCursorResource()
{
    return InitializeKind(InitializeCursorQueue, kCursors, [](const CursorDef& def) {
        return CreateCursorDirect(0, 0, 1, 1, def.wPenX, def.wPenY, def.wLeft, def.wRight, def.wTop,
                                  def.wBottom, def.lFore, def.lBack, def.pName) != nullptr;
    });
}

int ReleaseCursorResource()
{
    return ReleaseCursorQueue();
}

// The root list must come up first, or nothing else is tried. Results are ORed, so a queue failure
// (255) dominates, and any per-object failure leaves at least 1. Palettes come before frames
// because frames look their palette up by name. Frames are cleared once made, and the active
// matrix is set last.
int InitializeGUI()
{
    if (InitializeRootList() != 0) {
        return 1;
    }
    int result = 0;
    result |= InitializePaletteResource();
    result |= InitializeFrameResource();
    result |= InitializeKeypadResource();
    result |= InitializeMatrixResource();
    result |= InitializeBrushResource();
    result |= InitializeFontResource();
    result |= InitializeCursorResource();
    result |= InitializeTouchPadResource();
    ClearStandardFrames();
    _MatrixSetActive(GetMatrixObject("_ASCII_15_NORMAL"));
    return result;
}

// Frames are cleared first, then kinds are released roughly in reverse of their set-up order. A
// root-list failure returns 1 in place of the ORed result.
int ReleaseGUI()
{
    ClearStandardFrames();
    int result = 0;
    result |= ReleaseTouchpadResource();
    result |= ReleaseCursorResource();
    result |= ReleaseFontResource();
    result |= ReleaseBrushResource();
    result |= ReleaseMatrixResource();
    result |= ReleaseKeypadResource();
    result |= ReleaseFrameResource();
    result |= ReleasePaletteResource();
    if (ReleaseRootList() != 0) {
        return 1;
    }
    return result;
}

// A bType past the table yields null; bType 4 gives an 8-bit image keyed on kClearIndex.
GuiImage* BuildStdImage(uint8_t bType, uint16_t wWidth, uint16_t wHeight, uint16_t wX, uint16_t wY,
                        const char* pPath)
{
    if (bType >= std::size(kImages)) {
        return nullptr;
    }
    const ImageDef& def = kImages[bType];
    return CreateImageDirect(1, def.bDepth, def.bKeyFlag, wWidth, wHeight, wX, wY, def.lKey, pPath);
}

GuiButton* BuildStdButton(uint32_t, uint32_t, uint32_t, uint32_t)
{
    return nullptr;
}

GuiMenu* BuildStdMenu(uint8_t bType)
{
    for (const MenuDef& def : kMenus) {
        if (def.bType != bType) {
            continue;
        }
        // Both creators take the same arguments; keepFocus only chooses which one is called.
        auto create = def.keepFocus ? CreateMenuDirectEx : CreateMenuDirect;
        return create(def.bItemType, 0, def.bAlign, def.bSpacing, def.bRows, def.wItemWidth, def.wItemHeight,
                      def.wX, def.wY, GetBrushObject(def.pBrush), GetCursorObject(def.pCursor),
                      GetFontObject(def.pFont), GetFrameObject(def.pFrame));
    }
    return nullptr;
}

// All captions share _CAP_FNT and the fore frame and sit at y 0; the first matching type wins.
GuiCaption* BuildStdCaption(uint8_t bType, GuiImage* pIcon, GuiString* pString)
{
    for (const CaptionDef& def : kCaptions) {
        if (def.bType == bType) {
            return CreateCaptionDirect(1, def.bRim, 2, def.wWidth, def.wHeight, def.wX, 0,
                                       GetBrushObject(def.pBrush), GetCursorObject(def.pCursor),
                                       GetFontObject("_CAP_FNT"), GetFrameObject("_FORE_FRM"), pIcon, pString);
        }
    }
    return nullptr;
}

// Only type 0 is built; any other type yields null.
GuiScroll* BuildStdScroll(uint8_t bType, uint16_t wMaximum, uint16_t wPosition, uint16_t wThumb)
{
    if (bType != 0) {
        return nullptr;
    }
    return CreateScrollDirect(1, 1, 16, 400, 624, 40, wMaximum, wPosition, wThumb, GetBrushObject("_SCR_BRSH"),
                              GetFrameObject("_FORE_FRM"));
}

// Only type 0 is built; any other type yields null.
GuiStatus* BuildStdStatus(uint8_t bType, GuiString* pString)
{
    if (bType != 0) {
        return nullptr;
    }
    return CreateStatusDirect(1, 1, 0, 640, 40, 0, 440, GetBrushObject("_STA_BRSH"), GetCursorObject("_STA_CURS"),
                              GetFontObject("_DSK_FNT"), GetFrameObject("_FORE_FRM"), pString);
}

// Only the low byte counts: 0x100 clears the flag, and 0x01 sets it.
void SetBoldType(uint32_t lFlag)
{
    BoldTypeFlag = (lFlag & 0xFF) != 0 ? 1 : 0;
}

// Rows are pushed only while the window paint flag is nonzero; the Ex form below never pushes.
// Both return 1 when drawn and 0 for a null image or frame.
int DrawMenuBack(uint8_t bIndex, GuiImage* pImage, GuiFrame* pFrame)
{
    return PutMenuRowBack(bIndex, pImage, pFrame, GetWindowPaintFlag() != 0);
}

int DrawMenuBackEx(uint8_t bIndex, GuiImage* pImage, GuiFrame* pFrame)
{
    return PutMenuRowBack(bIndex, pImage, pFrame, false);
}

// Puts the image at its own position and always pushes its rows.
int DrawRootMenuBack(GuiImage* pImage, GuiFrame* pFrame)
{
    if (pImage == nullptr || pFrame == nullptr) {
        return 0;
    }
    _ImageDirectPut(pImage);
    _FrameBufferMixBack(pImage->wY, pImage->wHeight, pFrame);
    return 1;
}

// Moves the image down by bIndex root-scroll pitches, clears the fore area from its x to the right
// edge over rows 120 to the bottom, puts the image, pushes those rows, then restores wY.
int DrawRootScroll(uint8_t bIndex, GuiImage* pImage, GuiFrame* pFrame)
{
    if (pImage == nullptr || pFrame == nullptr) {
        return 0;
    }
    const uint16_t wY = pImage->wY;
    pImage->wY = static_cast<uint16_t>(wY + bIndex * kRootScrollPitch);
    // The run routine checks nothing: keep the cleared columns inside the fore frame.
    const unsigned right = std::min<unsigned>(pImage->wX + pImage->wWidth, pFrame->wBufWidth);
    // If any condition fails, the clear is skipped but the image is still put and pushed. With wX
    // 700, width 200 and an 800-wide buffer, columns 700 to 799 are cleared.
    if (pImage->wWidth > 0 && pImage->wX < right && pFrame->pBuffer != nullptr && pFrame->bDepth == 8 &&
        pFrame->wBufHeight >= plat::kLcdHeight) {
        _QuickBlock8(pImage->wX, kRootScrollTop, static_cast<uint16_t>(right - 1), plat::kLcdHeight - 1,
                     pFrame->wBufWidth, kClearIndex, pFrame->pBuffer);
    }
    _ImageDirectPut(pImage);
    _FrameBufferMixFore(kRootScrollTop, plat::kLcdHeight - kRootScrollTop, pFrame);
    pImage->wY = wY;
    return 1;
}
