// Ring page 5: the press clearances and translate coefficients and the focus motors'
// home and stroke limits, in the two factory motor tables.
#pragma once

int frmFactMotor_Initialize();
int frmFactMotor_Release();
int frmFactMotor_Paint();
int frmFactMotor_Process();

// The item operations that no row of the page carries. Each steps its own field of the
// page's table copies in the direction and with the hold count of the last value key
// (clearances by one inside 1..100; coefficients in hundredths 1..5000, accelerated up
// to 10; distances stored plus 10000 within their bounds, accelerated up to 100; home
// positions between the motor's min and max distances) and rebuilds its value text; 0.
// Confirm saves them with the rows' values.
namespace factmotor {

inline constexpr int kItemCount = 26;
int mnuHomePressL_Click();
int mnuMaxPressL_Click();
int mnuMinPressL_Click();
int mnuCoefPressL1_Click();
int mnuHomePressR_Click();
int mnuMaxPressR_Click();
int mnuMinPressR_Click();
int mnuCoefPressR1_Click();
int mnuClFocusX_Click();
int mnuCoefFocusX1_Click();
int mnuCoefFocusX2_Click();
int mnuClFocusY_Click();
int mnuCoefFocusY1_Click();
int mnuCoefFocusY2_Click();
int mnuClAlignX_Click();
int mnuHomeAlignX_Click();
int mnuMaxAlignX_Click();
int mnuMinAlignX_Click();
int mnuCoefAlignX1_Click();
int mnuCoefAlignX2_Click();
int mnuClAlignY_Click();
int mnuHomeAlignY_Click();
int mnuMaxAlignY_Click();
int mnuMinAlignY_Click();
int mnuCoefAlignY1_Click();
int mnuCoefAlignY2_Click();

// Label and value text of item 0..25, in the order above.
const char* ItemLabel(int item);
const char* ItemValueText(int item);

}  // namespace factmotor
