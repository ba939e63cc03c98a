// The 4G/GPS location service: the single object through which the program drives
// the module on its serial port. Its operations are plain functions on the one
// instance, called by name; the table below holds them in their fixed order.
#pragma once

#include <cstdint>

struct APPSPLICE_INFO;
struct LocationBaseServiceImpl;

int locationBaseServiceInit();
// 0, or 1 when closing the port fails.
int locationBaseServiceRelease();
int locationBaseServiceSetOnOff(int on);
int locationBaseServiceSendOnOff(int on);
// Writes "/mnt/4GSetting.json" (mode 0600): 0, or -1 when it cannot be written.
int locationBaseServiceSave4GSettingParaToJson(const char* apn, const char* op, const char* userName,
                                               const char* password);
// Reads the four settings into 30-byte buffers (at most 29 characters, terminated):
// 0, also when the text is not JSON or a key is missing (buffers untouched); -1 when
// the file cannot be opened.
int locationBaseServiceGet4GSettingParaFromJson(char* apn, char* op, char* userName, char* password);
int locationBaseServiceSendMachine();
int locationBaseServiceSendBattery(int level);
int locationBaseServiceSendSysBoot();
int locationBaseServiceSendRestoreNetwork();
int locationBaseServiceSendMachnieSN();
int locationBaseServiceSendSplicePara(APPSPLICE_INFO* info);
// Sends the settings file's object as "AT+APN=": 0, or -1 (nothing sent) when the
// file cannot be opened, is not the four-string object or is too long for the line.
int locationBaseServiceSend4GSettingPara();
int locationBaseServiceSendArmPowerStatus(int on);
int locationBaseServiceSendGpsOnOff(int on);
int locationBaseServiceSendQueryIMEI();
int locationBaseServiceSendQuerySignal();
int locationBaseServiceSendQueryMCUVersion();
int locationBaseServiceSendQueryGPGSV();
int locationBaseServiceSendQueryCalendar();
int locationBaseServiceSendQueryAPN();
int locationBaseServiceSendQueryUserInfo();
// 0, or -1 (nothing sent) when the texts do not fit the command.
int locationBaseServiceSendChangeUserInfo(const char* userId, const char* password);
int locationBaseServiceSendBindResponse(int accept);
int locationBaseServiceSendSystemInfo();
int locationBaseServiceGetSimCardIsVisable();
int locationBaseServiceGetGPSIsVisable();
int locationBaseServiceGetSignalLevelOfCSQ();
int locationBaseServiceGetSignalOf4G();
float locationBaseServiceGetLongitude();
float locationBaseServiceGetLatitude();
// 15 bytes, no terminator (the caller clears at least 16).
int locationBaseServiceGetIMEI(char* buffer);
// 4 bytes, no terminator.
int locationBaseServiceGetMcuVersion(char* buffer);
float locationBaseServiceGetGPGSVLongitude();
float locationBaseServiceGetGPGSVLatitude();
// Both coordinates of the last satellite report, read as one (never of two reports).
void locationBaseServiceGetGPGSVPosition(float* longitude, float* latitude);
int locationBaseServiceGetGPGSVSatelliteNum();
int locationBaseServiceGetGPGSVSnr0();
int locationBaseServiceGetGPGSVSnr1();
int locationBaseServiceGetGPGSVSnr2();
int locationBaseServiceGetGPGSVSnr3();
// 50 bytes each; 1 for a null buffer.
int locationBaseServiceGetUsedAPN(char* buffer);
int locationBaseServiceGetUsedOperator(char* buffer);
int locationBaseServiceGetCurUserID(char* buffer);
int locationBaseServiceGetCurUserName(char* buffer);
int locationBaseServiceGetCurCountry(char* buffer);
int locationBaseServiceGetCurCompany(char* buffer);
void locationBaseServiceSetPasswordLock(int value);
int locationBaseServiceGetPasswordLock();
// Waits up to 8 s for the answer of the awaited command sent last: 0 accepted, 1
// refused or no answer.
int locationBaseServiceWaitCmdRet();
int locationBaseServiceGetErrCode();
int locationBaseServiceSignalCycleOnOff(int on);
int locationBaseServiceGetUserInfoIfGetOK();
int locationBaseServiceSetUserInfoIfGetOK(int value);
int locationBaseServiceQueryBindRequest();
void locationBaseServiceResetBindRequest();
// Queues the splice for upload: 0, or -1 when its slot file could not be written.
int locationBaseServiceAppendSplicePara(APPSPLICE_INFO* info);

