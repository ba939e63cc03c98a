/*
 * Builds and runs what the factory motor position screens share: the top-row labels, the ARC
 * button, the guide marks of each camera view, the view step and the jog of one motor.
 * BuildFactMotorScreen makes the panel before the camera frame so the ARC button exists when the
 * frame registers it, and FreeFactMotorScreen tears the two down in the reverse order.
 * PutFactMotorTop and StepFactMotor work on the panel's label strings. The jog functions share the
 * caller's flag byte, which decides whether a new run may be sent.
 */
#include "screens/factory/factmotor.h"

#include <span>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platreq.h"
#include "screens/factory/factcamera.h"
#include "screens/screenform.h"

namespace {

// The up count sits in the high 16 bits and the down count in the low 16 bits, the same split
// StartFactMotorJog applies to the travel word read from the motor.
constexpr uint32_t kFreshJog = 0x40004;   // 4 steps either way
constexpr uint8_t kJogSpeed = 15;
constexpr uint8_t kMarkColour = 2;
// Label pictures have this palette index replaced by kRecolourTo when loaded.
constexpr uint8_t kRecolourFrom = 217;
constexpr uint8_t kRecolourTo = 192;

constexpr ScreenPlace kMotorName{5, 0, 251, 32};
constexpr ScreenPlace kMotorDistancePicture{375, 0, 167, 32};
constexpr ScreenPlace kMotorDistance{630, 0, 167, 32};
constexpr ScreenPlace kArcButton{710, 32, 90, 90};
// Cleared by a view step: between the view and ARC buttons, and the camera band.
constexpr ScreenPlace kViewClearTop{90, 32, 620, 142};
constexpr ScreenPlace kViewClearBand{0, 174, 800, 198};
constexpr uint16_t kViewPushY = 32;
constexpr uint16_t kViewPushRows = 340;

constexpr const char* kMotorLabels[kFactMotors] = {"L Press", "R Press", "X Focus", "Y Focus", "X Align", "Y Align"};

// The guide marks: each line drawn as its segments (ranges inclusive).
struct MarkLine {
    bool row;   // a row (columns from..to) or a column (rows from..to)
    uint16_t at;
    uint16_t from, to;
};
// Marks of views 17 and 18. {true, 174, 250, 349} draws row 174 from column 250 to column 349.
constexpr MarkLine kMarksSingle[] = {
    {true, 174, 250, 349}, {true, 174, 450, 549}, {true, 255, 250, 349}, {true, 255, 450, 549},
    {false, 379, 80, 179}, {false, 379, 250, 349}, {false, 420, 80, 179}, {false, 420, 250, 349},
};
// Marks of view 19.
constexpr MarkLine kMarksStacked[] = {
    {true, 95, 250, 349},  {true, 95, 450, 549},   {true, 135, 250, 349}, {true, 135, 450, 549},
    {true, 295, 250, 349}, {true, 295, 450, 549},  {true, 335, 250, 349}, {true, 335, 450, 549},
    {false, 379, 59, 98},  {false, 379, 129, 168}, {false, 379, 262, 301}, {false, 379, 332, 371},
    {false, 420, 59, 98},  {false, 420, 129, 168}, {false, 420, 262, 301}, {false, 420, 332, 371},
};
// Marks of view 25.
constexpr MarkLine kMarksSideBySide[] = {
    {true, 210, 60, 170},   {true, 210, 234, 344},  {true, 210, 445, 555},  {true, 210, 644, 754},
    {true, 257, 60, 170},   {true, 257, 234, 344},  {true, 257, 445, 555},  {true, 257, 644, 754},
    {false, 182, 116, 215}, {false, 182, 252, 351}, {false, 222, 116, 215}, {false, 222, 252, 351},
    {false, 579, 116, 215}, {false, 579, 252, 351}, {false, 619, 116, 215}, {false, 619, 252, 351},
};

// The colour replacement runs only on a picture that was built; a null image is returned
// unchanged.
GuiImage* RecolouredLabel(ScreenPlace at, const char* path)
{
    GuiImage* image = BuildStdImage(4, at.w, at.h, at.x, at.y, path);
    if (image != nullptr) {
        _ImageColorReplace(0, 0, kRecolourFrom, kRecolourTo, image);
    }
    return image;
}

// A picture button with no click procedure, so it only displays; the background picture is
// attached only when creation succeeded.
GuiButton* Label(GuiWindow* w, ScreenPlace at, const char* font, GuiImage* back, GuiString* text)
{
    GuiButton* label = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor,
                                          GetFontObject(font), w->pForeFrame, nullptr, text, nullptr);
    if (label != nullptr) {
        label->pBackImage = back;
    }
    return label;
}

