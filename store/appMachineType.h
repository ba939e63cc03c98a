// Machine type from the factory copy of the serial number, the application
// version text and the workbench logo path.
#pragma once

#include <cstdint>

extern int32_t _thisMachineType;
extern char appVersion[10];
extern char logoString[80];

void initMachineTypeByEEP();
void initMachineTypeRelatedString(int32_t type);
const char* getAppVersion();
// The model name the 4G link reports and an update package must name.
inline constexpr const char* kMachineModelName = "korvel";
const char* getMachineLogoString();
int bootFormatIsOK();

inline constexpr const char* kBootImageFile = "/mnt/boot.bin";
