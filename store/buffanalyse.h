// The journal: 16 two-page slots that hold a copy of a table page, with its
// target page, while that page is being written.
#pragma once

#include <cstdint>

#include "store/paratables.h"

// 1 when the slot is valid (mark and CRC), else 0.
int CheckBuffer(const BufferSlot* slot);
// Scans the slots of the RAM image not marked in bufferErr; the first valid one
// becomes *where and BufferID. 1 when one was found, else 0.
int BufferCheck(uint16_t bufferErr, BufferSlot** where);
// Journals a page for its absolute target page; 0 or -1.
int BufferValid(const uint8_t* page, uint16_t target);
// Erases the current slot and moves to the next; 0 or -1.
int BufferInvalid();
// Makes the next usable slot current; 0 or -1 when every slot is worn.
int BufferIDNext();
