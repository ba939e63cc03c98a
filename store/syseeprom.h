// Driver of the 64 KB I2C EEPROM on "/dev/i2c-1": single 128-byte pages, moved
// with acknowledge polling, retries and read-back verification. Every page
// access of every thread is serialised by e2prommtx.
#pragma once

#include <cstdint>
#include <mutex>

inline constexpr uint16_t kE2promAddress = 0x51;

extern int iE2prom;             // descriptor of the bus, -1 while closed
extern std::mutex e2prommtx;    // held for each guarded page access

int E2prom_open();
int E2prom_close();
// One acknowledge poll: the transfer's result, negative while the chip is busy.
int E2prom_polling();
// Polls until the chip answers; 0, or -1 after giving up.
int Poll_E2prom();
// Single transfers without polling or retry.
int E2prom_write_page(uint16_t page, const uint8_t* data);
int E2prom_read_page(uint16_t page, uint8_t* dst);
// Guarded transfers: lock, poll, transfer, up to 10 attempts.
int E2prom_rewrite_page(uint16_t page, const uint8_t* data);
int E2prom_reread_page(uint16_t page, uint8_t* dst);
// Guarded write and read-back: 0 kept, -2 the chip did not keep the data, -1 no answer.
int E2prom_write_check(uint16_t page, const uint8_t* data);
