// SPDX-License-Identifier: GPL-3.0-or-later
// Text widget and text styles: the style table and its device suffixes, style keys and their
// rules, text changes and the rebuild hysteresis, placements around an owner, the uniform block and
// the locked look, paragraph mode, drawing through the renderer (with and without the text
// pipeline), a frame that changes no text laying out none, and bad input. Then the scrollable
// text: its children, scrolling within the overflow, masks, bar and return to the top.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "RenderingRig.h"
#include "TestWidgets.h"
#include "ZVMetalViewRenderer.h"
#include "ZVScrollableTextWidget.h"
#include "ZVImageWidget.h"
#include "ZVScrollbarWidget.h"
#include "ZVTextStyles.h"
#include "ZVTextWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "shaders/ShaderTypes.h"
#include "ui/text/Label.h"

// Fontconfig and Pango keep their caches until exit (see tests/ui/text/LabelTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::gpu::ImageRGBA;

namespace {

// The rig registers these two as the named colours TextLight and TextAccent, so a style that names
// a colour resolves to a value the tests can compare exactly, as Control does with kLight.
const ZVColor kLight{0.9, 0.9, 0.9, 1};
const ZVColor kAccent{1.0, 0.6, 0.1, 1};

// A resource folder with the style fixture and two named colours, a view of `size` and a renderer
// over the layout text given (none: a renderer without roots).
struct TextRig {
    // The order of the steps matters. The fixture, the device facts and the empty style cache must
    // be in place before a layout makes labels, since a label applies its textStyle when it is
    // created. The layout file must also be written before the renderer is created from it.
    explicit TextRig(double screenScale = 1.0, const std::string& layout = "", bool textPipeline = true,
                     CGSize size = {200, 150})
        : resources(screenScale) {
        platform::MainQueue::shared().setMainThread();
        resources.copyFixture("VectorProperties.plist");
        // The current facts are copied and only the colours replaced, so whatever device class is
        // set at this point stays in force.
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.namedColors = {{"TextLight", kLight}, {"TextAccent", kAccent}, {"White", ZVColor{1, 1, 1, 1}}};
        ZVDevice::setFacts(facts);
        // The style table is kept for the whole process. Without this purge a rig could get styles
        // read from the resource folder of an earlier rig.
        ZVTextStyles::purgeCache();
        if (!layout.empty()) resources.write("Text.xml", layout);
        // With no layout the name None.xml is passed, a file this rig does not write. The renderer
        // then has no roots, and the tests make their widgets through text() instead of root().
        renderer = ZVMetalViewRenderer::createWithXMLFile(layout.empty() ? "None.xml" : "Text.xml", device, 0, screen);
        // This must be set before configure(), which decides whether the text pipeline gets built.
        // With false, textRenderPipeline() stays null.
        renderer->loadTextRenderPipeline = textPipeline;
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, size.width, size.height), device);
        configured = renderer->configure(view.get());
        view->setDelegate(renderer);
    }
    // Purging on the way out as well keeps this folder's styles from reaching a test that runs
    // later and does not use a TextRig.
    ~TextRig() { ZVTextStyles::purgeCache(); }

    // Builds a label that belongs to the renderer but hangs in no scene, so no frame refreshes it;
    // tests call refreshBeforeRender() themselves. Returns null when the widget cannot be created.
    // The frame is set before configure().
    std::shared_ptr<ZVTextWidget> text(ZVAttributes attributes, CGRect frame = CGRectMake(10, 20, 100, 30)) {
        auto w = ZVTextWidget::create(attributes, renderer.get(), screen);
        if (!w) return nullptr;
        w->setFrame(frame);
        w->configure(renderer.get());
        return w;
    }
    // Needs a rig with a layout that holds a view named "scene", because at() throws otherwise.
    // The result is null when the widget found is not a W, so callers asserting on it check the
    // path and the type together.
    template <class W = ZVTextWidget>
    std::shared_ptr<W> root(const std::string& path) {
        auto scene = renderer->rootWidgets().at("scene");
        return std::dynamic_pointer_cast<W>(scene->widgetWithPath(path));
    }
    // Draws one whole frame through the view and reads back the texture it presented. If the read
    // fails the caller gets a default image, which is why tests assert the width before they count
    // pixels.
    ImageRGBA frame() {
        view->display();
        auto image = platform::gpu::textureImage(*view->metalLayer()->presentedTexture());
        return image ? *image : ImageRGBA{};
    }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVMetalView> view;
    bool configured = false;
};

// The index is the one given to refreshBeforeRender(). The reference points into the slot's own
// memory, so a later refresh with the same index changes the values seen through it.
const WidgetUniforms& uniforms(const ZVTextWidget& w, uint64_t i) {
    return *static_cast<const WidgetUniforms*>(w.uniformsSlot()->data(i));
}
const TextRecord& quad(const ZVTextWidget& w, uint64_t i) { return *static_cast<const TextRecord*>(w.vertexSlot()->data(i)); }

// Pixels of a rectangle of the image whose brightness differs from the background by more than 60.
int inkPixels(const ImageRGBA& image, int x0, int y0, int x1, int y1, int background = 32) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min<int>(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min<int>(image.width, x1); ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
            // Brightness is the integer mean of the three colour channels. The default background
            // of 32 is the #202020 of the layouts, so a pixel counts from a mean of 93 upwards: 93
            // - 32 = 61. The difference cannot reach 60 on the dark side.
            if (std::abs((p[0] + p[1] + p[2]) / 3 - background) > 60) ++n;
        }
    return n;
}

// Pixels of a texture with some coverage.
int coveredTexels(const platform::gpu::Texture& texture) {
    auto image = platform::gpu::textureImage(texture);
    // A failed read gives -1, not 0, so a check for "nothing drawn" fails too instead of passing
    // on a texture that could not be read.
    if (!image) return -1;
    int n = 0;
    // Starts at byte 3 and steps by 4, so it looks at the alpha of each RGBA pixel and ignores the
    // colour.
    for (size_t i = 3; i < image->pixels.size(); i += 4) n += image->pixels[i] > 0;
    return n;
}

}  // namespace

