// CRC-32C (Castagnoli, reflected 0x82F63B78) as the parameter pages use it:
// start value 0 and no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32c(const void* data, size_t length);

// CRC of the first 124 bytes of a 128-byte page.
uint32_t PageCrc(const uint8_t* page);
// Stores PageCrc in bytes 124-127 of the page.
void RenewPageCrc(uint8_t* page);
// True when bytes 124-127 hold the CRC of bytes 0-123.
bool PageCrcValid(const uint8_t* page);
// True when a 128-byte page is all 0x00 or all 0xFF (erased or never written).
bool PageErased(const uint8_t* page);
