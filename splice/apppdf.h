// The PDF report of a stored splice record: a page of the record's values and,
// when the record has its pictures, a page with the X and Y pictures. Reports
// are kept numbered like the records when records are erased.
#pragma once

#include <cstdint>

inline constexpr const char* kRecordPdfDir = "/mnt/usr/record/pdf";

// Writes the report of record n (1 = oldest). 0; 1 when the record cannot be
// read (no report) or one of its pictures cannot be opened (the report is
// written without the pictures from that one on).
int BuildSpliceRecordPDF(uint16_t n);
// Writes a grey picture stored bottom row first as a JPEG file (quality 90,
// baseline). 0, or -1 when the file cannot be written.
int Jpeg_compress(const uint8_t* pixels, int width, int height, const char* path);
// Deletes the temporary JPEG files of the reports. 0, or -1 when one stays.
int DelPdfJpg();
// After records first .. first + count - 1 were erased: deletes their reports and
// renumbers the reports of the later records. 0; 1 when first is 0 or the range
// ends beyond the record count; -1 when a report could not be deleted or renamed.
int DeleteSpliceRecordPDF(uint16_t first, uint16_t count);
