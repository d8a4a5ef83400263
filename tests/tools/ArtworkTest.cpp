// SPDX-License-Identifier: GPL-3.0-or-later
// The generated resources in the build's Resources folder: both panel layouts load with the real
// loader without a warning and hold a widget for every parameter and jack of the patch; every
// sprite a widget of them names is in the atlases of the product's table; the generator writes
// the same bytes on every run; and the panel drawn by the CPU rasterizer is written as PNG
// (paths printed) for a look.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "CorvanPatchTables.h"
#include "RenderingRig.h"
#include "ZVBusyWidget.h"
#include "ZVCorvanTextureManager.h"
#include "ZVImageWidget.h"
#include "ZVJackWidget.h"
#include "ZVKnobWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVSpritePattern.h"
#include "ZVSwitchWidget.h"
#include "ZVTexture.h"
#include "ZVWireWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"

namespace {

namespace fs = std::filesystem;

// The atlases a device other than the desktop class loads, plus the keyboard set of every class.
class ProductAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{
            {"knobs0-mip", "knobs0-xml"},       {"knobs1-mip", "knobs1-xml"},       {"textures0-mip", "textures0-xml"},
            {"textures1-mip", "textures1-xml"}, {"textures2-mip", "textures2-xml"}, {"textures3-mip", "textures3-xml"},
            {"keyboards-text", "keyboards-xml"}, {"keyboards_mac-text", "keyboards_mac-xml"},
            {"keyboards_iphonex-text", "keyboards_iphonex-xml"}, {"keyboards_ipadpro-text", "keyboards_ipadpro-xml"},
            {"keyboards_ipadpro2-text", "keyboards_ipadpro2-xml"}};
    }
};

// The atlases the main screen's texture manager loads on one device class.
class DeviceAtlases : public ZVTextureManager {
public:
    explicit DeviceAtlases(ZVDeviceType type) : type_(type) {}
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return ZVCorvanTextureManager::defaultTextureAtlasDictionary(type_);
    }

private:
    ZVDeviceType type_;
};

// The build's resources as the framework's resource folder, for the life of a test.
struct BuildResources {
    BuildResources() {
        platform::MainQueue::shared().setMainThread();
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = CORVAN_BUILD_RESOURCES;
        ZVDevice::setFacts(facts);
    }
    ~BuildResources() { ZVDevice::setFacts(ZVDeviceFacts{}); }
};

struct LoadedPanel {
    LogCatcher log;
    BuildResources resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVWidget> modular;
    std::vector<std::string> atlasLog;

    explicit LoadedPanel(const std::string& file) {
        screen->textures = std::make_shared<ProductAtlases>();
        screen->textures->ensureTextures(*device);
        // What the atlas loading said is kept apart: it names every atlas as it loads it.
        atlasLog.swap(log.lines);
        renderer = ZVMetalViewRenderer::createWithXMLFile(file, device, 0, screen);
        auto roots = renderer->rootWidgets();
        auto synth = roots.find("synth");
        if (synth != roots.end()) modular = synth->second->widgetWithPath("modular");
    }
    template <class W>
    std::vector<std::shared_ptr<W>> all() const {
        std::vector<std::shared_ptr<W>> out;
        if (!modular) return out;
        for (auto& w : modular->widgetsWithKindOfClass<W>()) out.push_back(std::dynamic_pointer_cast<W>(w));
        return out;
    }
    bool hasSprite(const std::string& name) const { return screen->textures->textureImageDescWithName(name).has_value(); }
};

// The module slot a jack's overlay is named after: eight slots of 512 points from x = 54.
int moduleSlot(double x) {
    const float s = std::fmaf(float(x), 1.0f / 512, -27.0f / 256);
    const int k = std::max(0, int(std::trunc(s)));
    return std::min(k, 7) + 1;
}

std::string replaceFirst(std::string pattern, const std::string& token, const std::string& with) {
    const size_t at = pattern.find(token);
    if (at != std::string::npos) pattern.replace(at, token.size(), with);
    return pattern;
}