// Turns a place into inclusive corners: {90, 32, 620, 142} fills columns 90..709 and rows 32..173.
void FillBlock(GuiWindow* w, ScreenPlace at)
{
    FactFill(w, at.x, at.y, static_cast<uint16_t>(at.x + at.w - 1), static_cast<uint16_t>(at.y + at.h - 1),
             kFactClear);
}

}  // namespace

void FillFactMotorMasks(uint8_t (&Motor)[kFactMotors])
{
    // The two press masks are loaded from their atomics on every call, so the array follows their
    // current values.
    const uint8_t masks[kFactMotors] = {MOT_LPRESS.load(), MOT_RPRESS.load(), MOT_XFOCUS,
                                        MOT_YFOCUS,        MOT_XALIGN,        MOT_YALIGN};
    std::copy(std::begin(masks), std::end(masks), Motor);
}

// An index outside 0..5 gives an empty string rather than reading past the table.
const char* FactMotorLabel(int i) { return i >= 0 && i < kFactMotors ? kMotorLabels[i] : ""; }

void MakeFactMotorTexts(FactMotorPanel& panel)
{
    panel.txtCap = StrAsciiTrans("Motor Position", kStringSize15, kStringWeightNormal);
    for (int i = 0; i < kFactMotors; ++i) {
        panel.TxtItem[i] = StrAsciiTrans(kMotorLabels[i], kStringSize15, kStringWeightNormal);
    }
}

void FreeFactMotorTexts(FactMotorPanel& panel)
{
    FreeObject(panel.txtCap);
    for (GuiString*& text : panel.TxtItem) {
        FreeObject(text);
    }
}

// MakeFactMotorTexts must run first, because the name label takes TxtItem[select]; select must be
// below kFactMotors. The distance label starts at 0.
void BuildFactMotorPanel(FactMotorPanel& panel, GuiWindow* w, uint8_t select, GuiHandler arcClick)
{
    panel.ValLblMotorDistance = TransNumberValue(0, 0);
    panel.imgLblMotorName = RecolouredLabel(kMotorName, "bitmap/Factory/IcnMotorLR.bmp");
    panel.imgLblMotorDistance = RecolouredLabel(kMotorDistancePicture, "bitmap/Factory/IcnMotorUD.bmp");
    panel.lblMotorName = Label(w, kMotorName, "_TXT_BLUE", panel.imgLblMotorName, panel.TxtItem[select]);
    panel.lblMotorDistance =
        Label(w, kMotorDistance, "_TXT_MEG", panel.imgLblMotorDistance, panel.ValLblMotorDistance);
    const ScreenPlace a = kArcButton;
    panel.icnARC = BuildStdImage(2, a.w, a.h, a.x, a.y, "bitmap/Workbench/IcnArc.bmp");
    panel.icnARCPush = BuildStdImage(2, a.w, a.h, a.x, a.y, "bitmap/Workbench/IcnArcPush.bmp");
    panel.btnARC = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, a.w, a.h, a.x, a.y, w->pBrush, w->pCursor,
                                      GetFontObject("_TXT_WHT"), w->pForeFrame, panel.icnARC, nullptr, arcClick);
    if (panel.btnARC != nullptr) {
        panel.btnARC->pPushImage = panel.icnARCPush;
    }
}

// Frees only what BuildFactMotorPanel made; txtCap and TxtItem belong to FreeFactMotorTexts.
void FreeFactMotorPanel(FactMotorPanel& panel)
{
    FreeObjects(panel.lblMotorName, panel.lblMotorDistance, panel.btnARC, panel.icnARC, panel.icnARCPush,
                panel.imgLblMotorName, panel.imgLblMotorDistance, panel.ValLblMotorDistance);
}

