// SPDX-License-Identifier: GPL-3.0-or-later
#include "SdlInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/views/TextField.h"
#include "ui/views/TextView.h"

using platform::ui::Key;
using platform::ui::KeyModifier;
using platform::ui::KeyModifierFlags;
using platform::ui::KeyRoute;
using platform::ui::Point;
using platform::ui::TouchDriver;

namespace {

// Whether the wheel has rested for the idle gap (the clock counts nanoseconds, the sums of its
// seconds may fall short by a rounding step).
bool rested(double now, double last) { return now - last >= SdlInput::kWheelIdleGap - 1e-9; }

// The key of an SDL key press; none for keys the screens have no use for (modifiers alone, the
// navigation block, media keys).
std::optional<Key> keyFor(const SDL_Keysym& sym) {
    KeyModifierFlags flags = 0;
    if (sym.mod & KMOD_SHIFT) flags |= KeyModifier::shift;
    if (sym.mod & KMOD_CTRL) flags |= KeyModifier::command;
    if (sym.mod & KMOD_LALT) flags |= KeyModifier::control;
    if (sym.mod & KMOD_CAPS) flags |= KeyModifier::alphaShift;
    std::string input;
    const SDL_Keycode k = sym.sym;
    const int code = sym.scancode;
    switch (k) {
        case SDLK_UP: input = platform::ui::kKeyInputUpArrow; break;
        case SDLK_DOWN: input = platform::ui::kKeyInputDownArrow; break;
        case SDLK_LEFT: input = platform::ui::kKeyInputLeftArrow; break;
        case SDLK_RIGHT: input = platform::ui::kKeyInputRightArrow; break;
        case SDLK_ESCAPE: input = platform::ui::kKeyInputEscape; break;
        case SDLK_RETURN: input = platform::ui::kKeyInputReturn; break;
        case SDLK_KP_ENTER:
            input = platform::ui::kKeyInputReturn;
            flags |= KeyModifier::numericPad;
            break;
        case SDLK_BACKSPACE: input = platform::ui::kKeyInputBackspace; break;
        case SDLK_TAB: input = platform::ui::kKeyInputTab; break;
        case SDLK_SPACE: input = platform::ui::kKeyInputSpace; break;
        case SDLK_KP_0: input = "0"; flags |= KeyModifier::numericPad; break;
        default:
            if (k >= SDLK_F1 && k <= SDLK_F12) {
                input = "<f" + std::to_string(k - SDLK_F1 + 1) + ">";
            } else if (k >= SDLK_KP_1 && k <= SDLK_KP_9) {
                input = std::string(1, static_cast<char>('1' + (k - SDLK_KP_1)));
                flags |= KeyModifier::numericPad;
            } else if (k > 0x20 && k < 0x7F) {
                // Printable ASCII: SDL's keycode is the character of the active layout, unshifted.
                input = std::string(1, static_cast<char>(k));
            } else if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
                // A layout of another script: commands and note keys still find the Latin letter
                // at the same place.
                input = std::string(1, static_cast<char>('a' + (code - SDL_SCANCODE_A)));
            } else if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {
                input = std::string(1, code == SDL_SCANCODE_0 ? '0' : static_cast<char>('1' + (code - SDL_SCANCODE_1)));
            } else {
                return std::nullopt;
            }
    }
    Key key = Key::forInput(input, flags);
    // SDL scancodes are the HID usage codes of the key's place, whatever the layout.
    if (code > SDL_SCANCODE_UNKNOWN) key.keyCode = code;
    return key;
}