std::vector<char> fileBytes(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    std::vector<char> bytes(ec ? 0 : size_t(size));
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// Every file under the folder, by its path in the folder (the manual's pictures lie in a subfolder).
std::map<std::string, std::vector<char>> folderBytes(const fs::path& folder) {
    std::map<std::string, std::vector<char>> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = fileBytes(entry.path());
    return out;
}

int runGenerator(const fs::path& folder) {
    const std::string command = std::string("'") + CORVAN_ART_TOOL + "' '" + folder.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class ArtworkLayoutTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ArtworkLayoutTest, LoadsCleanlyWithEveryParameterAndJack) {
    LoadedPanel panel(GetParam());
    ASSERT_TRUE(panel.modular) << "no synth.modular in " << GetParam();
    for (const std::string& line : panel.log.lines) ADD_FAILURE() << "logged while loading: " << line;

    for (const char* path : {"tutorial_focus", "tutorial_highlight", "wiring_dim", "midi_learn", "wires", "current_wire", "jack_inputs",
                             "jack_outputs", "jack_trigger_inputs", "jack_trigger_outputs", "wires.wires_shadow",
                             "wires.wires_background", "wires.wires_body", "current_wire.color_wheel", "background.power_switch-off",
                             "vcf0", "vco2", "bank0", "attenuator", "mixer0", "delay0", "recorder", "reversible_attenuator",
                             "reversible_attenuators", "controller_outputs", "controls_to", "vantor63", "section_K42",
                             "section_K51", "section_K61", "section_bridges"})
        EXPECT_TRUE(panel.modular->widgetWithPath(path, true)) << path;

    // Every parameter has exactly one control: a knob, a switch or a busy ring named after it.
    std::map<std::string, int> controls;
    for (auto& k : panel.all<ZVKnobWidget>()) ++controls[k->name()];
    for (auto& s : panel.all<ZVSwitchWidget>()) ++controls[s->name()];
    for (auto& b : panel.all<ZVBusyWidget>()) ++controls[b->name()];
    for (const CorvanParamRow& p : kCorvanParams) EXPECT_EQ(controls[p.name], 1) << p.name;
    EXPECT_EQ(controls["power_switch"], 1);

    // Every jack of the patch has one jack widget of its type.
    std::map<std::string, std::vector<int>> jacks;
    for (auto& j : panel.all<ZVJackWidget>()) jacks[j->name()].push_back(j->type());
    for (const CorvanJackRow& j : kCorvanJacks) EXPECT_EQ(jacks[j.name], std::vector<int>{int(j.type)}) << j.name;
    EXPECT_EQ(jacks.size(), std::size(kCorvanJacks));

    // Nothing lies outside the panel.
    for (auto& w : panel.modular->widgetsWithKindOfClass<ZVWidget>()) {
        const CGRect f = w->frame();
        EXPECT_TRUE(f.origin.x >= 0 && f.origin.y >= 0 && f.origin.x + f.size.width <= 4247 && f.origin.y + f.size.height <= 9319)
            << w->name();
    }
}

TEST_P(ArtworkLayoutTest, EverySpriteTheWidgetsNameIsInAnAtlas) {
    LoadedPanel panel(GetParam());
    ASSERT_TRUE(panel.modular);
    std::set<std::string> missing;
    auto need = [&](const std::string& sprite) {
        if (!panel.hasSprite(sprite)) missing.insert(sprite);
    };
    for (auto& k : panel.all<ZVKnobWidget>())
        for (uint64_t i = 0; i <= k->maximumImageIndex(); ++i) need(replaceFirst(k->imagePatternName(), "%d", std::to_string(i)));
    for (auto& s : panel.all<ZVSwitchWidget>()) {
        EXPECT_GE(s->positions(), 2u) << s->name();
        for (const std::string& v : s->valueArray()) need(replaceFirst(s->imagePatternName(), "%@", v));
    }
    for (auto& i : panel.all<ZVImageWidget>()) need(i->imageName());
    // The images the main screen makes at set-up: jack overlays by variant and slot, the wheels.
    for (auto& j : panel.all<ZVJackWidget>()) {
        if ((j->type() & 4) == 0)
            need("output_new-" + std::to_string(j->variant()) + "-" + std::to_string(moduleSlot(j->frame().origin.x)) + ".png");
        else
            need((j->type() & 1) ? "trigger_input_overlay.png" : "trigger_output_overlay.png");
    }
    for (const char* colour : {"yellow", "blue", "green", "orange", "red", "purple"}) need(std::string("color-wheel-") + colour + ".png");
    for (const char* badge : {"midi_learn-knob-inactive.png", "midi_learn-knob-active.png", "midi_learn-knob-14bit.png", "midi_learn--.png"})
        need(badge);
    for (int d = 0; d <= 9; ++d) need("midi_learn-" + std::to_string(d) + ".png");
    // What cables show: bodies, plug sleeves by module slot and caps in every cable colour.
    for (const char* colour : {"yellow", "blue", "green", "orange", "red", "purple", "gray"}) {
        need(std::string("wire_body_") + colour + ".png");
        need(std::string("jack_") + colour + "_top.png");
        for (int slot = 1; slot <= 8; ++slot) need(std::string("jack_") + colour + "_bottom-" + std::to_string(slot) + ".png");
    }
    for (const char* part : {"trigger_bottom.png", "trigger_top.png", "wire_shadow-left.png", "wire_shadow-right.png"}) need(part);
    for (const std::string& m : missing) ADD_FAILURE() << "no sprite " << m;
    // Loading names each atlas; anything else it says is a fault.
    for (const std::string& line : panel.atlasLog)
        EXPECT_TRUE(line.rfind("Adding texture atlas ", 0) == 0 || line.rfind("Loading texture atlas ", 0) == 0 ||
                    line.rfind("Successfully loaded texture ", 0) == 0)
            << line;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ArtworkLayoutTest, ::testing::Values("CorvanStandalone.xml", "CorvanPlugin.xml"));

TEST(ArtworkGeneratorTest, WritesTheSameBytesOnEveryRun) {
    char pattern[] = "/tmp/corvan-art-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const fs::path root = pattern;
    // The build ran the generator once already: this second run must write its bytes again.
    ASSERT_EQ(runGenerator(root / "a"), 0);
    const auto a = folderBytes(root / "a");
    EXPECT_GE(a.size(), 26u);
    EXPECT_TRUE(a.count("manuals/pictures/vco0.png"));
    for (const auto& [name, bytes] : a) EXPECT_TRUE(bytes == fileBytes(fs::path(CORVAN_BUILD_RESOURCES) / name)) << name;
    fs::remove_all(root);
}

TEST(ArtworkGeneratorTest, RefusesAFolderItCannotWrite) {
    EXPECT_NE(runGenerator("/proc/corvan-art-cannot-write-here"), 0);
}

TEST(ArtworkSnapshotTest, PanelDrawnByTheRasterizer) {
    struct Shot {
        const char* file;
        double width, height, zoom;
        CGPoint offset;
    };
    // The whole panel at the zoom that fits its height in 1080 pixels, and the top left at 0.5.
    const Shot shots[] = {{"corvan-art-panel.png", 500, 1080, 1080.0 / 9319, {0, 0}}, {"corvan-art-zoomed.png", 1200, 900, 0.5, {0, 0}}};
    for (const Shot& shot : shots) {
        LoadedPanel panel("CorvanStandalone.xml");
        ASSERT_TRUE(panel.modular);
        auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, shot.width, shot.height), panel.device);
        view->setMinimumZoomScale(shot.zoom);
        view->setZoomScale(shot.zoom);
        panel.renderer->loadWirePipeline = true;
        panel.renderer->configure(view.get());
        view->setDelegate(panel.renderer);
        view->setContentFullRect(panel.modular->frame());
        view->setContentOffset(shot.offset);
        // Jack overlays as the main screen adds them at set-up: the nut image of the jack's
        // variant and module slot (or the trigger nut) over each socket.
        auto inputs = panel.modular->widgetWithPath("jack_inputs"), outputs = panel.modular->widgetWithPath("jack_outputs");
        auto triggerInputs = panel.modular->widgetWithPath("jack_trigger_inputs");
        auto triggerOutputs = panel.modular->widgetWithPath("jack_trigger_outputs");
        ASSERT_TRUE(inputs && outputs && triggerInputs && triggerOutputs);
        for (auto& jack : panel.all<ZVJackWidget>()) {
            const CGRect f = jack->frame();
            auto overlay = [&](const std::shared_ptr<ZVWidget>& parent, const std::string& image) {
                auto widget = ZVImageWidget::create(ZVAttributes{{"imageName", image}}, panel.renderer.get(), panel.screen);
                widget->setFrame(CGRectMake(f.origin.x + 10, f.origin.y - 5, 180, 180));
                parent->addSubWidget(widget);
                widget->configure(panel.renderer.get());
            };
            const std::string nut = "output_new-" + std::to_string(jack->variant()) + "-" + std::to_string(moduleSlot(f.origin.x)) + ".png";
            const bool trigger = jack->type() & 4;
            if (jack->type() & 1) overlay(trigger ? triggerInputs : inputs, trigger ? "trigger_input_overlay.png" : nut);
            if (jack->type() & 2) overlay(trigger ? triggerOutputs : outputs, trigger ? "trigger_output_overlay.png" : nut);
        }
        // One cable across the view, as the cable layers hold it.
        auto from = std::dynamic_pointer_cast<ZVJackWidget>(panel.modular->widgetWithPath("vco0.vco0_saw"));
        auto to = std::dynamic_pointer_cast<ZVJackWidget>(panel.modular->widgetWithPath("multiple.multiple0_port1"));
        auto shadows = panel.modular->widgetWithPath("wires.wires_shadow");
        auto heads = panel.modular->widgetWithPath("wires.wires_background");
        auto bodies = panel.modular->widgetWithPath("wires.wires_body");
        ASSERT_TRUE(from && to && shadows && heads && bodies);
        auto cable = ZVWireWidget::createUnprepared(from->center(), to->center(), from->type(), "red", panel.renderer.get(), panel.screen);
        ASSERT_TRUE(cable);
        cable->prepareForUse();
        shadows->addRefreshBeforeRenderLink(cable);
        shadows->addSubWidget(cable->wireShadows());
        heads->addSubWidget(cable->wireHeads());
        bodies->addSubWidget(cable);
        cable->configure(panel.renderer.get());
        cable->setAllWires({cable});
        view->display();
        auto texture = view->metalLayer()->presentedTexture();
        ASSERT_TRUE(texture);
        auto image = platform::gpu::textureImage(*texture);
        ASSERT_TRUE(image);
        for (const std::string& line : panel.log.lines) ADD_FAILURE() << "logged while drawing: " << line;
        for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        const std::string path = std::string(CORVAN_ART_SNAPSHOTS) + "/" + shot.file;
        EXPECT_TRUE(platform::gpu::writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());
        if (shot.zoom < 0.5) continue;
        // Three knobs show their white pointer and dark skirt; three jacks their black hole in
        // a lighter socket.
        auto brightness = [&](double px, double py) {
            const uint8_t* p = &image->pixels[(size_t(py) * image->width + size_t(px)) * 4];
            return int(p[0]) + p[1] + p[2];
        };
        auto inView = [&](const CGRect& f, auto&& each) {
            for (double y = f.origin.y; y < f.origin.y + f.size.height; y += 2)
                for (double x = f.origin.x; x < f.origin.x + f.size.width; x += 2) each(brightness(x * shot.zoom, y * shot.zoom));
        };
        for (const char* name : {"vco0.vco0_semi_k", "vco2.vco2_semi_k", "bank0.bank0_hp_k"}) {
            auto knob = panel.modular->widgetWithPath(name);
            ASSERT_TRUE(knob) << name;
            int lightest = 0, darkest = 765;
            inView(knob->frame(), [&](int b) { lightest = std::max(lightest, b), darkest = std::min(darkest, b); });
            EXPECT_GT(lightest, 600) << name;
            EXPECT_LT(darkest, 90) << name;
        }
        for (const char* name : {"vco0.vco0_sin", "multiple.multiple0_port0", "multiple.multiple1_port0"}) {
            auto jack = panel.modular->widgetWithPath(name);
            ASSERT_TRUE(jack) << name;
            const CGRect f = jack->frame();
            EXPECT_LT(brightness(f.origin.x * shot.zoom + f.size.width * shot.zoom / 2, f.origin.y * shot.zoom + f.size.height * shot.zoom / 2), 30)
                << name;
            EXPECT_GT(brightness((f.origin.x + 10) * shot.zoom, (f.origin.y + 10) * shot.zoom), 100) << name;
        }
    }
}

