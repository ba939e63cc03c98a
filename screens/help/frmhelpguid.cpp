// The help video guide: the topic column (ten topics over six rows, scrolled with
// the focus), the focused topic's name and 500 x 300 preview, and Play/Pause, which
// starts, pauses and resumes the topic's video in the outside player. Leaving the
// screen in any way stops the video.
#include "screens/help/frmhelpguid.h"

#include <array>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/help/videoplayer.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"

namespace {

// Every helper below reaches the frames and buffers through this window, so all drawing assumes
// the window has been created.
GuiWindow** const me = &frmHelpGuid;

constexpr int kTopics = 10;
// Ten topics share six row positions. Topics are menu items 1 to 10, rows are screen positions 0
// to 5, and bFirstVisible links the two.
constexpr uint8_t kTopicRows = 6;

// Topic names: English literals, or language-file texts for the two Chinese languages.
constexpr std::array<const char*, kTopics> kTopicNames = {
    "Tools Overview", "Cleaning",          "LCD Brightness",       "Select splice mode", "Splicing",
    "Replace Electrodes", "Stabilize Electrodes", "Arc Calibration", "Failure Maintenance", "Align Failed"};
// Indexed the same way as kTopicNames; these entries are used only when Chinese() accepts the
// language.
constexpr std::array<int32_t, kTopics> kTopicTexts = {490, 491, 492, 358, 493, 167, 171, 24, 494, 495};
constexpr int32_t kTextCaption = 496;
constexpr int32_t kTextCancel = 157;
// Notices of a start that cannot play.
constexpr int32_t kTextNoPlayer = 940;
constexpr int32_t kTextNoVideo = 941;

// ---- where things stand
using Place = ScreenPlace;
constexpr Place kPreview{200, 90, 500, 300};       // emptied as x 200-700, y 90-390 inclusive
constexpr Place kLogo{240, 120, 400, 240};
constexpr Place kCancelCorner{0, 0, 200, 72};
constexpr Place kCancelLabel{48, 0, 152, 72};
constexpr Place kTopicName{300, 40, 300, 40};
constexpr Place kScrollUp{724, 41, 62, 62};
constexpr Place kScrollDown{724, 412, 62, 62};
constexpr Place kPlayPause{210, 400, 70, 70};
constexpr Place kNotice{200, 220, 500, 40};
// Row r starts at y = 72 + 68·r, so the six rows cover y 72 to 479, and row 5 starts at 412.
constexpr uint16_t kRowTop = 72;
constexpr uint16_t kRowHeight = 68;
constexpr uint16_t kRowWidth = 200;
// Rows pushed after a topic change (the area under the caption).
constexpr uint16_t kBodyFirstRow = 39;
constexpr uint16_t kBodyRows = 440;
// This index value is written over the preview area of the foreground buffer by ClearPreview.
constexpr uint32_t kForeClearIndex = 255;

// The language used for topic names, video paths and preview picture paths.
int32_t _lLangType;
// Holds kVideoStopped, kVideoPlaying or kVideoPaused. It is reset to stopped on each Initialize
// and changed only by play_video, close_video and touchPlayPause_Click.
uint8_t videoplay;
VideoPlayer player;

GuiString* txtVideoCaption[kTopics];
GuiString* txtWndCaption;
GuiString* txtCancel;
GuiString* txtNotice;

GuiImage* bkgdWindow;
GuiImage* imgLogo;
GuiImage* imgVideoLogo[kTopics];
GuiImage* imgCancel;
GuiImage* imgCancelPush;
GuiImage* imgMenuRoot[kTopicRows];
GuiImage* imgMenuRootPush[kTopicRows];
GuiImage* icnTouchUp;
GuiImage* icnTouchUpAct;
GuiImage* icnTouchDown;
GuiImage* icnTouchDownAct;
GuiImage* icnTouchPlay;
GuiImage* icnTouchPause;
GuiButton* btnCancel;
GuiButton* btnTouchCancel;
GuiButton* btnVideoCaption;
GuiButton* btnTouchUp;
GuiButton* btnTouchDown;
GuiButton* btnTouchPlayPause;
GuiButton* lblNotice;
GuiMenu* pMnuRoot;
GuiCaption* pCap;

void txtResource_Initialize();
void txtResource_Release();

// Passes the text build and release functions, together with the language variable, to the shared
// form code.
const ScreenForm form = {me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize,
                         txtResource_Release};

GuiWindow* Me() { return *me; }
GuiFrame* Fore() { return Me()->pForeFrame; }
GuiFrame* Back() { return Me()->pBackFrame; }

bool Chinese(int32_t language)
{
    // The simplified Chinese code and the code right after it are the two languages treated as
    // Chinese.
    return language == kLanguageChineseSimplified || language == kLanguageChineseSimplified + 1;
}

void txtResource_Initialize()
{
    for (int i = 0; i < kTopics; ++i) {
        txtVideoCaption[i] = Chinese(_lLangType)
                                 ? GetTextResource(kTopicTexts[i], kStringSize15, kStringWeightNormal, _lLangType)
                                 : StrAsciiTrans(kTopicNames[i], kStringSize15, kStringWeightNormal);
    }
    txtWndCaption = GetTextResource(kTextCaption, kStringSize15, kStringWeightNormal, _lLangType);
    txtCancel = GetTextResource(kTextCancel, kStringSize19, kStringWeightBold, _lLangType);
    // A rebuild hands the new texts to the objects that show them.
    if (pCap != nullptr) {
        pCap->pString = txtWndCaption;
    }
    if (btnCancel != nullptr) {
        btnCancel->pString = txtCancel;
    }
    if (pMnuRoot != nullptr) {
        int i = 0;
        // The walk goes through the items in the order Initialize added them, which is the kTopics
        // order. It stops after ten items, so each item gets the new text that belongs to it.
        for (GuiQueueNode* node = pMnuRoot->pItemList; node != nullptr && i < kTopics; node = node->pNext, ++i) {
            static_cast<GuiButton*>(node->pObject)->pString = txtVideoCaption[i];
        }
        // bFocusItem is 1-based, so focus 1 shows txtVideoCaption[0]. Focus 0 leaves the topic
        // name as it was.
        if (btnVideoCaption != nullptr && pMnuRoot->bFocusItem >= 1) {
            btnVideoCaption->pString = txtVideoCaption[pMnuRoot->bFocusItem - 1];
        }
    }
}

void txtResource_Release()
{
    for (GuiString*& text : txtVideoCaption) {
        FreeObject(text);
    }
    FreeObjects(txtCancel, txtWndCaption, txtNotice);
    // txtNotice was just released with the other texts, so the label stops pointing at it before
    // anything paints the label again.
    if (lblNotice != nullptr) {
        lblNotice->pString = nullptr;
    }
}

// Without a menu, both functions report the first topic in the first row, which keeps the index
// [Focused() - 1] at 0. Example: focus 8 with bFirstVisible 3 is screen row 5.
int Focused() { return pMnuRoot != nullptr ? pMnuRoot->bFocusItem : 1; }
int FocusedRow() { return pMnuRoot != nullptr ? pMnuRoot->bFocusItem - pMnuRoot->bFirstVisible : 0; }

// Mixes only rows 39 to 478, leaving the caption strip above row 39 as it is. PushAll mixes the
// full height and then relocates the frames.
void PushBody() { _FrameBufferMix(kBodyFirstRow, kBodyRows, Fore(), Back()); }
void PushAll()
{
    _FrameBufferMix(0, plat::kLcdHeight, Fore(), Back());
    _FrameBufferRelocate(Fore(), Back());
}

void DrawRowPicture(int row, bool highlighted)
{
    // `row` is the 0-based screen row, not the topic number; values outside 0 to 5 are ignored.
    if (row < 0 || row >= kTopicRows) {
        return;
    }
    GuiImage* picture = highlighted ? imgMenuRootPush[row] : imgMenuRoot[row];
    if (picture != nullptr) {
        DrawRootMenuBack(picture, Back());
    }
}

void ClearPreview()
{
    // Only the foreground buffer is cleared here; the screen shows the change only after a later
    // push.
    _QuickBlock8(kPreview.x, kPreview.y, kPreview.x + kPreview.w, kPreview.y + kPreview.h, plat::kLcdWidth,
                 kForeClearIndex, Fore()->pBuffer);
}

void DrawPreview()
{
    // Focus 1 picks imgVideoLogo[0]; a null picture leaves the cleared area empty.
    if (GuiImage* preview = imgVideoLogo[Focused() - 1]; preview != nullptr) {
        _ImageDirectPut(preview);
    }
}

void DrawTopicName()
{
    if (btnVideoCaption != nullptr) {
        btnVideoCaption->pString = txtVideoCaption[Focused() - 1];
        _ButtonDirectPut(btnVideoCaption);
    }
}

void SetPlayPicture(bool playing)
{
    if (btnTouchPlayPause != nullptr) {
        // Playing shows the pause icon; stopped and paused both show the play icon, so the button
        // offers the next action.
        btnTouchPlayPause->pImage = playing ? icnTouchPause : icnTouchPlay;
        _ButtonDirectPut(btnTouchPlayPause);
    }
}

// The notice over the preview when a video cannot play.
void ShowNotice(int32_t text)
{
    // The previous notice text is released before the new one is fetched, so repeated failed
    // starts do not pile up strings.
    FreeObject(txtNotice);
    txtNotice = GetTextResource(text, kStringSize15, kStringWeightNormal, _lLangType);
    if (lblNotice != nullptr && txtNotice != nullptr) {
        lblNotice->pString = txtNotice;
        _ButtonDirectPut(lblNotice);
    }
}

// The video file of a topic, for the language the screen noted.
void VideoPath(int iTopic, char* path, size_t size)
{
    // Chinese languages put a 0 before the topic number: topic 3 gives ./video/video03.avi, and
    // otherwise ./video/video3.avi.
    std::snprintf(path, size, Chinese(_lLangType) ? "./video/video0%d%s" : "./video/video%d%s", iTopic, ".avi");
}

}  // namespace

