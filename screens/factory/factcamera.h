// What the camera angle and the motor position tests share: the one-fibre feed test
// (an align-only test splice, both fibres home, one fibre pushed right across the
// view) and the camera readout (the angle of that fibre's core line in each view, the
// scale figures from the cladding widths and the focus ratios).
#pragma once

#include <cstdint>

struct APPFIBER_STRUCT;
struct GuiString;
struct GuiWindow;

struct FactCameraTexts {
    GuiString* ValAngleX;
    GuiString* ValAngleY;
    GuiString* ValAmplify;
};
// The placeholders shown until the first readout.
void InitFactCameraTexts(FactCameraTexts& texts);
void FreeFactCameraTexts(FactCameraTexts& texts);

struct FactCameraFigures {
    float fXCamera, fYCamera;  // cladding width x the view's scale
    float fXFocus, fYFocus;    // focus ratio in percent
    double dAngleX, dAngleY;   // degrees
};
FactCameraFigures ComputeFactCameraFigures(const APPFIBER_STRUCT& fibre);
// Every end face on the middle column, where the camera board's core-line windows meet.
void CentreFactEndfaces(APPFIBER_STRUCT& fibre);
// Reads the profiles, shadow levels, claddings and focus ratios, programs the core-line
// windows, waits 80 ms and reads the core lines; the figures of the fibre record then.
FactCameraFigures ReadFactCameraFigures();
// The same, and the three texts made anew.
FactCameraFigures MeasureFactCamera(FactCameraTexts& texts);

// One word request on the motor device: the word read back (false when the request
// failed), or the request's result.
bool FactMotorRead(unsigned long request, uint32_t& word);
int FactMotorSend(unsigned long request, uint32_t word);
// Position of one motor (signed upper 16 bits of the position read); false when the
// read failed.
bool FactMotorPosition(uint8_t mask, int& position);

// How the feed test ended.
enum FactFeedResult : int {
    FACT_FEED_ACROSS = 0,   // the fibre is across the view, `bSide` flipped
    FACT_FEED_ENDED = 1,    // the splice failed, a request was refused or the travel ran out
    FACT_FEED_RESET = 2,    // the reset key during the push
};
// The feed test for the fibre of `bSide` (0 left, 1 right). A failing splice shows its
// code on the error bar and waits for the operator unless it was an abort (result 2,
// reset flag, open lid). On every early end the press motors stay powered.
FactFeedResult RunFactFeedTest(uint8_t& bSide, GuiWindow* me);
// The push alone (both fibres home already, press motors on).
FactFeedResult PushFactFibreAcross(uint8_t& bSide);
