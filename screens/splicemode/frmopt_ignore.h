#pragma once

int frmOptIgnore_Initialize();
int frmOptIgnore_Release();
int frmOptIgnore_Paint();
int frmOptIgnore_Process();

struct GuiString;

// The check sensitivity of the option table, which no row of the page shows: one step
// of the open page's copy (up after LEFT, down after RIGHT and at entry, within 5 to
// 15 tenths of a degree); its value text follows with one decimal. 0.
int mnuCheckDegree_Click();
extern GuiString* valMnuCheckDegree;
