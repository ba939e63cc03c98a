/*
 * Shows the error bar, waits for the operator and takes the bar away again. PutErrorInfo first
 * keeps the fore-frame rows the bar will cover. It then draws a yellow button with the warning
 * icon and the code's text, mixes the frames, sounds the code and sets the shared error flag. The
 * button, text and icon objects are deleted straight after drawing, so the bar stays only as drawn
 * pixels. ProcErrorInfoEx or ProcErrorInfoWait then pauses, or polls keys and touch, and EraseBar
 * restores the kept rows or clears them. ClearErrorInfoEx instead drops the kept rows without
 * redrawing them, and with its factory argument set it releases the touch lock that a factory-mode
 * PutErrorInfo took.
 */
#include "core/apperror.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <vector>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appscreens.h"
#include "core/appservices.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "store/appparameter.h"

namespace {

// Nonzero while a bar is up. PutErrorInfo and SetErrorFlag set it; an accepted wait,
// ClearErrorInfoEx and ClearErrorFlag clear it. KeepCoveredRows reads it to tell a bar put over a
// bar from a fresh one. Being std::atomic, it can be read and written from several threads without
// a data race.
std::atomic<int> _iErrorFlag{0};

// The fore-frame rows a bar covers, kept as they were before it was drawn, so that
// taking the bar away draws again what was under it (controls, tab labels, readings).
struct CoveredRows {
    // The window and frame the rows came from; RestoreCoveredRows puts them back only into that
    // same pair.
    const GuiWindow* window = nullptr;
    GuiFrame* frame = nullptr;
    // First buffer row kept. pixels holds kBarRows rows from there, or fewer when the buffer ends
    // sooner.
    uint16_t wFirst = 0;
    std::vector<uint8_t> pixels;
};
// The single kept copy: a new bar at other rows or on another window replaces it.
CoveredRows covered;

// A code whose text is fixed English here instead of coming from the language files. With
// bJapaneseOnly the fixed text is used only under Japanese; other languages take the language
// file's text.
struct BuiltinText {
    ErrorInfoCode code;
    bool bJapaneseOnly;
    const char* text;
};
// Searched in order by GetBuiltinErrorText, so a second entry for the same code would never be
// reached.
constexpr BuiltinText kBuiltinTexts[] = {
    {522, true, "Left Endface bulge"},
    {523, true, "Right Endface bulge"},
    {524, true, "Left and Right Endface bulge"},
    {525, true, "Left Core Shrink"},
    {526, true, "Right Core Shrink"},
    {527, true, "PLEASE REPOSITION FIBER!"},
    {528, true, "Both Fiber Core Dirty"},
    {529, true, "Both Fiber Core Shrink"},
    {530, true, "Both Fiber Core Shapes Wrong"},
    {768, false, "PLEASE CLOSE WINDSCREEN AND SET!"},
    {769, false, "PLEASE REMOVE FIBER AND SET!"},
    {770, false, "X FOCUS MOTOR DAMAGED!"},
    {771, false, "Y FOCUS MOTOR DAMAGED!"},
    {773, false, "Calculation Failed"},
};

constexpr const char* kWarnIcon = "bitmap/Miscellaneous/IcnWarnNormal.bmp";
// The palette value ClearRows fills bar rows with.
constexpr uint8_t kColorClear = 255;
// Top buffer rows of the user and the factory bar. Each bar is kBarRows high, so the user bar
// spans rows 210 to 269 and the factory bar rows 420 to 479.
constexpr uint16_t kUserBarRow = 210;
constexpr uint16_t kFactoryBarRow = 420;
constexpr uint16_t kBarRows = 60;
// View types from GetTypeInfo. View 8 gives a user bar across the whole width, and both views make
// EraseBar draw the split line.
constexpr int kViewFullWidth = 8;
constexpr int kViewSplitLineA = 4;

// The factory icon row redrawn when a factory bar is cleared.
struct FactoryIcon {
    const char* path;
    uint16_t wX;
    uint16_t wWidth;
};
// Listed out of x order, the icons tile the width without overlap: 0–113, 113–226, 226–339,
// 339–461, 461–574, 574–687 and 687–800.
constexpr FactoryIcon kFactoryIcons[] = {
    {"bitmap/Factory/icnFactCancle.bmp", 0, 113},   {"bitmap/Factory/icnFactLeft.bmp", 113, 113},
    {"bitmap/Factory/icnFactMenu.bmp", 339, 122},   {"bitmap/Factory/icnFactRight.bmp", 574, 113},
    {"bitmap/Factory/icnFactConfirm.bmp", 687, 113}, {"bitmap/Factory/icnFactUp.bmp", 226, 113},
    {"bitmap/Factory/icnFactDown.bmp", 461, 113},
};
// The icons fill rows 424 to 479, inside the factory bar's rows 420 to 479.
constexpr uint16_t kFactoryIconRow = 424;
constexpr uint16_t kFactoryIconHeight = 56;

bool IsFactoryTestWindow(const GuiWindow* window)
{
    return WindowHasView(window, VIEW_FACTORY_TEST);
}

// Fills kBarRows full-width rows from first with kColorClear, straight into the fore buffer, with
// no push here. Does nothing without a window, fore frame or buffer.
void ClearRows(GuiWindow* window, uint16_t first)
{
    GuiFrame* fore = window != nullptr ? window->pForeFrame : nullptr;
    if (fore != nullptr && fore->pBuffer != nullptr) {
        _QuickBlock8(0, first, plat::kLcdWidth - 1, static_cast<uint16_t>(first + kBarRows - 1), fore->wBufWidth,
                     kColorClear, fore->pBuffer);
    }
}

// Keeps the rows a bar is about to cover. A bar put over a bar still up keeps what
// the first one covered.
void KeepCoveredRows(const GuiWindow* window, uint16_t first)
{
    GuiFrame* fore = window != nullptr ? window->pForeFrame : nullptr;
    if (fore == nullptr || fore->pBuffer == nullptr) {
        return;
    }
    // Without this, a second PutErrorInfo before the first bar was erased would copy the first
    // bar's pixels and later restore them.
    if (_iErrorFlag != 0 && covered.window == window && covered.frame == fore && covered.wFirst == first) {
        return;
    }
    // Offsets count whole buffer rows. For example, with a buffer width of 800 and first 210, the
    // copy starts at byte 168000 and takes up to 48000 bytes, cut at lBufSize.
    const size_t begin = static_cast<size_t>(first) * fore->wBufWidth;
    const size_t end = std::min<size_t>(begin + static_cast<size_t>(kBarRows) * fore->wBufWidth, fore->lBufSize);
    // A start at or past the buffer end keeps nothing and leaves any earlier copy as it was.
    if (begin >= end) {
        return;
    }
    covered = CoveredRows{window, fore, first, std::vector<uint8_t>(fore->pBuffer + begin, fore->pBuffer + end)};
}

// Puts back the rows the window's bar covered; false when no bar of this window
// kept any.
bool RestoreCoveredRows(const GuiWindow* window)
{
    GuiFrame* fore = window != nullptr ? window->pForeFrame : nullptr;
    // A copy from another window or frame is left untouched, and EraseBar then clears the rows
    // instead.
    if (fore == nullptr || fore->pBuffer == nullptr || covered.window != window || covered.frame != fore) {
        return false;
    }
    // Writes back only as many bytes as were kept, so a copy cut at the buffer end is put back cut
    // as well.
    std::copy(covered.pixels.begin(), covered.pixels.end(),
              fore->pBuffer + static_cast<size_t>(covered.wFirst) * fore->wBufWidth);
    // Emptied after use, so a second erase clears the rows rather than restoring them again.
    covered = CoveredRows{};
    return true;
}

// The text of a bar: built-in, or the language's text, with the limit for 242.
GuiString* BuildErrorText(ErrorInfoCode code, int32_t language)
{
    GuiString* text = nullptr;
    if (const char* builtin = GetBuiltinErrorText(code, language)) {
        text = StrAsciiTrans(builtin, kStringSize15, kStringWeightNormal);
    } else {
        text = GetTextResource(static_cast<int32_t>(code), kStringSize15, kStringWeightNormal, language);
    }
    // For code 242, " (>" and the limit in tenths are appended: a GetCleaveLimit of 125 gives "
    // (>12.5", then kCodeDegree and ")". Without the callback the limit reads 0.0.
    if (code == ERR_CLEAVE_ANGLE && text != nullptr) {
        int limit = coreServices.GetCleaveLimit != nullptr ? coreServices.GetCleaveLimit() : 0;
        char number[32];
        std::snprintf(number, sizeof number, "%.1f%c)", static_cast<double>(limit) / 10.0,
                      static_cast<char>(kCodeDegree));
        GuiString* head = StrAsciiTrans(" (>", kStringSize15, kStringWeightNormal);
        GuiString* tail = StrAsciiTrans(number, kStringSize15, kStringWeightNormal);
        // Appended only when both pieces were made. Each piece that was made is freed here, while
        // text stays the caller's to delete.
        if (head != nullptr && tail != nullptr) {
            StrObjCat(head, tail);
            StrObjCat(text, head);
        }
        if (head != nullptr) {
            DeleteStringDirect(head);
        }
        if (tail != nullptr) {
            DeleteStringDirect(tail);
        }
    }
    return text;
}

// Pushes the fore-frame rows the button covers, from its wY over its height, after the button drew
// itself.
void PushButtonRows(GuiWindow* window, const GuiButton* button)
{
    if (window->pForeFrame != nullptr) {
        _FrameBufferMixFore(button->wY, button->wHeight, window->pForeFrame);
    }
}

// Sleeps the whole time even through signals: nanosleep writes the time still left into t, and the
// loop sleeps again on it.
void Pause(unsigned seconds)
{
    struct timespec t = {static_cast<time_t>(seconds), 0};
    while (nanosleep(&t, &t) != 0) {
    }
}

// The common body of the two waits. With lidAndIdle the lid and the idle work may
// end the wait; every accepted action on the workbench also sets *accepted.
void WaitForOperator(GuiWindow* window, uint8_t factory, bool lidAndIdle, uint8_t* accepted)
{
    int fd = GetDeviceFd(PLAT_DEV_HOT);
    int32_t state = 0;
    if (plat::dev_ioctl(fd, plat::PLAT_HOT_READ_STATE, &state) == 0 && state == 2) {
        int32_t resumed = 3;
        plat::dev_ioctl(fd, plat::PLAT_HOT_RUN_STATE, &resumed);
    }
    // Only on the home view do confirm and set accept the bar; elsewhere they do nothing.
    bool onWorkbench = WindowHasView(window, VIEW_HOME);
    GuiTouchpad* touchpad = GetTouchpadObject(kTouchpadPath);
    // Returns whether the wait ends. ACCEPT also clears the error flag here, while END and RESET
    // leave it set.
    auto act = [&](ErrorWaitAction action) {
        switch (action) {
        case ERROR_WAIT_ACCEPT:
            _iErrorFlag = 0;
            if (accepted != nullptr) {
                *accepted = 1;
            }
            return true;
        case ERROR_WAIT_RESET:
            SetResetFlag();
            return true;
        case ERROR_WAIT_END:
            return true;
        default:
            return false;
        }
    };
    for (;;) {
        bool done = false;
        // Reads the keypad first; the message queue is read only when the keypad gave nothing, so
        // each pass takes at most one key event.
        uint16_t event = (window != nullptr && window->pKeypad != nullptr) ? GetKeypadEvent(window->pKeypad) : 0;
        if (event == KEY_EVENT_NONE) {
            event = GetComEvent(GetMessageQueueFd());
        }
        if ((event & KEY_EVENT_DOWN) != 0) {
            // The low byte of the event is the key code, which serves both as the sound and for
            // ErrorWaitKeyAction.
            SpeakerPutSound(static_cast<uint16_t>(event & 0xFF));
            done = act(ErrorWaitKeyAction(event, onWorkbench));
        }
        GuiTouchMsg msg{};
        if (touchpad != nullptr) {
            GetTouchpadEvent(touchpad, &msg);
        }
        if (msg.pObject != nullptr && msg.wKind != 0 && msg.wId != 0) {
            auto* button = static_cast<GuiButton*>(msg.pObject);
            if (msg.wState == kTouchDown) {
                if (GetTouchRepeat() == 0) {
                    SpeakerPutSound(SOUND_TOUCH);
                }
                if (button->EventPush != nullptr) {
                    button->EventPush(button);
                }
                PushButtonRows(window, button);
            } else if (msg.wState == kTouchUp) {
                if (button->Put != nullptr) {
                    button->Put(button);
                }
                PushButtonRows(window, button);
                // Only a release decides. A key that already ended the wait in this pass keeps
                // done set.
                done = act(ErrorWaitTouchAction(msg.wId, onWorkbench)) || done;
            } else {
                std::printf("Touch MSG Error\n");
            }
        }
        if (done) {
            return;
        }
        // The wait of ProcErrorInfoWait skips this step and ends only on an operator action.
        if (lidAndIdle) {
            if (GetCoverStatus() != 0) {
                return;
            }
            // In factory mode the idle work is given no window.
            if (WindowIdleProcess(0, factory != 0 ? nullptr : window) != 0) {
                return;
            }
        }
        // No LCD-off and no power-off while the operator is asked to acknowledge.
        ResetShutCondition();
    }
}

// Takes the bar away: its rows show again what they showed before it came (without a
// bar of this window kept, the rows are cleared); the split line is drawn where the
// view has one; the rows are pushed.
void EraseBar(GuiWindow* window, uint8_t factory)
{
    if (!RestoreCoveredRows(window)) {
        // Clears the rows of the mode asked for here, which are not always the rows PutErrorInfo
        // chose.
        ClearRows(window, factory != 0 ? kFactoryBarRow : kUserBarRow);
    }
    int view = GetTypeInfo();
    if (view == kViewSplitLineA || view == kViewFullWidth) {
        ShowSplitLine(1, 0, window);
    }
    if (window != nullptr && window->pForeFrame != nullptr) {
        // Pushes rows 32 to 479 of the fore frame, which takes in either bar position.
        _FrameBufferMixFore(32, 448, window->pForeFrame);
    }
    // The rows given back show the readings of before the bar, and the idle passes of
    // the wait moved their periods on without drawing: the screen's next pass draws
    // them as they are now.
    StatusItemsDueNow();
}

}  // namespace