TEST(TextStyles, CodesNameTheBuiltInStyles) {
    // The position in the array is the style code. Code 11 lies past the last named style and
    // falls back to Default, as does a negative code.
    const char* want[] = {"Default",      "Header",      "HeaderLeft",  "HeaderRight", "Control", "ControlBelow",
                          "ControlBottomEdge", "ControlLeft", "ControlRight", "TooltipLeft", "TooltipRight", "Default"};
    for (int code = 0; code <= 11; ++code) EXPECT_EQ(ZVTextWidget::getStyleForZVTextStyle(code), want[code]) << code;
    EXPECT_EQ(ZVTextWidget::getStyleForZVTextStyle(-1), "Default");
}

TEST(TextStyles, DeviceSuffixesFollowTheDeviceClass) {
    // Size and offset have separate expectations because the two suffixes can differ: phone types
    // 8 and 11 take the plain size but the Mobile offset. A device that is neither pad nor phone
    // gets no suffix even for type 5, which is Mobile on a phone.
    struct Case {
        bool pad, phone;
        ZVDeviceType type;
        const char *size, *offset;
    } cases[] = {
        {true, false, 17, "Large", "Large"}, {true, false, 18, "Large", "Large"}, {true, false, 12, "", ""},
        {false, false, 19, "", ""},         {false, true, 19, "", ""},         {false, false, 5, "", ""},
        {false, true, 3, "Compact", "Compact"}, {false, true, 4, "Compact", "Compact"},
        {false, true, 5, "Mobile", "Mobile"}, {false, true, 7, "", ""},     {false, true, 8, "", "Mobile"},
        {false, true, 9, "Mobile", "Mobile"}, {false, true, 10, "Mobile", "Mobile"}, {false, true, 11, "", "Mobile"},
        {false, true, 2, "Mobile", "Mobile"}, {false, true, 12, "Mobile", "Mobile"},
    };
    for (const Case& c : cases) {
        // Fresh facts in each pass keep the idiom and type of one case from leaking into the next.
        ZVDeviceFacts facts;
        facts.padIdiom = c.pad, facts.phoneIdiom = c.phone, facts.deviceType = c.type;
        ZVDevice::setFacts(facts);
        EXPECT_EQ(ZVTextWidget::getTextSizeType(), c.size) << c.pad << c.phone << " type " << c.type;
        EXPECT_EQ(ZVTextWidget::getTextOffsetType(), c.offset) << c.pad << c.phone << " type " << c.type;
    }
    // Type 6 on a scale-2 screen reads as type 7: no suffixes.
    ZVDeviceFacts facts;
    facts.phoneIdiom = true, facts.deviceType = 6, facts.mainScreenScale = 2;
    ZVDevice::setFacts(facts);
    EXPECT_EQ(ZVTextWidget::getTextSizeType(), "");
    // The facts are shared by the whole process, so the phone set up above is taken back here.
    ZVDevice::setFacts(ZVDeviceFacts{});
}

TEST(TextStyles, SuffixedKeysAreTheOnesRead) {
    // The numbers show which key of the Control style was read. Size 10 and offset 1 are the plain
    // keys, 7 and 3 the Compact ones, 8 and 2 the Mobile ones, 13 and 4 the Large ones. Type 8
    // mixes them: plain size 10 with Mobile offset 2.
    struct Case {
        bool pad, phone;
        ZVDeviceType type;
        double size, offset;
    } cases[] = {
        {false, false, 0, 10, 1}, {false, true, 7, 10, 1}, {false, true, 8, 10, 2},
        {false, true, 3, 7, 3},   {false, true, 5, 8, 2},  {true, false, 17, 13, 4},
    };
    for (const Case& c : cases) {
        TextRig rig;
        // Starts from the rig's facts to keep its named colours, and is stored before text()
        // because creating the label is what applies the style.
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.padIdiom = c.pad, facts.phoneIdiom = c.phone, facts.deviceType = c.type;
        ZVDevice::setFacts(facts);
        auto w = rig.text({{"textStyle", "Control"}});
        ASSERT_TRUE(w);
        EXPECT_EQ(w->size(), c.size) << "type " << c.type;
        EXPECT_EQ(w->offsetY(), c.offset) << "type " << c.type;
    }
}

TEST(TextStyles, KeysApplyByTheirRules) {
    TextRig rig;
    auto w = rig.text({{"text", "Label"}});
    ASSERT_TRUE(w);
    // These are the values of a label without a style: centred, no size of its own and an empty
    // style name. The steps below build on them.
    EXPECT_EQ(w->alignment(), 1);
    EXPECT_EQ(w->size(), 0);
    EXPECT_EQ(w->getStyle(), "");

    w->setStyle("Control");
    EXPECT_EQ(w->getStyle(), "Control");
    EXPECT_EQ(w->getFontSize(), 10);
    EXPECT_EQ(w->font(), "FuturaBT-Book");
    EXPECT_EQ(w->color(), kLight);
    EXPECT_EQ(w->lines(), 2);
    EXPECT_EQ(w->alignment(), 1) << "a style without alignment keeps the default centre";
    EXPECT_TRUE(w->textChanged());
    EXPECT_TRUE(w->needsFrameUpdate());

    // Each step: style applied, then what it leaves.
    struct Step {
        const char* style;
        int lines, alignment;
        double header;
        bool paragraph;
        const char* layout;
        double size;
    } steps[] = {
        {"ThreeLines", 3, 0, 0, false, "", 11},
        {"Centered", 1, 0, 0, false, "", 11},          // lines reset; "Center" changes no alignment
        {"HeaderRight", 1, 2, 0, false, "", 16},
        {"Header", 1, 2, 1, false, "", 16},
        {"ControlBelow", 1, 2, 0, false, "Below", 10},
        {"Paragraph", 0, 0, 0, true, "Below", 11},
        {"ParagraphLowercase", 1, 0, 0, false, "Below", 11},  // only "YES" turns paragraphs on
        {"WrongKinds", 1, 0, 0, false, "Below", 11},          // wrong kinds count as missing
    };
    for (const Step& s : steps) {
        w->setStyle(s.style);
        EXPECT_EQ(w->lines(), s.lines) << s.style;
        EXPECT_EQ(w->alignment(), s.alignment) << s.style;
        EXPECT_EQ(w->header(), s.header) << s.style;
        EXPECT_EQ(w->paragraph(), s.paragraph) << s.style;
        EXPECT_EQ(w->layout(), s.layout) << s.style;
        EXPECT_EQ(w->size(), s.size) << s.style;
    }
    EXPECT_EQ(w->font(), "FuturaBT-Medium") << "kept from the header styles";

    // The same name twice does nothing: flags set by a frame stay as they are.
    w->frame();
    w->refreshBeforeRender(0);
    ASSERT_FALSE(w->textChanged());
    w->setStyle("WrongKinds");
    EXPECT_FALSE(w->textChanged());
    // A null name is accepted and leaves the label as it is.
    w->setStyle(nullptr);
    EXPECT_FALSE(w->textChanged());
}

