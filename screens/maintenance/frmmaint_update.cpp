/*
 * Runs the software update screen: it waits in a ready state with an OK button, and on OK or
 * CONFIRM it runs the whole procedure in one call. That procedure mounts the stick and a bounded
 * RAM file system, fetches and extracts the package, installs its files, may reload the default
 * parameters, runs the module flasher and reboots. _bFlag holds the screen state, which picks the
 * status text that RefreshWindow draws, and each step of the procedure shows the next of seven
 * progress pictures. Any failing step goes through FailUpdate, which undoes the mounts recorded in
 * UpdateMounts, removes the work directory, closes the log and shows the failed state with its
 * refusal reason.
 */
#include "screens/maintenance/frmmaint_update.h"

#include <cstdio>
#include <sys/mount.h>
#include <unistd.h>

#include "core/appdevice.h"
#include "core/appglobal.h"
#include "core/appservices.h"
#include "core/apptext.h"
#include "core/appupdate.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"

namespace {

// Helpers read the window through this pointer to the global slot, so they always see the window
// that exists now, including one created after this file was loaded.
GuiWindow** const me = &frmMaintUpdate;

constexpr int32_t kTextCaption = 189;
constexpr int32_t kTextReady = 435;
constexpr int32_t kTextDone = 11;
constexpr int32_t kTextFailed = 12;
constexpr int32_t kTextCaution = 195;

// Values of _bFlag. StateText gives Ready, Done and Failed a status text; Running has none, so the
// status line stays blank while the procedure draws its progress.
constexpr uint8_t kStateRunning = 0;
constexpr uint8_t kStateReady = 1;
constexpr uint8_t kStateDone = 2;
constexpr uint8_t kStateFailed = 3;

// The touch id under which btnOk is registered; TouchButton catches it before the standard
// handling. kProgressSteps matches the pictures imgUpdateProcess01 to 07, which ShowProgress(1..7)
// selects.
constexpr uint16_t kTouchIdOk = 7;
constexpr int kProgressSteps = 7;
constexpr uint8_t kClearColour = 255;

// Layout.
constexpr ScreenPlace kStatusLabel{235, 70, 475, 30};
constexpr ScreenPlace kOkButton{235, 100, 75, 42};
// The reason of a refusal, under the OK button.
constexpr ScreenPlace kReasonLabel{235, 150, 475, 30};
constexpr ScreenPlace kProgress{219, 235, 486, 37};
// The progress push covers rows 235 to 424 (235 + 190 - 1). That band holds both the progress bar
// and the caution icon and text at rows 360 to 419, so the caution drawn by DrawCaution reaches
// the screen with the first ShowProgress.
constexpr uint16_t kProgressPushTop = 235;
constexpr uint16_t kProgressPushRows = 190;
constexpr ScreenPlace kCautionIcon{219, 360, 60, 60};
constexpr ScreenPlace kCautionText{289, 360, 420, 60};
constexpr ScreenPlace kEndPicture{219, 50, 491, 430};
// Fore-frame boxes cleared by the refresh (status and reason) and by the end picture.
constexpr ScreenPlace kStatusClear{234, 40, 477, 61};
// The status band pushed is rows 40 to 99, which holds the status label at rows 70 to 99.
constexpr uint16_t kStatusPushTop = 40;
constexpr uint16_t kStatusPushRows = 60;
constexpr ScreenPlace kReasonClear{234, 145, 477, 40};
constexpr ScreenPlace kEndClear{219, 40, 492, 440};
constexpr uint16_t kEndPushTop = 40;
// The end push covers rows 40 to 469, the whole area of the end picture (50 to 479) that falls
// inside it.
constexpr uint16_t kEndPushRows = 430;

constexpr unsigned kStepPauseMs = 1000;
constexpr unsigned kModulePauseMs = 2000;
// The RAM file system for the extracted files, bounded so that a large package
// cannot exhaust the memory.
constexpr const char* kTmpDir = "/tmp";
constexpr const char* kTmpOptions = "size=50%,mode=1777";

// The language the texts are loaded in; the form holds its address, so the text loaders read its
// current value.
int32_t _lLangType = 0;
// Starts as ready; Initialize sets it back to ready each time the screen is built.
uint8_t _bFlag = kStateReady;
TwoColumnLayout layout{};
GuiString* txtReady = nullptr;
GuiString* txtDone = nullptr;
GuiString* txtFailed = nullptr;
GuiString* txtCaution = nullptr;
GuiString* txtReason = nullptr;
int32_t shownReason = 0;   // text number held in txtReason
GuiImage* imgOk = nullptr;
GuiImage* imgOkPush = nullptr;
GuiImage* icnCaution = nullptr;
GuiImage* imgProgress[kProgressSteps] = {};
GuiImage* imgUsbOut = nullptr;
GuiButton* btnOk = nullptr;
GuiButton* lblStatus = nullptr;
GuiButton* lblReason = nullptr;
GuiButton* lblCaution = nullptr;

// The four fixed texts, loaded and freed as a group. txtReason is not among them because its text
// number follows the last refusal, so RefreshWindow manages it separately.
const ScreenText kTexts[] = {
    {&txtReady, kTextReady, kStringSize15, kStringWeightNormal},
    {&txtDone, kTextDone, kStringSize15, kStringWeightNormal},
    {&txtFailed, kTextFailed, kStringSize15, kStringWeightNormal},
    {&txtCaution, kTextCaution, kStringSize15, kStringWeightNormal},
};

void txtResource_Initialize() { LoadScreenTexts(kTexts, _lLangType); }
// Resetting shownReason means the next RefreshWindow fetches the reason text again. Without it,
// the comparison there would find the text number unchanged and keep using the freed string.
void txtResource_Release()
{
    FreeScreenTexts(kTexts);
    FreeObject(txtReason);
    shownReason = 0;
}

// The status line shows battery and clock only.
const ScreenForm form{me,
                      static_cast<StatusLineMask>(STATUS_BATTERY | STATUS_CLOCK),
                      kScreenNoKeyRepeat,
                      &_lLangType,
                      txtResource_Initialize,
                      txtResource_Release};

// Creates a text-only button with no image and no click handler on the fore frame at the given
// place. Callers set its pString afterwards.
GuiButton* MakeLabel(const ScreenPlace& at, const char* font)
{
    GuiWindow* w = *me;
    return CreateButtonDirect(BUTTON_KEEPFONT, 0, 0, 0, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                              GetFontObject(font), w->pForeFrame, nullptr, nullptr, nullptr);
}

// Fills the box with kClearColour straight into the 8-bit fore buffer. Any other depth, or a
// missing frame or buffer, leaves the box as it is. The box is x, y, width, height; for example,
// kReasonClear {234, 145, 477, 40} clears x 234 to 710 and y 145 to 184.
void ClearFore(const ScreenPlace& box)
{
    GuiFrame* fore = (*me)->pForeFrame;
    if (fore != nullptr && fore->pBuffer != nullptr && fore->bDepth == 8) {
        _QuickBlock8(box.x, box.y, static_cast<uint16_t>(box.x + box.w - 1), static_cast<uint16_t>(box.y + box.h - 1),
                     fore->wBufWidth, kClearColour, fore->pBuffer);
    }
}

GuiString* StateText()
{
    switch (_bFlag) {
    case kStateReady: return txtReady;
    case kStateDone: return txtDone;
    case kStateFailed: return txtFailed;
    default: return nullptr;
    }
}

// Redraws the status band and then the reason band. Each band is cleared, drawn and pushed on its
// own, so a stale text never survives a change of state.
void RefreshWindow()
{
    GuiWindow* w = *me;
    ClearFore(kStatusClear);
    if (GuiString* text = StateText(); text != nullptr && lblStatus != nullptr) {
        lblStatus->pString = text;
        _ButtonDirectPut(lblStatus);
    }
    _FrameBufferMixFore(kStatusPushTop, kStatusPushRows, w->pForeFrame);
    // A refusal names its reason under the OK button.
    ClearFore(kReasonClear);
    // Only the failed state has a reason, taken from the last recorded refusal. A new text number
    // frees the old string and loads the new one, and an unchanged number reuses it; a number of 0
    // leaves txtReason null, so the cleared band stays empty.
    const int32_t reason = _bFlag == kStateFailed ? UpdateRefusalText(LastUpdateRefusal()) : 0;
    if (reason != shownReason) {
        FreeObject(txtReason);
        txtReason = reason != 0 ? GetTextResource(reason, kStringSize15, kStringWeightNormal, _lLangType) : nullptr;
        shownReason = reason;
    }
    if (txtReason != nullptr && lblReason != nullptr) {
        lblReason->pString = txtReason;
        _ButtonDirectPut(lblReason);
    }
    _FrameBufferMixFore(kReasonClear.y, kReasonClear.h, w->pForeFrame);
}

// step runs from 1 to kProgressSteps and indexes imgProgress[step - 1]. A picture that failed to
// load is skipped, but the band is still pushed.
void ShowProgress(int step)
{
    GuiWindow* w = *me;
    if (GuiImage* picture = imgProgress[step - 1]) {
        _ImageDirectPut(picture);
    }
    _FrameBufferMix(kProgressPushTop, kProgressPushRows, w->pForeFrame, w->pBackFrame);
}

void DrawCaution()
{
    if (icnCaution != nullptr) {
        _ImageDirectPut(icnCaution);
    }
    if (lblCaution != nullptr) {
        _ButtonDirectPut(lblCaution);
    }
}

// What the procedure mounted, unmounted again on every failure.
struct UpdateMounts {
    bool stick = false;
    bool tmp = false;
    // Unmounts in the reverse order of mounting, tmp before the stick, and clears each flag so
    // that a second call unmounts nothing.
    void Release()
    {
        if (tmp) {
            plat::sys_umount(StorePath(kTmpDir).c_str(), 0);
            tmp = false;
        }
        if (stick) {
            plat::sys_umount(StorePath(kUpdateStickDir).c_str(), 0);
            stick = false;
        }
    }
};

// Shared exit for every failure. The mounts are released and the work directory removed before the
// failed state is shown. A logFd of -1, passed by the mount failures before the log is opened,
// skips the close. Returns 0, the same as a completed run.
int FailUpdate(UpdateMounts& mounts, int logFd)
{
    mounts.Release();
    RemoveUpdateWorkDir();
    if (logFd > 0) {
        ::close(logFd);
    }
    _bFlag = kStateFailed;
    isUpdateSoftware = 0;
    RefreshWindow();
    return 0;
}

// Writes the line to the console, and to the update log with " \r\n" appended.
void LogLine(int logFd, const char* line)
{
    std::printf("%s\n", line);
    writeUsbUpdataLog(logFd, (std::string(line) + " \r\n").c_str());
}

// Works only when _bDefaultParFlag is nonzero; Initialize sets it to 0. After the default image is
// read and formatted, the language is set again from the stored current language.
void ReloadDefaults()
{
    if (_bDefaultParFlag == 0) {
        return;
    }
    // A new default image that cannot be read leaves the old one in force, and the
    // tables are not rebuilt from it.
    if (ReReadDefault() != 0) {
        std::printf("Read default par failed\n");
        return;
    }
    std::printf("Read default par done\n");
    if (FormatDefaultParameterEX() != 0) {
        std::printf("Format parameter failed\n");
        return;
    }
    SyncLanguageChange(GetParVal_CurrentLanguage());
    std::printf("Format parameter successfully\n");
}

// CANCEL returns to frmSystem; CONFIRM runs the same procedure as the OK button.
int btnCancel_Click() { return SwitchToWindow(*me, frmSystem); }
int btnConfirm_Click() { return touchOk_Click(); }

int winKey_Down(uint8_t code)
{
    // UP and DOWN move the tab column's focus, which has this screen's row alone.
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr, nullptr, nullptr, nullptr, nullptr};
    return CommonKeyDown(*me, row, code);
}

