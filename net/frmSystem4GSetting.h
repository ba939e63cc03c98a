// The Network Setting screen (window frmSystem4GSetting).
#pragma once

// The 4G settings as the screen edits them: four settings loaded from and saved to
// the settings file, and the APN and operator the module last reported in use.
// Kept between visits.
struct Para4GSetting {
    char apn[30];
    char op[30];          // the operator
    char userName[30];
    char password[30];
    char usedAPN[50];
    char usedOperator[50];
};
extern Para4GSetting _para4GSetting;

int frmSystem4GSetting_Initialize();
int frmSystem4GSetting_Release();
int frmSystem4GSetting_Paint();
int frmSystem4GSetting_Process();