// Whether a text input would take the key as a character (not a command combination, not a key
// that edits or moves).
bool typesCharacter(const Key& key) {
    if (key.modifierFlags & (KeyModifier::command | KeyModifier::control | KeyModifier::alternate)) return false;
    if (key.characters.empty()) return false;
    if (key.characters.front() == '<' && key.characters.size() > 1) return false;  // "<up>" and the like
    return std::none_of(key.characters.begin(), key.characters.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

SdlInput::SdlInput(platform::ui::Window& window, TouchDriver& touches, platform::ui::KeyboardDriver& keys)
    : window_(window), touches_(touches), keys_(keys) {
    // SDL starts with text input on; it stays off until a text input has the focus.
    syncTextInput();
}

void SdlInput::setPointScale(double pointsPerEventUnit) {
    if (std::isfinite(pointsPerEventUnit) && pointsPerEventUnit > 0.0) scale_ = pointsPerEventUnit;
}

Point SdlInput::mousePoint(double x, double y) const { return Point{x * scale_, y * scale_}; }

bool SdlInput::handleEvent(const SDL_Event& event) {
    bool used = false;
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: used = mouseButton(event.button); break;
        case SDL_MOUSEMOTION: used = mouseMotion(event.motion); break;
        case SDL_MOUSEWHEEL: used = wheel(event.wheel); break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: used = finger(event.tfinger); break;
        case SDL_MULTIGESTURE: used = multiGesture(event.mgesture); break;
        case SDL_KEYDOWN: used = keyDown(event.key); break;
        case SDL_KEYUP: used = keyUp(event.key); break;
        case SDL_TEXTINPUT: used = textInput(event.text); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                focusLost();
                used = true;
            } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                touches_.endHover();
                used = true;
            }
            break;
        default: break;
    }
    // A tap or a key may have moved the focus into or out of a text input.
    syncTextInput();
    return used;
}

void SdlInput::advance(double seconds) {
    touches_.advance(std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0);
    endIdleWheel();
    syncTextInput();
}

// --- Mouse and touch screen ------------------------------------------------------------------

bool SdlInput::mouseButton(const SDL_MouseButtonEvent& e) {
    if (e.which == SDL_TOUCH_MOUSEID) return false;  // the fingers themselves come as touches
    mouse_ = mousePoint(e.x, e.y);
    if (e.button == SDL_BUTTON_RIGHT) {
        // Only while no finger is down: the click opens something of its own.
        if (e.type != SDL_MOUSEBUTTONDOWN || mouseFinger_ || !fingers_.empty() || pinch_) return false;
        endScroll();
        return touches_.secondaryClick(mouse_);
    }
    if (e.button != SDL_BUTTON_LEFT) return false;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (mouseFinger_) return true;
        endPinch();
        mouseFinger_ = touches_.down(mouse_);
        return true;
    }
    if (!mouseFinger_) return false;
    const TouchDriver::TouchId id = *mouseFinger_;
    mouseFinger_.reset();
    if (const auto* t = touches_.touch(id); t && !(t->locationInView(nullptr) == mouse_)) touches_.move(id, mouse_);
    touches_.up(id);
    return true;
}

bool SdlInput::mouseMotion(const SDL_MouseMotionEvent& e) {
    if (e.which == SDL_TOUCH_MOUSEID) return false;
    mouse_ = mousePoint(e.x, e.y);
    if (!mouseFinger_) {
        // A pointer resting with no button held; a touch screen's fingers or a pinch own the panel.
        if (e.state != 0 || !fingers_.empty() || pinch_) return false;
        touches_.hover(mouse_);
        return true;
    }
    touches_.move(*mouseFinger_, mouse_);
    return true;
}

bool SdlInput::finger(const SDL_TouchFingerEvent& e) {
    if (e.touchId == SDL_MOUSE_TOUCHID) return false;  // made up from the mouse, which comes itself
    // A touchpad's positions are not window points; only its pinch is used (SDL_MULTIGESTURE).
    // (Asking SDL about the device needs its video part running.)
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const SDL_TouchDeviceType type = SDL_GetTouchDeviceType(e.touchId);
        if (type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE) return false;
    }
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return false;
    const platform::ui::Size size = window_.size();
    const Point p{e.x * size.width, e.y * size.height};
    const auto fingerKey = std::make_pair(e.touchId, e.fingerId);
    auto it = fingers_.find(fingerKey);
    switch (e.type) {
        case SDL_FINGERDOWN:
            if (it != fingers_.end()) return false;
            endPinch();
            fingers_[fingerKey] = touches_.down(p);
            return true;
        case SDL_FINGERMOTION:
            if (it == fingers_.end()) return false;
            touches_.move(it->second, p);
            return true;
        case SDL_FINGERUP: {
            if (it == fingers_.end()) return false;
            const TouchDriver::TouchId id = it->second;
            fingers_.erase(it);
            if (const auto* t = touches_.touch(id); t && !(t->locationInView(nullptr) == p)) touches_.move(id, p);
            touches_.up(id);
            return true;
        }
        default: return false;
    }
}