TEST(TextStyles, TheTableIsReadOncePerProcessNotPerStyleChange) {
    TextRig rig;
    // Taken after the rig has emptied the cache and before any label exists. The 20 labels apply
    // 60 styles between them, and the counter may rise by one only, for the first of these.
    const uint64_t before = ZVTextStyles::readCount();
    std::vector<std::shared_ptr<ZVTextWidget>> widgets;
    for (int i = 0; i < 20; ++i) {
        widgets.push_back(rig.text({{"textStyle", "Control"}}));
        widgets.back()->setStyle("Header");
        widgets.back()->setStyle("ControlBelow");
    }
    EXPECT_EQ(ZVTextStyles::readCount(), before + 1);
    EXPECT_EQ(widgets.back()->size(), 10);
}

TEST(TextStyles, BadInputFallsBackLogged) {
    {
        TextRig rig;
        LogCatcher log;
        auto w = rig.text({{"text", "x"}, {"textStyle", "ThreeLines"}});
        // Two different labels ask for the same missing style, one through setStyle() and one
        // through its attributes, yet the message is expected once.
        w->setStyle("NoSuchStyle");
        rig.text({{"textStyle", "NoSuchStyle"}});
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "!!! Text style 'NoSuchStyle' not in VectorProperties; label keeps its look"), 1)
            << "said once, not per label";
        // An unknown style is not entirely without effect. The size of 11 from ThreeLines stays,
        // but the line count drops from 3 to 1, because the reset comes before the lookup can
        // matter.
        EXPECT_EQ(w->size(), 11);
        EXPECT_EQ(w->lines(), 1);

        // Control comes first to give the label a real colour; otherwise the empty colour checked
        // below could simply be the one it started with.
        w->setStyle("Control");
        w->setStyle("MissingColour");
        EXPECT_TRUE(log.has("!!! Text colour 'NoSuchColour' of style 'MissingColour' not found; default text colour"));
        EXPECT_FALSE(w->color()) << "an unknown colour leaves the label's default colour";

        // An unknown font draws with the fallback face.
        w->setStyle("MissingFont");
        // Asking for the frame carries out the update that setStyle() left pending, and this
        // builds the label whose font is checked.
        w->frame();
        ASSERT_TRUE(w->label());
        EXPECT_EQ(w->label()->font().name(), platform::ui::kFallbackFontName);
        w->refreshBeforeRender(0);
        ASSERT_TRUE(w->texture());
        EXPECT_GT(coveredTexels(*w->texture()), 20);
    }
    {
        // No table at all: only lines, header and paragraph are reset.
        TextRig rig;
        std::filesystem::remove(rig.resources.root + "/VectorProperties.plist");
        // Drops a table that may already be in memory, so the next style has to go to the file
        // that is now gone.
        ZVTextStyles::purgeCache();
        LogCatcher log;
        auto w = rig.text({{"textStyle", "ThreeLines"}});
        EXPECT_EQ(w->lines(), 1);
        EXPECT_EQ(w->size(), 0);
        EXPECT_TRUE(log.hasPrefix("!!! Text style table VectorProperties.plist not found"));
    }
    {
        TextRig rig;
        // This is well-formed XML, but the root is an array where the table needs named styles. It
        // is reported as unreadable, with a different message from a missing file.
        rig.resources.write("VectorProperties.plist", std::string("<plist><array><string>no</string></array></plist>"));
        ZVTextStyles::purgeCache();
        LogCatcher log;
        auto w = rig.text({{"textStyle", "Control"}});
        EXPECT_EQ(w->size(), 0);
        EXPECT_TRUE(log.hasPrefix("!!! Text style table VectorProperties.plist unreadable"));
    }
}