// ---------------------------------------------------------------------------
// The player

int play_video(int iTopic)
{
    // The preview is cleared before the start, so the player begins on an empty area.
    ClearPreview();
    // 32 bytes fit the longest path, ./video/video09.avi, with its terminator.
    char video[32];
    VideoPath(iTopic, video, sizeof video);
    const int r = StartVideoPlayer(player, imgLogo, video);
    // Only these two codes redraw the preview and show a notice. Any other code that is not a
    // start returns -1, leaving the area cleared and videoplay unchanged.
    if (r == kVideoNoPlayer || r == kVideoNoFile) {
        DrawPreview();
        ShowNotice(r == kVideoNoPlayer ? kTextNoPlayer : kTextNoVideo);
    }
    if (r != kVideoStarted) {
        return -1;
    }
    videoplay = kVideoPlaying;
    return 0;
}

int PauseVideo_Click()
{
    // One command serves for both pausing and resuming; touchPlayPause_Click records which one it
    // meant in videoplay.
    SendVideoCommand(player, "pause\n");
    return 0;
}

int close_video()
{
    StopVideoPlayer(player, true);
    // The state is marked stopped whatever StopVideoPlayer found.
    videoplay = kVideoStopped;
    return 0;
}

int video_state_monitor()
{
    // Called from PassEnd while the state is playing. A running player leaves everything
    // unchanged. A player that has ended resets the state, shows the play icon, redraws the
    // preview and pushes the body rows.
    if (VideoPlayerRunning(player)) {
        return 0;
    }
    close_video();
    SetPlayPicture(false);
    DrawPreview();
    PushBody();
    return 0;
}