// The OK button shows its released look before the update runs; every other button
// as on every screen.
int TouchButton(const GuiTouchMsg& msg)
{
    // Only the release of OK is handled here. The button is redrawn in its normal look and its
    // rows pushed first, because touchOk_Click runs the whole procedure before it returns and the
    // screen would otherwise keep the pressed look.
    if (msg.wId == kTouchIdOk && msg.wState == kTouchUp && btnOk != nullptr) {
        _ButtonDirectPut(btnOk);
        _FrameBufferMixFore(btnOk->wY, btnOk->wHeight, (*me)->pForeFrame);
        return touchOk_Click();
    }
    return StandardTouchButton(msg, *me, layout.imgCancelPush);
}

// Between events the status and reason are redrawn, so a change of _bFlag or of the refusal shows
// up.
int PassEnd()
{
    RefreshWindow();
    return 0;
}

}  // namespace

uint8_t UpdateScreenState() { return _bFlag; }

// Sends the boot command through the location service, waits 2 s, releases that service's link,
// waits 2 s again, then runs the flasher. A null service, or a null hook, skips only that step.
// Always returns 0.
int stm32Update()
{
    std::printf("stm32Update enter\n");
    LocationBaseService* link = CoreLocationService();
    if (link != nullptr && link->SendSysBoot != nullptr) {
        link->SendSysBoot();
    }
    ScreenSleep(kModulePauseMs);
    if (link != nullptr && link->Release != nullptr) {
        link->Release();
    }
    ScreenSleep(kModulePauseMs);
    char bufCmd[100];
    // bufCmd only feeds the printout. The flasher is started from argv below, with the same
    // arguments.
    std::snprintf(bufCmd, sizeof bufCmd, "%s -w %s -v -g 0 %s", kMcuFlasher, kMcuImageFile, kMcuFlasherPort);
    std::printf("bufCmd is %s\r\n", bufCmd);
    // The flasher's own result is not looked at: the module's boot loader answers it.
    const char* const argv[] = {kMcuFlasher, "-w", kMcuImageFile, "-v", "-g", "0", kMcuFlasherPort, nullptr};
    vsystemArgv(argv);
    std::printf("stm32Update leave\n");
    return 0;
}

