// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's window (or none when headless): where it opens, how large its interface
// is drawn, the platform's screen it stands for, the place kept for the next start and its title.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Desktop.h"
#include "DesktopRun.h"
#include "InterfaceZoom.h"
#include "NsmSession.h"
#include "Vizer.h"
#include "WindowScreens.h"
#include "WindowTitle.h"
#include "XResources.h"
#include "ZVControllersViewController.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVScreenOverlay.h"
#include "foundation/MainQueue.h"
#include "foundation/ResourceBundle.h"
#include "foundation/UserDefaults.h"
#include "gpu/Gpu.h"
#include "gpu/Image.h"
#include "ui/views/Window.h"

namespace corvan {

// Headless, the size asked for; a window takes its size and place here.
DesktopRun::Step DesktopRun::openWindow() {
    // Headless runs leave the desktop's scale out, so their pictures are the same on every machine.
    scaleRequest_ = ScaleRequest{options_.scale, scaleSetting(), std::nullopt};
    preferences_ = platform::UserDefaults::standardUserDefaults();
    windowSeenAt_ = std::chrono::steady_clock::now();
    if (options_.headless) {
        drawHeadless();
        return {};
    }
    if (const Step status = startVideo()) return status;
    instanceEvent_ = SDL_RegisterEvents(1);
    scaleRequest_.desktop = desktopScale(xResourcesText(), std::getenv("GDK_SCALE"), std::getenv("QT_SCALE_FACTOR"));
    bool maximize = false;
    const WindowRect place = placeWindow(&maximize);
    return makeWindow(place, maximize);
}

// SDL falls back to its offscreen driver when there is no display; that counts as none unless it
// was asked for by name (SDL_VIDEODRIVER).
DesktopRun::Step DesktopRun::startVideo() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // The click that focuses the window presses what it lands on (SDL drops it on X11 otherwise:
    // START PLAYING or a card's cross wanted a second click).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const bool initialised = SDL_Init(SDL_INIT_VIDEO) == 0;
    const char* driver = initialised ? SDL_GetCurrentVideoDriver() : nullptr;
    const bool displayless =
        driver && (!asked || !*asked) && (std::string(driver) == "offscreen" || std::string(driver) == "dummy");
    if (!initialised || displayless) {
        std::fprintf(stderr,
                     "corvan: no display (%s). Start it inside a graphical session (X11 or Wayland), or run "
                     "'corvan --headless' without a window.\n",
                     initialised ? "only SDL's offscreen video driver is available" : SDL_GetError());
        if (initialised) SDL_Quit();
        return 1;
    }
    return {};
}

// --size; else the window the user left, within the screens there are now; else the first window,
// fitted to the primary screen's work area (WindowPlacement.h).
WindowRect DesktopRun::placeWindow(bool* maximize) {
    const std::vector<WindowRect> areas = workAreas();
    const WindowRect primary = areas.empty() ? WindowRect{} : areas.front();
    WindowRect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                     static_cast<int>(options_.width), static_cast<int>(options_.height)};
    if (options_.sizeGiven) return place;
    windowStored_ = loadSavedWindow(*preferences_);
    if (auto restored = windowStored_ ? restoredWindow(windowStored_->frame, areas) : std::nullopt) {
        *maximize = windowStored_->maximized;
        return *restored;
    }
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(0, &screen) != 0) screen = SDL_Rect{};
    place = firstWindow(primary, chooseInterfaceScale(scaleRequest_, screen.w, screen.h, 0, 0).zoom);
    if (primary.empty()) place.x = place.y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
    return place;
}