TEST(TextWidget, AttributesTextAndRebuilds) {
    TextRig rig;
    EXPECT_FALSE(ZVTextWidget::create({{"text", "x"}}, ZVMetalViewRenderer::create().get(), rig.screen))
        << "no GPU device, no widget";

    // The attribute holds a backslash and an n as two characters, as an XML layout would, and the
    // label turns them into a line break. The request for user interaction is ignored: a text
    // label stays without it.
    auto w = rig.text({{"text", "one\\ntwo"}, {"textStyle", "Control"}, {"userInteractionEnabled", "YES"}});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getText(), "one\ntwo");
    EXPECT_FALSE(w->userInteractionEnabled());
    EXPECT_FALSE(w->highlight());
    EXPECT_EQ(rig.text({{"text", "plain"}})->getText(), "plain");
    EXPECT_EQ(rig.text({})->getText(), "");

    // Two lines shown: the ink of the snapshot spans two line heights.
    w->setFrame(CGRectMake(0, 0, 100, 40));
    w->refreshBeforeRender(0);
    ASSERT_TRUE(w->texture());
    EXPECT_EQ(w->texture()->width(), 100u);
    EXPECT_EQ(w->texture()->height(), 40u);
    auto image = platform::gpu::textureImage(*w->texture());
    // Finds the first and last row that hold a texel more than half covered, leaving out faint
    // antialiased edges. A single line of 10-point text could not span more than 12 rows, so the
    // distance shows that both lines were drawn.
    int top = -1, bottom = -1;
    for (uint32_t y = 0; y < image->height; ++y)
        for (uint32_t x = 0; x < image->width; ++x)
            if (image->pixels[(y * image->width + x) * 4 + 3] > 128) bottom = int(y), top = top < 0 ? int(y) : top;
    EXPECT_GT(bottom - top, 12) << "two 10-point lines";

    // Same plain text: no rebuild; the same text after attributes: rebuild.
    EXPECT_FALSE(w->label());
    w->setText("one\ntwo");
    EXPECT_FALSE(w->label());
    w->setText("three");
    EXPECT_TRUE(w->label());
    w->refreshBeforeRender(1);
    // The characters are the same as before, but the text now counts as attributed, and this alone
    // calls for a rebuild.
    w->setAttributedText(platform::ui::AttributedString("three"));
    EXPECT_TRUE(w->textHasAttributes());
    EXPECT_TRUE(w->label());
    w->refreshBeforeRender(0);
    w->setAttributedText(platform::ui::AttributedString("three"));
    EXPECT_FALSE(w->label()) << "equal attributed text";
    w->setText("three");
    EXPECT_TRUE(w->label()) << "plain again";
    EXPECT_FALSE(w->textHasAttributes());

    // Highlight: the whole text on the "White" background.
    auto h = rig.text({{"text", "hi"}, {"highlight", ""}});
    ASSERT_EQ(h->attributedText().runs().size(), 1u);
    // The colour comes from the named colour "White" that the rig registers.
    EXPECT_EQ(h->attributedText().runs()[0].attributes.backgroundColor, (platform::Colour{1, 1, 1, 1}));
    // The highlight belongs to the label, not to the text it was created with, so new text gets
    // its background run again.
    h->setText("again");
    EXPECT_EQ(h->attributedText().runs().size(), 1u);
}

TEST(TextWidget, RebuildsOnlyForAHundredthOfAPixelOrMore) {
    TextRig rig;
    auto w = rig.text({{"text", "size"}, {"textStyle", "Control"}}, CGRectMake(0, 0, 100, 20));
    w->refreshBeforeRender(0);
    ASSERT_FALSE(w->label());
    // Sizes are compared with the last size built, not the last one set. From 100, the widths
    // 100.004 and 100.009 stay below the limit, then 100.015 is 0.015 away and rebuilds, though it
    // is only 0.006 from the case before. Now 100.015 x 20 is the base: 20.005 passes, 19.985
    // rebuilds. Against 100.019 x 19.985 the last case differs by 0.008 and 0.004 and does not.
    struct Case {
        double width, height;
        bool rebuilds;
    } cases[] = {
        {100.004, 20, false},    {100.009, 20.009, false}, {100.015, 20, true},
        {100.019, 20.005, false}, {100.019, 19.985, true}, {100.011, 19.989, false},
    };
    for (const Case& c : cases) {
        w->setFrame(CGRectMake(0, 0, c.width, c.height));
        EXPECT_EQ(bool(w->label()), c.rebuilds) << c.width << " x " << c.height;
        // Uses up the label if there is one, so the next case starts without it.
        w->refreshBeforeRender(0);
    }
    // A zoom change rebuilds at the new pixel size.
    rig.view->setMaximumZoomScale(4);
    rig.view->setZoomScale(2);
    w->updateFrame();
    ASSERT_TRUE(w->label());
    // The frame is still the 100.011 of the last case, which zoom 2 doubles to 200.022.
    EXPECT_NEAR(w->labelFrame().size.width, 200.022, 1e-9);
    EXPECT_EQ(w->label()->font().pointSize(), 20) << "render scale 1 x zoom 2 x size 10";
}

TEST(TextWidget, PlacementsAroundTheOwner) {
    TextRig rig;
    // The owner's middle is at x 120 and its bottom edge at y 110. A label 72 wide centred on it
    // starts at 120 - 36 = 84. Below starts 2 under the bottom edge, at 112; Above ends 3 over the
    // top edge, at 7 + 40 = 47. Control names no placement and takes the owner's frame as it is.
    const CGRect owner = CGRectMake(100, 50, 40, 60);
    struct Case {
        const char* style;
        CGRect want;
    } cases[] = {
        {"Control", owner},
        {"ControlBelow", CGRectMake(84, 112, 72, 30)},
        {"ControlBottomEdge", CGRectMake(84, 95, 72, 30)},
        {"ControlAbove", CGRectMake(84, 7, 72, 40)},
    };
    for (const Case& c : cases) {
        auto w = rig.text({{"textStyle", c.style}});
        w->setFrameForWidgetFrame(owner);
        const CGRect f = w->frame();
        EXPECT_NEAR(f.origin.x, c.want.origin.x, 1e-9) << c.style;
        EXPECT_NEAR(f.origin.y, c.want.origin.y, 1e-9) << c.style;
        EXPECT_NEAR(f.size.width, c.want.size.width, 1e-9) << c.style;
        EXPECT_NEAR(f.size.height, c.want.size.height, 1e-9) << c.style;
    }
    // Bottom edge: three sizes high, centred on the owner's bottom edge and on its middle.
    auto w = rig.text({{"textStyle", "ControlBottomEdge"}});
    // With size 10 the height is 30, so the frame runs from y 95 to 125 around the edge at 110.
    w->setFrameForWidgetFrame(owner);
    EXPECT_DOUBLE_EQ(w->center().y, 110);
    EXPECT_DOUBLE_EQ(w->center().x, 120);
}

