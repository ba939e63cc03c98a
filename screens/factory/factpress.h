// What the press and align tests of the factory share: the preparation of the fibres
// (out of view and back, cleaning arc, coarse alignment, focus, gap, fine alignment)
// with its error handling, the test counter beside the caption, a caption notice, the
// measurement of one fibre's end face and the evenness judgement of a press travel.
#pragma once

#include <cstdint>
#include <span>

#include "screens/factory/factframe.h"

struct GuiButton;
struct GuiCaption;
struct GuiImage;
struct GuiString;
struct GuiWindow;
struct ScreenForm;

// The objects of every test screen here on the factory frame: the work background,
// the user caption, the camera view button (views 17 to 20) and the key bar, each
// button registered with its touch id.
struct FactTestFrame {
    GuiImage* bkgdWindow;
    GuiCaption* pCap;
    FactViewButton view;
    FactoryKeyBar keyBar;
};
void BuildFactTestFrame(FactTestFrame& frame, GuiWindow* w, GuiString* caption, GuiHandler viewClick,
                        std::span<const FactKeyProc, FACT_BTN_COUNT> procs);
void FreeFactTestFrame(FactTestFrame& frame);
// Background, view button, key bar and caption drawn.
void PaintFactTestFrame(FactTestFrame& frame);

// A pending touch of the Reset entry (id 5) sets the reset flag; other pending touches
// are dropped. True when the reset flag is set.
bool FactTouchResetCheck();

// The preparation; the first failing step's code, else 0. Without `pressSteps` the
// press motors are not powered around the push-out and the gap is not set.
int RunFactPreparation(int alignPasses, bool pressSteps = true);
// A preparation or travel that ended with `code`: silent after an abort (2, the reset
// flag or an open lid), else the code on the error bar until the operator acknowledges.
void ShowFactFailure(int code);
// True after an abort: result 2, the reset flag or an open lid.
bool FactAborted(int code);

// The test counter: a picture button 167 x 32 at (630, 0) showing the cycles to run.
struct FactTestCounter {
    GuiString* ValLblTestCount;
    GuiImage* imgLblTestCount;
    GuiButton* lblTestCount;
};
void BuildFactTestCounter(FactTestCounter& counter, GuiWindow* w, uint16_t count);
void FreeFactTestCounter(FactTestCounter& counter);
// The caption and the counter drawn, rows 0..31 of both frames pushed.
void DrawFactCaptionAndCounter(FactTestCounter& counter, GuiCaption* caption, GuiWindow* w, uint16_t count);
// UP and DOWN on a counter: up to 100 at most, down to 1 at least.
uint16_t StepFactTestCount(uint16_t count, bool up);

// A press or align test screen: the factory frame, the cycle counter beside the
// caption and the result log. The screen gives its form, its caption text (made by the
// form's text set-up) and the count it starts from; the rest is the screen's state.
struct FactCounterScreen {
    const ScreenForm* form;
    GuiString** ppCaption;
    uint16_t wStartCount;
    FactTestFrame frame;
    FactTestCounter counter;
    FactLog log;
    uint16_t wTestCount;
    uint8_t bShowType;
};
// Initialize: view 17, the start count, an empty log, the frame with `viewClick` and
// the key bar's procedures, the counter.
int InitializeFactCounterScreen(FactCounterScreen& s, GuiHandler viewClick,
                                std::span<const FactKeyProc, FACT_BTN_COUNT> procs);
int ReleaseFactCounterScreen(FactCounterScreen& s);
int PaintFactCounterScreen(FactCounterScreen& s);
// The release-result loop with the screen's key handler and its refresh at every pass.
int ProcessFactCounterScreen(FactCounterScreen& s, int (*keyDown)(uint8_t code), int (*refresh)());
// The caption and the counter drawn.
void RefreshFactCounterScreen(FactCounterScreen& s);
// UP or DOWN on the counter: the count stepped and drawn; 0.
int StepFactCounterScreen(FactCounterScreen& s, bool up);
// The keys of a counter test: UP and DOWN step the count, the rest as the common row.
int FactCounterKeyDown(FactCounterScreen& s, const FactKeyRow& row, uint8_t code);

// A text shown in the caption: drawn through `refresh`, the caption's own text given
// back, then a wait of `waitMs`.
void ShowFactCaptionText(GuiCaption* caption, GuiString* own, const char* text, int (*refresh)(), unsigned waitMs);

// One fibre measured in the frames: shadow level then end face of side 1 (left) or 2
// (right); 0 or the first failing code.
int MeasureFactSide(uint8_t side);
// Mean of a fibre's X and Y end-face columns (side 1 left, 2 right).
float FactSidePosition(uint8_t side);

// A travel's step values (entries 1..last) fail when two neighbours differ by more
// than 0.2; a travel whose last entry is 2 or less is not judged.
bool PressTravelUneven(std::span<const float> values, int last);