// The window, its drawing back end, pixel scale and refresh rate, and the interface's zoom in it.
DesktopRun::Step DesktopRun::makeWindow(const WindowRect& place, bool maximize) {
    std::string why;
    shown_ = makePresentedWindow("Corvan", place.x, place.y, place.w, place.h, options_.renderer, &why);
    if (!shown_.window) {
        std::fprintf(stderr, "corvan: %s\n", why.c_str());
        SDL_Quit();
        return 1;
    }
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(shown_.window, &w, &h);
    SDL_GetWindowSizeInPixels(shown_.window, &pw, &ph);
    if (w > 0 && pw > 0) scale_ = static_cast<double>(pw) / w;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(shown_.window), &mode) == 0 && mode.refresh_rate > 0)
        refreshRate_ = mode.refresh_rate;
    gpuDevice_ = shown_.presenter->device();
    // A request from a program started later wakes the frame loop at once.
    if (instance_.listener && instanceEvent_ != static_cast<Uint32>(-1))
        instance_.listener->setWake([instanceEvent = instanceEvent_] {
            SDL_Event wake{};
            wake.type = instanceEvent;
            SDL_PushEvent(&wake);
        });
    if (session_ && !session_->windowShownAtStart()) SDL_HideWindow(shown_.window);
    if (maximize) SDL_MaximizeWindow(shown_.window);
    setWindowIcon();
    // No smaller than the least window, nor than the screen it opens on.
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(shown_.window), &area) != 0) area = SDL_Rect{};
    SDL_SetWindowMinimumSize(shown_.window, area.w > 0 ? std::min(kLeastWindowWidth, area.w) : kLeastWindowWidth,
                             area.h > 0 ? std::min(kLeastWindowHeight, area.h) : kLeastWindowHeight);
    if (!options_.sizeGiven) watchFrameFor(3);
    const InterfaceScale chosen = windowScale(shown_.window, scale_, scaleRequest_);
    zoom_ = chosen.zoom;
    std::fprintf(stderr, "corvan: drawing with %s (%s), %gx%g points at scale %g (%s), %d Hz\n",
                 shown_.presenter->description().c_str(), shown_.why.c_str(), w / zoom_, h / zoom_, scale_ * zoom_,
                 chosen.source.c_str(), refreshRate_);
    return {};
}

void DesktopRun::drawHeadless() {
    gpuDevice_ = platform::gpu::Device::createSystemDefaultDevice();
    const double width = options_.width, height = options_.height;
    const InterfaceScale chosen = chooseInterfaceScale(scaleRequest_, 0, 0, width, height);
    zoom_ = chosen.zoom;
    std::fprintf(stderr, "corvan: headless, drawing with the CPU rasterizer at %gx%g (%gx%g points at scale %g, %s)\n",
                 width, height, width / zoom_, height / zoom_, zoom_, chosen.source.c_str());
}

// The window as the platform's main screen, the device and its drawing, and the program's clock.
DesktopRun::Step DesktopRun::installScreen() {
    double unitsWide = options_.width, unitsHigh = options_.height;
    if (shown_.window) {
        int w = 0, h = 0;
        SDL_GetWindowSize(shown_.window, &w, &h);
        unitsWide = w;
        unitsHigh = h;
    }
    scale_ *= zoom_;
    pointsWide_ = unitsWide / zoom_;
    pointsHigh_ = unitsHigh / zoom_;
    installWindowAsScreen(pointsWide_, pointsHigh_, scale_, refreshRate_);
    ZVDevice::setOperatesAsPlugin(false);
    ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(resources_));
    platform::gpu::Device::setSystemDefaultDevice(gpuDevice_);

    mainQueue_ = &platform::MainQueue::shared();
    mainQueue_->setMainThread();
    // The driver's clock is the host clock: virtual when headless, following real time otherwise.
    touches_.emplace(*mainQueue_);
    clockOrigin_ = touches_->clock().now();
    realOrigin_ = std::chrono::steady_clock::now();
    return {};
}

