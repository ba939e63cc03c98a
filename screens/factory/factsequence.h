// The hidden key sequences of the factory menu: the one on the root menu that opens it,
// and the purview sequence on the caption row of a ring page that raises the access
// level. Both are made of keys that do nothing where they are typed (ARC, X/Y and SET on
// the root menu; CONFIRM and SET on a caption row), so typing them changes nothing on
// the way. They are never printed or logged.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gui/guikeypad.h"

inline constexpr std::array<uint8_t, 7> kFactoryEntrySequence = {KEY_ARC, KEY_XY,  KEY_ARC, KEY_XY,
                                                                  KEY_SET, KEY_SET, KEY_XY};

inline constexpr std::array<uint8_t, 12> kFactoryPurviewSequence = {
    KEY_SET, KEY_CONFIRM, KEY_CONFIRM, KEY_SET, KEY_SET, KEY_CONFIRM,
    KEY_SET, KEY_CONFIRM, KEY_SET,     KEY_SET, KEY_CONFIRM, KEY_CONFIRM};

// The arc calibration page's own way to the raised level: three ARC presses on its
// caption row.
inline constexpr std::array<uint8_t, 3> kFactoryArcPurviewSequence = {KEY_ARC, KEY_ARC, KEY_ARC};

// The arc count page's two ways to its hidden rows: ten presses on its caption row,
// and six presses anywhere on the page.
inline constexpr std::array<uint8_t, 10> kFactoryCountRevealSequence = {
    KEY_SET, KEY_CONFIRM, KEY_SET, KEY_SET, KEY_CONFIRM, KEY_CONFIRM, KEY_SET, KEY_CONFIRM, KEY_SET, KEY_SET};
inline constexpr std::array<uint8_t, 6> kFactoryCountRevealShort = {KEY_ARC, KEY_SET, KEY_ARC,
                                                                    KEY_SET, KEY_ARC, KEY_ARC};

// The GPS information screen's way back to the electrode page: three presses of two
// keys that do nothing else there.
inline constexpr std::array<uint8_t, 3> kFactoryGpsExitSequence = {KEY_ARC, KEY_SET, KEY_ARC};

// Counts one key of a hidden sequence in `progress`; true when the key completes it
// (progress back to 0). A key out of turn starts the count over (at 1 when it is the
// sequence's first key).
inline bool StepHiddenSequence(std::span<const uint8_t> sequence, uint8_t& progress, uint8_t code)
{
    if (progress < sequence.size() && code == sequence[progress]) {
        if (++progress == sequence.size()) {
            progress = 0;
            return true;
        }
        return false;
    }
    progress = !sequence.empty() && code == sequence[0] ? 1 : 0;
    return false;
}

// The serial number page's way to its unlock row: keys that do nothing on that page,
// typed anywhere on it.
inline constexpr std::array<uint8_t, 6> kFactorySerialUnlockSequence = {KEY_XY,   KEY_ARC, KEY_XY,
                                                                        KEY_HEAT, KEY_ARC, KEY_XY};
