// The shell of a factory test screen with a run counter (the align, motor and press
// tests): its caption text, its form and counter screen, the ten-line log, the key bar,
// the keys and the four window callbacks. A test module describes itself once and keeps
// only its run and what its view step clears.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gui/guistring.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factpress.h"

struct FactCounterTestDesc {
    GuiWindow** ppMe;           // the screen's window global
    const char* pCaption;       // the caption, an ASCII text
    uint16_t wStartCount;       // runs on entry
    GuiHandler Run;             // CONFIRM and the Confirm button
    void (*ClearForView)();     // what the view step clears first; null: nothing
    bool bCounterKeys;          // UP and DOWN (keys and buttons) step the run count
    GuiWindow** ppCancelTo;     // where Cancel leads; null: the factory test list
    uint16_t wLogClearY1 = 0;   // a log over a graph: the band cleared down to this row
    uint16_t wLogPushRows = 0;  //   and the rows pushed; 0: the whole log band
};

template <const FactCounterTestDesc& D>
struct FactCounterTest {
    static inline int32_t _lLangType = 0;
    static inline GuiString* txtCap = nullptr;

    static void txtResource_Initialize() { txtCap = StrAsciiTrans(D.pCaption, kStringSize15, kStringWeightNormal); }
    static void txtResource_Release() { FreeObject(txtCap); }
    static inline const ScreenForm form{D.ppMe,      0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                                        txtResource_Release};
    static inline FactCounterScreen screen{&form, &txtCap, D.wStartCount, {}, {}, {}, D.wStartCount, 17};

    static GuiWindow* Me() { return *D.ppMe; }
    static int RefreshWindow()
    {
        RefreshFactCounterScreen(screen);
        return 0;
    }
    // Each log line also goes to the console trace.
    static void Log(const char* text)
    {
        std::puts(text);
        if (D.wLogClearY1 != 0) {
            PrintToScreenBand(screen.log, Me(), text, D.wLogClearY1, D.wLogPushRows);
        } else {
            PrintToScreen(screen.log, Me(), text);
        }
    }

    // A text shown in the caption for `waitMs`, then the caption's own text again.
    static void Notice(const char* text, unsigned waitMs)
    {
        ShowFactCaptionText(screen.frame.pCap, txtCap, text, RefreshWindow, waitMs);
    }

    static int btnCancel_Click()
    {
        return D.ppCancelTo != nullptr ? SwitchToWindow(Me(), *D.ppCancelTo) : SwitchToFactTest(Me());
    }
    static int btnMenu_Click() { return SwitchToFactory(Me()); }
    static int touchXY_Click()
    {
        if (D.ClearForView != nullptr) {
            D.ClearForView();
        }
        screen.bShowType = StepFactView(screen.frame.view, screen.bShowType, Me(), true);
        return 0;
    }
    static int touchUp_ClickDown() { return StepFactCounterScreen(screen, true); }
    static int touchDown_ClickDown() { return StepFactCounterScreen(screen, false); }
    static int winKey_Down(uint8_t code)
    {
        static constexpr FactKeyRow row{btnCancel_Click, D.Run, btnMenu_Click, touchXY_Click};
        return D.bCounterKeys ? FactCounterKeyDown(screen, row, code) : FactCommonKeyDown(Me(), row, code);
    }
    static constexpr auto kKeyBarProcs = D.bCounterKeys ? FactTestKeyBar(btnCancel_Click, btnMenu_Click, D.Run,
                                                                        touchUp_ClickDown, touchDown_ClickDown)
                                                        : FactTestKeyBar(btnCancel_Click, btnMenu_Click, D.Run);

    static int Initialize() { return InitializeFactCounterScreen(screen, touchXY_Click, kKeyBarProcs); }
    static int Release() { return ReleaseFactCounterScreen(screen); }
    static int Paint() { return PaintFactCounterScreen(screen); }
    static int Process() { return ProcessFactCounterScreen(screen, winKey_Down, RefreshWindow); }
};
