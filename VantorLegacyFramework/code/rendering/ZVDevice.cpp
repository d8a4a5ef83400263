// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVDevice.h"

#include <algorithm>
#include <filesystem>
#include <vector>
#include <mutex>

#include "ZVLog.h"
#include "foundation/NamedColours.h"

using namespace ZVDeviceTypes;

namespace {

// Works out the device class, its scales and its zoom state from one process-wide record of facts.
// Two paths lead to a class: type() judges by the screen and keeps its answer in the facts, while
// deviceModelType() looks up the hardware identifier at every call. The scale and zoom answers for
// phones build on the second path, since display zoom changes the screen's measures but not the
// identifier. Facts come in through setFacts() or adoptDeviceInfo(), which also drop the kept
// render scale, so they have to run before the answers mean anything.
struct State {
    // Recursive: the derived answers ask each other (the render scale asks the type).
    std::recursive_mutex mutex;
    ZVDeviceFacts facts;
    bool moreSpace = false;
    std::optional<double> renderScale;
};
// The record is a local static, built at the first call, so code running during static
// initialisation can use it too.
State& state() {
    static State s;
    return s;
}

// One positive side is enough. Without any, typeLocked() leaves the type at 0 and tries again at
// the next call.
bool hasScreen(const ZVDeviceFacts& f) {
    return f.screenBounds.width > 0 || f.screenBounds.height > 0 || f.preferredModeSize.width > 0 ||
           f.preferredModeSize.height > 0;
}

// Judges by the mode's longer side in pixels. The tests are strict, so each size falls through its
// own limit to the next one: 2388 is not above 2388 but is above 2360 and gives iPadPro11Inch.
// Between 2224 and 2360 the shorter side decides: 2360 x 1640 gives iPad109Inch, 2266 x 1488 gives
// iPad83Inch. moreSpace is only ever raised here, so the caller clears it first.
ZVDeviceType padTypeFromMode(double p, double smaller, bool& moreSpace) {
    if (p > 3179) {
        moreSpace = true;
        return iPadPro;
    }
    if (p > 2777) {
        moreSpace = true;
        return iPadPro11Inch;
    }
    if (p > 2388) return iPadPro;
    if (p > 2360) return iPadPro11Inch;
    if (p > 2224) return smaller > 1488 ? iPad109Inch : iPad83Inch;
    if (p > 2160) return iPadPro105Inch;
    if (p > 2048) return iPad102Inch;
    return iPad;
}

// By the larger side of the bounds in points; the mode's larger side in pixels tells the two 896-point classes apart.
ZVDeviceType phoneTypeFromBounds(double l, double p) {
    if (l > 896) return iPhone12Max;
    // 852 needs its own test before the next one, which would otherwise put it among the 896-point
    // classes.
    if (l == 852) return iPhone12;
    if (l > 844) {
        // With 896 points, a mode of 2688 pixels gives iPhoneXMax and one of 1792 gives iPhoneXR.
        if (p > 2436) return iPhoneXMax;
        if (p > 1334) return iPhoneXR;
        return Unknown;
    }
    if (l > 812) return iPhone12;
    if (l > 780) return iPhoneX;
    if (l > 693) return iPhone6Plus;
    if (l > 667) return iPhone12Zoomed;
    if (l > 568) return iPhone6;
    if (l > 480) return iPhone5S;
    return iPhoneSmall;
}

// The kept type, computed when it is 0 and a screen is known; caller holds the mutex.
ZVDeviceType typeLocked() {
    State& s = state();
    ZVDeviceFacts& f = s.facts;
    // A nonzero type wins, whether it was computed earlier or put there by setType() or
    // setFacts(); moreSpace is then left as it was.
    if (f.deviceType != 0 || !hasScreen(f)) return f.deviceType;
    s.moreSpace = false;
    const double p = std::max(f.preferredModeSize.width, f.preferredModeSize.height);
    ZVDeviceType type;
    if (f.padIdiom)
        type = padTypeFromMode(p, std::min(f.preferredModeSize.width, f.preferredModeSize.height), s.moreSpace);
    else if (f.macIdiom)
        type = Mac;
    else
        type = phoneTypeFromBounds(std::max(f.screenBounds.width, f.screenBounds.height), p);
    f.deviceType = type;
    return type;
}

// Ties a class to whole identifiers and, where a row has them, to prefixes. A row with the prefix
// "iPad" or "iPhone" must stay behind the rows listing such models, or it would take them all.
struct ModelRow {
    ZVDeviceType type;
    std::vector<const char*> models;
    // Any other identifier beginning with one of these.
    std::vector<const char*> prefixes = {};
};

// Tested in order; the first row naming the identifier wins.
const ModelRow kModelRows[] = {
    {iPadPro,
     {"iPad6,7", "iPad6,8", "iPad7,1", "iPad7,2", "iPad8,5", "iPad8,6", "iPad8,7", "iPad8,8", "iPad8,11", "iPad8,12",
      "iPad13,8", "iPad13,9", "iPad13,10", "iPad13,11", "iPad14,5", "iPad14,6"}},
    {iPadPro11Inch,
     {"iPad8,1", "iPad8,2", "iPad8,3", "iPad8,4", "iPad8,9", "iPad8,10", "iPad13,4", "iPad13,5", "iPad13,6",
      "iPad13,7", "iPad14,3", "iPad14,4"}},
    {iPad109Inch, {"iPad13,1", "iPad13,2", "iPad13,16", "iPad13,17", "iPad13,18", "iPad13,19"}},
    {iPadPro105Inch, {"iPad7,3", "iPad7,4", "iPad11,3", "iPad11,4"}},
    {iPad102Inch, {"iPad7,11", "iPad7,12", "iPad11,7", "iPad11,6", "iPad12,1", "iPad12,2"}},
    {iPad83Inch, {"iPad14,1", "iPad14,2"}},
    {iPad, {}, {"iPad"}},
    {iPhone12,
     {"iPhone13,2", "iPhone13,3", "iPhone14,2", "iPhone14,5", "iPhone14,7", "iPhone15,2", "iPhone15,4", "iPhone16,1"}},
    {iPhone12Max, {"iPhone13,4", "iPhone14,3", "iPhone14,8", "iPhone15,3", "iPhone15,5", "iPhone16,2"}},
    {iPhoneX, {"iPhone10,3", "iPhone10,6", "iPhone11,2", "iPhone12,3", "iPhone13,1", "iPhone14,4"}},
    {iPhoneXMax, {"iPhone11,4", "iPhone11,6", "iPhone12,5"}},
    {iPhoneXR, {"iPhone11,8", "iPhone12,1"}},
    {iPhone6Plus, {"iPhone7,1", "iPhone8,2", "iPhone9,2", "iPhone9,4", "iPhone10,2", "iPhone10,5"}},
    {iPhone6, {"iPhone7,2", "iPhone8,1", "iPhone9,1", "iPhone9,3", "iPhone10,1", "iPhone10,4", "iPhone14,6"}},
    // Every older or unlisted iPhone, and every iPod, takes the smallest current class.
    {iPhone5S, {}, {"iPhone", "iPod"}},
};

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

ZVDeviceType modelType(const std::string& model) {
    for (const ModelRow& row : kModelRows) {
        // Identifiers are compared whole: "iPad8,1" gives iPadPro11Inch, while "iPad8,11" belongs
        // to the iPadPro row.
        for (const char* m : row.models)
            if (model == m) return row.type;
        for (const char* prefix : row.prefixes)
            if (startsWith(model, prefix)) return row.type;
    }
    return Unknown;
}

}  // namespace

