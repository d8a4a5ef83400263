// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A keyboard loaded from a layout with the painted test atlas, drawn by the CPU rasterizer: the
// scene writes the atlas, its sprite table and the layout into a resource folder, configures a
// renderer for a view, attaches a touch engine over fresh key states and can draw frames and
// save them as PNG. The screen answers with a real engine facade when given a Vizer, else with
// the drawing tests' recording facade.

#include <memory>
#include <string>

#include "KeyboardAtlas.h"
#include "RenderingRig.h"
#include "Vizer.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVKeyboardWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"

namespace keyboard_scene {

// Constructing a Scene drives everything here: it writes the files, loads the layout through the
// renderer, looks up the widgets by path and ties the keyboard to a gesture recognizer. The
// renderer and the recognizer are given the same Screen, which hands out the engine facade,
// notification centre, shaders and the texture manager that names the atlas. After that, draw()
// runs a whole frame and returns its picture, while refresh() runs only the keyboard's part of the
// frame. A layout containing the width marker has to pass through withWidth before it reaches
// Scene.
class Atlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        // Both names have to agree with what Scene writes, keys.png for the picture and
        // keys-xml.xml for the sprite table.
        return std::map<std::string, std::string>{{"keys", "keys-xml"}};
    }
};

// Owns both facades, the centre and the shaders by value and hands out raw pointers to them, so
// those pointers are good only while the Screen lives. Scene holds it in a shared_ptr.
class Screen : public ZVWidgetIntegrationProtocol {
public:
    explicit Screen(Vizer* vizer) : engine(vizer) {}
    ZVVizerFacade engine;
    RecordingFacade recording;
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
    std::shared_ptr<ZVTextureManager> textures = std::make_shared<Atlases>();
    // The choice is made on each call: without a Vizer the engine facade still exists but is
    // passed over for the recording one.
    ZVEngineFacade* vizer() override { return engine.vizer() ? static_cast<ZVEngineFacade*>(&engine) : &recording; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    std::shared_ptr<ZVTextureManager> textureManager() override { return textures; }
    // Widget registrations and values coming back from the synth are dropped.
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
};

// Piano keys C3..C6 (48..84), 24-point white keys, scrolled to C3.
inline const char* kStandardLayout = R"(<UI>
  <View name="strip" x="0" y="0" width="%W%" height="140">
    <Keyboard name="keyboard" x="0" y="10" width="%W%" height="120" whiteKeyWidth="24" blackKeyWidth="14"
              maximumWhiteKeyWidth="48" keyboardOffset="28" minimumMIDINote="48" maximumMIDINote="84">
      <WhiteKeys name="white_keys" x="0" y="0" width="168" height="120" imageNameUp="white_up" imageNameDown="white_down"/>
      <BlackKeys name="black_keys" x="0" y="0" width="168" height="76" keyWidth="14" keyOffsets="14,43,86,114,142"
                 imageNameUp="black_up" imageNameDown="black_down"/>
    </Keyboard>
  </View>
</UI>
)";

// Scale keys C3..C6: keys 38 wide on a 40-point pitch, with shadow, labels, pressure bars and
// glows; a scroller above.
inline const char* kPlexaLayout = R"(<UI>
  <View name="strip" x="0" y="0" width="%W%" height="160">
    <KeyboardScroller name="scroller" x="0" y="0" width="%W%" height="30" linkedTo="keyboard" designedHeight="24"
              thumbImage="scr_thumb" middleLeftImage="scr_mid_l" middleImage="scr_mid" middleRightImage="scr_mid_r"
              thumbOffset="4" thumbTouchOutsetInside="6" thumbTouchOutsetOutside="10"/>
    <Keyboard name="keyboard" x="0" y="40" width="%W%" height="120" whiteKeyWidth="40" maximumWhiteKeyWidth="60"
              keyboardOffset="28" minimumMIDINote="48" maximumMIDINote="84" keyYOffset="5">
      <PlexaWhiteKeys name="white_keys" x="0" y="0" width="38" height="110" imageNameBackgroundUp="px_bg_up"
              imageNameBackgroundDown="px_bg_down" imageNameFrontUp="px_front" imageNameFrontDown="px_front_down"
              imageNameLightUp="px_light_up" imageNameLightDown="px_light_down" imageNameShadow="px_shadow"
              imageNameLabelPattern="lbl_%@" labelOffset="78" labelHeight="20" useLedStrip="YES"
              imageNameLedStrip1="px_led1" imageNameLedStrip2="px_led2" imageNameLedStrip3="px_led3" imageNameLedStrip4="px_led4"
              ledStripTopMargin="14" ledStripHeight="4" ledTrackHeight="50"
              imageNameLabelGlow1="glow1_%@" imageNameLabelGlow2="glow2_%@" imageNameLabelGlow3="glow3_%@" imageNameLabelGlow4="glow4_%@"/>
      <PlexaBlackKeys name="black_keys" x="0" y="0" width="38" height="110" imageNameBackgroundUp="px_bbg_up"
              imageNameBackgroundDown="px_bbg_down" imageNameFrontUp="px_front" imageNameFrontDown="px_front_down"
              imageNameLightUp="px_light_up" imageNameLightDown="px_light_down" imageNameShadow="px_shadow"
              imageNameLabelPattern="lblw_%@" labelOffset="78" labelHeight="20" useLedStrip="YES"
              imageNameLedStrip1="px_led1" imageNameLedStrip2="px_led2" imageNameLedStrip3="px_led3" imageNameLedStrip4="px_led4"
              ledStripTopMargin="14" ledStripHeight="4" ledTrackHeight="50"
              imageNameLabelGlow1="glow1_%@" imageNameLabelGlow2="glow2_%@" imageNameLabelGlow3="glow3_%@" imageNameLabelGlow4="glow4_%@"/>
    </Keyboard>
  </View>