uint8_t HelpGuidVideoState() { return videoplay; }

namespace {

void StopVideo()
{
    // A stopped screen sends nothing to the player, so this can be called from any handler without
    // checking the state first.
    if (videoplay != kVideoStopped) {
        close_video();
    }
}

// ---------------------------------------------------------------------------
// Handlers

int touchPlayPause_Click()
{
    // Three-way toggle. Stopped starts the focused topic and shows the pause icon only if the
    // start succeeded; playing pauses; paused resumes. In every case the topic name is redrawn and
    // the body pushed.
    if (videoplay == kVideoStopped) {
        SetPlayPicture(play_video(Focused() - 1) == 0);
    } else if (videoplay == kVideoPlaying) {
        PauseVideo_Click();
        videoplay = kVideoPaused;
        SetPlayPicture(false);
    } else {
        PauseVideo_Click();
        videoplay = kVideoPlaying;
        SetPlayPicture(true);
    }
    DrawTopicName();
    PushBody();
    return 0;
}

// The confirm key does the same as touching Play/Pause.
int btnConfirm_Click() { return touchPlayPause_Click(); }

int btnCancel_Click()
{
    // The video is stopped before switching. btnMenu_Click switches without this step and leaves
    // the stop to frmHelpGuid_Release.
    StopVideo();
    return SwitchToWindow(Me(), frmRootmenu);
}
int touchCancel_Click() { return btnCancel_Click(); }
int btnMenu_Click() { return SwitchToWindow(Me(), frmRootmenu); }

// UP and DOWN (and the scroll buttons): the focus moves with wrap, the column
// scrolls to keep it visible, the video stops and the new topic is shown.
int MoveFocus(bool down)
{
    GuiMenu* menu = pMnuRoot;
    if (menu == nullptr) {
        return 0;
    }
    // The old row is drawn in its normal picture before the focus moves, because FocusedRow
    // depends on the current focus.
    DrawRowPicture(FocusedRow(), false);
    const uint8_t rows = menu->bVisibleRows;
    if (!down) {
        // Going up from topic 1 wraps to 10. Topic 10 is then past bLastVisible, so with six rows
        // the window jumps to show topics 5 to 10. Otherwise, moving above the first visible topic
        // shifts the window up by one.
        menu->bFocusItem = menu->bFocusItem <= 1 ? kTopics : menu->bFocusItem - 1;
        if (menu->bFocusItem < menu->bFirstVisible) {
            --menu->bFirstVisible;
            --menu->bLastVisible;
        } else if (menu->bFocusItem > menu->bLastVisible) {
            menu->bLastVisible = menu->bFocusItem;
            menu->bFirstVisible = static_cast<uint8_t>(menu->bLastVisible - rows + 1);
        }
    } else {
        // Going down from topic 10 wraps to 1. Topic 1 is below bFirstVisible, so with six rows
        // the window resets to topics 1 to 6. Otherwise, passing bLastVisible shifts the window
        // down by one.
        menu->bFocusItem = menu->bFocusItem >= kTopics ? 1 : menu->bFocusItem + 1;
        if (menu->bFocusItem < menu->bFirstVisible) {
            menu->bFirstVisible = menu->bFocusItem;
            menu->bLastVisible = static_cast<uint8_t>(menu->bFirstVisible + rows - 1);
        } else if (menu->bFocusItem > menu->bLastVisible) {
            ++menu->bFirstVisible;
            ++menu->bLastVisible;
        }
    }
    _MenuDirectPut(menu);
    // Every move stops the video, so the new topic shows its still preview with the play icon.
    StopVideo();
    SetPlayPicture(false);
    DrawTopicName();
    ClearPreview();
    DrawPreview();
    DrawRowPicture(FocusedRow(), true);
    // Unlike the other handlers, which push only the body rows, this pushes the whole screen and
    // relocates the frames.
    PushAll();
    return 0;
}
int btnUp_Click() { return MoveFocus(false); }
int btnDown_Click() { return MoveFocus(true); }

// A topic row was chosen: the video stops and the topic is shown.
int mnuRoot_Click()
{
    // Registered as the click of every topic item, so it runs after TouchMenu has set the new
    // bFocusItem and shows that topic.
    StopVideo();
    ClearPreview();
    DrawPreview();
    DrawTopicName();
    PushBody();
    return 0;
}

int winKey_Down(uint8_t code)
{
    static constexpr ScreenKeyRow row = {btnCancel_Click, btnConfirm_Click, btnMenu_Click, btnUp_Click,
                                         btnDown_Click,   nullptr,          nullptr};
    return CommonKeyDown(Me(), row, code);
}

// Buttons: the Cancel corner shows its pushed picture on the back layer; the others
// their pushed look, with both layers pushed.
int TouchButton(const GuiTouchMsg& msg)
{
    auto* button = static_cast<GuiButton*>(msg.pObject);
    if (msg.wState == kTouchDown) {
        PressFeedback(button);
        // btnTouchCancel was built with no picture or frame. For that reason, the pushed corner
        // picture is drawn and only back-frame rows 0 to 71 are mixed.
        if (msg.wId == kTouchIdCancel) {
            if (imgCancelPush != nullptr) {
                _ImageDirectPut(imgCancelPush);
                _FrameBufferMixBack(kCancelCorner.y, kCancelCorner.h, Back());
            }
        } else {
            _ButtonEventPush(button);
            _FrameBufferMix(button->wY, button->wHeight, Fore(), Back());
        }
        return 0;
    }
    if (msg.wState == kTouchUp) {
        // Click runs before the redraw, so a handler that swaps the button's picture, such as
        // Play/Pause, is drawn with the new picture.
        const int result = button->Click != nullptr ? button->Click() : 0;
        // Cancel is not redrawn after its click, because that click calls SwitchToWindow.
        if (msg.wId != kTouchIdCancel) {
            _ButtonDirectPut(button);
            _FrameBufferMix(button->wY, button->wHeight, Fore(), Back());
        }
        return result;
    }
    // Any other touch state is only logged, and the result is 0.
    std::puts("Touch MSG Error");
    return 0;
}

// Topic rows: a press highlights the touched row, the release makes its topic the
// focused one (touching the focused topic leaves its video playing).
int TouchMenu(const GuiTouchMsg& msg)
{
    GuiMenu* menu = pMnuRoot;
    // item is the touched button's screen row, 1 to 6, or 0 when the button is not a row.
    const int item = Match_ButtonInMenu(static_cast<const GuiButton*>(msg.pObject), menu);
    if (menu == nullptr || item == 0) {
        return 0;
    }
    if (msg.wState == kTouchDown) {
        // A repeated press is ignored, so holding a row does not replay the sound or the redraw.
        if (GetTouchRepeat() != 0) {
            return 0;
        }
        SpeakerPutSound(SOUND_TOUCH);
        menu->bTouchRow = static_cast<uint8_t>(item);  // registered rows carry items 1 to 6
        DrawRowPicture(FocusedRow(), false);
        DrawRowPicture(menu->bTouchRow - 1, true);
        return 0;
    }
    int result = 0;
    // A screen row becomes a topic through the scroll offset: row 2 with bFirstVisible 5 is topic
    // 6.
    const int touched = menu->bTouchRow + menu->bFirstVisible - 1;
    // Nothing changes when no row was pressed, when the focused topic was touched again, or when a
    // lower row would go past topic 10.
    if (menu->bTouchRow != 0 && touched != menu->bFocusItem && touched <= kTopics) {
        menu->bFocusItem = static_cast<uint8_t>(touched);
        result = _MenuEventClick(menu);
        SetPlayPicture(false);
    }
    // The body is pushed in every case, including when the focus did not change.
    PushBody();
    return result;
}

// While a video plays, a player that ended shows the stopped state.
int PassEnd()
{
    // Only the playing state is checked. A paused player that ends is noticed after the next
    // resume.
    if (videoplay == kVideoPlaying) {
        video_state_monitor();
    }
    return 0;
}

void RegisterTouch()
{
    GuiTouchpad* touchpad = ScreenTouchpad();
    if (btnTouchCancel != nullptr) {
        AddTouchMap_ButtonEx(btnTouchCancel, kTouchIdCancel, touchpad);
    }
    // The six rows carry items 1 to 6, so a touch names the row whatever is scrolled.
    RegisterMenuTouch(pMnuRoot);
    // The scroll and Play/Pause buttons all use touch id 0, which TouchButton handles like any
    // button other than Cancel.
    for (GuiButton* button : {btnTouchUp, btnTouchDown, btnTouchPlayPause}) {
        if (button != nullptr) {
            AddTouchMap_ButtonEx(button, 0, touchpad);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Window callbacks

int frmHelpGuid_Initialize()
{
    // The player state is reset each time the screen is built.
    videoplay = kVideoStopped;
    BeginInitialize(form);
    GuiWindow* w = Me();
    // 64 bytes fit the longest picture path built below.
    char path[64];
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackOne.bmp");
    imgLogo = BuildStdImage(1, kLogo.w, kLogo.h, kLogo.x, kLogo.y, "bitmap/UserMenu/BackVideoLogoKorvin.bmp");
    for (int i = 0; i < kTopics; ++i) {
        // Preview paths use _lLangType as it stands at this point. Chinese adds a 0 before the
        // topic number, as the video path does.
        std::snprintf(path, sizeof path,
                      Chinese(_lLangType) ? "bitmap/UserMenu/imgVideoLogo0%d.bmp" : "bitmap/UserMenu/imgVideoLogo%d.bmp",
                      i);
        // All ten previews share the preview place; DrawPreview puts only the focused topic's
        // picture there.
        imgVideoLogo[i] = BuildStdImage(2, kPreview.w, kPreview.h, kPreview.x, kPreview.y, path);
    }
    imgCancel = BuildStdImage(1, kCancelCorner.w, kCancelCorner.h, 0, 0, "bitmap/UserMenu/MenuCancel.bmp");
    imgCancelPush = BuildStdImage(1, kCancelCorner.w, kCancelCorner.h, 0, 0, "bitmap/UserMenu/MenuCancelPush.bmp");
    btnCancel = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kCancelLabel.w, kCancelLabel.h, kCancelLabel.x,
                                   kCancelLabel.y, w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame,
                                   nullptr, txtCancel, nullptr);
    // The Cancel touch area covers the whole 200 x 72 corner, which is wider than the label drawn
    // from x 48.
    btnTouchCancel = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kCancelCorner.w, kCancelCorner.h, 0, 0, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, touchCancel_Click);
    for (int r = 0; r < kTopicRows; ++r) {
        const auto y = static_cast<uint16_t>(kRowTop + kRowHeight * r);
        std::snprintf(path, sizeof path, "bitmap/UserMenu/MenuRoot%d.bmp", r + 1);
        // Row r is placed at y = 72 + 68·r; row 0 loads MenuRoot1.bmp.
        imgMenuRoot[r] = BuildStdImage(1, kRowWidth, kRowHeight, 0, y, path);
        std::snprintf(path, sizeof path, "bitmap/UserMenu/MenuRootPush%d.bmp", r + 1);
        imgMenuRootPush[r] = BuildStdImage(1, kRowWidth, kRowHeight, 0, y, path);
    }
    // The name starts with topic 1's text, which matches the focus set below.
    btnVideoCaption = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kTopicName.w, kTopicName.h, kTopicName.x,
                                         kTopicName.y, w->pBrush, w->pCursor, GetFontObject("_TXT_BLK"),
                                         w->pForeFrame, nullptr, txtVideoCaption[0], nullptr);
    pMnuRoot = BuildStdMenu(13);
    for (int i = 0; i < kTopics && pMnuRoot != nullptr; ++i) {
        _MenuItemAdd(nullptr, txtVideoCaption[i], mnuRoot_Click, pMnuRoot);
    }
    if (pMnuRoot != nullptr) {
        // Focus starts on topic 1; the visible range is left as BuildStdMenu set it.
        pMnuRoot->bFocusItem = 1;
    }
    icnTouchUp = BuildStdImage(1, kScrollUp.w, kScrollUp.h, kScrollUp.x, kScrollUp.y, "bitmap/UserMenu/IcnTouchUp.bmp");
    icnTouchUpAct =
        BuildStdImage(1, kScrollUp.w, kScrollUp.h, kScrollUp.x, kScrollUp.y, "bitmap/UserMenu/IcnTouchUpPush.bmp");
    icnTouchDown = BuildStdImage(1, kScrollDown.w, kScrollDown.h, kScrollDown.x, kScrollDown.y,
                                 "bitmap/UserMenu/IcnTouchDown.bmp");
    icnTouchDownAct = BuildStdImage(1, kScrollDown.w, kScrollDown.h, kScrollDown.x, kScrollDown.y,
                                    "bitmap/UserMenu/IcnTouchDownPush.bmp");
    btnTouchUp = CreateButtonDirectEx(BUTTON_PICTURE, 0, 0, 2, kScrollUp.w, kScrollUp.h, kScrollUp.x, kScrollUp.y,
                                      w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"), w->pBackFrame, icnTouchUp,
                                      nullptr, nullptr, btnUp_Click);
    btnTouchDown = CreateButtonDirectEx(BUTTON_PICTURE, 0, 0, 2, kScrollDown.w, kScrollDown.h, kScrollDown.x,
                                        kScrollDown.y, w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"),
                                        w->pBackFrame, icnTouchDown, nullptr, nullptr, btnDown_Click);
    if (btnTouchUp != nullptr) {
        btnTouchUp->pPushImage = icnTouchUpAct;
    }
    if (btnTouchDown != nullptr) {
        btnTouchDown->pPushImage = icnTouchDownAct;
    }
    icnTouchPlay = BuildStdImage(1, kPlayPause.w, kPlayPause.h, kPlayPause.x, kPlayPause.y,
                                 "bitmap/UserMenu/icnTouchPlay.bmp");
    icnTouchPause = BuildStdImage(1, kPlayPause.w, kPlayPause.h, kPlayPause.x, kPlayPause.y,
                                  "bitmap/UserMenu/icnTouchPause.bmp");
    btnTouchPlayPause = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kPlayPause.w, kPlayPause.h, kPlayPause.x,
                                           kPlayPause.y, w->pBrush, w->pCursor, GetFontObject("_TXT_WHT"),
                                           w->pBackFrame, icnTouchPlay, nullptr, touchPlayPause_Click);
    // The notice label has no text until ShowNotice gives it one.
    lblNotice = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kNotice.w, kNotice.h, kNotice.x, kNotice.y, w->pBrush,
                                   w->pCursor, GetFontObject("_TXT_BLK"), w->pForeFrame, nullptr, nullptr, nullptr);
    pCap = BuildStdCaption(5, nullptr, txtWndCaption);
    if (pCap != nullptr) {
        pCap->pCursor = GetCursorObject("_CAP_MENU_ONE");
    }
    // Touch areas are registered only after every button and the menu exist; null buttons are
    // skipped.
    RegisterTouch();
    return EndInitialize(form);
}