// The controller strips' pictures: the wheel sequences (121 images, as the wheel widget indexes
// them) and the LED bars (the four key colours and the wheel's), in the atlases of every device
// class, the LED bars with the untrimmed height their two halves are cut from.
TEST(ArtworkStripTest, EveryDeviceClassLoadsTheWheelsAndLedBars) {
    LogCatcher log;
    BuildResources resources;
    auto device = platform::gpu::Device::createSystemDefaultDevice();
    for (ZVDeviceType type : {ZVDeviceTypes::Mac, ZVDeviceTypes::iPadPro, ZVDeviceTypes::iPad, ZVDeviceTypes::iPhoneX}) {
        DeviceAtlases textures(type);
        textures.ensureTextures(*device);
        std::set<std::string> missing;
        for (const char* pattern : {"wheel-pitch-%d.png", "wheel-mod-%d.png"})
            for (int i = 0; i <= 120; ++i)
                if (!textures.textureImageDescWithName(zvSpriteNameWithInteger(pattern, i))) missing.insert(zvSpriteNameWithInteger(pattern, i));
        for (const char* led : {"led_strip_1.png", "led_strip_2.png", "led_strip_3.png", "led_strip_4.png", "wheel_led_strip.png"}) {
            const auto desc = textures.textureImageDescWithName(led);
            if (!desc) {
                missing.insert(led);
                continue;
            }
            // Both halves show at most the untrimmed height less 18 rows: a bar needs more than that.
            EXPECT_GT(desc->original.size.height, 40) << led;
            EXPECT_EQ(desc->original.size.width, desc->frame.size.width) << led;
            EXPECT_EQ(desc->original.size.height, desc->frame.size.height) << led;
        }
        for (const std::string& m : missing) ADD_FAILURE() << "device type " << int(type) << ": no sprite " << m;
    }
}

