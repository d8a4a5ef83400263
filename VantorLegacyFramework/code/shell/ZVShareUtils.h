// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-sharing service of a screen: hands a preset, an arpeggio or a controller-map file to the
// desktop (the options menu of the document-interaction stand-in: save a copy, show in folder), writes
// the current patch to a temporary preset file and shares it, and packs a whole preset bank into one
// bank archive in the temporary folder and shares that. Made by the main view controller at set-up;
// holds its screen weakly. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ui/gestures/Geometry.h"

namespace platform::ui {
class DocumentInteractionController;
class ViewController;
class ViewNode;
}  // namespace platform::ui
class ZVUIIntegrationProtocol;

class ZVShareUtils {
public:
    // The archive's name for the root bank, whose own name is empty.
    static constexpr const char* kRootBankArchiveName = "uncategorized";

    ZVShareUtils(std::weak_ptr<platform::ui::ViewController> viewController, std::weak_ptr<ZVUIIntegrationProtocol> uip);
    virtual ~ZVShareUtils();
    ZVShareUtils(const ZVShareUtils&) = delete;
    ZVShareUtils& operator=(const ZVShareUtils&) = delete;

    std::shared_ptr<platform::ui::ViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }

    // Share a file that exists; false when there is no path or no screen to present on. The rectangle
    // and view anchor a popover where the platform has one; the desktop's menu is an alert.
    virtual bool sharePatchFromPath(const std::string& path, const platform::ui::Rect& rect = {},
                                    platform::ui::ViewNode* view = nullptr);
    virtual bool shareArpeggioFromPath(const std::string& path, const platform::ui::Rect& rect = {},
                                       platform::ui::ViewNode* view = nullptr);
    virtual bool shareMappingFromPath(const std::string& path, const platform::ui::Rect& rect = {},
                                      platform::ui::ViewNode* view = nullptr);
    // Writes the current patch as "<preset name><suffix>" in the temporary folder and shares it; false
    // (nothing shared) when the name cannot be a file name or the write fails.
    bool shareCurrentPatchWithSuffix(const std::string& suffix, platform::ui::Rect rect = {},
                                     platform::ui::ViewNode* view = nullptr);
    // Packs the bank (none: nothing; empty: the root bank, the whole presets folder) into
    // "<bank><suffix>" ("uncategorized<suffix>" for the root bank) and shares it; false when the name
    // cannot be a file name or the archive cannot be written.
    virtual bool shareBankWithName(const std::optional<std::string>& bank, const std::string& suffix,
                                   const platform::ui::Rect& rect = {}, platform::ui::ViewNode* view = nullptr);

    // The controller of the latest share (it keeps the menu alive while shown).
    const std::shared_ptr<platform::ui::DocumentInteractionController>& documentInteractionController() const {
        return documentInteraction_;
    }
    // The folder of the temporary files (ends in "/").
    static std::string temporaryFolder();

private:
    bool share(const std::string& path, const char* event);

    std::weak_ptr<platform::ui::ViewController> viewController_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::shared_ptr<platform::ui::DocumentInteractionController> documentInteraction_;
};
