// SPDX-License-Identifier: GPL-3.0-or-later
// Textures and atlases: container kinds, the four header readers (with truncated and hostile
// files), pixel-format tables, atlas loading through the texture loader and the fallback, sprite
// tables, ensureTextures and purge.

#include <gtest/gtest.h>

#include <random>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTexture.h"
#include "ZVTexturedRect.h"
#include "foundation/MainQueue.h"

using namespace platform::gpu;

namespace {

// Stands in for a real source of atlases: a test fills the map with picture name to sprite table
// name, and ensureTextures in the base class asks for it through the override. The optional is
// engaged even when the map is empty.
class AtlasManager : public ZVTextureManager {
public:
    // A std::map, so iteration goes by picture name and not by the order written in a test:
    // "keys-text", then "knobs0-mip", then "panel". The check on duplicate sprite names depends on
    // that order.
    std::map<std::string, std::string> atlases;
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override { return atlases; }
};

using Reader = bool (*)(const uint8_t*, size_t, ZVContainerLevels&);

// Every level the reader hands out lies inside the data.
void expectInside(const ZVContainerLevels& found, size_t size) {
    // The second check compares the length with the room left after the offset instead of adding
    // the two, since a hostile sum could wrap around. The min keeps the subtraction from wrapping:
    // with size 100 and offset 120 the room is 0, not a huge unsigned number.
    for (const auto& [offset, length] : found.levels) {
        EXPECT_LE(offset, size);
        EXPECT_LE(length, size - std::min(offset, size));
    }
}

// GoogleTest builds a new fixture for each test, so files, device and managers do not carry over.
// The device is created with the members, before SetUp marks the running thread as the main one.
struct TextureTest : ::testing::Test {
    void SetUp() override { platform::MainQueue::shared().setMainThread(); }
    ResourceFolder resources;
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
};

}  // namespace

TEST_F(TextureTest, ContainerKinds) {
    const auto pngBytes = fixtures::png(fixtures::solidImage(2, 2, 1, 2, 3));
    // 80 bytes is longer than the largest header used in these tests (64), so the refusal must
    // come from the contents and not from the length.
    const std::vector<uint8_t> garbage(80, 0x33);
    std::vector<uint8_t> shortASTC = fixtures::astc(4, 4, 8, 8);
    // One byte short of the 16-byte ASTC header. The magic is still intact, so this shows that a
    // matching magic alone is not enough.
    shortASTC.resize(15);
    struct Case {
        std::vector<uint8_t> data;
        int kind;
    } cases[] = {
        {{}, 0},
        {pngBytes, 0},
        {{'G', 'I', 'F'}, 0},
        {{255, 216, 255}, 0},
        {fixtures::pvr2(8, 8), 2},
        {fixtures::pvr3(2, 8, 8), 3},
        {fixtures::astc(4, 4, 8, 8), 1},
        {fixtures::ktx(0x93B0, 4, 4, {std::vector<uint8_t>(16)}), 4},
        {garbage, -1},
        {shortASTC, -1},
    };
    // Ordinary pictures and empty data both give 0, while unrecognised bytes give -1. For the
    // empty case data() may be a null pointer, so the size has to be looked at before any byte is
    // read.
    for (const auto& c : cases) EXPECT_EQ(ZVTexture::inferredContainerFormatForData(c.data.data(), c.data.size()), c.kind);
}