// A wheel sequence shows the wheel turning: the painted marker moves down the slot from image 0
// (top) to image 120 (bottom), sits in the middle at image 60, and no two neighbours are alike.
// The desktop's strip atlas is written as PNG for a look.
TEST(ArtworkStripTest, WheelMarkerTravelsDownTheSequence) {
    LogCatcher log;
    BuildResources resources;
    auto device = platform::gpu::Device::createSystemDefaultDevice();
    DeviceAtlases textures(ZVDeviceTypes::Mac);
    textures.ensureTextures(*device);
    CGRect frame{};
    auto atlas = textures.textureWithImageName("wheel-pitch-0.png", &frame);
    ASSERT_TRUE(atlas && atlas->texture());
    const auto image = platform::gpu::textureImage(*atlas->texture());
    ASSERT_TRUE(image);
    const std::string preview = std::string(CORVAN_ART_SNAPSHOTS) + "/corvan-art-strips.png";
    EXPECT_TRUE(platform::gpu::writePNG(preview, *image));
    std::printf("snapshot: %s\n", preview.c_str());

    for (const char* pattern : {"wheel-pitch-%d.png", "wheel-mod-%d.png"}) {
        std::vector<double> markerRows;
        std::vector<uint8_t> previous;
        for (int i = 0; i <= 120; ++i) {
            const std::string name = zvSpriteNameWithInteger(pattern, i);
            CGRect f{};
            ASSERT_TRUE(textures.textureWithImageName(name, &f)) << name;
            // The marker is the row of the most red down the wheel's middle column (one marker is
            // white, the other amber; the wheel itself is a dark grey).
            const int x = int(f.origin.x + f.size.width / 2), y0 = int(f.origin.y), h = int(f.size.height);
            std::vector<uint8_t> column;
            int best = -1;
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = &image->pixels[(size_t(y0 + y) * image->width + x) * 4];
                column.insert(column.end(), p, p + 4);
                best = std::max(best, int(p[0]));
            }
            // The band's middle: the mean of the rows within a few levels of the brightest.
            double rows = 0, count = 0;
            for (int y = 0; y < h; ++y)
                if (column[size_t(y) * 4] + 12 >= best) rows += y, ++count;
            const double bestRow = rows / count;
            EXPECT_GT(best, 150) << name;
            EXPECT_NE(column, previous) << name;
            previous = column;
            markerRows.push_back(bestRow);
            if (i == 60) {
                EXPECT_NEAR(bestRow, h / 2.0, 3) << name;
            }
        }
        for (size_t i = 1; i < markerRows.size(); ++i) EXPECT_GE(markerRows[i], markerRows[i - 1]) << pattern << " image " << i;
        EXPECT_GT(markerRows.back() - markerRows.front(), 80) << pattern;
    }
}