const char* GetBuiltinErrorText(ErrorInfoCode code, int32_t language)
{
    // Linear search. A Japanese-only entry under another language gives nullptr, so its text comes
    // from the language file like that of any code not listed.
    for (const BuiltinText& entry : kBuiltinTexts) {
        if (entry.code == code) {
            return (!entry.bJapaneseOnly || language == kLanguageJapanese) ? entry.text : nullptr;
        }
    }
    return nullptr;
}

ErrorWaitAction ErrorWaitKeyAction(uint16_t event, bool onWorkbench)
{
    if ((event & KEY_EVENT_DOWN) == 0) {
        return ERROR_WAIT_GO_ON;   // key-up and no event
    }
    // The reset key ends the wait just as cancel does; only the touch reset button sets the reset
    // flag.
    switch (event & 0xFF) {
    case KEY_RESET:
    case KEY_CANCEL:
        return ERROR_WAIT_END;
    case KEY_CONFIRM:
    case KEY_SET:
        return onWorkbench ? ERROR_WAIT_ACCEPT : ERROR_WAIT_GO_ON;
    default:
        return ERROR_WAIT_GO_ON;
    }
}

ErrorWaitAction ErrorWaitTouchAction(uint16_t id, bool onWorkbench)
{
    switch (id) {
    case kTouchIdCancel:
        return ERROR_WAIT_END;
    case kTouchIdReset:
        return ERROR_WAIT_RESET;
    case kTouchIdSet:
    case kTouchIdConfirm:
        return onWorkbench ? ERROR_WAIT_ACCEPT : ERROR_WAIT_GO_ON;
    default:
        return ERROR_WAIT_GO_ON;
    }
}