// --- Wheel and pinch -------------------------------------------------------------------------

bool SdlInput::wheel(const SDL_MouseWheelEvent& e) {
    if (e.which == SDL_TOUCH_MOUSEID) return false;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    mouse_ = mousePoint(e.mouseX, e.mouseY);
#endif
    const double x = e.preciseX, y = e.preciseY;
    if (!std::isfinite(x) || !std::isfinite(y) || (x == 0.0 && y == 0.0)) return false;
    if (SDL_GetModState() & KMOD_CTRL) {
        // A pinch needs the panel to itself: not while the button holds a finger down.
        if (mouseFinger_ || y == 0.0) return false;
        endScroll();
        const double step = std::pow(kPinchStep, y);  // away from the user zooms in
        double radius = pinchAtPointer().radius * step;
        if (radius < kPinchRadius / kPinchReach || radius > kPinchRadius * kPinchReach) {
            endPinch();
            radius = pinchAtPointer().radius * step;
        }
        movePinch(radius);
        return true;
    }
    endPinch();
    const double now = touches_.now();
    if (scrolling_ && rested(now, lastScroll_)) endScroll();
    if (!scrolling_) {
        touches_.beginScroll(mouse_);
        scrolling_ = true;
    }
    // Wheel away from the user shows what lies above, as a finger dragging down would; a wheel
    // tilted right shows what lies to the right.
    touches_.scroll(Point{0.0 - x * kWheelStep, y * kWheelStep});
    lastScroll_ = now;
    return true;
}

bool SdlInput::multiGesture(const SDL_MultiGestureEvent& e) {
    // On a touch screen the fingers are touches already and pinch by themselves.
    for (const auto& [fingerKey, id] : fingers_)
        if (fingerKey.first == e.touchId) return false;
    if (!std::isfinite(e.dDist) || e.dDist == 0.0f) return false;
    if (mouseFinger_) return false;
    endScroll();
    Pinch& pinch = pinchAtPointer();
    // dDist is the change of the fingers' distance from their centre, in parts of the device.
    const platform::ui::Size size = window_.size();
    const double span = std::min(size.width, size.height) / 2.0;
    movePinch(pinch.radius + e.dDist * span);
    return true;
}

SdlInput::Pinch& SdlInput::pinchAtPointer() {
    if (pinch_ && rested(touches_.now(), pinch_->last)) endPinch();
    if (!pinch_) {
        Pinch pinch;
        pinch.centre = mouse_;
        pinch.radius = kPinchRadius;
        const Point offset{kPinchRadius, 0.0};
        platform::ui::TouchOptions pointing;
        pointing.type = platform::ui::TouchType::indirect;
        const std::vector<TouchDriver::TouchId> ids = touches_.down({mouse_ - offset, mouse_ + offset}, pointing);
        pinch.a = ids[0];
        pinch.b = ids[1];
        pinch_ = pinch;
    }
    return *pinch_;
}

void SdlInput::movePinch(double radius) {
    // Never onto one point (that has no scale) and never out of all proportion.
    const platform::ui::Size size = window_.size();
    const double largest = std::max({size.width, size.height, 1.0}) * 100.0;
    pinch_->radius = std::clamp(std::isfinite(radius) ? radius : pinch_->radius, 1.0, largest);
    const Point offset{pinch_->radius, 0.0};
    touches_.move({{pinch_->a, pinch_->centre - offset}, {pinch_->b, pinch_->centre + offset}});
    pinch_->last = touches_.now();
}

void SdlInput::endPinch() {
    if (!pinch_) return;
    const Pinch pinch = *pinch_;
    pinch_.reset();
    touches_.up(std::vector<TouchDriver::TouchId>{pinch.a, pinch.b});
}

void SdlInput::endScroll() {
    if (!scrolling_) return;
    scrolling_ = false;
    touches_.endScroll();
}

