// Language files, numbered text resources and the value formatters that turn
// numbers, dates and environment readings into strings of 16-bit codes.
#pragma once

#include <array>
#include <cstdint>

#include "store/paratables.h"

struct GuiString;
struct RtcTime;
struct EnvironmentPar;

// Language codes kept in the machine table, and their files.
using LanguageId = int32_t;
inline constexpr int kLanguageCount = kLanguageIdCount;
extern const std::array<uint8_t, kLanguageCount> LangType;
extern const std::array<const char*, kLanguageCount> LangPath;

inline constexpr LanguageId kLanguageEnglish = 0;
inline constexpr LanguageId kLanguageChineseSimplified = 1;
inline constexpr LanguageId kLanguageKorean = 3;
inline constexpr LanguageId kLanguageJapanese = 4;
inline constexpr LanguageId kLanguageSpanish = 5;
inline constexpr LanguageId kLanguageRussian = 6;
inline constexpr LanguageId kLanguageGerman = 8;

// The four copies of a language: size 15 or 19, normal or bold.
inline constexpr const char* kLangPath15Normal = "/mnt/font/15/normal/%s";
inline constexpr const char* kLangPath15Bold = "/mnt/font/15/bold/%s";
inline constexpr const char* kLangPath19Normal = "/mnt/font/19/normal/%s";
inline constexpr const char* kLangPath19Bold = "/mnt/font/19/bold/%s";

// Longest text a language file may hand out, in bytes; longer index entries are refused.
inline constexpr uint32_t kTextMaxBytes = 4096;

// Degree sign of the ASCII glyph tables.
inline constexpr uint16_t kCodeDegree = 186;

// File name of a language, or nullptr when the code is in no entry.
const char* GetLanguageFile(LanguageId language);

int SyncLanguageChange(LanguageId language);
// The language whose glyph tables SyncLanguageChange last loaded (English before any).
LanguageId GetLoadedLanguage();
GuiString* GetTextResource(int32_t number, uint8_t size, uint8_t weight, LanguageId language);

GuiString* TransNumberValue(int32_t value, uint8_t minDigits);
GuiString* TransDecimalValue(int32_t value, uint8_t decimals);
GuiString* TransClockValue(uint32_t word);
GuiString* TransDateValue(const RtcTime* clock);
GuiString* TransTimeValue(RtcTime* clock);
// The temperature formatters write the converted temperature back into the record.
GuiString* TransTempValue(EnvironmentPar* record);
GuiString* TransTempValueEx(EnvironmentPar* record, uint8_t fahrenheit);
GuiString* TransPressValue(const EnvironmentPar* record);
GuiString* TransHumidValue(const EnvironmentPar* record);
