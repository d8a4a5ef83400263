#pragma once
// The cloud document service of a screen: the cloud copies of arpeggios, controller maps,
// presets, program-change maps and timbres. Made by the main view controller at set-up; holds its
// screen weakly.
//
// Until a cloud folder is configured for the machine there is no cloud container: the folders
// are not created (false) and nothing is copied (false).

#include <memory>
#include <string>

class ZVUIIntegrationProtocol;

class ZVCloudDocuments {
public:
    explicit ZVCloudDocuments(std::weak_ptr<ZVUIIntegrationProtocol> uip) : uip_(std::move(uip)) {}
    virtual ~ZVCloudDocuments() = default;
    ZVCloudDocuments(const ZVCloudDocuments&) = delete;
    ZVCloudDocuments& operator=(const ZVCloudDocuments&) = delete;

    // Create one kind's cloud folder; false when there is no cloud container.
    virtual bool createUbiquitousArpeggioPath() { return false; }
    virtual bool createUbiquitousCCMapPath() { return false; }
    virtual bool createUbiquitousPatchPath() { return false; }
    virtual bool createUbiquitousPGMMapPath() { return false; }
    virtual bool createUbiquitousTimbrePath() { return false; }
    // Copies a saved preset (file name relative to the presets folder, full local path) to the
    // cloud presets folder; false when there is no cloud container.
    virtual bool saveCloudPatchWithFilename(const std::string& /*fileName*/, const std::string& /*sandboxPath*/) {
        return false;
    }
    // Copies a saved arpeggio (file name, full local path) to the cloud arpeggios folder; false
    // when there is no cloud container.
    virtual bool saveCloudArpeggioWithFilename(const std::string& /*fileName*/, const std::string& /*sandboxPath*/) {
        return false;
    }

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }

private:
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
};
