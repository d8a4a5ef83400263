// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controllers/Storyboard.h"

#include <map>
#include <utility>

namespace platform::ui {

namespace {

// Keeps process-wide tables of builders and makes controllers and views from them by name. A
// Storyboard object holds just its name and looks its scenes up in the table at each call, so
// scenes registered or forgotten later affect objects already handed out. Both kinds of loading
// run a copy of the builder and wake what it returned.
struct StoryboardEntry {
    std::string initial;
    std::map<std::string, Storyboard::Builder> scenes;
};

std::map<std::string, StoryboardEntry>& storyboards() {
    static std::map<std::string, StoryboardEntry> map;
    return map;
}

std::map<std::string, Nib::Builder>& nibs() {
    static std::map<std::string, Nib::Builder> map;
    return map;
}

}  // namespace

void Storyboard::registerScene(const std::string& storyboard, const std::string& identifier, Builder builder) {
    StoryboardEntry& entry = storyboards()[storyboard];
    // Only the first scene becomes initial by default, and not over an earlier choice:
    // setInitialScene with "b" followed by registering "a" leaves "b" initial.
    if (entry.scenes.empty() && entry.initial.empty()) entry.initial = identifier;
    entry.scenes[identifier] = std::move(builder);
}

void Storyboard::setInitialScene(const std::string& storyboard, const std::string& identifier) {
    // The identifier is not checked here. The entry may be created without scenes, and
    // storyboardWithName still returns null for it until one is registered.
    storyboards()[storyboard].initial = identifier;
}

void Storyboard::unregister(const std::string& storyboard) { storyboards().erase(storyboard); }

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
    auto it = storyboards().find(name);
    if (it == storyboards().end() || it->second.scenes.empty()) return nullptr;
    return std::make_shared<Storyboard>(name);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) const {
    auto board = storyboards().find(name_);
    if (board == storyboards().end()) return nullptr;
    auto scene = board->second.scenes.find(identifier);
    if (scene == board->second.scenes.end() || !scene->second) return nullptr;
    // A copy: a builder may register scenes and so move the one it runs from.
    Builder builder = scene->second;
    std::shared_ptr<ViewController> controller = builder();
    if (controller) controller->awakeFromNib();
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    auto board = storyboards().find(name_);
    if (board == storyboards().end()) return nullptr;
    // Gives null when the initial identifier has no scene registered.
    return instantiateViewControllerWithIdentifier(board->second.initial);
}

void Nib::registerNib(const std::string& name, Builder builder) { nibs()[name] = std::move(builder); }

void Nib::unregister(const std::string& name) { nibs().erase(name); }

// Tells whether the name is registered, even if its builder is empty, in which case loadNibNamed
// returns no views.
bool Nib::exists(const std::string& name) { return nibs().count(name) != 0; }

std::vector<std::shared_ptr<ViewNode>> Nib::loadNibNamed(const std::string& name, Responder* owner) {
    auto it = nibs().find(name);
    if (it == nibs().end() || !it->second) return {};
    Builder builder = it->second;
    std::vector<std::shared_ptr<ViewNode>> objects = builder(owner);
    // Null entries must go before the loop below, which dereferences each object.
    std::erase(objects, nullptr);
    for (const auto& object : objects) awakeViewTree(*object);
    return objects;
}

}  // namespace platform::ui