int touchOk_Click()
{
    GuiWindow* w = *me;
    // The refusal left by an earlier run is cleared, so a failure shows only this run's reason.
    ClearUpdateRefusal();
    _bFlag = kStateRunning;
    RefreshWindow();
    DrawCaution();
    ShowProgress(1);

    UpdateMounts mounts;
    // The stick is mounted as vfat with synchronous writes. If that fails, the refusal is "no
    // stick" and no log is open yet.
    if (plat::sys_mount(plat::kStickDevice, StorePath(kUpdateStickDir).c_str(), "vfat", MS_SYNCHRONOUS, nullptr) !=
        0) {
        RefuseUpdate(UPDATE_NO_STICK);
        return FailUpdate(mounts, -1);
    }
    mounts.stick = true;
    if (plat::sys_mount("tmpfs", StorePath(kTmpDir).c_str(), "tmpfs", MS_SYNCHRONOUS, kTmpOptions) != 0) {
        std::printf("mount %s failed\n", kTmpDir);
        RefuseUpdate(UPDATE_WRITE_FAILED);
        return FailUpdate(mounts, -1);
    }
    mounts.tmp = true;
    // isUpdateSoftware is set only once both mounts are in place; FailUpdate sets it back to 0.
    isUpdateSoftware = 1;
    ShowProgress(2);
    // A log that did not open gives a value that is not positive, and the closes below skip it.
    // The log writes still receive that value.
    const int logFd = usbUpdataLogOpen();

    // The fetch's own refusal is recorded, so RefreshWindow names it under the OK button.
    if (const UpdateRefusal refusal = FetchUpdateFromStick(); refusal != UPDATE_OK) {
        RefuseUpdate(refusal);
        return FailUpdate(mounts, logFd);
    }
    // A failure here, and in InstallUpdateFiles, records no refusal at this point. The reason
    // shown is whatever refusal those calls left, or none.
    if (CreateUpdateFile() == 0) {
        return FailUpdate(mounts, logFd);
    }
    ShowProgress(3);
    // A package without the main program keeps the installed one.
    if (UpdateSectionWritten(UPD_FUSECORE) &&
        ::access(StorePath(kUpdateComponentTable[UPD_FUSECORE].szExtracted).c_str(), R_OK) != 0) {
        RefuseUpdate(UPDATE_WRITE_FAILED);
        return FailUpdate(mounts, logFd);
    }
    ShowProgress(4);
    // The hostlink process is stopped before any file is installed.
    const char* const stopLink[] = {"killall", "hostlink", nullptr};
    vsystemArgv(stopLink);
    // The module's image in force is kept before the resources may bring a new one.
    CopyFile(StorePath(kMcuImageFile).c_str(), StorePath(kMcuImageCopy).c_str());
    if (InstallUpdateFiles(logFd) == 0) {
        return FailUpdate(mounts, logFd);
    }
    ReloadDefaults();
    ShowProgress(5);

    // Steps 5 and 6 show one after the other, with no work between them.
    ShowProgress(6);
    ScreenSleep(kStepPauseMs);
    LogLine(logFd, "********** stm32Update start ************");
    stm32Update();
    ScreenSleep(kStepPauseMs);
    LogLine(logFd, "********** stm32Update end ************");

    // The work directory is removed and the state set to done before the last progress picture.
    // The mounts are not released on this path, and the reboot follows.
    RemoveUpdateWorkDir();
    _bFlag = kStateDone;
    ShowProgress(7);
    ScreenSleep(kStepPauseMs);

    // The end picture goes to the back frame; the fore area over it is cleared and both frames are
    // mixed, so the picture shows through.
    if (imgUsbOut != nullptr) {
        _ImageDirectPut(imgUsbOut);
    }
    ClearFore(kEndClear);
    _FrameBufferMix(kEndPushTop, kEndPushRows, w->pForeFrame, w->pBackFrame);
    std::printf("done, rebooting... \r\n");
    writeUsbUpdataLog(logFd, "done, rebooting... \r\n \r\n");
    if (logFd > 0) {
        ::close(logFd);
    }
    ScreenSleep(kStepPauseMs);
    // The return below is reached only if the reboot command returns.
    vsystem("reboot");
    return 0;
}