ErrorBarLayout GetErrorBarLayout(bool factoryMode, int viewType)
{
    // Factory bars span the full width at row 420 with BUTTON_NOBACK. User bars sit at row 210,
    // full width on view 8 and otherwise 680 wide from x 60.
    if (factoryMode) {
        return {BUTTON_NOBACK, 0, plat::kLcdWidth, kBarRows, 0, kFactoryBarRow};
    }
    if (viewType == kViewFullWidth) {
        return {BUTTON_KEEPFONT, 2, plat::kLcdWidth, kBarRows, 0, kUserBarRow};
    }
    return {BUTTON_KEEPFONT, 2, 680, kBarRows, 60, kUserBarRow};
}

int PutErrorInfo(ErrorInfoCode code, GuiWindow* window)
{
    std::printf("err:0x%0X\n", code);
    // factoryMode follows user mode 1. It takes the touch lock that ClearErrorInfoEx releases when
    // its factory argument is set.
    bool factoryMode = GetUserMode() == 1;
    int view = GetTypeInfo();
    int32_t language = GetParVal_CurrentLanguage();
    if (factoryMode) {
        touch_thread_lock();
    }
    GuiImage* icon = BuildStdImage(2, 60, 60, 0, 0, kWarnIcon);
    GuiString* text = BuildErrorText(code, language);
    const ErrorBarLayout layout = GetErrorBarLayout(factoryMode, view);
    // Kept before anything is drawn, so the copy holds what the screen showed.
    KeepCoveredRows(window, layout.wY);
    // On the factory test view the factory rows are cleared wherever the bar goes.
    if (IsFactoryTestWindow(window)) {
        ClearRows(window, kFactoryBarRow);
    }
    GuiButton* bar = nullptr;
    if (window != nullptr) {
        bar = CreateButtonDirect(layout.bType, 0, 0, layout.bAlign, layout.wWidth, layout.wHeight, layout.wX,
                                 layout.wY, GetBrushObject("_BRU_YELL"), window->pCursor, GetFontObject("_TXT_MEG"),
                                 window->pForeFrame, icon, text, nullptr);
        if (bar != nullptr && bar->Put != nullptr) {
            bar->Put(bar);
        }
        if (window->pForeFrame != nullptr && window->pBackFrame != nullptr) {
            _FrameBufferRelocateErr(window->pForeFrame, window->pBackFrame, 1);
            _FrameBufferMix(0, plat::kLcdHeight, window->pForeFrame, window->pBackFrame);
        }
    }
    // The error code doubles as the sound number.
    SpeakerPutSound(static_cast<uint16_t>(code));
    // Freed right after drawing: only the pixels stay, and erasing works from the kept rows.
    if (bar != nullptr) {
        DeleteButtonDirect(bar);
    }
    if (text != nullptr) {
        DeleteStringDirect(text);
    }
    if (icon != nullptr) {
        DeleteImageDirect(icon);
    }
    // The flag is set even when no window was given and nothing was drawn.
    _iErrorFlag = 1;
    return 0;
}