// The service object: the operations in their fixed order, then the implementation.
struct LocationBaseServiceTable {
    int (*Init)();
    int (*Release)();
    int (*SetOnOff)(int);
    int (*SendOnOff)(int);
    int (*Save4GSettingParaToJson)(const char*, const char*, const char*, const char*);
    int (*Get4GSettingParaFromJson)(char*, char*, char*, char*);
    int (*SendMachine)();
    int (*SendBattery)(int);
    int (*SendSysBoot)();
    int (*SendRestoreNetwork)();
    int (*SendMachnieSN)();
    int (*SendSplicePara)(APPSPLICE_INFO*);
    int (*Send4GSettingPara)();
    int (*SendArmPowerStatus)(int);
    int (*SendGpsOnOff)(int);
    int (*SendQueryIMEI)();
    int (*SendQuerySignal)();
    int (*SendQueryMCUVersion)();
    int (*SendQueryGPGSV)();
    int (*SendQueryCalendar)();
    int (*SendQueryAPN)();
    int (*SendQueryUserInfo)();
    int (*SendChangeUserInfo)(const char*, const char*);
    int (*SendBindResponse)(int);
    int (*SendSystemInfo)();
    int (*GetSimCardIsVisable)();
    int (*GetGPSIsVisable)();
    int (*GetSignalLevelOfCSQ)();
    int (*GetSignalOf4G)();
    float (*GetLongitude)();
    float (*GetLatitude)();
    int (*GetIMEI)(char*);
    int (*GetMcuVersion)(char*);
    float (*GetGPGSVLongitude)();
    float (*GetGPGSVLatitude)();
    int (*GetGPGSVSatelliteNum)();
    int (*GetGPGSVSnr0)();
    int (*GetGPGSVSnr1)();
    int (*GetGPGSVSnr2)();
    int (*GetGPGSVSnr3)();
    int (*GetUsedAPN)(char*);
    int (*GetUsedOperator)(char*);
    int (*GetCurUserID)(char*);
    int (*GetCurUserName)(char*);
    int (*GetCurCountry)(char*);
    int (*GetCurCompany)(char*);
    void (*SetPasswordLock)(int);
    int (*GetPasswordLock)();
    int (*WaitCmdRet)();
    int (*GetErrCode)();
    int (*SignalCycleOnOff)(int);
    int (*GetUserInfoIfGetOK)();
    int (*SetUserInfoIfGetOK)(int);
    int (*QueryBindRequest)();
    void (*ResetBindRequest)();
    int (*AppendSplicePara)(APPSPLICE_INFO*);
    LocationBaseServiceImpl* impl;   // set by Init
};

LocationBaseServiceTable* LocationBaseServiceHandler();

// Installs the service where the core waits for it (start-up, idle battery report,
// power-off, machine-table saves) and hands the splice sequence the link's position
// and the upload queue.
void InstallLocationBaseService();
// The clock setting that the module's time reply calls (the settings screens hand it
// over while the program's modules start; InstallLocationBaseService puts it in place).
void SetLocationCalendarSink(int (*sink)(uint32_t clockWord));
// Gives the splice sequence the link's position for its records and the queue for
// its finished splices; the module does this itself at start-up.
void ConnectSpliceToLocationService();
