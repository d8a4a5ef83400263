// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include <jpeglib.h>

#include "gpu/Image.h"
#include "gpu/TextureLoader.h"

using namespace platform::gpu;

namespace {

// Checks that the texture loader reads KTX, PNG and JPEG data correctly and refuses broken input
// with an error code. The input is built in memory by small writers, then cut short, edited or
// given a false size, and passed to the loader as bytes or through a temporary file. File loading
// is held to the result of loading the same bytes. The last test loads a file in a child process
// that locks its future memory, and reads from the kernel how the mapping is held.
void put32(std::vector<uint8_t>& out, uint32_t v, bool swap) {
    if (swap) v = __builtin_bswap32(v);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

// A KTX 1 file of RGBA8 levels, each level filled with one byte value (level + 1) * 40.
std::vector<uint8_t> makeKTX(uint32_t w, uint32_t h, uint32_t levels, bool swap, uint32_t glType = 0x1401,
                             uint32_t glFormat = 0x1908, uint32_t kv = 8) {
    const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> out(id, id + 12);
    // A reader compares this word with its own order: if it sees 0x01020304, the header words and
    // level sizes must be swapped. The identifier before it is plain bytes and stays the same in
    // both orders.
    put32(out, 0x04030201u, swap);
    put32(out, glType, swap);
    put32(out, 1, swap);
    put32(out, glFormat, swap);
    // KTX 1 marks compressed data with a glType of 0, so the internal format changes along with
    // it.
    put32(out, glType == 0 ? 0x93B0 : 0x8058, swap);
    put32(out, glFormat, swap);
    put32(out, w, swap);
    put32(out, h, swap);
    // Depth 0, no array elements and one face describe a plain 2D texture.
    put32(out, 0, swap);
    put32(out, 0, swap);
    put32(out, 1, swap);
    put32(out, levels, swap);
    put32(out, kv, swap);
    // These filler bytes are no valid key and value; the loader has to step over them by their
    // length. With the default 8, the first level's size stands at byte 64 + 8 = 72 and its pixels
    // at 76.
    out.insert(out.end(), kv, 0x55);
    // A level count of 0 is written to the header as given, but one level of data still follows.
    for (uint32_t l = 0; l < std::max(1u, levels); ++l) {
        // Sides halve and stop at 1, so 8 x 4 gives 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
        const uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
        put32(out, lw * lh * 4, swap);
        // The fill is cut to a byte: levels 0 to 5 give 40 to 240, while level 6 would wrap from
        // 280 to 24.
        out.insert(out.end(), size_t(lw) * lh * 4, uint8_t((l + 1) * 40));
    }
    return out;
}

std::vector<uint8_t> makePNG(uint32_t w, uint32_t h) {
    ImageRGBA img;
    img.width = w;
    img.height = h;
    // Red counts the pixels, so a test can tell which pixel it reads; it starts again at 0 after
    // 256 pixels.
    for (uint32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {uint8_t(i), 100, 200, 255});
    return *encodePNG(img);
}

std::vector<uint8_t> makeJPEG(uint32_t w, uint32_t h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler must be in place before the compressor is created, since creation already
    // reports through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null pointer makes libjpeg allocate the output itself; this function then owns it and has
    // to free it.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3, 0);
    // All rows are this one row of a single colour, so compression changes the values little and
    // the tests can compare within 6 levels.
    for (uint32_t x = 0; x < w; ++x) row[3 * x] = 200, row[3 * x + 1] = 50, row[3 * x + 2] = 20;
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing flushes the last data and sets the final pointer and size, so both are read only
    // after it.
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

struct LoaderRig {
    // Members are initialised in order of declaration, so the device must stay above the loader
    // that takes it.
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
    TextureLoader loader{device};
    std::shared_ptr<Texture> load(const std::vector<uint8_t>& bytes, Error* err = nullptr, bool mips = false) {
        TextureLoaderOptions o;
        o.generateMipmaps = mips;
        return loader.newTexture(bytes.data(), bytes.size(), o, err);
    }
};

}  // namespace

TEST(TextureLoader, ReadsUncompressedKTXLevelsInEitherByteOrder) {
    LoaderRig rig;
    for (bool swap : {false, true}) {
        auto tex = rig.load(makeKTX(8, 4, 4, swap));
        ASSERT_TRUE(tex) << "swap " << swap;
        EXPECT_EQ(tex->pixelFormat(), PixelFormat::RGBA8Unorm);
        EXPECT_EQ(tex->width(), 8u);
        EXPECT_EQ(tex->height(), 4u);
        ASSERT_EQ(tex->mipmapLevelCount(), 4u);
        // Each level has its own fill, so a level read from the wrong offset shows up here: 40,
        // 80, 120, 160.
        for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(tex->levelData(l)[0], (l + 1) * 40) << "level " << l;
    }
    // One stored level, chain asked for: generated.
    auto tex = rig.load(makeKTX(8, 8, 1, false), nullptr, true);
    ASSERT_TRUE(tex);
    // An 8 x 8 base gives sides 8, 4, 2 and 1, four levels, and averaging a uniform 40 leaves 40
    // in the last.
    EXPECT_EQ(tex->mipmapLevelCount(), 4u);
    EXPECT_EQ(tex->levelData(3)[0], 40);
}

TEST(TextureLoader, RefusesEveryTruncationAndBadHeaderWithoutOverreading) {
    LoaderRig rig;
    // The file has 72 bytes of header and filler, then 68, 20 and 8 for the levels with their
    // sizes: 168 in all. The longest cut, 167 bytes, lacks only the last byte of the smallest
    // level.
    const auto good = makeKTX(4, 4, 3, false);
    for (size_t n = 0; n < good.size(); ++n) {
        // An exact-size heap copy, so that the address sanitizer sees any read past the end.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
        std::memcpy(cut.get(), good.data(), n);
        Error err;
        EXPECT_FALSE(rig.loader.newTexture(cut.get(), n, TextureLoaderOptions{}, &err)) << "length " << n;
        EXPECT_NE(err.code, 0);
    }
    // Random header fields and sizes (kept inside the header and the first level size).
    std::mt19937 rng(11);
    // The fixed seed gives the same edits on each run, so a failure can be repeated.
    for (int i = 0; i < 2000; ++i) {
        auto bad = good;
        const int edits = 1 + int(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            // Offsets run from 12 to 75: past the identifier, through the header and filler, to
            // the end of the first level's size.
            const size_t at = 12 + rng() % (64 + 8 + 4 - 12);
            bad[at] = uint8_t(rng());
        }
        auto tex = rig.load(bad);
        // An edited file may still load, for example when only filler bytes changed. Then the base
        // level must at least fit into the bytes that were given.
        if (tex) {
            EXPECT_LE(size_t(tex->width()) * tex->height() * 4, bad.size());
        }
    }
}

namespace {

// An 8x8 JPEG whose frame header says `marker` (baseline 0xC0, progressive 0xC2) and another size.
std::vector<uint8_t> jpegDeclaring(uint8_t marker, uint16_t height, uint16_t width) {
    std::vector<uint8_t> j = makeJPEG(8, 8);
    // The bound keeps the last byte written, i + 8, inside the file.
    for (size_t i = 0; i + 9 < j.size(); ++i) {
        if (j[i] == 0xFF && j[i + 1] == 0xC0) {
            j[i + 1] = marker;
            // After the two marker bytes come two of length and one of precision, then height and
            // width, high byte first. Height 10496 is written as 41, 0 and width 3592 as 14, 8.
            // The compressed data stays that of an 8 x 8 image.
            j[i + 5] = static_cast<uint8_t>(height >> 8);
            j[i + 6] = static_cast<uint8_t>(height);
            j[i + 7] = static_cast<uint8_t>(width >> 8);
            j[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return j;
}

}  // namespace

TEST(TextureLoader, RefusesEmptyGarbageAndCompressedPayloads) {
    LoaderRig rig;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // The exact code is compared, so an unknown format must stay distinct from a known format
        // with broken contents.
        long code;
    } cases[] = {
        {"empty", {}, TextureLoaderErrorEmpty},
        {"0x0 KTX", makeKTX(0, 0, 1, false), TextureLoaderErrorEmpty},
        {"garbage", std::vector<uint8_t>(100, 0x37), TextureLoaderErrorUnsupported},
        {"compressed KTX", makeKTX(8, 8, 1, false, 0, 0), TextureLoaderErrorUnsupported},
        {"KTX of another pixel format", makeKTX(8, 8, 1, false, 0x1401, 0x1907), TextureLoaderErrorUnsupported},
        {"ASTC", [] {
             std::vector<uint8_t> b(64, 0);
             const uint32_t magic = 0x5CA1AB13u;
             std::memcpy(b.data(), &magic, 4);
             return b;
         }(),
         TextureLoaderErrorUnsupported},
        {"PVR v3", [] {
             std::vector<uint8_t> b(80, 0);
             const uint32_t magic = 0x03525650u;
             std::memcpy(b.data(), &magic, 4);
             return b;
         }(),
         TextureLoaderErrorUnsupported},
        {"truncated PNG", [] {
             auto p = makePNG(16, 16);
             // The signature survives the cut, so the data still counts as a PNG and must be
             // reported as malformed, not as unsupported.
             p.resize(p.size() / 2);
             return p;
         }(),
         TextureLoaderErrorMalformed},
        {"truncated JPEG", [] {
             auto j = makeJPEG(32, 32);
             j.resize(j.size() / 2);
             return j;
         }(),
         TextureLoaderErrorMalformed},
        {"PNG signature only", {137, 80, 78, 71, 13, 10, 26, 10}, TextureLoaderErrorMalformed},
        // A few hundred bytes that declare a huge image: refused from the header (a progressive
        // file past the side limit) or at the first missing data, not after decoding it all.
        {"progressive JPEG declaring 57599x55417", jpegDeclaring(0xC2, 57599, 55417), TextureLoaderErrorMalformed},
        {"JPEG declaring 3592x10496 with the data of 8x8", jpegDeclaring(0xC0, 10496, 3592), TextureLoaderErrorMalformed},
    };
    for (const Case& c : cases) {
        Error err;
        EXPECT_FALSE(rig.load(c.bytes, &err)) << c.what;
        EXPECT_EQ(err.code, c.code) << c.what << ": " << err.description;
    }
}

TEST(TextureLoader, DecodesPNGAndJPEGWithOptionalMipmaps) {
    LoaderRig rig;
    auto png = rig.load(makePNG(20, 10), nullptr, true);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width(), 20u);
    EXPECT_EQ(png->height(), 10u);
    // The longer side decides the chain: 20, 10, 5, 2, 1 makes five levels.
    EXPECT_EQ(png->mipmapLevelCount(), 5u);
    EXPECT_EQ(png->levelData(0)[4 * 3], 3);  // red = pixel index
    EXPECT_EQ(png->levelData(0)[2], 200);

    // Neither 17 nor 9 is a multiple of the 8-pixel JPEG block, so the partly filled blocks at the
    // edges are decoded too.
    auto jpg = rig.load(makeJPEG(17, 9));
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->width(), 17u);
    EXPECT_EQ(jpg->mipmapLevelCount(), 1u);
    EXPECT_NEAR(jpg->levelData(0)[0], 200, 6);
    // JPEG carries no alpha, so the loader has to fill it in as opaque.
    EXPECT_EQ(jpg->levelData(0)[3], 255);

    // The two calls encode the same image with the same settings, so the size fits the data; both
    // temporaries live until the full expression ends.
    auto img = decodeImage(makeJPEG(4, 4).data(), makeJPEG(4, 4).size());
    ASSERT_TRUE(img);
    // With alpha at 255, premultiplying must leave the colour as it was.
    premultiplyAlpha(*img);
    EXPECT_NEAR(img->pixels[0], 200, 6);
}

namespace {

// What the loader makes of a file must be what it makes of the file's bytes: the same refusal or
// the same levels.
void expectFileLoadsAsBytes(LoaderRig& rig, const std::vector<uint8_t>& bytes, bool mips, const std::string& what) {
    // Every call uses the same file name, so two calls must not overlap.
    const std::string path = ::testing::TempDir() + "loader-file-test.bin";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // A failed ASSERT leaves only this helper; the calling test goes on with its next input.
        ASSERT_TRUE(f);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    TextureLoaderOptions o;
    o.generateMipmaps = mips;
    Error fromBytes, fromFile;
    auto a = rig.loader.newTexture(bytes.data(), bytes.size(), o, &fromBytes);
    auto b = rig.loader.newTextureFromFile(path, o, &fromFile);
    // The file goes before the checks, so a failed one leaves nothing behind. On Linux a mapping
    // stays readable after its file's name is removed, so the levels can still be compared below.
    std::remove(path.c_str());
    ASSERT_EQ(bool(a), bool(b)) << what << ": " << fromBytes.description << " / " << fromFile.description;
    if (!a) {
        // The file path only has to report some error; its code need not equal the one for the
        // bytes.
        EXPECT_NE(fromFile.code, 0) << what;
        return;
    }
    ASSERT_EQ(a->mipmapLevelCount(), b->mipmapLevelCount()) << what;
    ASSERT_EQ(a->width(), b->width()) << what;
    ASSERT_EQ(a->height(), b->height()) << what;
    for (uint32_t l = 0; l < a->mipmapLevelCount(); ++l) {
        const size_t n = a->levelRowBytes(l) * a->levelHeight(l);
        EXPECT_EQ(0, std::memcmp(std::as_const(*a).levelData(l), std::as_const(*b).levelData(l), n)) << what << " level " << l;
    }
}

}  // namespace

TEST(TextureLoader, AFileLoadsAsItsBytesDoAndIsNeverReadPastItsEnd) {
    LoaderRig rig;
    expectFileLoadsAsBytes(rig, makeKTX(8, 4, 4, false), false, "KTX");
    expectFileLoadsAsBytes(rig, makeKTX(8, 4, 4, true), false, "KTX, other byte order");
    expectFileLoadsAsBytes(rig, makeKTX(8, 8, 1, false), true, "KTX, chain generated");
    expectFileLoadsAsBytes(rig, makeKTX(8, 8, 1, false, 0), false, "compressed KTX");
    expectFileLoadsAsBytes(rig, makePNG(5, 3), true, "PNG");
    expectFileLoadsAsBytes(rig, makeJPEG(16, 8), false, "JPEG");
    expectFileLoadsAsBytes(rig, {}, false, "empty file");
    const auto good = makeKTX(4, 4, 3, false);
    // A step of 3 gives 56 cuts from 0 to 165 bytes, each written to disk and loaded twice.
    for (size_t n = 0; n < good.size(); n += 3)
        expectFileLoadsAsBytes(rig, std::vector<uint8_t>(good.begin(), good.begin() + long(n)), false,
                               "cut at " + std::to_string(n));
    Error err;
    EXPECT_FALSE(rig.loader.newTextureFromFile(::testing::TempDir() + "no-such-texture.ktx", {}, &err));
    EXPECT_NE(err.code, 0);
    EXPECT_FALSE(rig.loader.newTextureFromFile(::testing::TempDir(), {}, &err)) << "a folder";
}

namespace {

// The resident, anonymous and locked kilobytes of this process's mapping of `path`.
struct MappingUse {
    // The value -1 means not found, which differs from a true 0 that the kernel reported.
    long rss = -1, anonymous = -1, locked = -1;
};

MappingUse mappingOf(const std::string& path) {
    std::ifstream smaps("/proc/self/smaps");
    MappingUse use;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's line opens with its lowercase hexadecimal range; its fields with a capital.
        if (!line.empty() && (std::isdigit(uint8_t(line[0])) || (line[0] >= 'a' && line[0] <= 'f'))) {
            // The path ends the line, so it is compared from the back. The kernel adds a suffix
            // once a file is deleted, so the file must still exist here. If several mappings
            // match, later values replace earlier ones.
            inside = line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
            continue;
        }
        if (!inside) continue;
        // A field reads like "Rss: 4 kB": the key keeps its colon and the number follows. Lines
        // without a number match none of the keys below.
        std::istringstream in(line);
        std::string key;
        long kb = 0;
        in >> key >> kb;
        if (key == "Rss:") use.rss = kb;
        if (key == "Anonymous:") use.anonymous = kb;
        if (key == "Locked:") use.locked = kb;
    }
    return use;
}

}  // namespace

// Audio hosts lock all their memory, future mappings included. A mapped atlas must still come in
// only where it is read: never locked, never copied into anonymous memory at load.
TEST(TextureLoader, AMappedTextureStaysLazyInAHostThatLocksItsMemory) {
    const std::string path = ::testing::TempDir() + "loader-locked-host-test.ktx";
    {
        const auto bytes = makeKTX(512, 512, 1, false);  // a megabyte of level
        // The temporary stream is closed at the end of this statement, so the whole file is
        // written before the child maps it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    int report[2];
    ASSERT_EQ(0, ::pipe(report));
    // The lock is taken in a child because it covers a whole process; the test runner's own memory
    // stays as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        MappingUse use;
        // The system call itself: the sanitizers replace mlockall with a no-op.
        if (::syscall(SYS_mlockall, MCL_FUTURE) == 0) {
            // The rig is made after the call because MCL_FUTURE covers only later mappings, which
            // must include the loader's.
            LoaderRig rig;
            auto texture = rig.loader.newTextureFromFile(path, {}, nullptr);
            // The mapping is inspected while the texture is alive, and before any level is read,
            // so the figures show what loading alone did.
            if (texture) use = mappingOf(path);
            ::syscall(SYS_munlockall);
        } else {
            // This differs from the -1 of a failed load, so the parent can skip in one case and
            // fail in the other.
            use.rss = -2;  // this process may not lock memory
        }
        // The struct holds three plain longs, small enough for a pipe to take in one piece. The
        // child then leaves through _exit, without running the test runner's exit work a second
        // time.
        const bool sent = ::write(report[1], &use, sizeof use) == ssize_t(sizeof use);
        ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    MappingUse use;
    // The parent has closed its own write end, so if the child dies without reporting, this read
    // ends with 0 bytes instead of waiting forever.
    const bool got = ::read(report[0], &use, sizeof use) == ssize_t(sizeof use);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Removal waits until the child has ended, because it looks the mapping up by this path.
    std::remove(path.c_str());
    ASSERT_TRUE(got);
    if (use.rss == -2) GTEST_SKIP() << "memory cannot be locked here";
    ASSERT_GE(use.rss, 0) << "the texture did not load or its mapping was not found";
    // Only 0 passes: a field that was not found stays at -1 and fails here as well.
    EXPECT_EQ(0, use.anonymous) << "the file's pages were copied at load";
    EXPECT_EQ(0, use.locked) << "the file's pages are held in memory";
}