int ProcErrorInfo(uint8_t wait, GuiWindow* window) { return ProcErrorInfoEx(wait, window, 0); }

int ProcErrorInfoEx(uint8_t wait, GuiWindow* window, uint8_t factory)
{
    // wait 0 shows the bar for kErrorNoticeSeconds and ignores the operator. Otherwise the lid,
    // the idle work or an operator action ends the wait.
    if (wait == 0) {
        Pause(kErrorNoticeSeconds);
    } else {
        WaitForOperator(window, factory, true, nullptr);
    }
    EraseBar(window, factory);
    return 0;
}

int ProcErrorInfoWait(uint8_t* continueFlag, GuiWindow* window, uint8_t factory)
{
    // *continueFlag becomes 1 only when the operator accepts on the home view; otherwise it is
    // left as it was.
    WaitForOperator(window, factory, false, continueFlag);
    EraseBar(window, factory);
    std::printf("contflag :%d\n", continueFlag != nullptr ? *continueFlag : 0);
    return 0;
}

int ClearErrorInfo(GuiWindow* window) { return ClearErrorInfoEx(window, 0); }

int ClearErrorInfoEx(GuiWindow* window, uint8_t factory)
{
    if (factory != 0) {
        // Redraws the factory icon row that the factory bar overlapped.
        for (const FactoryIcon& icon : kFactoryIcons) {
            GuiImage* image = BuildStdImage(2, icon.wWidth, kFactoryIconHeight, icon.wX, kFactoryIconRow, icon.path);
            if (image != nullptr) {
                _ImageDirectPut(image);
                DeleteImageDirect(image);
            }
        }
        touch_thread_unlock();
    }
    _iErrorFlag = 0;
    // A bar cleared without being erased stays drawn; what it covered is not kept
    // for a later screen on the same frame.
    covered = CoveredRows{};
    if (window != nullptr && window->pForeFrame != nullptr) {
        _FrameBufferMixFore(0, plat::kLcdHeight, window->pForeFrame);
        // Called with 0 after the full push, where PutErrorInfo passed 1.
        _FrameBufferRelocateErr(window->pForeFrame, window->pBackFrame, 0);
    }
    return 0;
}

int GetErrorFlag() { return _iErrorFlag; }

// Sets the flag without drawing, so a later KeepCoveredRows on the same window, frame and rows
// keeps the copy already held.
void SetErrorFlag() { _iErrorFlag = 1; }

void ClearErrorFlag() { _iErrorFlag = 0; }
