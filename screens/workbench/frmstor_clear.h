// The record erase page: a run of stored records, Start to End, erased at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

int frmStorClear_Initialize();
int frmStorClear_Release();
int frmStorClear_Paint();
int frmStorClear_Process();

// The arrows of Start and End: the new value of a step, never passing the limits
// (1 <= Start <= End <= total) and never wrapping.
uint16_t RaiseStartIndex(uint16_t wStart, uint16_t wEnd, int32_t lStep);
uint16_t LowerStartIndex(uint16_t wStart, int32_t lStep);
uint16_t RaiseEndIndex(uint16_t wEnd, uint32_t lTotal, int32_t lStep);
uint16_t LowerEndIndex(uint16_t wStart, uint16_t wEnd, int32_t lStep);

// The hidden service key sequence of the page: fed every key code; true when the
// code completes the sequence: its keys in turn, with no other key between them.
class ServiceKeySequence {
public:
    static constexpr size_t kLength = 6;
    bool Feed(uint8_t code);
    void Reset() { recent_.fill(0); }

private:
    std::array<uint8_t, kLength> recent_{};   // the last keys, oldest first
};