// Pictures loaded by file name from the resources folder: the battery levels 0 to 3 at twice the
// indicator's 18 x 10 points, and the top toolbar's background for every device type in
// landscape and portrait, with the desktop's end pieces as tall as its 72-point bar, and the
// tooltip's backdrop.
TEST(ArtworkBundleImagesTest, EveryNamedPictureIsAReadablePng) {
    auto load = [](const std::string& name) {
        const std::vector<char> bytes = fileBytes(fs::path(CORVAN_BUILD_RESOURCES) / (name + ".png"));
        return platform::gpu::decodePNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    for (int level = 0; level <= 3; ++level) {
        const auto battery = load("battery-" + std::to_string(level));
        ASSERT_TRUE(battery) << level;
        EXPECT_EQ(battery->width * 10, battery->height * 18) << level;
    }
    // The desktop's toolbar picture (no Linux screen is a phone or a tablet).
    EXPECT_TRUE(load("menubar-landscape-mac"));
    for (const char* end : {"menubar-landscape-mac-left", "menubar-landscape-mac-right"}) {
        const auto piece = load(end);
        ASSERT_TRUE(piece) << end;
        EXPECT_EQ(piece->height, 72u) << end;
        EXPECT_LT(piece->width, 64u) << end;
    }
    // The tooltip's backdrop at two pixels per point covers the widest and the tallest tooltip area
    // (393 points; 85 points and its 4-point lift), opaque so the names never show through it, and
    // dark under the value's white.
    const auto glitch = load("tooltip-glitch");
    ASSERT_TRUE(glitch);
    EXPECT_GE(glitch->width, 786u);
    EXPECT_GE(glitch->height, 178u);
    double level = 0;
    bool opaque = true;
    for (size_t k = 0; k < glitch->pixels.size(); k += 4) {
        level += (glitch->pixels[k] + glitch->pixels[k + 1] + glitch->pixels[k + 2]) / 3.0;
        opaque = opaque && glitch->pixels[k + 3] == 255;
    }
    EXPECT_TRUE(opaque);
    EXPECT_LT(level / (glitch->pixels.size() / 4), 40);
}
