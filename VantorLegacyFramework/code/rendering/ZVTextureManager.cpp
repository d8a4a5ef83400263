// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTextureManager.h"

#include <expat.h>

#include <algorithm>
#include <filesystem>

#include "ZVDevice.h"
#include "ZVLayoutValues.h"
#include "ZVLog.h"
#include "ZVTexture.h"
#include "ZVTexturedRect.h"
#include "foundation/ResourceBundle.h"

namespace {

// A named data resource of the framework's bundle: the file called exactly `name`, else the first
// (in name order) whose name is `name` plus one extension.
std::optional<std::string> resourcePath(const std::string& name) {
    const std::string& root = ZVDevice::frameworkResourceBundle();
    // Only a plain entry name is looked up: a slash, "." or ".." would make the joined path point
    // somewhere other than an entry of the bundle directory.
    if (root.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    std::filesystem::path found;
    // The error-code overload does not throw, so a missing file simply gives false and the search
    // by stem runs.
    if (std::filesystem::is_regular_file(std::filesystem::path(root) / name, ec)) {
        found = std::filesystem::path(root) / name;
    } else {
        std::vector<std::filesystem::path> matches;
        // If the directory cannot be opened, the iterator is the end iterator and the error code
        // is set, so the loop does not run and the result is none.
        for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec)) {
            const auto& p = it->path();
            // stem() drops only the last extension: "icons" matches "icons.png", but not
            // "icons.min.png", whose stem is "icons.min".
            if (p.stem().string() == name && it->is_regular_file(ec)) matches.push_back(p);
        }
        if (matches.empty()) return std::nullopt;
        // Directory iteration has no specified order; sorting makes the choice repeatable, so with
        // both "icons.ktx" and "icons.png" present the KTX file wins.
        std::sort(matches.begin(), matches.end());
        found = matches.front();
    }
    return found.string();
}

std::optional<std::vector<uint8_t>> dataResource(const std::string& name) {
    const auto path = resourcePath(name);
    if (!path) return std::nullopt;
    return platform::readFileBytes(*path);
}

// Expat passes attributes as alternating names and values ended by a null pointer, hence the step
// of two. The user data is the manager set in addTextureAtlas.
void XMLCALL onSpriteTableStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    std::map<std::string, std::string> map;
    for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) map[attributes[i]] = attributes[i + 1];
    static_cast<ZVTextureManager*>(data)->parserStartElement(name, map);
}

}  // namespace

ZVTextureManager::~ZVTextureManager() { clean(); }

// An empty texture map is the only trigger for loading. If every atlas fails, the next call tries
// again; if just some fail, they are not retried until clean() empties the map.
void ZVTextureManager::ensureTextures(platform::gpu::Device& device) {
    if (!textures_.empty()) return;
    images_.clear();
    parserCurrentTexturePath_.clear();
    auto atlases = getTextureAtlasses();
    if (!atlases) return;
    // Atlases load in order of image name, so when two tables define the same sprite name, the
    // descriptor read last replaces the earlier one.
    for (auto& [image, table] : *atlases) addTextureAtlas(image, table, device);
}

