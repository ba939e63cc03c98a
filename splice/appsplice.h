// The splice process: the splice record and its pictures built at the end of a
// good splice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "splice/appfiber.h"

// ---------------------------------------------------------------------------
// Splice record and pictures

// Directory of the diagnostic copies of the camera pictures.
inline constexpr const char* kSourceImageDir = "/mnt/usr/record/source_image";
// Characters of the mode name kept in a record (no terminator after a full name).
inline constexpr size_t kRecordModeNameChars = 7;

// The 4G/GPS link installs the source of its last known position (longitude and
// latitude in degrees; 0 when it has one). Without one a record carries no position.
using SplicePositionSource = int (*)(float* longitude, float* latitude);
void SetSplicePositionSource(SplicePositionSource source);

// Fills the record of the splice information and appends it to the record file,
// then sets iSpliceRecordFlag. 0; 0 without doing anything when record storage is
// switched off; -1 when the record could not be written (the flag stays 0).
int BuildSpliceRecord(APPSPLICE_INFO* information);
// Stores the two pictures of the newest record. 1 when both are on file; 0
// without doing anything when record storage is switched off; -1 when they could
// not be stored.
int BuildSpliceImage();
// Saves the current camera pictures as numbered diagnostic files.
int saveImageToUsb();

// The text of a stored text field: its bytes up to the first zero, never more
// than limit bytes (stored texts may fill their field without a terminator).
inline std::string_view RecordFieldText(const char* field, size_t limit)
{
    return {field, ::strnlen(field, limit)};
}