void ZVDevice::setFacts(const ZVDeviceFacts& facts) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // The whole record is replaced, including the type: a nonzero deviceType in the new facts is
    // taken as the answer, and 0 has it computed from the screen.
    state().facts = facts;
    state().moreSpace = false;
    state().renderScale.reset();
}

const ZVDeviceFacts& ZVDevice::facts() { return state().facts; }

void ZVDevice::adoptDeviceInfo(const platform::DeviceInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    ZVDeviceFacts& f = state().facts;
    // Clearing the type makes the next type() measure the new screen. Fields that the device info
    // does not supply, such as the display name, the colours and the plugin flag, keep their
    // values.
    f.deviceType = 0;
    f.mainScreenScale = info.mainScreen.scale;
    f.nativeScale = info.mainScreen.nativeScale;
    f.screenBounds = CGSize{info.mainScreen.width, info.mainScreen.height};
    f.preferredModeSize = CGSize{info.mainScreen.modeWidth, info.mainScreen.modeHeight};
    f.padIdiom = info.idiom == platform::UserInterfaceIdiom::pad;
    f.phoneIdiom = info.idiom == platform::UserInterfaceIdiom::phone;
    f.macIdiom = info.idiom == platform::UserInterfaceIdiom::mac;
    f.physicalMemory = info.physicalMemory;
    f.machine = info.machine;
    auto simulator = info.environment.find("SIMULATOR_MODEL_IDENTIFIER");
    f.simulatorModelIdentifier =
        simulator == info.environment.end() ? std::nullopt : std::optional<std::string>(simulator->second);
    state().moreSpace = false;
    state().renderScale.reset();
}

