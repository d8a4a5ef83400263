// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cloud copies of the user's files: presets, arpeggios, controller maps, program-change maps and
// timbres, each kind in its folder under the container's "Documents" folder. It creates the folders at
// set-up, copies a file after the user saved it locally (on the background queue), loads a cloud
// file into the engine when the user picks it in the share page's cloud browser, and deletes cloud
// files. The container is the folder the settings name (platform/cloud); without one every folder
// operation answers none and nothing is copied. Made by the main view controller at set-up; holds
// its screen weakly. Loads run on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ZVUIIntegrationProtocol;

class ZVCloudDocuments {
public:
    explicit ZVCloudDocuments(std::weak_ptr<ZVUIIntegrationProtocol> uip) : uip_(std::move(uip)) {}
    virtual ~ZVCloudDocuments() = default;
    ZVCloudDocuments(const ZVCloudDocuments&) = delete;
    ZVCloudDocuments& operator=(const ZVCloudDocuments&) = delete;

    // Each kind's folder, or none without a container.
    static std::optional<std::string> ubiquitousPresetsPath();
    static std::optional<std::string> ubiquitousArpeggiosPath();
    static std::optional<std::string> ubiquitousCCMapsPath();
    static std::optional<std::string> ubiquitousPGMMapsPath();
    static std::optional<std::string> ubiquitousTimbresPath();

    // Create one kind's cloud folder (and have it brought to this machine); false when there is no
    // container or the folder cannot be made.
    virtual bool createUbiquitousArpeggioPath();
    virtual bool createUbiquitousCCMapPath();
    virtual bool createUbiquitousPatchPath();
    virtual bool createUbiquitousPGMMapPath();
    virtual bool createUbiquitousTimbrePath();

    // Copy a local file (name relative to the kind's folder, full local path) to its cloud folder, on
    // the background queue; false when there is no container (nothing is copied then).
    virtual bool saveCloudPatchWithFilename(const std::string& fileName, const std::string& sandboxPath);
    virtual bool saveCloudArpeggioWithFilename(const std::string& fileName, const std::string& sandboxPath);
    virtual bool saveCloudCCMapWithFilename(const std::string& fileName, const std::string& sandboxPath);
    virtual bool saveCloudPGMMapWithFilename(const std::string& fileName, const std::string& sandboxPath);
    virtual bool saveCloudTimbreWithFilename(const std::string& fileName, const std::string& sandboxPath);

    // Open a cloud file and make the engine read it (checkpoints and notifications as each kind
    // needs); a file that cannot be opened or read shows "Couldn't load ..." and changes nothing.
    virtual void loadCloudPatch(const std::string& fileName);
    virtual void loadCloudArpeggio(const std::string& fileName);
    virtual void loadCloudCCMap(const std::string& fileName);
    void loadCloudPGMMap(const std::string& fileName);
    void loadCloudTimbreFrom(const std::string& fileName, const std::string& destination,
                             std::function<void(bool success)> handler);

    // Delete a cloud file (on the background queue, coordinated with saves); silent.
    virtual void deleteCloudPatch(const std::string& fileName);
    virtual void deleteCloudArpeggio(const std::string& fileName);
    virtual void deleteCloudCCMap(const std::string& fileName);
    void deleteCloudPGMMap(const std::string& fileName);
    void deleteCloudTimbre(const std::string& fileName);

    // The failure alert of a load, after releasing the busy counter.
    void loadCloudFailed(const std::string& fileName, const std::string& type);

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }

    // The title of a failed load's alert.
    static std::string loadFailedTitle(const std::string& type, const std::string& fileName);

private:
    enum class Kind { presets, arpeggios, ccMaps, pgmMaps, timbres };
    static std::optional<std::string> folderOf(Kind kind);
    static bool createFolder(Kind kind);
    bool saveCopy(Kind kind, const std::string& fileName, const std::string& sandboxPath);
    void load(Kind kind, const std::string& fileName, const std::string& destination,
              std::function<void(bool)> handler);
    void remove(Kind kind, const std::string& fileName);

    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
};
