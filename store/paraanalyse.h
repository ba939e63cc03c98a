// Checking and repairing the tables at start-up, and saving them page by page.
#pragma once

#include <cstdint>

// Start-up checks on the RAM image of a part. ParameterCheck returns the number
// of pages repaired from the journal slot in force (0 or 1).
int ParameterCheck(int part, int userInfoSlot);
int UserInfoCheck(int part, int slot);
void UserInfoRecover(uint8_t* page);
int OtherParCheck(int part);
// A whole journal copy of a table page that reads whole but holds something else:
// the save was cut before its target page took it, and the running system had
// counted it as saved. The copy replaces the page in RAM; 1 when it did, else 0.
int JournalCompletesPage(int part);
// 1 when the page's stored CRC differs from its computed one, else 0.
int FactSysParCheck(int part);
int FactMotParCheck(int part);
int FactMotDisCheck(int part);
int FactCameraCheck(int part, int camera);
int SpliceOptionCheck(int part);
int MachineParCheck(int part);
int SpliceModeCheck(int part, int number);   // 0-31 templates, 32-159 modes
int HeaterModeCheck(int part, int number);   // 0-15 templates, 16-47 modes
// One-time backup of the machine serial number into the factory table.
int FormatSpecifiedParameter();

// Saves: the CRC of the page is renewed, the page written (journaled for all
// tables but UserInfo) and verified. 0 saved, -1 not saved.
int SaveUserInfo(uint8_t* page);
int SaveFactSysPar(uint8_t* page);
int SaveFactMotorPar(uint8_t* page);
int SaveFactMotorDis(uint8_t* page);
int SaveFactCamera(uint8_t* page, int camera);
int SaveSpliceOption(uint8_t* page);
int SaveMachine(uint8_t* page);
int SaveSpliceTemp(uint8_t* page, int number);
int SaveSpliceMode(uint8_t* page, int number);
int SaveHeaterTemp(uint8_t* page, int number);
int SaveHeaterMode(uint8_t* page, int number);

// Verified writes of one page to its page of the active part, without the
// journal: 0, -2 (not kept) or -1.
int _SaveDefUserInfo(const uint8_t* page);
int _SaveDefFactSysPar(const uint8_t* page);
int _SaveDefFactMotorPar(const uint8_t* page);
int _SaveDefFactMotorDis(const uint8_t* page);
int _SaveDefFactCamera(const uint8_t* page, int camera);
int _SaveDefSpliceOption(const uint8_t* page);
int _SaveDefMachine(const uint8_t* page);
int _SaveDefSpliceTemp(const uint8_t* page, int number);
int _SaveDefSpliceMode(const uint8_t* page, int number);
int _SaveDefHeaterTemp(const uint8_t* page, int number);
int _SaveDefHeaterMode(const uint8_t* page, int number);