TEST_F(TextureTest, PixelFormatTables) {
    EXPECT_EQ(ZVTexture::pixelFormatForASTCBlockWidth(6, 5, true), PixelFormat::ASTC_6x5_LDR);
    // The last argument picks the variant: true gives the linear format, false the sRGB one. The
    // same convention holds for the PVRTC lookups below.
    EXPECT_EQ(ZVTexture::pixelFormatForASTCBlockWidth(6, 5, false), PixelFormat::ASTC_6x5_sRGB);
    EXPECT_EQ(ZVTexture::pixelFormatForASTCBlockWidth(7, 7, true), PixelFormat::Invalid);
    // Starts from 9 so that a lookup which leaves its outputs alone cannot pass for one that
    // writes them. The second call must replace the 6 from the first with 0, which marks a format
    // without ASTC blocks.
    uint32_t bw = 9, bh = 9;
    ZVTexture::getASTCPixelFormat(PixelFormat::ASTC_6x5_sRGB, bw, bh);
    EXPECT_EQ(bw, 6u);
    EXPECT_EQ(bh, 5u);
    ZVTexture::getASTCPixelFormat(PixelFormat::RGBA8Unorm, bw, bh);
    EXPECT_EQ(bw, 0u);
    EXPECT_EQ(ZVTexture::pixelFormatForGLInternalFormat(0x93B3), PixelFormat::ASTC_6x5_LDR);
    EXPECT_EQ(ZVTexture::pixelFormatForGLInternalFormat(0x93DD), PixelFormat::ASTC_12x12_sRGB);
    EXPECT_EQ(ZVTexture::pixelFormatForGLInternalFormat(0x8058), PixelFormat::Invalid);
    EXPECT_EQ(ZVTexture::pixelFormatForPVRTCBitsPerPixel(4, 4, true), PixelFormat::PVRTC_RGBA_4BPP);
    EXPECT_EQ(ZVTexture::pixelFormatForPVRTCBitsPerPixel(2, 3, false), PixelFormat::PVRTC_RGB_2BPP_sRGB);
    EXPECT_EQ(ZVTexture::pixelFormatForPVRTCBitsPerPixel(8, 4, true), PixelFormat::Invalid);
    EXPECT_EQ(ZVTexture::pixelFormatForETC2PixelFormat(23, true), PixelFormat::EAC_RGBA8);
    // This format has no sRGB form, so asking with false still gives the plain Unorm one.
    EXPECT_EQ(ZVTexture::pixelFormatForETC2PixelFormat(26, false), PixelFormat::EAC_RG11Unorm);
    EXPECT_EQ(ZVTexture::pixelFormatForETC2PixelFormat(27, true), PixelFormat::Invalid);
}

TEST_F(TextureTest, ReadersOfGoodContainers) {
    // One result object goes through all the readers in turn, so a successful read has to replace
    // the levels of the read before it. The exact comparisons of the level lists would fail if old
    // entries stayed in front.
    ZVContainerLevels found;
    const auto a = fixtures::astc(6, 5, 100, 40);
    ASSERT_TRUE(ZVTexture::readASTC(a.data(), a.size(), found));
    EXPECT_EQ(found.bytesPerRow, 17u * 16);  // ceil(100 / 6) blocks
    EXPECT_EQ(found.format, PixelFormat::ASTC_6x5_LDR);
    // The single level starts right after the 16-byte header. 100 by 40 pixels in 6x5 blocks makes
    // 17 columns and 8 rows of 16 bytes each, 2176 bytes in all.
    EXPECT_EQ(found.levels, (std::vector<std::pair<size_t, size_t>>{{16, 17 * 8 * 16}}));

    const auto p2 = fixtures::pvr2(16, 16);
    ASSERT_TRUE(ZVTexture::readPVRv2(p2.data(), p2.size(), found));
    EXPECT_EQ(found.format, PixelFormat::PVRTC_RGBA_4BPP);
    // The full chain for 16 pixels: 16, 8, 4, 2 and 1. The first level follows the 52-byte header
    // and holds 4 by 4 blocks of 8 bytes, 128 in total.
    EXPECT_EQ(found.levels.size(), 5u);
    EXPECT_EQ(found.levels[0], (std::pair<size_t, size_t>{52, 4 * 4 * 8}));
    const auto p2other = fixtures::pvr2(16, 16, 0x1A);
    EXPECT_FALSE(ZVTexture::readPVRv2(p2other.data(), p2other.size(), found));

    const auto p3 = fixtures::pvr3(22, 16, 16, 12);
    ASSERT_TRUE(ZVTexture::readPVRv3(p3.data(), p3.size(), found));
    EXPECT_EQ(found.format, PixelFormat::ETC2_RGB8);  // colour space 0: linear
    // The 12 bytes of metadata sit between the 52-byte header and the pixels, so the first level
    // starts at 64. A reader that ignored them would hand out metadata as blocks.
    EXPECT_EQ(found.levels[0], (std::pair<size_t, size_t>{64, 128}));
    EXPECT_EQ(found.bytesPerRow, 4u * 8);
    const auto p3t = fixtures::pvr3(3, 32, 32);
    ASSERT_TRUE(ZVTexture::readPVRv3(p3t.data(), p3t.size(), found));
    EXPECT_EQ(found.format, PixelFormat::PVRTC_RGBA_4BPP);

    const auto k = fixtures::ktx(0x93B0, 8, 8, {std::vector<uint8_t>(64), std::vector<uint8_t>(16)});
    ASSERT_TRUE(ZVTexture::readKTX(k.data(), k.size(), found));
    // Each level is preceded by its own 4-byte size. The first starts at 64 + 4 = 68 and ends at
    // 132, and another size field puts the second at 136.
    EXPECT_EQ(found.levels, (std::vector<std::pair<size_t, size_t>>{{68, 64}, {136, 16}}));
    const auto swapped = fixtures::ktx(0x93B3, 12, 10, {std::vector<uint8_t>(64)}, true);
    ASSERT_TRUE(ZVTexture::readKTX(swapped.data(), swapped.size(), found));
    // This file is built with the byte-swapping flag on, so width, height, format and level size
    // come out right only if the reader converts each field. 12 by 10 pixels in 6x5 blocks is 2 by
    // 2 blocks, hence 64 bytes.
    EXPECT_EQ(found.width, 12u);
    EXPECT_EQ(found.height, 10u);
    EXPECT_EQ(found.format, PixelFormat::ASTC_6x5_LDR);
    EXPECT_EQ(found.levels, (std::vector<std::pair<size_t, size_t>>{{68, 64}}));
}

