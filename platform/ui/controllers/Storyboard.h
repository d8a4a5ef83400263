// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builders in place of interface files. A storyboard is a set of controller builders registered
// under the storyboard's name and a scene identifier (one of them the initial scene); a nib is one
// builder registered under its name that makes top-level views for an owner, connecting the owner's
// outlets itself. Whatever a builder made is woken (AwakeFromNib) once the builder has returned,
// so every outlet is connected when awakeFromNib runs. Registration and loading: main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/ViewController.h"

namespace platform::ui {

class Storyboard {
public:
    using Builder = std::function<std::shared_ptr<ViewController>()>;

    // Registering a scene again replaces its builder. The first scene registered under a
    // storyboard is its initial scene until setInitialScene names another.
    static void registerScene(const std::string& storyboard, const std::string& identifier, Builder builder);
    static void setInitialScene(const std::string& storyboard, const std::string& identifier);
    // Forgets every scene of the storyboard.
    static void unregister(const std::string& storyboard);

    // None when no scene is registered under the name.
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);

    const std::string& name() const { return name_; }
    // A new controller of the scene, woken; none for an unknown identifier or a builder that
    // makes nothing.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier) const;
    std::shared_ptr<ViewController> instantiateInitialViewController() const;

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

class Nib {
public:
    // The owner is the object the nib's outlets and actions are connected to (a controller, or a
    // view that loads a nib for itself); the builder casts it to what it expects.
    using Builder = std::function<std::vector<std::shared_ptr<ViewNode>>(Responder* owner)>;

    static void registerNib(const std::string& name, Builder builder);
    static void unregister(const std::string& name);
    static bool exists(const std::string& name);
    // The top-level views in the builder's order, each tree woken; empty for an unknown name.
    static std::vector<std::shared_ptr<ViewNode>> loadNibNamed(const std::string& name, Responder* owner);
};

}  // namespace platform::ui