void ZVDevice::initWithDisplayName(const std::string& displayName, const platform::ResourceBundle& bundle) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().facts.displayName = displayName;
    state().facts.frameworkResourceRoot = bundle.root();
    // The bundle's colours replace the previous ones; entries of a bad shape are reported and
    // skipped, a bundle without a table has none.
    std::vector<std::string> problems;
    const platform::NamedColourTable table = platform::NamedColourTable::load(bundle, &problems);
    // Problems are logged only when the table has at least one usable colour.
    if (table.size() > 0)
        for (const std::string& problem : problems) zvLog("named colours: %s", problem.c_str());
    std::map<std::string, ZVColor>& colours = state().facts.namedColors;
    // Without this, names known only to the previous bundle would still be found.
    colours.clear();
    for (const auto& [name, c] : table.colours()) colours[name] = ZVColor{c.red, c.green, c.blue, c.alpha};
}

const std::string& ZVDevice::displayName() { return facts().displayName; }
const std::string& ZVDevice::frameworkResourceBundle() { return facts().frameworkResourceRoot; }

std::optional<std::string> ZVDevice::frameworkResourceURL(const std::string& name, const std::string& extension) {
    const std::string& root = facts().frameworkResourceRoot;
    if (root.empty() || name.empty()) return std::nullopt;
    // A name may lie in a folder of the resources ("manuals/tableofcontents"), but one that is
    // absolute or climbs out of them is not a resource.
    if (extension.find('/') != std::string::npos || name.front() == '/') return std::nullopt;
    // Whole path parts are compared, so "manuals/../x" is refused while a file name such as "a..b"
    // passes.
    for (const auto& part : std::filesystem::path(name))
        if (part == ".." || part == ".") return std::nullopt;
    // The extension is appended rather than replaced, so "icon.small" with "png" becomes
    // "icon.small.png".
    std::filesystem::path path = std::filesystem::path(root) / (extension.empty() ? name : name + "." + extension);
    // With an error code the file test reports failure instead of throwing, and the caller gets no
    // path.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path.string();
}

std::optional<std::string> ZVDevice::frameworkResourcePath(const std::string& name, const std::string& type) {
    return frameworkResourceURL(name, type);
}

std::optional<ZVColor> ZVDevice::namedColor(const std::string& name) {
    const auto& colors = facts().namedColors;
    auto it = colors.find(name);
    if (it == colors.end()) return std::nullopt;
    return it->second;
}

bool ZVDevice::operatesAsPlugin() { return facts().operatesAsPlugin; }

