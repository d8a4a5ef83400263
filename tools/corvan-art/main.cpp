// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-art: draws the panel's artwork, packs it into the atlases and writes the layouts and
// property lists into one resources folder. Usage: corvan-art <output folder>. The same build
// writes the same bytes on every run. `corvan-art --icons <folder> <name> <size>...` writes the
// program's icon instead, as an icon theme lays it out: <folder>/hicolor/<N>x<N>/apps/<name>.png
// at each size N and <folder>/hicolor/scalable/apps/<name>.svg.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Artwork.h"
#include "Atlas.h"
#include "IconArtwork.h"
#include "Layout.h"
#include "ManualPictures.h"
#include "PanelTable.h"
#include "ScreenOverlayArtwork.h"
#include "StripArtwork.h"
#include "StripLayout.h"
#include "TutorialArtwork.h"

// Fontconfig keeps its caches for the life of the process; in a sanitizer build they are not
// this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

// Panel pixels per panel point: readable labels when zoomed in, without oversized textures.
constexpr double kPanelScale = 0.5;
constexpr int kTileGutter = 8;

bool writeFile(const std::filesystem::path& path, const void* data, size_t size) {
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(static_cast<const char*>(data), std::streamsize(size));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

bool writeText(const std::filesystem::path& path, const std::string& text) { return writeFile(path, text.data(), text.size()); }

bool writeAtlas(const std::filesystem::path& folder, const art::Atlas& atlas) {
    const std::vector<uint8_t> ktx = art::ktxBytes(atlas.picture);
    return writeFile(folder / (atlas.imageAsset + ".ktx"), ktx.data(), ktx.size()) &&
           writeText(folder / (atlas.tableAsset + ".xml"), art::spriteTable(atlas));
}

int writeIcons(const std::filesystem::path& folder, const std::string& name, const std::vector<int>& sizes) {
    bool ok = true;
    std::error_code ec;
    for (int size : sizes) {
        const std::string side = std::to_string(size);
        const std::filesystem::path dir = folder / "hicolor" / (side + "x" + side) / "apps";
        std::filesystem::create_directories(dir, ec);
        const std::vector<uint8_t> png = art::pngBytes(art::iconPicture(size));
        ok &= !ec && !png.empty() && writeFile(dir / (name + ".png"), png.data(), png.size());
    }
    const std::filesystem::path scalable = folder / "hicolor" / "scalable" / "apps";
    std::filesystem::create_directories(scalable, ec);
    const std::string svg = art::iconSvg();
    ok &= !ec && !svg.empty() && writeText(scalable / (name + ".svg"), svg);
    if (!ok) std::fprintf(stderr, "corvan-art: writing the icons into %s failed\n", folder.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--icons") {
        std::vector<int> sizes;
        for (int i = 4; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            if (size < 16 || size > 1024) {
                std::fprintf(stderr, "corvan-art: icon size '%s' is not from 16 to 1024 pixels\n", argv[i]);
                return 2;
            }
            sizes.push_back(size);
        }
        return writeIcons(argv[2], argv[3], sizes);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvan-art <output folder>\n       corvan-art --icons <folder> <icon name> <size>...\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "corvan-art: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }

    std::vector<std::string> problems;
    const art::Panel panel = art::buildPanel(problems);
    for (const std::string& p : problems) std::fprintf(stderr, "corvan-art: %s\n", p.c_str());
    if (!problems.empty()) return 1;

    bool ok = true;
    ok &= writeAtlas(folder, art::packSprites("knobs0-mip", "knobs0-xml", art::knobSprites(), 1056));
    std::vector<art::Sprite> controls = art::controlSprites();
    for (auto& wheel : art::colourWheelSprites()) controls.push_back(std::move(wheel));
    for (auto& cable : art::cableSprites()) controls.push_back(std::move(cable));
    for (auto& mark : art::tutorialSprites()) controls.push_back(std::move(mark));
    ok &= writeAtlas(folder, art::packSprites("knobs1-mip", "knobs1-xml", controls, 1024));

    // The panel picture in a 3 x 5 grid of tiles, four tiles to each of the texture atlases.
    const art::Picture picture = art::drawPanel(panel, kPanelScale);
    constexpr int kTileColumns = 3, kTileRows = 5;
    const int tileW = (picture.width + kTileColumns - 1) / kTileColumns, tileH = (picture.height + kTileRows - 1) / kTileRows;
    std::vector<art::Tile> tiles;
    art::Atlas atlases[4];
    for (int a = 0; a < 4; ++a) {
        atlases[a].imageAsset = "textures" + std::to_string(a) + "-mip";
        atlases[a].tableAsset = "textures" + std::to_string(a) + "-xml";
        atlases[a].picture.width = 2 * (tileW + 2 * kTileGutter);
    }
    for (int r = 0; r < kTileRows; ++r)
        for (int c = 0; c < kTileColumns; ++c) {
            const int index = r * kTileColumns + c, a = index / 4, spot = index % 4;
            const int sx = c * tileW, sy = r * tileH;
            const int w = std::min(tileW, picture.width - sx), h = std::min(tileH, picture.height - sy);
            const std::string name = "panel-" + std::to_string(r) + "-" + std::to_string(c) + ".png";
            art::placeTile(atlases[a], picture, sx, sy, w, h, (spot % 2) * (tileW + 2 * kTileGutter), (spot / 2) * (tileH + 2 * kTileGutter),
                           kTileGutter, name);
            // The last pixel row and column reach half a point past the panel: the frames stop at its edge.
            const double x = sx / kPanelScale, y = sy / kPanelScale;
            tiles.push_back(art::Tile{name, art::Rect{x, y, std::min(w / kPanelScale, art::kPanelWidth - x),
                                                      std::min(h / kPanelScale, art::kPanelHeight - y)}});
        }
    for (art::Atlas& atlas : atlases) {
        atlas.picture.height = (atlas.picture.height + 3) / 4 * 4;
        atlas.picture.rgba.resize(size_t(atlas.picture.width) * atlas.picture.height * 4, 0);
        ok &= writeAtlas(folder, atlas);
    }

    // One keyboard atlas under each name the device table asks for. Every device loads either
    // "keyboards" or "keyboards_mac", so the controller strips' wheels, LED bars and other pieces go into those
    // two only; the others repeat just the keys.
    const std::vector<art::Sprite> keys = art::keyboardSprites();
    std::vector<art::Sprite> strips = keys;
    for (auto& wheel : art::wheelSprites()) strips.push_back(std::move(wheel));
    for (auto& led : art::ledStripSprites()) strips.push_back(std::move(led));
    for (auto& piece : art::stripSprites()) strips.push_back(std::move(piece));
    // The two are the same picture under two names: packed and encoded once.
    art::Atlas stripAtlas = art::packSprites("keyboards-text", "keyboards-xml", strips, 1024);
    const std::vector<uint8_t> stripKtx = art::ktxBytes(stripAtlas.picture);
    for (const char* base : {"keyboards", "keyboards_mac"}) {
        stripAtlas.imageAsset = std::string(base) + "-text";
        ok &= writeFile(folder / (stripAtlas.imageAsset + ".ktx"), stripKtx.data(), stripKtx.size()) &&
              writeText(folder / (std::string(base) + "-xml.xml"), art::spriteTable(stripAtlas));
    }
    for (const char* base : {"keyboards_iphonex", "keyboards_ipadpro", "keyboards_ipadpro2"})
        ok &= writeAtlas(folder, art::packSprites(std::string(base) + "-text", std::string(base) + "-xml", keys, 256));

    // Pictures loaded by file name: battery levels and toolbar backgrounds.
    for (const art::Sprite& image : art::bundleImages()) {
        const std::vector<uint8_t> png = art::pngBytes(image.picture);
        ok &= !png.empty() && writeFile(folder / image.name, png.data(), png.size());
    }
    {
        const art::Sprite overlay = art::screenOverlayPicture();
        const std::vector<uint8_t> png = art::pngBytes(overlay.picture);
        ok &= !png.empty() && writeFile(folder / overlay.name, png.data(), png.size());
    }

    // The user manual's module pictures, beside the manual's pages.
    const std::filesystem::path pictures = folder / art::kManualPictureFolder;
    std::filesystem::create_directories(pictures, ec);
    ok &= !ec;
    for (const art::Sprite& image : art::manualPictures(panel)) {
        const std::vector<uint8_t> png = art::pngBytes(image.picture);
        ok &= !png.empty() && writeFile(pictures / image.name, png.data(), png.size());
    }

    ok &= writeText(folder / "CorvanStandalone.xml", art::panelLayout(panel, tiles, false));
    ok &= writeText(folder / "CorvanPlugin.xml", art::panelLayout(panel, tiles, true));
    // The controller strips' layouts for every device part they are read under.
    const std::string top = art::topStripLayout(), bottom = art::bottomStripLayout();
    for (const std::string& part : art::stripDeviceParts()) {
        ok &= writeText(folder / ("ControllersUITop_" + part), top);
        ok &= writeText(folder / ("ControllersUIBottom_" + part), bottom);
    }
    ok &= writeText(folder / "VectorProperties.plist", art::vectorProperties());
    ok &= writeText(folder / "NamedColours.plist", art::namedColours());
    if (!ok) {
        std::fprintf(stderr, "corvan-art: writing into %s failed\n", folder.c_str());
        return 1;
    }
    return 0;
}
