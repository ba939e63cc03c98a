// The WLAN screen (window frmSysWifi).
#pragma once

int frmSysWifi_Initialize();
int frmSysWifi_Release();
int frmSysWifi_Paint();
int frmSysWifi_Process();
// Joins the network of the list's focused row (release on a row, CONFIRM on a focused row).
int mnuList_Click();
