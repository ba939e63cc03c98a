/*
 * Builds a CRC-32C lookup table at compile time and uses it to check parameter pages: the four
 * bytes after kPageDataBytes hold the CRC of the bytes before them, which RenewPageCrc writes and
 * PageCrcValid compares.
 */
#include "store/crc32.h"

#include <array>
#include <cstring>

#include "store/paratables.h"

namespace {

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Entry i is byte i run through eight reflected shift-and-xor steps.
        for (int k = 0; k < 8; ++k) c = (c & 1U) ? (c >> 1) ^ 0x82F63B78U : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> crc32c_table = MakeTable();

}  // namespace

uint32_t crc32c(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // Starts at 0 with no final inversion, so all-zero data yields CRC 0 and an all-zero page
    // passes PageCrcValid.
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) crc = crc32c_table[(crc ^ p[i]) & 0xFFU] ^ (crc >> 8);
    return crc;
}

uint32_t PageCrc(const uint8_t* page) { return crc32c(page, kPageDataBytes); }

void RenewPageCrc(uint8_t* page)
{
    const uint32_t crc = PageCrc(page);
    std::memcpy(page + kPageDataBytes, &crc, sizeof crc);
}

bool PageCrcValid(const uint8_t* page)
{
    uint32_t stored;
    // memcpy reads the stored word without an unaligned access.
    std::memcpy(&stored, page + kPageDataBytes, sizeof stored);
    return stored == PageCrc(page);
}

bool PageErased(const uint8_t* page)
{
    const uint8_t first = page[0];
    // The first byte picks the fill value, and every one of the 128 bytes must then equal it.
    if (first != 0x00 && first != 0xFF) return false;
    for (int i = 1; i < 128; ++i)
        if (page[i] != first) return false;
    return true;
}