void DesktopRun::followRealTime() {
    const auto elapsed = std::chrono::steady_clock::now() - realOrigin_;
    touches_->clock().set(clockOrigin_ +
                          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
}

// The window's size (window units) or the interface's scale changed: the screens are laid out
// again at the size in points and drawn at the new scale.
InterfaceScale DesktopRun::relayout(double unitsW, double unitsH, double systemScale) {
    const double scaleBefore = scale_;
    const double panelZoom = screen_->metalView()->zoomScale();
    const InterfaceScale chosen = shown_.window ? windowScale(shown_.window, systemScale, scaleRequest_)
                                                : chooseInterfaceScale(scaleRequest_, 0, 0, unitsW, unitsH);
    zoom_ = chosen.zoom;
    pointsWide_ = unitsW / zoom_;
    pointsHigh_ = unitsH / zoom_;
    scale_ = systemScale * zoom_;
#ifdef CORVAN_HAVE_SDL_INPUT
    if (input_) input_->setPointScale(1.0 / zoom_);
#endif
    installWindowAsScreen(pointsWide_, pointsHigh_, scale_, refreshRate_);
    window_->setFrame({{0, 0}, pointsWide_, pointsHigh_});
    screen_->view()->setFrame({{0, 0}, pointsWide_, pointsHigh_});
    screen_->metalView()->setContentScaleFactor(scale_);
    for (const auto& strip : {screen_->parts().controllersTop, screen_->parts().controllersBottom})
        if (auto controllers = std::dynamic_pointer_cast<ZVControllersViewController>(strip))
            controllers->adoptRenderScale();
    screen_->metalView()->setFrame(CGRectMake(0, 0, pointsWide_, pointsHigh_));
    screen_->redoSubviewsLayout();
    // The panel's zoom counts pixels: at another scale it keeps its size in points.
    if (scale_ != scaleBefore) {
        screen_->metalView()->setZoomScale(panelZoom * scale_ / scaleBefore);
        screen_->metalView()->setContentOffset(screen_->metalView()->contentOffset());
    }
    // The presets panel spans the window's width.
    if (const auto& presets = screen_->parts().presetPanel) presets->setNeedsLayout();
    // The dimming follows the panel area of the new size.
    screenOverlay_->updateConstraints();
    return chosen;
}

// INTERFACE SCALE was chosen on the settings page (and the touch that chose it is done).
void DesktopRun::applyScaleSetting() {
    scaleChosen_ = false;
    scaleRequest_.setting = scaleSetting();
    if (options_.scale) {
        std::fprintf(stderr, "corvan: the interface scale stays %g (--scale %g)\n", zoom_, *options_.scale);
        return;
    }
    double unitsW = options_.width, unitsH = options_.height, systemScale = 1;
    if (shown_.window) {
        int w = 0, h = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(shown_.window, &w, &h);
        SDL_GetWindowSizeInPixels(shown_.window, &pw, &ph);
        systemScale = w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1.0;
        const double zoom = chooseInterfaceScale(scaleRequest_, 0, 0, 0, 0, systemScale).zoom;
        // Grown for a larger scale, untouched since, and the new scale fits the size it had: back
        // to that size and place.
        if (grownForScale_) {
            const auto [before, grown] = *grownForScale_;

            const bool untouched = w == grown.w && h == grown.h;
            const bool fits =
                before.w >= std::ceil(kZoomLeastWidth * zoom) && before.h >= std::ceil(kZoomLeastHeight * zoom);
            if (!untouched) grownForScale_.reset();
            if (untouched && fits) {
                SDL_SetWindowSize(shown_.window, before.w, before.h);
                SDL_SetWindowPosition(shown_.window, before.x, before.y);
                grownForScale_.reset();
                SDL_GetWindowSize(shown_.window, &w, &h);
            }
        }
        growWindowForScale(zoom, &w, &h);
        unitsW = w;
        unitsH = h;
    }
    const InterfaceScale chosen = relayout(unitsW, unitsH, systemScale);
    std::fprintf(stderr, "corvan: interface scale %g (%s), %gx%g points\n", chosen.zoom * systemScale,
                 chosen.source.c_str(), pointsWide_, pointsHigh_);
}

// A window too small to hold the least size in points at the new zoom grows, within its screen's
// work area, unless the user made it fill the screen. *w and *h: its size before and after.
void DesktopRun::growWindowForScale(double zoom, int* w, int* h) {
    SDL_Rect area{};
    const bool free = !(SDL_GetWindowFlags(shown_.window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN));
    if (!free || SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(shown_.window), &area) != 0) return;
    const int needW = std::min(area.w, std::max(*w, static_cast<int>(std::ceil(kZoomLeastWidth * zoom))));
    const int needH = std::min(area.h, std::max(*h, static_cast<int>(std::ceil(kZoomLeastHeight * zoom))));
    if (needW <= *w && needH <= *h) return;
    int x0 = 0, y0 = 0;
    SDL_GetWindowPosition(shown_.window, &x0, &y0);
    const WindowRect before{x0, y0, *w, *h};
    SDL_SetWindowSize(shown_.window, needW, needH);
    // Moved back inside the work area where it grew past its edge.
    const WindowRect frame = windowFrame(shown_.window);
    int x = 0, y = 0;
    SDL_GetWindowPosition(shown_.window, &x, &y);
    if (auto inside = restoredWindow(frame, {WindowRect{area.x, area.y, area.w, area.h}});
        inside && !(*inside == frame))
        SDL_SetWindowPosition(shown_.window, x + inside->x - frame.x, y + inside->y - frame.y);
    keepFrameOnScreen();
    watchFrameFor(1);
    SDL_GetWindowSize(shown_.window, w, h);
    if (!grownForScale_)
        grownForScale_.emplace(before, WindowRect{0, 0, *w, *h});
    else
        grownForScale_->second = WindowRect{0, 0, *w, *h};
}

