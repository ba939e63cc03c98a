// Builders of the software update's files: version trailers on installed files,
// update packages (header of seven version texts, the sections, the CRC-32 trailer)
// with optional damage for tests, and small zip archives with optional bad members.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/appMachineType.h"

namespace updpkg {

using Bytes = std::vector<uint8_t>;

// Header slots: boot, image, main program, default parameters, chip, PC link tool.
inline constexpr int kComponents = 6;
enum Slot { kBoot = 0, kImage = 1, kFusecore = 2, kDefaultPar = 3, kChip = 4, kHostlink = 5 };
// Slot names as the command line takes them.
inline constexpr std::array<const char*, kComponents> kSlotNames = {"boot", "image", "fusecore",
                                                                    "default-par", "chip", "hostlink"};

struct PackagePlan {
    std::array<std::string, kComponents> versions;
    std::array<Bytes, kComponents> contents;
    // The default parameter section may be left out (its version text stays).
    bool withDefaultPar = true;
    std::string model = kMachineModelName;
};

enum class Damage { None, Truncate, Flip, Model, ShortPart };
std::optional<Damage> DamageByName(std::string_view name);

// The body followed by a 12-byte trailer: its own position and an 8-byte text.
Bytes WithTrailer(Bytes body, std::string_view text);
// A package; a damaged one is cut short, has a byte flipped in its first section,
// names another model (with a sound CRC), or holds its first non-empty part cut
// short by a few bytes (counts and CRC agreeing, the part's trailer lost).
Bytes BuildPackage(const PackagePlan& plan, Damage damage = Damage::None);
// A small stand-in file with a version trailer; `boot` adds the boot file's inner
// size block in front of the trailer.
Bytes StandInFile(std::string_view label, std::string_view version, bool boot);

struct ZipMember {
    std::string name;
    Bytes data;                 // a link's target for links
    uint32_t mode = 0100644;    // unix mode: 0100xxx file, 040xxx directory, 0120xxx link
};
enum class BadMember { None, DotDot, Absolute, Link };
std::optional<BadMember> BadMemberByName(std::string_view name);
ZipMember MakeBadMember(BadMember kind);
// A zip archive of stored (uncompressed) members.
Bytes BuildZip(const std::vector<ZipMember>& members);

bool ReadFile(const std::string& path, Bytes* out);
bool WriteFile(const std::string& path, const Bytes& data, unsigned mode = 0644);

}  // namespace updpkg