void ZVDevice::setOperatesAsPlugin(bool plugin) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().facts.operatesAsPlugin = plugin;
}

ZVDeviceType ZVDevice::type() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return typeLocked();
}

void ZVDevice::setType(ZVDeviceType type) {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // A nonzero type overrides the measured one; 0 makes type() measure again.
    state().facts.deviceType = type;
}

ZVDeviceType ZVDevice::screenType() {
    const ZVDeviceType t = type();
    // The X class normally has 3 pixels per point, so its bounds at a scale of 2 are answered as
    // iPhoneXR.
    if (t == iPhoneX && facts().mainScreenScale == 2.0) return iPhoneXR;
    return t;
}

// Classifies a given pixel size without keeping the result. Unlike in padTypeFromMode(), the
// limits here belong to the class they name, so 2388 gives iPadPro11Inch directly.
ZVDeviceType ZVDevice::typeFromSize(CGSize pixels) {
    const double p = std::max(pixels.width, pixels.height);
    if (iPad()) {
        if (p >= 2732) return iPadPro;
        if (p >= 2388) return iPadPro11Inch;
        if (p >= 2360) return iPad109Inch;
        if (p >= 2224) return std::min(pixels.width, pixels.height) >= 1668 ? iPadPro105Inch : iPad83Inch;
        if (p >= 2160) return iPad102Inch;
        // A plain iPad would name the function ZVDevice::iPad() here, so the class needs its
        // namespace.
        return ZVDeviceTypes::iPad;
    }
    // The scale is that of the running device, not of the size passed in: 2532 pixels at scale 3
    // are 844 points and give iPhone12.
    const double d = p / retinaScale();
    if (d >= 926) return iPhone12Max;
    if (d >= 896) return p >= 2688 ? iPhoneXMax : iPhoneXR;
    if (d >= 844) return iPhone12;
    if (d >= 812) return iPhoneX;
    if (d >= 736) return iPhone6Plus;
    if (d >= 693) return iPhone12Zoomed;
    if (d >= 667) return iPhone6;
    if (d >= 568) return iPhone5S;
    return iPhoneSmall;
}

std::optional<std::string> ZVDevice::deviceModel() {
    const ZVDeviceFacts& f = facts();
    if (f.machine.empty()) return std::nullopt;
    // A simulator reports the host's processor; the model it simulates is in its environment.
    if (f.machine == "x86_64" || f.machine == "arm64") return f.simulatorModelIdentifier;
    return f.machine;
}

ZVDeviceType ZVDevice::deviceModelType() {
    const std::optional<std::string> model = deviceModel();
    return model ? modelType(*model) : Unknown;
}

// The model's class as the user sees it: a zoomed screen shows fewer points, so each zoomed phone
// steps down to a smaller class, for example iPhone6Plus to iPhone6.
ZVDeviceType ZVDevice::machineType() {
    const ZVDeviceType t = deviceModelType();
    if (!iPhoneZoomed()) return t;
    switch (t) {
    case iPhone6: return iPhone5S;
    case iPhone6Plus: return iPhone6;
    case iPhoneX: return iPhone12Zoomed;
    case iPhoneXR: return iPhoneX;
    case iPhoneXMax: return iPhoneX;
    case iPhone12: return iPhone12Zoomed;
    case iPhone12Max: return iPhoneX;
    default: return t;
    }
}

CGSize ZVDevice::typeSize(ZVDeviceType type) {
    // Indexed by type less 1, so the rows must follow the order of the enum values, and the 18 in
    // the range test must match their number. Sizes are given with the longer side first.
    static const CGSize sizes[] = {
        {480, 320},  {568, 320},  {568, 320},   {667, 375},  {736, 414},  {812, 375},
        {896, 414},  {896, 414},  {693, 320},   {844, 390},  {926, 428},  {1133, 744},
        {1024, 768}, {1080, 810}, {1112, 834},  {1180, 820}, {1194, 834}, {1366, 1024},
    };
    if (type < 1 || type > 18) return CGSize{1024, 786};
    return sizes[type - 1];
}