// The program's own icon on the window (the task bar, Alt+Tab), from the icon theme's files: those
// installed beside the resources (PREFIX/share/icons), else the build's.
void DesktopRun::setWindowIcon() {
    const std::string file = "hicolor/64x64/apps/org.corvan.Corvan.png";
    for (const std::string& folder : {resources_ + "/../icons/", resources_ + "/../packaging/desktop/icons/"}) {
        std::ifstream in(folder + file, std::ios::binary);
        if (!in) continue;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto image = platform::gpu::decodePNG(bytes.data(), bytes.size());
        if (!image) continue;
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            image->pixels.data(), static_cast<int>(image->width), static_cast<int>(image->height), 32,
            static_cast<int>(image->width * 4), SDL_PIXELFORMAT_RGBA32);
        if (!icon) return;
        SDL_SetWindowIcon(shown_.window, icon);
        SDL_FreeSurface(icon);
        return;
    }
}

void DesktopRun::watchFrameFor(double seconds) {
    frameWatchUntil_ = std::max(frameWatchUntil_, std::chrono::steady_clock::now() +
                                                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(seconds)));
}

void DesktopRun::keepFrameOnScreen() {
    if (!shown_.window || std::chrono::steady_clock::now() > frameWatchUntil_) return;
    if (SDL_GetWindowFlags(shown_.window) &
        (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
        return;
    FrameBorders borders;
    if (SDL_GetWindowBordersSize(shown_.window, &borders.top, &borders.left, &borders.bottom, &borders.right) != 0)
        return;
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(shown_.window), &area) != 0) return;
    WindowRect client;
    SDL_GetWindowPosition(shown_.window, &client.x, &client.y);
    SDL_GetWindowSize(shown_.window, &client.w, &client.h);
    const auto moved = framedInside(client, borders, WindowRect{area.x, area.y, area.w, area.h});
    if (!moved) return;
    if (moved->w != client.w || moved->h != client.h) {
        SDL_SetWindowSize(shown_.window, moved->w, moved->h);
        // A window grown for a larger scale ends at the size this fit leaves it: the size a
        // smaller scale looks for to know the user has not resized it since.
        if (grownForScale_) grownForScale_->second = WindowRect{0, 0, moved->w, moved->h};
    }
    SDL_SetWindowPosition(shown_.window, moved->x, moved->y);
}

// The window's size and place as the user leaves them, for the next start: noted at every change,
// stored once they rest for a second (storeWindow(false)), and at the end.
void DesktopRun::noteWindow() {
    if (!shown_.window || options_.sizeGiven) return;
    const Uint32 flags = SDL_GetWindowFlags(shown_.window);
    if (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
    SavedWindow now = windowSeen_.value_or(SavedWindow{});
    now.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    // Maximised or full screen, the window keeps the place it comes back to when restored.
    if (!(flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN))) now.frame = windowFrame(shown_.window);
    if (now.frame.empty()) return;
    if (now != windowSeen_) windowSeenAt_ = std::chrono::steady_clock::now();
    windowSeen_ = now;
}

void DesktopRun::storeWindow(bool now) {
    if (!windowSeen_ || windowSeen_ == windowStored_) return;
    if (!now && std::chrono::steady_clock::now() - windowSeenAt_ < std::chrono::seconds(1)) return;
    storeSavedWindow(*preferences_, *windowSeen_);
    windowStored_ = windowSeen_;
}

// The title follows the preset (checked every frame: loading, saving as, renaming and a new
// preset all change the name).
void DesktopRun::updateTitle() {
    Vizer* vizer = screen_->engine();
    const std::string name = vizer ? vizer->getCurrentPresetName() : std::string();
    const std::string now = name.empty() ? std::string("Corvan") : "Corvan \u2014 " + name;
    if (now == title_) return;
    title_ = now;
    setWindowTitle(shown_.window, title_);
}

}  // namespace corvan
