// The journal: 16 two-page slots that hold a copy of a table page, with its
// target page, while that page is being written.
#pragma once

#include <cstdint>

#include "store/paratables.h"

// Fills a slot with a copy of page for its absolute target page: mark, the check of
// the page in the second half, CRC.
void BufferFill(BufferSlot* slot, const uint8_t* page, uint16_t target);
// 1 when the slot is valid (mark, the check of its page, CRC), else 0: a slot whose
// two pages come from two different copies is not.
int CheckBuffer(const BufferSlot* slot);
// Scans the slots of the RAM image not marked in bufferErr; the first valid one
// becomes *where and BufferID. 1 when one was found, else 0.
int BufferCheck(uint16_t bufferErr, BufferSlot** where);
// Journals a page for its absolute target page; 0 or -1. A slot left stale is
// erased first. When a write of the slot gets no answer, the slot holds what it
// reads back: 0 only when that is this copy (a start would complete the page from
// it); else -1, the slot erased and read back, or left stale when it cannot be.
int BufferValid(const uint8_t* page, uint16_t target);
// Erases the current slot, reads it back and moves to the next: 0 when no start
// will take the slot (a slot that answers and does not erase is marked worn), -1
// when it may still be taken (it stays current).
int BufferInvalid();
// Makes the next usable slot current; 0 or -1 when every slot is worn.
int BufferIDNext();
// A journaled page whose target page got no answer counts as saved: its slot stays
// valid, so that the next start completes the save, and stays current until a later
// save of the run completes it first (BufferCompletePending).
void BufferKeepPending();
// The same for a slot found at start, copied into BufferArea (BufferID is its slot).
void BufferKeepPending(const BufferSlot& slot);
// Erases the current slot, whose page has reached its target. When the erase gets
// no answer and the slot still reads whole, it stays stale: BufferRetireStale must
// erase it before anything else writes a page.
void BufferEraseWritten();
// Erases a stale slot: 0 when none is left, -1 when it still cannot be erased (a
// direct write of a page must then not go ahead).
int BufferRetireStale();
// Before a page is written other than by a journaled save: the pending page is
// completed and a stale slot erased (BufferCompletePending, BufferRetireStale); -1
// when either cannot be done, and the page must then not be written.
int BufferSettle();
// Writes the pending journaled page to its target page and erases its slot: 0 when
// nothing is pending, the page was written or it was given up (BufferGiveUpPage), -1
// when it still cannot be written (the slot stays for the next start).
int BufferCompletePending();
// The journaled page in BufferArea cannot be kept by the chip (its target page does
// not keep data and the parameters cannot move): said once, its slot erased (left
// stale when the erase gets no answer), and RAM takes the page as the chip holds it.
void BufferGiveUpPage();
// 0 when the current slot reads back as the copy in BufferArea, 1 when it reads as
// something else, -1 when a read got no answer.
int BufferReadBack();
// True when the pending journaled page is this page for this target.
bool BufferPendingHolds(const uint8_t* page, uint16_t target);
// Forgets a pending page or stale slot (a new start of the store finds its slot
// itself; a format has erased it).
void BufferForgetPending();