double ZVDevice::renderScale() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // Computed at the first call and kept until the facts are replaced. The iPhone6 class is fixed
    // at 2, whatever the screen reports.
    if (!state().renderScale) state().renderScale = typeLocked() == iPhone6 ? 2.0 : state().facts.mainScreenScale;
    return *state().renderScale;
}

// Pixels per point by model. The zoomed exceptions agree with machineType(): an iPhone6Plus then
// counts as iPhone6 with 2, an iPhoneXR as iPhoneX with 3.
double ZVDevice::retinaScale() {
    switch (deviceModelType()) {
    case iPhoneX:
    case iPhoneXMax:
    case iPhone12Zoomed:
    case iPhone12:
    case iPhone12Max: return 3;
    case iPhone6Plus: return iPhoneZoomed() ? 2 : 3;
    case iPhoneXR: return iPhoneZoomed() ? 3 : 2;
    default: return 2;
    }
}

bool ZVDevice::iPad() { return facts().padIdiom; }
bool ZVDevice::iPhone() { return facts().phoneIdiom; }

bool ZVDevice::bigIPhone() {
    if (!iPhone()) return false;
    // This goes by the screen, so a phone zoomed down to iPhone12Zoomed does not count as big.
    switch (type()) {
    case iPhone12:
    case iPhone12Max:
    case iPhoneXR:
    case iPhoneXMax:
    case iPhoneX:
    case iPhone6Plus: return true;
    default: return false;
    }
}

// A phone is zoomed when its native scale lies above what its model normally has. The model comes
// from deviceModelType(), because machineType() itself asks this function and would recurse.
bool ZVDevice::iPhoneZoomed() {
    if (!iPhone()) return false;
    const double s = facts().nativeScale;
    switch (deviceModelType()) {
    case iPhone6: return s > 2;
    // This model is matched by two narrow ranges instead of one limit: 2.88 counts as zoomed, 3.0
    // does not.
    case iPhone6Plus: return (s > 2.8 && s < 2.9) || (s > 3.3 && s < 3.4);
    case iPhone12:
    case iPhone12Max:
    case iPhoneXMax: return s > 3;
    // Of the X class only this model offers display zoom.
    case iPhoneX: return s > 3 && deviceModel() == "iPhone13,1";
    case iPhoneXR: return s > 2;
    default: return false;
    }
}

bool ZVDevice::iPadMoreSpace() {
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // Called for its side effect: moreSpace is settled only while the type is being computed.
    typeLocked();
    return state().moreSpace;
}

bool ZVDevice::portrait() {
    const CGSize& b = facts().screenBounds;
    // Equal sides count as landscape.
    return b.height > b.width;
}

bool ZVDevice::landscape() { return !portrait(); }
bool ZVDevice::highMem() { return facts().physicalMemory > 3000000000ULL; }
bool ZVDevice::forceTouch() { return facts().forceTouchAvailable; }
CGRect ZVDevice::modularFullRect() { return CGRectMake(0, 0, 4247, 9319); }

// The phone factors equal the class's longer side in points over 812, as 896 / 812 = 1.1034483 and
// 693 / 812 = 0.8534483. The tablet factors are over 1024, as 1080 / 1024 = 1.0546875; the last
// three classes share 1112 / 1024.
float ZVDevice::getDeviceRatio() {
    switch (type()) {
    case iPhoneXR:
    case iPhoneXMax: return 1.1034483f;
    case iPhone12Zoomed: return 0.8534483f;
    case iPhone12: return 1.0394089f;
    case iPhone12Max: return 1.1403941f;
    case iPad83Inch: return 1.1064453f;
    case iPad102Inch: return 1.0546875f;
    case iPadPro105Inch:
    case iPad109Inch:
    case iPadPro11Inch: return 1.0859375f;
    default: return 1.0f;  // iPad, iPadPro and every type outside 7 to 17
    }
}