int frmHelpGuid_Paint()
{
    BeginPaint(form);
    _ImageDirectPut(bkgdWindow);
    // A repaint shows the focused topic's preview and row. It also shows the icon currently stored
    // in the Play/Pause button, so a repaint during playback keeps the pause icon.
    DrawPreview();
    PutButtons({btnCancel, btnVideoCaption});
    _ImageDirectPut(imgCancel);
    if (pMnuRoot != nullptr) {
        _MenuDirectPut(pMnuRoot);
    }
    DrawRowPicture(FocusedRow(), true);
    PutButtons({btnTouchUp, btnTouchDown, btnTouchPlayPause});
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    return EndPaint(form);
}

int frmHelpGuid_Process()
{
    ScreenHooks hooks;
    hooks.KeyDown = winKey_Down;
    hooks.TouchButton = TouchButton;
    hooks.TouchMenu = TouchMenu;
    hooks.PassEnd = PassEnd;
    return ProcessScreen(form, hooks);
}

int frmHelpGuid_Release()
{
    BeginRelease(form);
    // The video is stopped before anything is freed, so any way of leaving the screen ends
    // playback.
    StopVideo();
    FreeObjects(pCap, btnTouchUp, btnTouchDown, icnTouchUp, icnTouchUpAct, icnTouchDown, icnTouchDownAct,
                icnTouchPlay, icnTouchPause, btnTouchPlayPause, pMnuRoot);
    FreeObjectArray(imgMenuRoot);
    FreeObjectArray(imgMenuRootPush);
    FreeObjects(btnVideoCaption, lblNotice, btnTouchCancel, btnCancel, imgCancel, imgCancelPush, bkgdWindow);
    FreeObjectArray(imgVideoLogo);
    FreeObject(imgLogo);
    return EndRelease(form);
}

namespace {
const ScreenRegistrar registrar(&frmHelpGuid, frmHelpGuid_Initialize, frmHelpGuid_Release, frmHelpGuid_Paint,
                                frmHelpGuid_Process);
}  // namespace