// Returns 0 when the window does not exist. The state, the default-parameter flag and the last
// refusal are reset each time. Then the layout, the OK button with its pressed image, the caution,
// the seven progress pictures, the end picture and the three labels are built, and OK is
// registered on the touchpad.
int frmMaintUpdate_Initialize()
{
    if (*me == nullptr) {
        return 0;
    }
    BeginInitialize(form);
    _bFlag = kStateReady;
    _bDefaultParFlag = 0;
    ClearUpdateRefusal();
    static const ScreenTab kTabs[] = {{kTextCaption, nullptr}};
    const TwoColumnDesc desc{kTextCaption, kTabs, 1, false, btnCancel_Click};
    const bool built = BuildTwoColumn(layout, desc, me, _lLangType);
    imgOk = BuildStdImage(4, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                          "bitmap/Miscellaneous/IcnTouchOk.bmp");
    imgOkPush = BuildStdImage(4, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y,
                              "bitmap/Miscellaneous/IcnTouchOkPush.bmp");
    GuiWindow* w = *me;
    btnOk = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kOkButton.w, kOkButton.h, kOkButton.x, kOkButton.y, w->pBrush,
                               w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, imgOk, nullptr, touchOk_Click);
    if (btnOk != nullptr) {
        btnOk->pPushImage = imgOkPush;
    }
    icnCaution = BuildStdImage(4, kCautionIcon.w, kCautionIcon.h, kCautionIcon.x, kCautionIcon.y,
                               "bitmap/Miscellaneous/icnCaution.bmp");
    char path[64];
    for (int i = 0; i < kProgressSteps; ++i) {
        // Builds the paths imgUpdateProcess01.bmp to imgUpdateProcess07.bmp from i + 1.
        std::snprintf(path, sizeof path, "bitmap/UserMenu/imgUpdateProcess%02d.bmp", i + 1);
        imgProgress[i] = BuildStdImage(1, kProgress.w, kProgress.h, kProgress.x, kProgress.y, path);
    }
    imgUsbOut = BuildStdImage(1, kEndPicture.w, kEndPicture.h, kEndPicture.x, kEndPicture.y,
                              "bitmap/Miscellaneous/imgUsbOut.bmp");
    lblStatus = MakeLabel(kStatusLabel, "_TXT_BLUE");
    lblReason = MakeLabel(kReasonLabel, "_TXT_BLUE");
    lblCaution = MakeLabel(kCautionText, "_TXT_BLK");
    if (lblCaution != nullptr) {
        lblCaution->pString = txtCaution;
    }
    FinishTwoColumn(layout);
    if (btnOk != nullptr) {
        AddTouchMap_ButtonEx(btnOk, kTouchIdOk, ScreenTouchpad());
    }
    // Only the layout and the OK button are required. A missing image or label is tolerated,
    // because the drawing code skips null ones. A failure releases what was built and refuses the
    // screen.
    if (!built || btnOk == nullptr) {
        frmMaintUpdate_Release();
        return RefuseInitialize(form);
    }
    return EndInitialize(form);
}

int frmMaintUpdate_Release()
{
    BeginRelease(form);
    ReleaseTwoColumn(layout);
    FreeObjects(btnOk, lblStatus, lblReason, lblCaution, imgOk, imgOkPush, icnCaution, imgUsbOut);
    FreeObjectArray(imgProgress);
    return EndRelease(form);
}

// txtCaution is attached to lblCaution again on each paint, because the texts can be loaded again
// after Initialize, which attached the earlier string.
int frmMaintUpdate_Paint()
{
    BeginPaint(form);
    if (lblCaution != nullptr) {
        lblCaution->pString = txtCaution;
    }
    PaintTwoColumn(layout);
    PutButtons({btnOk});
    RefreshWindow();
    return EndPaint(form);
}

int frmMaintUpdate_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchButton = TouchButton, .PassEnd = PassEnd, .ppCancelPush = &layout.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmMaintUpdate, frmMaintUpdate_Initialize, frmMaintUpdate_Release,
                                frmMaintUpdate_Paint, frmMaintUpdate_Process);
}  // namespace