TEST_F(TextureTest, HeadersThatPromiseMoreThanTheDataAreRefused) {
    ZVContainerLevels found;
    // PVR v2 whose data length field claims twice the bytes that follow.
    const auto p2 = fixtures::pvr2(16, 16, 0x19, 4096);
    EXPECT_FALSE(ZVTexture::readPVRv2(p2.data(), p2.size(), found));
    auto p3 = fixtures::pvr3(22, 16, 16);
    // The little-endian field becomes 0x7FFFFFFF. Adding the 52-byte header to that no longer fits
    // a signed 32-bit integer, so the case also covers a bounds check done in too narrow a type.
    p3[48] = 0xFF, p3[49] = 0xFF, p3[50] = 0xFF, p3[51] = 0x7F;  // metadata beyond the end
    EXPECT_FALSE(ZVTexture::readPVRv3(p3.data(), p3.size(), found));
    auto a = fixtures::astc(4, 4, 64, 64);
    // The 24-bit width becomes 16777215 pixels, or 4194304 blocks across. With 16 block rows of 16
    // bytes each that would need 1 GiB, where the file holds 4096 bytes of blocks.
    a[7] = 0xFF, a[8] = 0xFF, a[9] = 0xFF;  // a width far beyond the blocks present
    EXPECT_FALSE(ZVTexture::readASTC(a.data(), a.size(), found));
    auto k = fixtures::ktx(0x93B0, 8, 8, {std::vector<uint8_t>(64)});
    // The size was 64, so setting its two low bytes turns it into 65535 while only 64 bytes
    // follow.
    k[64] = 0xFF, k[65] = 0xFF;  // first level size beyond the end
    EXPECT_FALSE(ZVTexture::readKTX(k.data(), k.size(), found));
}

TEST_F(TextureTest, FuzzTruncationsAndRandomHeaders) {
    struct Kind {
        std::vector<uint8_t> good;
        Reader reader;
        // End of the bytes that get scrambled. For PVR v3 it takes in the metadata as well: 52 + 8
        // = 60 for the first of the two files.
        size_t header;
    } kinds[] = {
        {fixtures::astc(5, 4, 40, 30), &ZVTexture::readASTC, 16},
        {fixtures::pvr2(32, 16), &ZVTexture::readPVRv2, 52},
        {fixtures::pvr3(23, 32, 32, 8), &ZVTexture::readPVRv3, 60},
        {fixtures::pvr3(1, 32, 32), &ZVTexture::readPVRv3, 52},
        {fixtures::ktx(0x93B2, 20, 20, {std::vector<uint8_t>(256), std::vector<uint8_t>(64)}), &ZVTexture::readKTX, 64},
    };
    // The fixed seed makes every run use the same sequence, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (auto& kind : kinds) {
        ZVContainerLevels found;
        // The unspoiled file must be accepted first. Otherwise a reader that refuses everything
        // would pass the rest of the loop without one level being checked.
        ASSERT_TRUE(kind.reader(kind.good.data(), kind.good.size(), found));
        // Every truncation: refused, or levels inside what is left. Each copy is exactly as long as
        // its length, so the address sanitizer sees any read past it.
        for (size_t n = 0; n < kind.good.size(); ++n) {
            std::vector<uint8_t> cut(kind.good.begin(), kind.good.begin() + n);
            if (kind.reader(cut.data(), cut.size(), found)) expectInside(found, cut.size());
            // The answer is not compared, because a shortened file may rightly be of either known
            // or unknown kind. The call is there to be run on every length, including 0.
            EXPECT_NO_FATAL_FAILURE(ZVTexture::inferredContainerFormatForData(cut.data(), cut.size()));
        }
        // Random header bytes behind an intact magic.
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> bad = kind.good;
            const int flips = 1 + int(random() % 6);
            // Indexes run from 4 to header - 1, which spares a magic held in the first four bytes.
            // Up to six writes may hit the same byte or store the value already there.
            for (int f = 0; f < flips; ++f) bad[4 + random() % (kind.header - 4)] = uint8_t(random());
            // PVR v2 keeps its tag at offset 44 and KTX has a 12-byte identifier, so the
            // scrambling can damage both. They are put back, or most rounds would end at the magic
            // test and never reach the size arithmetic.
            if (kind.reader == &ZVTexture::readPVRv2) std::memcpy(bad.data() + 44, kind.good.data() + 44, 4);
            if (kind.reader == &ZVTexture::readKTX) std::memcpy(bad.data(), kind.good.data(), 12);
            // Cuts 0 to 31 bytes off the end, so a random header also meets missing data.
            // Accepting such a file is no failure in itself; only a level outside the remaining
            // bytes is.
            bad.resize(bad.size() - random() % 32);
            if (kind.reader(bad.data(), bad.size(), found)) expectInside(found, bad.size());
        }
    }
}

