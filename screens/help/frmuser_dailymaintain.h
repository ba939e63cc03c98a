// The user guide's page form of the daily-maintain chapter (window frmUserDailyMaintain).
#pragma once

int frmUserDailyMaintain_Initialize();
int frmUserDailyMaintain_Release();
int frmUserDailyMaintain_Paint();
int frmUserDailyMaintain_Process();
