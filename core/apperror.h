// The error bar: a yellow bar with a warning icon and one line of text across the
// screen, shown until the operator acknowledges it (or for a fixed notice time). When
// it goes, its rows show again what the screen showed there before it came.
#pragma once

#include <cstdint>

#include "gui/guiwindow.h"

// The error code is also the number of the bar's text in the language files.
using ErrorInfoCode = uint32_t;

// Codes the application core raises.
inline constexpr ErrorInfoCode ERR_PRESS_MOTOR_HOME = 244;
inline constexpr ErrorInfoCode ERR_FOCUS_MOTOR_HOME = 245;
inline constexpr ErrorInfoCode ERR_ALIGN_MOTOR_HOME = 246;
inline constexpr ErrorInfoCode ERR_RESET_ALL_MOTOR = 247;
inline constexpr ErrorInfoCode ERR_ELECTRODE_WARN = 255;
inline constexpr ErrorInfoCode ERR_ELECTRODE_LIMIT = 256;
// Stored data found damaged: the default parameter file failed its check; the
// record file was rebuilt from its readable records; a splice record could not
// be stored; a parameter table could not be saved (the stored values stay); the
// start could not use the EEPROM, so no change of a setting outlives the run; a
// change that spans tables could be neither saved whole nor taken back whole.
inline constexpr ErrorInfoCode ERR_FACTORY_PAR_DAMAGED = 901;
inline constexpr ErrorInfoCode ERR_RECORDS_REPAIRED = 902;
inline constexpr ErrorInfoCode ERR_RECORD_NOT_STORED = 903;
inline constexpr ErrorInfoCode ERR_PARAMETER_NOT_SAVED = 904;
inline constexpr ErrorInfoCode ERR_PARAMETERS_NOT_KEPT = 905;
// Damaged tables of a group that the start took from the defaults (the settings, the
// splice modes, the heater modes, the factory tables); an update that start-up could
// not finish, as a new file could not be put in place.
inline constexpr ErrorInfoCode ERR_SETTINGS_DEFAULTED = 906;
inline constexpr ErrorInfoCode ERR_SPLICE_MODES_DEFAULTED = 907;
inline constexpr ErrorInfoCode ERR_HEATER_MODES_DEFAULTED = 908;
inline constexpr ErrorInfoCode ERR_FACTORY_TABLES_DEFAULTED = 909;
inline constexpr ErrorInfoCode ERR_UPDATE_NOT_FINISHED = 910;
inline constexpr ErrorInfoCode ERR_PARAMETERS_PART_SAVED = 911;
// Cleave angle over the limit: shown with the limit.
inline constexpr ErrorInfoCode ERR_CLEAVE_ANGLE = 242;

// Seconds a bar shown without waiting stays up.
inline constexpr unsigned kErrorNoticeSeconds = 3;

// Touch ids of the buttons the wait reacts to.
inline constexpr uint16_t kTouchIdCancel = 3;
inline constexpr uint16_t kTouchIdSet = 4;
inline constexpr uint16_t kTouchIdReset = 5;
inline constexpr uint16_t kTouchIdConfirm = 7;

int PutErrorInfo(ErrorInfoCode code, GuiWindow* window);
int ProcErrorInfo(uint8_t wait, GuiWindow* window);
int ProcErrorInfoEx(uint8_t wait, GuiWindow* window, uint8_t factory);
int ProcErrorInfoWait(uint8_t* continueFlag, GuiWindow* window, uint8_t factory);
int ClearErrorInfo(GuiWindow* window);
int ClearErrorInfoEx(GuiWindow* window, uint8_t factory);
int GetErrorFlag();
void SetErrorFlag();
void ClearErrorFlag();

// The built-in English text of a code in a language, or nullptr when the code's
// text comes from the language file.
const char* GetBuiltinErrorText(ErrorInfoCode code, int32_t language);

// What one operator action does to a waiting bar.
enum ErrorWaitAction : uint8_t {
    ERROR_WAIT_GO_ON = 0,   // nothing: the wait goes on
    ERROR_WAIT_END,         // the wait ends, the flag stays set
    ERROR_WAIT_ACCEPT,      // the wait ends and the flag is cleared (accepted on the workbench)
    ERROR_WAIT_RESET,       // the reset-key flag is set and the wait ends
};
// A key event word (only key-down and repeat events count).
ErrorWaitAction ErrorWaitKeyAction(uint16_t event, bool onWorkbench);
// The release of a touch button with this id.
ErrorWaitAction ErrorWaitTouchAction(uint16_t id, bool onWorkbench);

// Placement of the bar.
struct ErrorBarLayout {
    uint8_t bType;
    uint8_t bAlign;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wX;
    uint16_t wY;
};
ErrorBarLayout GetErrorBarLayout(bool factoryMode, int viewType);