TEST_F(TextureTest, AtlasesThroughTheLoaderAndTheFallback) {
    LogCatcher log;
    auto picture = fixtures::solidImage(64, 32, 10, 20, 30);
    resources.write("panel.png", fixtures::png(picture));
    resources.write("panel-xml.xml",
                    "<TextureAtlas imagePath=\"panel\"><sprite n=\"knob\" x=\"4\" y=\"2\" w=\"16\" h=\"8\" oX=\"1\" oY=\"1\" oW=\"20\" "
                    "oH=\"10\"/><sprite n=\"plain\" x=\"0\" y=\"0\" w=\"8\" h=\"8\"/></TextureAtlas>");
    // Made with mip levels: 16 pixels give the 5 levels expected further down.
    resources.write("knobs0-mip.ktx", fixtures::ktxRGBA(fixtures::solidImage(16, 16, 200, 0, 0), true));
    resources.write("knobs0-xml.xml", "<TextureAtlas imagePath=\"knobs0-mip\"><sprite n=\"red\" x=\"0\" y=\"0\" w=\"16\" h=\"16\"/>"
                                      "<sprite n=\"plain\" x=\"1\" y=\"1\" w=\"2\" h=\"2\"/></TextureAtlas>");
    resources.write("keys-text.astc", fixtures::astc(4, 4, 16, 16));
    resources.write("keys-xml.xml", "<TextureAtlas imagePath=\"keys-text\"><sprite n=\"key\" w=\"4\" h=\"4\"/></TextureAtlas>");
    AtlasManager manager;
    manager.atlases = {{"panel", "panel-xml"}, {"knobs0-mip", "knobs0-xml"}, {"keys-text", "keys-xml"}};
    manager.ensureTextures(*device);

    EXPECT_TRUE(log.has("Adding texture atlas panel panel-xml"));
    EXPECT_TRUE(log.has("Loading texture atlas panel panel-xml"));
    EXPECT_TRUE(log.has("Successfully loaded texture knobs0-mip with MTKTextureLoader"));
    EXPECT_TRUE(log.hasPrefix("Failed loading texture keys-text with MTKTextureLoader, falling back to custom method ("));
    EXPECT_EQ(manager.textureDictionary().size(), 2u);  // the ASTC atlas is parsed but cannot be drawn here
    // The sprites of an atlas whose texture could not be made are left out, so a lookup cannot
    // lead to a picture that is not there.
    EXPECT_EQ(manager.textureImageDescWithName("key"), std::nullopt);

    auto panel = manager.textureDictionary().at("panel");
    EXPECT_EQ(panel->width(), 64u);
    EXPECT_EQ(panel->height(), 32u);
    auto mip = manager.textureDictionary().at("knobs0-mip");
    EXPECT_EQ(mip->texture()->mipmapLevelCount(), 5u);
    // The table read last wins for a name both define ("panel" is read after "knobs0-mip").
    EXPECT_EQ(manager.textureImageDescWithName("plain")->textureAtlas, "panel");
    CGRect frame{};
    EXPECT_EQ(manager.textureWithImageName("knob", &frame), panel);
    // The rectangle is the sprite's x, y, w and h within the atlas. The oX to oH values of the
    // table play no part in it.
    EXPECT_EQ(frame, CGRectMake(4, 2, 16, 8));
    CGRect untouched = CGRectMake(1, 2, 3, 4);
    EXPECT_EQ(manager.textureWithImageName("nothing", &untouched), nullptr);
    EXPECT_EQ(untouched, CGRectMake(1, 2, 3, 4));

    // A second ensure with atlases loaded makes nothing.
    const size_t lines = log.lines.size();
    // An unchanged log shows that no loading was attempted, and the same pointer below shows that
    // the texture was not replaced. Holders of a texture can therefore rely on it across repeated
    // calls.
    manager.ensureTextures(*device);
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_EQ(manager.textureDictionary().at("panel"), panel);
    manager.clean();
    EXPECT_TRUE(manager.textureDictionary().empty());
    EXPECT_TRUE(manager.imageDictionary().empty());
}

