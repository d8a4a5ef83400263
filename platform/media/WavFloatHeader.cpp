// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/WavFloatHeader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr uint16_t kIeeeFloat = 3;

// Little-endian, as RIFF stores its numbers. The top byte is cast before the shift because a value
// of 128 or more moved up by 24 would not fit in an int.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// The fifth byte of id stays zero, so the four characters can be compared with strcmp.
struct Chunk {
    char id[5] = {};
    size_t at = 0;  // of its 8-byte header
    uint32_t size = 0;
};

}  // namespace

bool addWavFloatCbSize(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) return false;
    // The chunks before the data: a few dozen bytes from libsndfile.
    std::vector<uint8_t> head(1024);
    // Cut to what was really read, so head.size() is the limit for the checks below even in a
    // short file.
    head.resize(std::fread(head.data(), 1, head.size(), file));
    bool done = false;
    std::vector<Chunk> chunks;
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0) {
        for (size_t at = 12; at + 8 <= head.size();) {
            Chunk c;
            std::memcpy(c.id, head.data() + at, 4);
            c.at = at;
            c.size = u32(head.data() + at + 4);
            chunks.push_back(c);
            // The walk ends here: the audio itself is neither read nor changed.
            if (std::strcmp(c.id, "data") == 0) break;
            // RIFF chunks start at even offsets, and the filler byte is not in the size. A chunk
            // of size 5 takes 8 + 5 + 1 = 14 bytes.
            at += 8 + c.size + (c.size & 1);
        }
    }
    // fmt (16 bytes, IEEE float), then fact and PAD in any order, then data: the fmt chunk grows by
    // two bytes, the chunks after it move up by two and the padding shrinks by two.
    const bool shaped =
        chunks.size() >= 3 && std::strcmp(chunks.front().id, "fmt ") == 0 && std::strcmp(chunks.back().id, "data") == 0;
    // Points into chunks, which no longer grows from here on, so the address stays good.
    const Chunk* pad = nullptr;
    if (shaped)
        for (const Chunk& c : chunks)
            if (std::strcmp(c.id, "PAD ") == 0 && c.size >= 2 && c.size % 2 == 0) pad = &c;
    if (shaped && chunks.front().size == 18 && u16(head.data() + chunks.front().at + 8) == kIeeeFloat) {
        done = true;  // already there
    } else if (shaped && pad && chunks.front().size == 16 && u16(head.data() + chunks.front().at + 8) == kIeeeFloat) {
        // The bytes to replace run from the fmt header up to the data header, which must keep its
        // place.
        const size_t from = chunks.front().at, to = chunks.back().at;
        std::vector<uint8_t> rewritten;
        // 24 bytes are the 8-byte chunk header and the 16-byte body.
        rewritten.insert(rewritten.end(), head.begin() + static_cast<long>(from),
                         head.begin() + static_cast<long>(from + 24));
        put32(rewritten, 4, 18);
        rewritten.push_back(0);  // cbSize: no extension
        rewritten.push_back(0);
        for (size_t i = 1; i + 1 < chunks.size(); ++i) {
            const Chunk& c = chunks[i];
            const size_t length = 8 + c.size + (c.size & 1);
            const size_t start = rewritten.size();
            rewritten.insert(rewritten.end(), head.begin() + static_cast<long>(c.at),
                             head.begin() + static_cast<long>(c.at + length));
            if (&c == pad) {
                // The padding chunk was just appended, so its last two bytes are the last two of
                // the buffer and can be cut off.
                put32(rewritten, start + 4, c.size - 2);
                rewritten.resize(rewritten.size() - 2);
            }
        }
        // Equal length proves that the data chunk stays put. With fmt 24, fact 12 and padding 28
        // bytes, the old span is 64 and the new one 26 + 12 + 26 = 64.
        if (rewritten.size() == to - from && std::fseek(file, static_cast<long>(from), SEEK_SET) == 0 &&
            std::fwrite(rewritten.data(), 1, rewritten.size(), file) == rewritten.size())
            done = true;
    }
    // Buffered bytes may reach the disk only now, so a failed close also means failure.
    if (std::fclose(file) != 0) done = false;
    return done;
}

}  // namespace platform