TEST(TextWidget, UniformsQuadAndLockedOpacity) {
    TextRig rig;
    rig.view->setMaximumZoomScale(4);
    rig.view->setZoomScale(1.5);
    auto parent = ZVWidget::createWithFrame(CGRectMake(0, 0, 300, 300), rig.screen);
    parent->setZPosition(2);
    auto w = rig.text({{"text", "uniform"}, {"textStyle", "Control"}, {"z", "1"}}, CGRectMake(10, 20, 100, 40));
    parent->addSubWidget(w);
    w->setAlpha(0.8f);
    w->refreshBeforeRender(1);
    // The uniform block is in zoomed pixels: 10, 20, 100 and 40 times 1.5 give 15, 30, 150 and 60.
    // The quad checked below stays in unzoomed points. This reference reads slot 1 directly, so it
    // is used before the next refresh with index 1.
    const WidgetUniforms& u = uniforms(*w, 1);
    EXPECT_FLOAT_EQ(u.position.x, 15);
    EXPECT_FLOAT_EQ(u.position.y, 30);
    EXPECT_FLOAT_EQ(u.size.x, 150);
    EXPECT_FLOAT_EQ(u.size.y, 60);
    EXPECT_FLOAT_EQ(u.scaleNorm.x, 1 / 150.0f);
    EXPECT_FLOAT_EQ(u.scaleNorm.y, 1 / 60.0f);
    EXPECT_FLOAT_EQ(u.alpha, 0.8f);
    EXPECT_FLOAT_EQ(u.thickness, 2);
    EXPECT_FLOAT_EQ(u.thicknessNorm, 2 / 60.0f);
    EXPECT_FLOAT_EQ(u.zoom, 1.5f);
    const TextRecord& q = quad(*w, 1);
    // Two triangles that share the diagonal from (110, 20) to (10, 60). The z of each corner is 3,
    // the parent's 2 plus the label's own 1.
    const float want[6][2] = {{10, 20}, {110, 20}, {10, 60}, {110, 20}, {10, 60}, {110, 60}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(q.vertices[k].x, want[k][0]) << k;
        EXPECT_EQ(q.vertices[k].y, want[k][1]) << k;
        EXPECT_EQ(q.vertices[k].z, 3) << k;
        EXPECT_EQ(q.vertices[k].w, 1) << k;
    }
    EXPECT_EQ(w->alpha(), 1) << "the base alpha is not the text's";
    EXPECT_EQ(uniforms(*w, 0).alpha, 1) << "slot 0 is written only in a frame of index 0";

    // Locked: a third of the opacity, unless the style is a header.
    w->setLocked(true);
    w->refreshBeforeRender(0);
    // Locking scales the opacity the label was given and does not replace it: 0.8 x 0.33 = 0.264,
    // and after setAlpha(0.5) it is 0.165.
    EXPECT_FLOAT_EQ(uniforms(*w, 0).alpha, 0.8f * 0.33f);
    w->setAlpha(0.5f);
    w->refreshBeforeRender(1);
    EXPECT_FLOAT_EQ(uniforms(*w, 1).alpha, 0.5f * 0.33f);
    // The label is still locked here. The header style alone lifts the dimming, so the full 0.5
    // returns.
    w->setStyle("Header");
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(uniforms(*w, 0).alpha, 0.5f);
}

TEST(TextWidget, ParagraphModeGrowsToItsWrappedText) {
    TextRig rig(2.0);
    const std::string words = "Several words of a paragraph that wraps over a few lines in a narrow box";
    auto w = rig.text({{"textStyle", "Paragraph"}}, CGRectMake(0, 0, 120, 20));
    platform::ui::ParagraphStyle style;
    // The label must already be in paragraph mode when it gets the paragraph style, as the plain
    // label further down shows, which drops it.
    w->setParagraphStyle(style);
    ASSERT_TRUE(w->paragraphStyle());
    w->setAttributedText(platform::ui::AttributedString(words));
    // Measures the same text independently. The font size is 22 because the style's 11 doubles at
    // scale 2; the wrap width is the frame's 120 and 9999 is the height limit. The label must come
    // out one line of 22 taller than this measurement, with its width unchanged.
    const platform::ui::TextSize measured = platform::ui::measureText(
        platform::ui::AttributedString(words), platform::ui::Font::namedOrFallback("FuturaBT-Book", 22), style, 120, 9999);
    EXPECT_GT(measured.height, 60);
    EXPECT_NEAR(w->frame().size.height, measured.height + 22, 1e-9);
    EXPECT_EQ(w->frame().size.width, 120);
    EXPECT_NEAR(w->labelFrame().size.height, measured.height + 22, 1e-9) << "the label has the grown size";

    // Outside paragraph mode a paragraph style is ignored.
    auto plain = rig.text({{"textStyle", "Control"}}, CGRectMake(0, 0, 120, 20));
    plain->setParagraphStyle(style);
    EXPECT_FALSE(plain->paragraphStyle());
    plain->setAttributedText(platform::ui::AttributedString(words));
    EXPECT_EQ(plain->frame().size.height, 20);
}

TEST(TextWidget, MissingPipelineDrawsNothing) {
    const std::string layout = R"(<UI><View name="scene" x="0" y="0" width="200" height="150">
        <Quad name="background" x="0" y="0" width="200" height="150" color="#202020"/>
        <Text name="t" text="Nothing" textStyle="Header" x="10" y="10" width="180" height="60"/>
      </View></UI>)";
    // Declared before the rig, so it is in place when the rig loads the layout and goes away only
    // after the rig does.
    ScopedTestElements elements;
    for (bool pipeline : {false, true}) {
        TextRig rig(1.0, layout, pipeline);
        ASSERT_TRUE(rig.configured);
        EXPECT_EQ(bool(rig.renderer->textRenderPipeline()), pipeline);
        const ImageRGBA image = rig.frame();
        ASSERT_EQ(image.width, 200u);
        const int ink = inkPixels(image, 10, 10, 190, 70);
        if (pipeline)
            EXPECT_GT(ink, 50);
        else
            EXPECT_EQ(ink, 0);
        // Without the pipeline only the drawing is skipped. The refresh still lays out the text
        // and makes its texture.
        ASSERT_TRUE(rig.root("t"));
        EXPECT_TRUE(rig.root("t")->texture()) << "the snapshot is made either way";
    }
}

