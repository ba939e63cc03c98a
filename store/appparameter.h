// The door to the parameter tables (copies out, setters that save at once), the
// splice record file, the fibre training file and the bright-wave buffer.
#pragma once

#include <cstdint>

#include "store/paratables.h"
#include "store/sysrtc.h"

// ---- Start and release of the whole store ----
int InitializeParameter();
int ReleaseParameter();
int GetTableEntry(void** dst);

extern uint8_t CompensationBright;
extern uint8_t MaintainFlag;

// ---- Whole tables. Getters: 1 when not loaded or dst is null, else 0.
// Setters: 1 on the same conditions, else the save's result (0 saved, -1 not saved).
int GetTable_UserInfo(void* dst);
int SetTable_UserInfo(const void* src);
int GetTable_FactoryMenu(void* dst);
int GetTable_FactSys(void* dst);
int SetTable_FactSys(const void* src);
int GetTable_FactMotorPar(void* dst);
int SetTable_FactMotorPar(const void* src);
int GetTable_FactMotorDis(void* dst);
int SetTable_FactMotorDis(const void* src);
int GetTable_FactCamera(uint8_t camera, void* dst);
int SetTable_FactCamera(uint8_t camera, const void* src);
int GetTable_SpliceOption(void* dst);
int SetTable_SpliceOption(const void* src);
int GetTable_MachinePar(void* dst);
int SetTable_MachineParEx(const void* src);
int GetSpliceTemp(void* dst);
int GetSpliceMode(void* dst);
int GetHeaterTemp(void* dst);
int GetHeaterMode(void* dst);

// ---- Single records, numbered from 1 ----
int ReadTemp_Splice(uint8_t n, void* dst);
int ReadMode_Splice(uint8_t n, void* dst);
int ReadTemp_Heater(uint8_t n, void* dst);
int ReadMode_Heater(uint8_t n, void* dst);
int WriteMode_Splice(uint8_t n, const void* src);
int WriteMode_Heater(uint8_t n, const void* src);
int GetCurrentSplice(void* dst);
int GetCurrentHeater(void* dst);

// ---- Single fields ----
int GetTable_DataStorage(int32_t* out);
int SetTable_DataStorage(const int32_t* in);
int GetTable_80umMark();
int SetTable_80umMark(uint8_t mark);
int GetParVal_CurrentLanguage();
// The service code of the guarded screens (packed like lPassword), kept in the
// factory system table; a word never set there (0 or all ones) takes the value of
// the default image. -1 when neither holds one: then no service code opens a gate.
int GetParVal_ServiceCode();
int GetNationCode();
int GetNationCode2();
// A new date's day stamp (BCD year << 11 | BCD month << 6 | BCD day): when it differs
// from the stored one, the user table's stamp takes it and the day's splice count
// starts at 0, in the EEPROM and in the live table alike (only these two fields of
// the live table change). 1 when renewed, 0 when the stamp was current, -1 when the
// tables are not loaded or the save failed.
int RenewDayStamp(uint32_t stamp);

// ---- Helpers ----
int FiberModeLookTable(int fiberClass);
int TimeTrans(const RtcTime* time, uint32_t* out);
int SaveMaintainInfo();
int CladModeSet(int value);
int SetClock_YearNum(uint16_t year, uint32_t* word);
int SetClock_MonthNum(uint8_t month, uint32_t* word);
int SetClock_DayNum(uint8_t day, uint32_t* word);
int SetClock_HourNum(uint8_t hour, uint32_t* word);
int SetClock_MinuteNum(uint8_t minute, uint32_t* word);
int CheckClock_MemberProperty(uint32_t* word);

// ---- Splice record file ----
int InitializeRecord();
int AppendRecord(const APPRECORD* record);
int AppendRecordImage();
int EraseRecord(uint16_t first, uint16_t count);
int ReadRecord(uint16_t n, void* buffer);
int WriteRecord(uint16_t n, const void* record);
int MarkRecord(uint16_t n);
int GetNewRecord(uint16_t* number);
int GetCount_Record(uint32_t* count);
int TransRecordIndex(uint16_t n);
int GetSpliceImgSaveTag(uint16_t slot);
float GetCurrAveLoss();
// 1 once after the record file was found damaged and rebuilt (the damaged file
// kept aside): the operator is told; 0 otherwise.
int TakeRecordRepairNotice();
// Groups of parameter tables whose damaged pages the start took from the defaults.
enum ParameterRepairGroup : int {
    kRepairedSettings = 1 << 0,        // machine table and splice options
    kRepairedSpliceModes = 1 << 1,     // splice modes and templates
    kRepairedHeaterModes = 1 << 2,     // heater modes and templates
    kRepairedFactoryTables = 1 << 3,   // factory system, motor and camera tables
};
// The groups (ParameterRepairGroup bits) repaired from the defaults since the last
// call, so that the operator is told once; 0 when none.
int TakeParameterRepairNotice();

// The images of a record are taken by the camera code above the store; it
// registers the function that saves the two images of a slot (0 when saved).
using SpliceImageSaver = int (*)(uint16_t slot);
void SetSpliceImageSaver(SpliceImageSaver saver);

// Power-cut simulation for tests: after this many more record-file writes no
// write reaches the file (-1: no cut).
void SetRecordWriteBudget(long writes);

// ---- Fibre training file and bright-wave buffer ----
inline constexpr int kFiberTrainingBytes = 15440;
inline constexpr int kBrightWaveBytes = 5120;
inline constexpr uint32_t kFiberStudyMark = 0x27A2AC9F;

int InitializeFiberTrainning();
uint8_t* GetTable_Trainning();
int SetTable_Trainning();
uint8_t* GetTable_BrightWave();
int SaveBrightWaveTable();