// The result speaks for the texture, not for the sprite table: once the texture is stored, the
// answer is true however far the parse gets.
bool ZVTextureManager::addTextureAtlas(const std::string& imageName, const std::string& tableName, platform::gpu::Device& device) {
    zvTrace("Adding texture atlas %s %s", imageName.c_str(), tableName.c_str());
    const auto imagePath = resourcePath(imageName);
    auto table = dataResource(tableName);
    if (!imagePath) {
        zvLog("Unable to find texture atlas %s", imageName.c_str());
        return false;
    }
    if (!table) {
        zvLog("Unable to find texture XML %s", tableName.c_str());
        return false;
    }
    // A loaded atlas counts as success, and its table is not parsed again.
    if (textures_.count(imageName)) return true;
    zvTrace("Loading texture atlas %s %s", imageName.c_str(), tableName.c_str());
    auto texture = ZVTexture::fromFile(*imagePath, imageName, device);
    if (!texture) {
        auto image = platform::readFileBytes(*imagePath);
        if (!image) {
            zvLog("Unable to read texture atlas %s", imageName.c_str());
            return false;
        }
        texture = std::make_shared<ZVTexture>(std::move(*image), imageName);
        // Returning before the map is touched means that a failed image leaves neither a texture
        // nor sprites behind.
        if (!texture->finalize(device)) return false;
    }
    // The key is the resource name, while sprites look the texture up by their table's imagePath.
    // The two must be equal: imagePath "icons.png" does not find a texture stored under "icons".
    textures_[imageName] = texture;

    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return true;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, onSpriteTableStart, nullptr);
    // A malformed table ends the parse; the sprites read before the error stay.
    XML_Parse(parser, reinterpret_cast<const char*>(table->data()), static_cast<int>(std::min<size_t>(table->size(), INT32_MAX)),
              XML_TRUE);
    XML_ParserFree(parser);
    return true;
}

// Keeps the current atlas path between calls: a TextureAtlas element sets it and the sprite
// elements after it copy it. The order of elements therefore decides which atlas a sprite belongs
// to.
void ZVTextureManager::parserStartElement(const std::string& name, const std::map<std::string, std::string>& a) {
    // A missing attribute reads as 0, and a present one is rounded to float precision before it is
    // widened again.
    auto number = [&](const char* key) {
        auto it = a.find(key);
        return it == a.end() ? 0.0 : static_cast<double>(static_cast<float>(zvLeadingNumber(it->second)));
    };
    if (name == "TextureAtlas") {
        auto it = a.find("imagePath");
        parserCurrentTexturePath_ = it == a.end() ? "" : it->second;
    } else if (name == "sprite") {
        auto it = a.find("n");
        if (it == a.end()) return;
        // A sprite without oW gets an original width of 0, which
        // ZVTexturedRect::updateVertexBuffer takes as "not trimmed" and draws at the full frame.
        images_[it->second] = ZVTextureImageDesc{parserCurrentTexturePath_, CGRectMake(number("x"), number("y"), number("w"), number("h")),
                                                 CGRectMake(number("oX"), number("oY"), number("oW"), number("oH"))};
    } else {
        // Any other element ends the current atlas, so sprites that follow it get an empty atlas
        // name until the next TextureAtlas.
        parserCurrentTexturePath_.clear();
    }
}

std::shared_ptr<ZVTexture> ZVTextureManager::textureWithImageName(const std::string& sprite, CGRect* textureFrame) {
    auto it = images_.find(sprite);
    if (it == images_.end()) return nullptr;
    if (textureFrame) *textureFrame = it->second.frame;
    auto t = textures_.find(it->second.textureAtlas);
    return t == textures_.end() ? nullptr : t->second;
}

std::optional<ZVTextureImageDesc> ZVTextureManager::textureImageDescWithName(const std::string& sprite) const {
    auto it = images_.find(sprite);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<ZVTexturedRect> ZVTextureManager::texturedRectWithImageName(const std::string& sprite, const CGRect& frame,
                                                                            ZVMetalViewRenderer* renderer) {
    auto desc = textureImageDescWithName(sprite);
    if (!desc) return nullptr;
    // The texture may be null here when the atlas was skipped; the quad is still made, but does
    // not draw until it is given a texture.
    return ZVTexturedRect::create(renderer, frame, textureWithImageName(sprite, nullptr), desc->frame, desc->original);
}

// An unknown sprite name leaves the quad showing what it showed before.
void ZVTextureManager::updateTexturedRect(ZVTexturedRect& rect, const std::string& sprite, const CGRect& frame) {
    auto desc = textureImageDescWithName(sprite);
    if (!desc) return;
    rect.updateWithFrame(frame, textureWithImageName(sprite, nullptr), desc->frame, desc->original);
}

// Emptying the texture map is also what lets ensureTextures load again. Quads hold their textures
// weakly, so they do not keep a purged atlas alive.
void ZVTextureManager::clean() {
    textures_.clear();
    images_.clear();
}