TEST(TextWidget, AFrameThatChangesNoTextLaysOutNone) {
    std::string layout = R"(<UI><View name="scene" x="0" y="0" width="400" height="400">)";
    // Places 200 labels in 10 columns and 20 rows of 40 x 20 cells, which fill the 400 x 400 view
    // exactly. Label 57 lands at x 280, y 100.
    for (int i = 0; i < 200; ++i)
        layout += "<Text name=\"t" + std::to_string(i) + "\" text=\"Label " + std::to_string(i) +
                  "\" textStyle=\"Control\" x=\"" + std::to_string((i % 10) * 40) + "\" y=\"" + std::to_string((i / 10) * 20) +
                  "\" width=\"40\" height=\"20\"/>";
    layout += "</View></UI>";
    TextRig rig(1.0, layout, true, {400, 400});
    ASSERT_TRUE(rig.configured);
    // The layout counter runs for the whole process, so only differences between two readings mean
    // anything. The first frame may lay out a label more than once; after it the counts must match
    // exactly.
    const uint64_t start = platform::ui::textLayoutCount();
    rig.frame();
    const uint64_t afterFirst = platform::ui::textLayoutCount();
    EXPECT_GE(afterFirst - start, 200u) << "every label is laid out once";
    for (int i = 0; i < 4; ++i) rig.frame();
    EXPECT_EQ(platform::ui::textLayoutCount(), afterFirst) << "unchanged frames lay out no text";

    rig.root("t7")->setText("Changed");
    rig.frame();
    EXPECT_EQ(platform::ui::textLayoutCount(), afterFirst + 1);
    rig.frame();
    EXPECT_EQ(platform::ui::textLayoutCount(), afterFirst + 1);
}

TEST(TextWidget, EmptyAndHugeTextStayBounded) {
    TextRig rig;
    std::string huge;
    while (huge.size() < 100 * 1024) huge += "A long sentence that goes on. ";
    auto empty = rig.text({{"text", ""}, {"textStyle", "Control"}});
    // An empty text still gets a texture, just one with no coverage.
    empty->refreshBeforeRender(0);
    ASSERT_TRUE(empty->texture());
    EXPECT_EQ(coveredTexels(*empty->texture()), 0);

    auto big = rig.text({{"text", huge}, {"textStyle", "Control"}});
    big->refreshBeforeRender(0);
    ASSERT_TRUE(big->texture());
    EXPECT_GT(coveredTexels(*big->texture()), 20);

    // Paragraph mode with 100 kB: the measurement stops at its limit height.
    auto para = rig.text({{"textStyle", "Paragraph"}}, CGRectMake(0, 0, 200, 20));
    para->setParagraphStyle(platform::ui::ParagraphStyle{});
    para->setAttributedText(platform::ui::AttributedString(huge));
    // At scale 1 the added line is the style's size of 11, so the height is 9999 + 11 = 10010.
    // This bounds the texture however long the text is.
    EXPECT_NEAR(para->frame().size.height, 9999 + 11, 1e-9) << "measured within 9999, plus a line";
    para->refreshBeforeRender(0);
    ASSERT_TRUE(para->texture());
    EXPECT_EQ(para->texture()->height(), 10010u);

    // Degenerate frames: negative and not finite sizes build an empty label and draw nothing,
    // not even the texture of the size before.
    auto odd = rig.text({{"text", "odd"}, {"textStyle", "Control"}}, CGRectMake(0, 0, 50, 10));
    // Makes a texture first, so the checks below show that a degenerate size drops it and does not
    // merely fail to make one.
    odd->refreshBeforeRender(0);
    EXPECT_TRUE(odd->texture());
    odd->setFrame(CGRectMake(0, 0, -5, 10));
    odd->refreshBeforeRender(1);
    EXPECT_FALSE(odd->texture());
    odd->setFrame(CGRectMake(0, 0, NAN, 10));
    odd->refreshBeforeRender(0);
    EXPECT_FALSE(odd->texture());
}