TEST_F(TextureTest, BadAtlasInput) {
    LogCatcher log;
    // A genuine PNG signature followed by plain text, so looking at the leading bytes does not
    // reveal the damage. The explicit length of 30 is the 29 characters plus the terminating zero.
    resources.write("broken.png", std::string("\x89PNG\r\n\x1a\n this is not an image", 30));
    resources.write("broken-xml.xml", "<TextureAtlas imagePath=\"broken\"><sprite n=\"b\" w=\"1\" h=\"1\"/></TextureAtlas>");
    resources.write("empty-mip.ktx", fixtures::ktx(0x8058, 0, 0, {}));
    resources.write("empty-xml.xml", "<TextureAtlas imagePath=\"empty-mip\"/>");
    resources.write("good.png", fixtures::png(fixtures::solidImage(4, 4, 1, 1, 1)));
    resources.write("good-xml.xml",
                    "<Atlases><TextureAtlas imagePath=\"elsewhere\"><sprite n=\"orphan\" w=\"2\" h=\"2\"/></TextureAtlas>"
                    "<TextureAtlas imagePath=\"good\"><sprite n=\"ok\" w=\"2\" h=\"2\"/><other/><sprite n=\"loose\" w=\"1\" h=\"1\"/>"
                    "<sprite n=\"cut\" w=\"2\"");
    resources.write("lonely-xml.xml", "<TextureAtlas/>");
    resources.write("notable.png", fixtures::png(fixtures::solidImage(4, 4, 1, 1, 1)));
    AtlasManager manager;
    // Each entry breaks at a different stage: undecodable picture, picture without size or levels,
    // table cut off midway, no picture, no table. One failure must not stop the entries after it.
    manager.atlases = {{"broken", "broken-xml"}, {"empty-mip", "empty-xml"}, {"good", "good-xml"},
                       {"missing", "lonely-xml"}, {"notable", "nothing-xml"}};
    manager.ensureTextures(*device);
    EXPECT_TRUE(log.has("Unable to find texture atlas missing"));
    EXPECT_TRUE(log.has("Unable to find texture XML nothing-xml"));
    // "notable" has a perfectly readable picture but no table, and it is not kept either. An atlas
    // needs both halves, though a damaged table is enough for "good".
    EXPECT_EQ(manager.textureDictionary().size(), 1u);
    EXPECT_EQ(manager.textureDictionary().count("good"), 1u);
    // A sprite whose atlas was never loaded, and one after an unknown element, give quads without
    // texture; a malformed table keeps what was read before the error.
    ASSERT_TRUE(manager.textureImageDescWithName("orphan") && manager.textureImageDescWithName("loose"));
    EXPECT_EQ(manager.textureImageDescWithName("orphan")->textureAtlas, "elsewhere");
    EXPECT_EQ(manager.textureImageDescWithName("loose")->textureAtlas, "");
    // The text ends inside this tag, so the element is never completed and adds no sprite.
    EXPECT_EQ(manager.textureImageDescWithName("cut"), std::nullopt);
    EXPECT_EQ(manager.textureWithImageName("orphan", nullptr), nullptr);
    EXPECT_EQ(manager.textureWithImageName("ok", nullptr), manager.textureDictionary().at("good"));

    // Every atlas failed: the next ensure tries them all again.
    AtlasManager none;
    none.atlases = {{"broken", "broken-xml"}};
    none.ensureTextures(*device);
    // Emptied between the two calls, so the line looked for below can only come from the second
    // one.
    log.lines.clear();
    none.ensureTextures(*device);
    EXPECT_TRUE(log.has("Adding texture atlas broken broken-xml"));
}