void BuildFactMotorScreen(FactMotorPanel& panel, FactCameraFrame& frame, GuiWindow* w, uint8_t select,
                          GuiHandler arcClick, GuiHandler xyClick, std::span<const FactKeyProc, FACT_BTN_COUNT> procs)
{
    BuildFactMotorPanel(panel, w, select, arcClick);
    // The ARC button goes in as the one `between` entry, so it is registered with kFactIdArc after
    // the view button and before the key bar.
    BuildFactCameraFrame(frame, w, panel.txtCap, kFactMotorViews, xyClick, procs, {{panel.btnARC, kFactIdArc}});
}

void FreeFactMotorScreen(FactMotorPanel& panel, FactCameraFrame& frame)
{
    // The frame is freed before the panel, the reverse of the build order.
    FreeFactCameraFrame(frame);
    FreeFactMotorPanel(panel);
}

void PaintFactMotorScreen(const ScreenForm& form, const FactMotorPanel& panel, const FactCameraFrame& frame,
                          uint8_t viewType)
{
    BeginPaint(form);
    _ImageDirectPut(frame.bkgdWindow);
    GuiButton* const* bar = frame.keyBar.btn;
    PutButtons({frame.view.btnXY, bar[FACT_BTN_CANCEL], bar[FACT_BTN_LEFT], bar[FACT_BTN_MENU], bar[FACT_BTN_RIGHT],
                bar[FACT_BTN_CONFIRM], panel.btnARC, bar[FACT_BTN_UP], bar[FACT_BTN_DOWN]});
    if (frame.pCap != nullptr) {
        _CaptionDirectPut(frame.pCap);
    }
    // The marks are drawn after the background and buttons, so nothing painted earlier covers
    // them.
    DrawFactMotorMarks(*form.ppMe, viewType);
    EndPaintWithView(form, viewType);
}

int FactMotorKeyDown(GuiWindow* me, const FactMotorKeys& keys, uint8_t code)
{
    // A null handler means the key does nothing and returns 0.
    auto run = [](GuiHandler handler) { return handler != nullptr ? handler() : 0; };
    switch (code) {
    case KEY_RESET:
        // Without a screen Reset handler, RESET leads to the workbench.
        return keys.Reset != nullptr ? keys.Reset() : ResetToWorkbench(me);
    case KEY_UP:
        return run(keys.Up);
    case KEY_DOWN:
        return run(keys.Down);
    case KEY_LEFT:
        return run(keys.Left);
    case KEY_RIGHT:
        return run(keys.Right);
    case KEY_SET:
        return run(keys.Set);
    case KEY_HEAT:
        HeaterFiber();
        return 0;
    case KEY_ARC:
        return run(keys.Arc);
    default:
        // CANCEL, CONFIRM, MENU and X/Y, and every other code, go through the common row.
        return FactCommonKeyDown(me, keys.row, code);
    }
}

void PutFactMotorTop(FactMotorPanel& panel, GuiCaption* caption, uint8_t mask)
{
    if (caption != nullptr) {
        _CaptionDirectPut(caption);
    }
    if (panel.lblMotorName != nullptr) {
        _ButtonDirectPut(panel.lblMotorName);
    }
    int position = 0;
    // Starts from 0 and asks for the current position of `mask`.
    FactMotorPosition(mask, position);
    // The old string is freed and the label is pointed at the new one before it is drawn, so the
    // label never draws a freed string.
    FreeObject(panel.ValLblMotorDistance);
    panel.ValLblMotorDistance = TransNumberValue(position, 0);
    if (panel.lblMotorDistance != nullptr) {
        panel.lblMotorDistance->pString = panel.ValLblMotorDistance;
        _ButtonDirectPut(panel.lblMotorDistance);
    }
}

uint8_t StepFactMotor(FactMotorPanel& panel, uint8_t select, bool next)
{
    if (next) {
        // Wraps both ways: next from 5 gives 0, previous from 0 gives 5.
        select = select > kFactMotors - 2 ? 0 : static_cast<uint8_t>(select + 1);
    } else {
        select = select == 0 ? kFactMotors - 1 : static_cast<uint8_t>(select - 1);
    }
    if (panel.lblMotorName != nullptr) {
        panel.lblMotorName->pString = panel.TxtItem[select];
    }
    return select;
}