// A scene of styles, placements, a locked label, a highlight and a paragraph, drawn by the CPU
// rasterizer and written as PNG for a look; the ink lies where the labels are.
TEST(TextWidget, SnapshotOfStylesPlacementsAndParagraph) {
    // The labels below, edge and above have no frame in the layout; they get one from their knobs
    // further down. In this raw string the \n of the label "two" stays two characters, and the
    // label itself turns it into a line break.
    const std::string layout = R"(<UI><View name="scene" x="0" y="0" width="320" height="240">
        <Quad name="background" x="0" y="0" width="320" height="240" color="#202020"/>
        <Text name="header" text="Header" textStyle="Header" x="0" y="0" width="320" height="30"/>
        <Text name="left" text="Left" textStyle="HeaderLeft" x="10" y="30" width="140" height="24"/>
        <Text name="right" text="Right" textStyle="HeaderRight" x="170" y="30" width="140" height="24"/>
        <Quad name="knob" x="30" y="80" width="40" height="40" color="#606060"/>
        <Text name="below" text="Below" textStyle="ControlBelow"/>
        <Quad name="knob2" x="110" y="80" width="40" height="40" color="#606060"/>
        <Text name="edge" text="Edge" textStyle="ControlBottomEdge"/>
        <Quad name="knob3" x="190" y="80" width="40" height="40" color="#606060"/>
        <Text name="above" text="Above" textStyle="ControlAbove"/>
        <Text name="locked" text="Locked" textStyle="Control" x="240" y="80" width="80" height="20"/>
        <Text name="two" text="Two\nlines" textStyle="Control" x="240" y="100" width="80" height="30"/>
        <Text name="marked" text="Marked" textStyle="Control" highlight="YES" x="10" y="150" width="80" height="20"/>
        <Text name="para" textStyle="Paragraph" x="110" y="150" width="200" height="20"/>
      </View></UI>)";
    ScopedTestElements elements;
    TextRig rig(1.0, layout, true, {320, 240});
    ASSERT_TRUE(rig.configured);
    const std::pair<const char*, const char*> placed[] = {{"below", "knob"}, {"edge", "knob2"}, {"above", "knob3"}};
    // The placements and the paragraph text have to be set before the frame is drawn, since the
    // image is taken once and all later checks read it.
    for (const auto& [label, owner] : placed) rig.root(label)->setFrameForWidgetFrame(rig.root<ZVWidget>(owner)->frame());
    rig.root("locked")->setLocked(true);
    auto para = rig.root("para");
    para->setParagraphStyle(platform::ui::ParagraphStyle{});
    para->setAttributedText(platform::ui::AttributedString(
        "A paragraph grows to the height of its wrapped text, one extra line below."));
    const ImageRGBA image = rig.frame();
    ASSERT_EQ(image.width, 320u);
    const std::string path = ::testing::TempDir() + "corvan-text-widgets.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, image));
    std::printf("text snapshot: %s\n", path.c_str());

    // Uses widget frames directly as pixel coordinates. This holds because the rig has scale 1,
    // the view is not zoomed and the scene starts at the origin.
    auto inkIn = [&](const char* name) {
        const CGRect f = rig.root<ZVWidget>(name)->frame();
        return inkPixels(image, int(f.origin.x), int(f.origin.y), int(f.origin.x + f.size.width), int(f.origin.y + f.size.height));
    };
    // The label "edge" is left out on purpose of this count: its frame overlaps knob2, whose
    // #606060 has a mean of 96. That is 64 from the background, so the knob alone would pass as
    // ink.
    for (const char* name : {"header", "left", "right", "below", "above", "two", "marked", "para"})
        EXPECT_GT(inkIn(name), 30) << name;
    // Alignment: the left header's ink starts near its left edge, the right one's ends near its right.
    EXPECT_GT(inkPixels(image, 10, 30, 40, 48), 10);
    EXPECT_EQ(inkPixels(image, 110, 30, 150, 48), 0);
    EXPECT_GT(inkPixels(image, 280, 30, 310, 48), 10);
    EXPECT_EQ(inkPixels(image, 170, 30, 210, 48), 0);
    // Locked text is dim: no pixel as bright as the unlocked labels.
    int brightLocked = 0, dimLocked = 0;
    for (int y = 80; y < 100; ++y)
        for (int x = 240; x < 320; ++x) {
            const uint8_t red = image.pixels[(size_t(y) * image.width + x) * 4];
            brightLocked += red > 150;
            dimLocked += red > 60;
        }
    EXPECT_EQ(brightLocked, 0);
    EXPECT_GT(dimLocked, 10) << "but it is drawn";
    EXPECT_GT(para->frame().size.height, 30);
}

// --- scrollable text ---------------------------------------------------------------------------

namespace {

const char* const kLongText =
    "A long text for a small box. It wraps over many lines, far more than the frame shows, so the "
    "reader drags it up to see the rest of it and down again to return to the start of the text.";

// A scrollable text in a scene, from a layout element.
struct ScrollRig : TextRig {
    // The extra attributes are placed inside the ScrollableText element. By default they ask for a
    // scroll bar; an empty string builds the same text without one.
    explicit ScrollRig(const std::string& extra = "showScrollBar=\"YES\"")
        : TextRig(1.0,
                  R"(<UI><View name="scene" x="0" y="0" width="200" height="150">
                       <ScrollableText name="notes" text="Short" textStyle="Paragraph" x="20" y="30" width="120" height="60" z="2" )" +
                      extra + R"(/></View></UI>)") {
        widget = root<ZVScrollableTextWidget>("notes");
    }
    // Gives the text the paragraph style and the long text, so it overflows.
    void overflow() {
        // The style goes first so that the text is wrapped with it. Setting the text then grows
        // the inner label past the frame's height of 60, and this is what makes it scrollable.
        widget->setParagraphStyle(platform::ui::ParagraphStyle{});
        widget->setAttributedText(platform::ui::AttributedString(kLongText));
    }
    std::shared_ptr<ZVScrollableTextWidget> widget;
};

}  // namespace

TEST(ScrollableText, BuildsTextMasksAndOneVerticalBar) {
    ScrollRig rig;
    auto& w = rig.widget;
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->userInteractionEnabled());
    auto text = w->textWidget();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->getText(), "Short");
    EXPECT_EQ(w->getStyle(), "Paragraph");
    EXPECT_EQ(w->getFontSize(), 11);
    EXPECT_TRUE(text->name().empty());
    // The inner label has the same coordinates as the scrollable widget itself, not ones relative
    // to it. The scrolling checks rely on this when they expect y to be 30 plus the offset.
    EXPECT_EQ(text->frame(), CGRectMake(20, 30, 120, 60)) << "fills the frame";

    // Two masks with names of their own and no copy of the text; exactly one bar, vertical.
    ASSERT_TRUE(w->maskTop() && w->maskBottom());
    EXPECT_EQ(w->widgetWithPath("notes_textMaskTop"), w->maskTop());
    EXPECT_EQ(w->widgetWithPath("notes_textMaskBottom"), w->maskBottom());
    EXPECT_FALSE(w->maskTop()->textWidget());
    EXPECT_FALSE(w->maskBottom()->textWidget());
    EXPECT_EQ(w->maskTop()->vectorStyle(), "rect_clear");
    EXPECT_FALSE(w->maskTop()->userInteractionEnabled());
    ASSERT_TRUE(w->verticalScrollbar());
    EXPECT_FALSE(w->horizontalScrollbar());
    EXPECT_EQ(w->widgetsWithKindOfClass<ZVScrollbarWidget>().size(), 1u);
    EXPECT_FALSE(w->hideWidgets());

    ScrollRig bare("");
    EXPECT_FALSE(bare.widget->verticalScrollbar());
    EXPECT_TRUE(bare.widget->widgetsWithKindOfClass<ZVScrollbarWidget>().empty());
}