void SdlInput::endIdleWheel() {
    const double now = touches_.now();
    if (scrolling_ && rested(now, lastScroll_)) endScroll();
    if (pinch_ && rested(now, pinch_->last)) endPinch();
}

// --- Keyboard and text -----------------------------------------------------------------------

bool SdlInput::textInputFocused() const {
    platform::ui::ViewNode* focus = window_.firstResponder();
    return dynamic_cast<platform::ui::TextField*>(focus) || dynamic_cast<platform::ui::TextView*>(focus);
}

void SdlInput::syncTextInput() {
    const bool wanted = textInputFocused();
    if ((SDL_IsTextInputActive() == SDL_TRUE) == wanted) return;
    if (wanted) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

bool SdlInput::commandWouldTake(const Key& key) const {
    for (platform::ui::Responder* r = platform::ui::KeyboardDriver::firstResponder(); r; r = r->nextResponder())
        for (const platform::ui::KeyCommand& command : r->keyCommands())
            if (command.matches(key)) return true;
    return false;
}

bool SdlInput::keyDown(const SDL_KeyboardEvent& e) {
    dropText_ = false;
    const std::optional<Key> key = keyFor(e.keysym);
    if (!key) return false;
    const SDL_Scancode code = e.keysym.scancode;
    const bool typing = textInputFocused() && typesCharacter(*key);
    auto held = heldKeys_.find(code);
    if (e.repeat && held != heldKeys_.end()) {
        // Text input repeats its characters itself. Commands and editing keys repeat; raw presses
        // (a held note) stay one press.
        const HeldKey& h = held->second;
        if (h.delivered && (h.route == KeyRoute::command || h.route == KeyRoute::typed)) {
            const KeyRoute route = keys_.keyDown(h.key);
            keys_.keyUp(h.key);
            dropText_ = typing && route == KeyRoute::command;
        }
        return true;
    }
    // A down without its up (the up went to another window): finish the old press first.
    if (held != heldKeys_.end()) {
        const HeldKey old = held->second;
        heldKeys_.erase(held);
        if (old.delivered) keys_.keyUp(old.key);
    }
    HeldKey h{*key};
    if (!typing || commandWouldTake(*key)) {
        h.delivered = true;
        h.route = keys_.keyDown(*key);
        dropText_ = typing && h.route == KeyRoute::command;
    }
    heldKeys_[code] = h;
    return true;
}

bool SdlInput::keyUp(const SDL_KeyboardEvent& e) {
    auto held = heldKeys_.find(e.keysym.scancode);
    if (held == heldKeys_.end()) return false;
    const HeldKey h = held->second;
    heldKeys_.erase(held);
    // The key as it went down, so the driver finds the way its down went.
    if (h.delivered) keys_.keyUp(h.key);
    return true;
}

bool SdlInput::textInput(const SDL_TextInputEvent& e) {
    if (std::exchange(dropText_, false)) return true;
    const std::string text(e.text, strnlen(e.text, sizeof e.text));
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    platform::ui::ViewNode* focus = window_.firstResponder();
    if (auto* field = dynamic_cast<platform::ui::TextField*>(focus)) {
        field->insertText(text);
        return true;
    }
    if (auto* view = dynamic_cast<platform::ui::TextView*>(focus)) {
        view->insertText(text);
        return true;
    }
    return false;
}

void SdlInput::focusLost() {
    dropText_ = false;
    const std::map<SDL_Scancode, HeldKey> held = std::exchange(heldKeys_, {});
    for (const auto& [code, h] : held)
        if (h.delivered) keys_.keyCancelled(h.key);
    std::vector<TouchDriver::TouchId> ids;
    if (mouseFinger_) ids.push_back(*mouseFinger_);
    for (const auto& [fingerKey, id] : fingers_) ids.push_back(id);
    if (pinch_) {
        ids.push_back(pinch_->a);
        ids.push_back(pinch_->b);
    }
    mouseFinger_.reset();
    fingers_.clear();
    pinch_.reset();
    if (!ids.empty()) touches_.cancel(ids);
    endScroll();
    touches_.endHover();
}