</UI>
)";

// Fills in every width marker. The width is cut to a whole number, so 599.7 becomes 599.
inline std::string withWidth(std::string layout, double width) {
    const std::string w = std::to_string(static_cast<int>(width));
    // Each search starts again from the front, and it ends because the inserted number can't
    // contain the marker. Only the full %W% matches, so the %@ in the label patterns stays.
    for (size_t at; (at = layout.find("%W%")) != std::string::npos;) layout.replace(at, 3, w);
    return layout;
}

// Members are initialised in the order they are declared, and some initialisers depend on that.
struct Scene {
    ResourceFolder resources;
    std::shared_ptr<Screen> screen;
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVWidget> root;
    std::shared_ptr<ZVKeyboardWidget> keyboard;
    std::shared_ptr<ZVKeyboardScrollerWidget> scroller;
    std::shared_ptr<ZVKeyboardKeyStates> keyStates = std::make_shared<ZVKeyboardKeyStates>();
    // Built from keyStates, so it must stay declared below it. Both share one set of key states.
    std::shared_ptr<ZVKeyboardGestureRecognizer> engine = std::make_shared<ZVKeyboardGestureRecognizer>(keyStates);

    // `layout`: a layout text (use withWidth for the ones above); height of the view.
    Scene(const std::string& layout, double width, double height, Vizer* vizer = nullptr, bool attach = true)
        : screen(std::make_shared<Screen>(vizer)) {
        // Comes before any view, renderer or widget is created.
        platform::MainQueue::shared().setMainThread();
        const keyboard_atlas::Atlas atlas = keyboard_atlas::paint();
        // The three files must be on disk before the renderer is created and configured from them.
        // The last one has to keep the name passed to createWithXMLFile.
        resources.write("keys.png", fixtures::png(atlas.image));
        resources.write("keys-xml.xml", atlas.table("keys"));
        resources.write("Keyboard.xml", layout);
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile("Keyboard.xml", device, 0, screen);
        renderer->configure(view.get());
        // The view reaches the renderer through this delegate when draw() asks it to display.
        view->setDelegate(renderer);
        // Takes the first root only. A layout with no root leaves root, keyboard and scroller
        // null, and the steps below skip them.
        if (!renderer->rootWidgets().empty()) root = renderer->rootWidgets().begin()->second;
        if (root) {
            // The cast gives null when the path finds nothing or a widget of another type. The
            // standard layout has no scroller, for example, so scroller stays null there.
            keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(root->widgetWithPath("keyboard", true));
            scroller = std::dynamic_pointer_cast<ZVKeyboardScrollerWidget>(root->widgetWithPath("scroller", true));
        }
        // The recognizer gets its screen before the keyboard is attached to it, and gets it even
        // when there is no keyboard.
        engine->setUip(screen);
        // With attach false the keyboard is loaded but not activated, which leaves this call to
        // the caller.
        if (keyboard && attach) keyboard->setActive(root, engine);
        // Linking doesn't depend on attach; it needs only both widgets.
        if (keyboard && scroller) scroller->setLinkedKeyboard(keyboard);
    }

    // Draws one frame; the presented image.
    std::optional<platform::gpu::ImageRGBA> draw() {
        view->display();
        auto texture = view->metalLayer()->presentedTexture();
        // Empty when the layer has presented nothing, so callers must check before reading pixels.
        if (!texture) return std::nullopt;
        return platform::gpu::textureImage(*texture);
    }
    // Runs the keyboard's per-frame work without drawing.
    void refresh() {
        // Always frame index 0, and called on the keyboard directly rather than through the root.
        // Does nothing if the layout has no keyboard.
        if (keyboard) keyboard->refreshBeforeRender(0);
    }
};

// Red, green and blue of one pixel, without alpha. The point must lie inside the image.
inline std::array<int, 3> pixel(const platform::gpu::ImageRGBA& image, int x, int y) {
    // Rows are stored one after another at four bytes a pixel: in an image 240 wide, (3, 2) starts
    // at byte (2 * 240 + 3) * 4 = 1932.
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

}  // namespace keyboard_scene