TEST(ScrollableText, ATextThatFitsDoesNotMove) {
    ScrollRig rig;
    auto& w = rig.widget;
    w->frame();
    // With no overflow the range for the offset is empty and each step leaves it at 0. The NaN
    // step matters because NaN let into the offset would survive all later additions.
    for (double step : {-40.0, 40.0, std::nan("")}) w->handleScrollingX(0, step);
    EXPECT_EQ(w->totalOffsetY(), 0);
    EXPECT_EQ(w->textWidget()->frame().origin.y, 30);
    EXPECT_TRUE(w->verticalScrollbar()->isHidden());
}

TEST(ScrollableText, DragsWithinTheOverflowAndReturnsToTheTop) {
    ScrollRig rig;
    auto& w = rig.widget;
    rig.overflow();
    // The offset runs from -overflow, with the end of the text showing, up to 0 at the top. The
    // bar's length is the visible share of the frame: for T = 120 it would be 60 / 120 x 60 = 30.
    const double T = w->textWidget()->frame().size.height, H = 60, overflow = T - H;
    ASSERT_GT(overflow, 20);
    auto bar = w->verticalScrollbar();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_NEAR(bar->frame().size.height, H / T * H, 1e-9);

    // The steps add up and are clamped at once. After -1000 the offset is -overflow and the excess
    // is forgotten, so the next +10 moves the text straight away. The last two steps show the same
    // limit at the top.
    struct Step {
        double b, offset;
    } steps[] = {{-15, -15}, {-1000, -overflow}, {-5, -overflow}, {10, -overflow + 10}, {1000, 0}, {3, 0}};
    for (const Step& s : steps) {
        w->handleScrollingX(99, s.b);
        EXPECT_NEAR(w->totalOffsetY(), s.offset, 1e-9) << s.b;
        EXPECT_NEAR(w->textWidget()->frame().origin.y, 30 + s.offset, 1e-9) << s.b;
        EXPECT_EQ(w->textWidget()->frame().origin.x, 20) << "the horizontal step is ignored";
        const CGRect f = bar->frame();
        EXPECT_NEAR(f.origin.x, 20 + 120 + 5, 1e-9);
        // The bar moves against the text and by less: for T = 120 the full offset of -60 puts it
        // at 30 + 60 x 60 / 120 = 60, and with its length of 30 it ends on the frame's bottom at
        // 90.
        EXPECT_NEAR(f.origin.y, 30 - s.offset * H / T, 1e-9) << s.b;
    }
    // At the end the last line sits on the bottom edge; the bar on the frame's bottom.
    w->handleScrollingX(0, -1000);
    EXPECT_NEAR(w->textWidget()->getFrameBottom(), 90, 1e-9);
    EXPECT_NEAR(bar->getFrameBottom(), 90, 1e-9);

    // The direction rule of the base does not apply: the text follows the finger either way.
    w->setNaturalDirection(false);
    w->handleScrollingX(0, 10);
    EXPECT_NEAR(w->totalOffsetY(), -overflow + 10, 1e-9);

    // A new text starts at the top, with the bar at its start.
    w->setText("Short again");
    EXPECT_EQ(w->totalOffsetY(), 0);
    EXPECT_EQ(w->textWidget()->frame().origin.y, 30);
    EXPECT_NEAR(bar->frame().origin.y, 30, 1e-9);
    w->handleScrollingX(0, -20);
    w->setAttributedText(platform::ui::AttributedString(kLongText + std::string(" More.")));
    EXPECT_EQ(w->totalOffsetY(), 0);
    EXPECT_EQ(w->textWidget()->frame().origin.y, 30);
}

TEST(ScrollableText, MasksCoverAboveAndBelowTheFrame) {
    ScrollRig rig;
    auto& w = rig.widget;
    rig.overflow();
    w->updateFrame();
    const double T = w->textWidget()->frame().size.height;
    EXPECT_EQ(w->yOrigin(), 30);
    // The masks reach 5 past the frame on each side, hence x 15 and width 130. For T = 200 the
    // text can start as high as y -110 and the top mask covers -170 to 30. The bottom mask covers
    // 90 to 230, exactly where the text ends when it has not been scrolled.
    EXPECT_EQ(w->maskTop()->frame(), CGRectMake(15, 30 - T, 130, T));
    EXPECT_EQ(w->maskBottom()->frame(), CGRectMake(15, 90, 130, T - 60));
    // One above the widget's own z of 2, so the masks lie over the text that sticks out of the
    // frame.
    EXPECT_EQ(w->maskTop()->zPosition(), 3);
    EXPECT_EQ(w->maskBottom()->zPosition(), 3);

    // Drawn after a drag: the text moved up inside the frame (written as PNG for a look).
    w->handleScrollingX(0, -24);
    const ImageRGBA image = rig.frame();
    const std::string path = ::testing::TempDir() + "corvan-scrollable-text.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, image));
    std::printf("scrollable text snapshot: %s\n", path.c_str());
    // This scene has no background quad, so ink is measured against black instead of 32.
    EXPECT_GT(inkPixels(image, 20, 30, 140, 90, 0), 100);
}

TEST(ScrollableText, APanDragsTheTextThroughTheFrameRefresh) {
    ScrollRig rig;
    auto& w = rig.widget;
    rig.overflow();
    using platform::ui::GestureState;
    w->panGesture(GestureState::began, CGPoint{60, 80}, CGPoint{}, false);
    // The drag is taken from the two locations, 62 - 80 = -18. The NaN in the third argument must
    // not reach the offset.
    w->panGesture(GestureState::changed, CGPoint{60, 62}, CGPoint{0, NAN}, false);
    w->refreshBeforeRender(0);
    EXPECT_NEAR(w->totalOffsetY(), -18, 1e-9) << "an upward drag moves the text up";
    w->panGesture(GestureState::ended, CGPoint{60, 62}, CGPoint{}, false);
    w->refreshBeforeRender(1);
    EXPECT_NEAR(w->totalOffsetY(), -18, 1e-9) << "no velocity, no momentum";

    // Alpha goes to the text only.
    w->setAlpha(0.25f);
    // The scrollable widget hands its opacity to the inner label and keeps its own at 1.
    EXPECT_FLOAT_EQ(w->textWidget()->textAlpha(), 0.25f);
    EXPECT_EQ(w->alpha(), 1);
}
