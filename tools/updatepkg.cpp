/*
 * Assembles byte images for update tests, all integers little-endian. A package is a 56-byte
 * header of eight-byte texts, then each section as a 32-bit length plus its bytes in
 * kSectionOrder, then a trailer holding the CRC-32 of everything before it. Damage is applied
 * either to a section before the lengths are written, so counts stay consistent, or to the
 * finished bytes. BuildZip writes stored zip members with unix modes, and ReadFile and WriteFile
 * move the results to and from disk.
 */
#include "updatepkg.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <zlib.h>

#include "store/filetrailer.h"

namespace updpkg {
namespace {

constexpr size_t kTextSize = 8;
// Six version texts plus the model text, eight bytes each.
constexpr size_t kHeaderSize = 56;
constexpr size_t kModelSlot = 48;
// Package order of the sections.
constexpr std::array<Slot, kComponents> kSectionOrder = {kBoot, kImage, kChip, kHostlink, kFusecore, kDefaultPar};

// Low byte first; bits above 16 are dropped, so 0x1234 gives 34 12.
void PutU16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(Bytes& b, uint32_t v)
{
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}
// Pads with zeros or cuts to eight bytes: "abc" becomes a b c and five zeros.
void PutText(Bytes& b, std::string_view text)
{
    for (size_t i = 0; i < kTextSize; ++i) b.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
void PutBytes(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// Standard CRC-32 via zlib, starting from zlib's initial value.
uint32_t Crc(const uint8_t* data, size_t n)
{
    return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(n)));
}

}  // namespace

std::optional<Damage> DamageByName(std::string_view name)
{
    if (name == "none") return Damage::None;
    if (name == "truncate") return Damage::Truncate;
    if (name == "flip") return Damage::Flip;
    if (name == "model") return Damage::Model;
    if (name == "short-part") return Damage::ShortPart;
    return std::nullopt;
}

Bytes WithTrailer(Bytes body, std::string_view text)
{
    const FileVersionTrailer t = MakeTrailer(static_cast<uint32_t>(body.size()), text);
    const auto* p = reinterpret_cast<const uint8_t*>(&t);
    body.insert(body.end(), p, p + sizeof t);
    return body;
}

// ShortPart trims up to 5 bytes from the first non-empty section in package order. Version texts
// go in slot-number order, while sections go in kSectionOrder. Truncate removes 20 bytes, or
// everything past the header if less remains. Flip hits byte 60, the first content byte after the
// first section's count, or the next count if that section is empty.
Bytes BuildPackage(const PackagePlan& plan, Damage damage)
{
    std::array<Bytes, kComponents> contents = plan.contents;
    if (damage == Damage::ShortPart) {
        for (Slot s : kSectionOrder) {
            if (!contents[s].empty()) {
                contents[s].resize(contents[s].size() - std::min<size_t>(contents[s].size(), 5));
                break;
            }
        }
    }
    Bytes b;
    for (int s = 0; s < kComponents; ++s) PutText(b, plan.versions[s]);
    PutText(b, damage == Damage::Model ? "other" : plan.model);
    for (Slot s : kSectionOrder) {
        if (s == kDefaultPar && !plan.withDefaultPar) continue;
        PutU32(b, static_cast<uint32_t>(contents[s].size()));
        b.insert(b.end(), contents[s].begin(), contents[s].end());
    }
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc(b.data(), b.size()));
    b = WithTrailer(std::move(b), crc);
    if (damage == Damage::Truncate) {
        // Cut in the last section: its count now reaches past the end.
        b.resize(b.size() - std::min<size_t>(b.size() - kHeaderSize, 20));
    } else if (damage == Damage::Flip) {
        b[kHeaderSize + 4] ^= 0x01;
    }
    return b;
}

// With boot, the eight hex digits give the offset where they start: label "boot" and version "1.0"
// make an 18-byte first line, so "00000012" is written at offset 18.
Bytes StandInFile(std::string_view label, std::string_view version, bool boot)
{
    Bytes b;
    PutBytes(b, "stand-in ");
    PutBytes(b, label);
    PutBytes(b, " ");
    PutBytes(b, version);
    b.push_back('\n');
    if (boot) {
        // The boot file's inner block: the hex text of its own position, 8 bytes more.
        char pos[16];
        std::snprintf(pos, sizeof pos, "%08x", static_cast<unsigned>(b.size()));
        PutBytes(b, std::string_view(pos, kTextSize));
        PutBytes(b, "BOOTBLK0");
    }
    return WithTrailer(std::move(b), version);
}

// "none" is not accepted here, so BadMember::None cannot be chosen by name.
std::optional<BadMember> BadMemberByName(std::string_view name)
{
    if (name == "dotdot") return BadMember::DotDot;
    if (name == "absolute") return BadMember::Absolute;
    if (name == "link") return BadMember::Link;
    return std::nullopt;
}

ZipMember MakeBadMember(BadMember kind)
{
    switch (kind) {
    case BadMember::DotDot: return {"../escaped.txt", {'x', '\n'}, 0100644};
    case BadMember::Absolute: return {"/tmp/absolute.txt", {'x', '\n'}, 0100644};
    case BadMember::Link: return {"usr/link", {'/', 'e', 't', 'c'}, 0120777};
    case BadMember::None: break;
    }
    return {};
}

// Each member's local header and data go to out, while its central entry, pointing back at the
// recorded offset, is collected in central. The end record follows with the member count, central
// size and central offset. Sizes are cut to 32 bits and the count to 16.
Bytes BuildZip(const std::vector<ZipMember>& members)
{
    constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;   // 1980-01-01
    Bytes out;
    Bytes central;
    for (const ZipMember& m : members) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = Crc(m.data.data(), m.data.size());
        const uint32_t size = static_cast<uint32_t>(m.data.size());
        PutU32(out, 0x04034b50);
        PutU16(out, 10);
        PutU16(out, 0);
        PutU16(out, 0);   // stored
        PutU16(out, 0);
        PutU16(out, kDosDate);
        PutU32(out, crc);
        PutU32(out, size);
        PutU32(out, size);
        PutU16(out, static_cast<uint32_t>(m.name.size()));
        PutU16(out, 0);
        PutBytes(out, m.name);
        out.insert(out.end(), m.data.begin(), m.data.end());

        PutU32(central, 0x02014b50);
        PutU16(central, (3u << 8) | 30u);   // made on unix: the mode is in the external attributes
        PutU16(central, 10);
        PutU16(central, 0);
        PutU16(central, 0);
        PutU16(central, 0);
        PutU16(central, kDosDate);
        PutU32(central, crc);
        PutU32(central, size);
        PutU32(central, size);
        PutU16(central, static_cast<uint32_t>(m.name.size()));
        PutU16(central, 0);
        PutU16(central, 0);
        PutU16(central, 0);
        PutU16(central, 0);
        // The unix mode sits in the upper 16 bits of the external attributes.
        PutU32(central, m.mode << 16);
        PutU32(central, offset);
        PutBytes(central, m.name);
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    PutU32(out, 0x06054b50);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, static_cast<uint32_t>(members.size()));
    PutU16(out, static_cast<uint32_t>(members.size()));
    PutU32(out, static_cast<uint32_t>(central.size()));
    PutU32(out, centralOffset);
    PutU16(out, 0);
    return out;
}

bool ReadFile(const std::string& path, Bytes* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Reading to the end sets eof and fail, so only bad counts as an error.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const std::string& path, const Bytes& data, unsigned mode)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    // Closing first makes flush errors show in good(); the mode is set only after a successful
    // write.
    return out.good() && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace updpkg