void DrawFactMotorMarks(GuiWindow* w, uint8_t viewType)
{
    std::span<const MarkLine> lines;
    // A view not listed here, such as 20, leaves the span empty and draws no marks.
    if (viewType == 17 || viewType == 18) {
        lines = kMarksSingle;
    } else if (viewType == 19) {
        lines = kMarksStacked;
    } else if (viewType == 25) {
        lines = kMarksSideBySide;
    }
    for (const MarkLine& l : lines) {
        if (l.row) {
            FactFill(w, l.from, l.at, l.to, l.at, kMarkColour);
        } else {
            FactFill(w, l.at, l.from, l.at, l.to, kMarkColour);
        }
    }
}

uint8_t StepFactMotorView(FactViewButton& view, uint8_t current, GuiWindow* w)
{
    const uint8_t next = NextFactView(view.views, current);
    // Clearing comes before the layout switch and the new marks, so the old view's marks are
    // erased.
    FillBlock(w, kViewClearTop);
    FillBlock(w, kViewClearBand);
    SetGraphicsShow(next, w);
    DrawFactMotorMarks(w, next);
    ShowFactViewPicture(view, next);
    if (view.btnXY != nullptr) {
        _ButtonDirectPut(view.btnXY);
    }
    _FrameBufferMix(kViewPushY, kViewPushRows, w->pForeFrame, w->pBackFrame);
    return next;
}

bool IsFactPressMotor(uint8_t mask) { return mask == MOT_LPRESS.load() || mask == MOT_RPRESS.load(); }

uint32_t StartFactMotorJog(uint8_t mask, bool up, bool fresh)
{
    // Every motor is stopped before `mask` is powered on and run.
    FactMotorSend(plat::PLAT_MOT_STOP, MOT_ALL);
    SetMotorOn(mask);
    SetMotorSpeed(kJogSpeed);
    // The read starts from the mask, and a failed read is reported as 0 travel.
    uint32_t travel = mask;
    if (!FactMotorRead(plat::PLAT_MOT_POSITION, travel)) {
        travel = 0;
    }
    const uint32_t room = fresh ? kFreshJog : travel;
    // Up with fresh: 0x40004 >> 16 gives 4. Down with a travel of 0x00120030 gives 0x30.
    const uint32_t steps = up ? room >> 16 : room & 0xFFFF;
    // The press motors reverse the direction byte: up on a press motor sends 0xFF, while up on any
    // other motor sends 0x00.
    const uint32_t direction = up == IsFactPressMotor(mask) ? 0xFF : 0x00;
    // The word carries the mask in the top byte, the direction in the next byte and the steps in
    // the low 16 bits.
    FactMotorSend(plat::PLAT_MOT_RUN, (static_cast<uint32_t>(mask) << 24) | (direction << 16) | steps);
    return travel;
}

namespace {

// Always reports a run as sent, and it sets the flag each time.
bool Jog(uint8_t mask, bool up, bool fresh, uint8_t& flag, uint32_t* travel)
{
    const uint32_t read = StartFactMotorJog(mask, up, fresh);
    if (travel != nullptr) {
        *travel = read;
    }
    flag = 1;
    return true;
}

}  // namespace

bool FactKeyJog(uint8_t mask, bool up, uint8_t& flag, uint8_t repeatCount, uint32_t* travel)
{
    // With a run already started, only the first auto-repeat (count 1) gets through, and it sends
    // the whole free travel. Later repeats send nothing.
    if (flag != 0 && repeatCount != 1) {
        return false;
    }
    // A count of 0 is a fresh press, which sends a 4-step run.
    return Jog(mask, up, repeatCount == 0, flag, travel);
}

bool FactTouchJog(uint8_t mask, bool up, uint8_t& flag, uint32_t* travel)
{
    // While the touch repeats, each repeat starts a whole-travel run, even when a run is already
    // going.
    const bool repeat = GetTouchRepeat() != 0;
    if (flag != 0 && !repeat) {
        return false;
    }
    return Jog(mask, up, !repeat, flag, travel);
}

void CountFactKeyRepeat(uint16_t word, uint8_t& count)
{
    // When both bits are set, the word is an auto-repeat and the count rises, capped at
    // kFactMotorRepeatMax. A single bit starts the count over, and with neither bit the count is
    // left unchanged.
    const bool down = (word & KEY_EVENT_DOWN) != 0;
    const bool up = (word & KEY_EVENT_UP) != 0;
    if (down && up) {
        if (count < kFactMotorRepeatMax) {
            ++count;
        }
    } else if (down || up) {
        count = 0;
    }
}
