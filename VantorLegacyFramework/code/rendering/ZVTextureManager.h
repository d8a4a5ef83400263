// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The atlases of the process: every atlas image as one texture, every sprite as a descriptor
// (which atlas, where in it, its untrimmed rectangle), and textured quads made by sprite name.
// The product's subclass names the atlases (getTextureAtlasses).

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ZVGeometry.h"
#include "gpu/Gpu.h"

class ZVTexture;
class ZVTexturedRect;
class ZVMetalViewRenderer;

struct ZVTextureImageDesc {
    std::string textureAtlas;  // empty: the sprite belongs to no atlas
    CGRect frame;
    CGRect original;
};

class ZVTextureManager {
public:
    virtual ~ZVTextureManager();

    // Atlas image resource name to sprite-table resource name; none in this class.
    virtual std::optional<std::map<std::string, std::string>> getTextureAtlasses() { return std::nullopt; }

    // Loads every atlas when no atlas texture is loaded; otherwise nothing.
    void ensureTextures(platform::gpu::Device& device);
    bool addTextureAtlas(const std::string& imageName, const std::string& tableName, platform::gpu::Device& device);

    std::shared_ptr<ZVTexturedRect> texturedRectWithImageName(const std::string& sprite, const CGRect& frame,
                                                              ZVMetalViewRenderer* renderer);
    void updateTexturedRect(ZVTexturedRect& rect, const std::string& sprite, const CGRect& frame);
    // The sprite's atlas texture (none for an unknown sprite or a skipped atlas); the sprite's
    // rectangle goes to *textureFrame only when the sprite is known.
    std::shared_ptr<ZVTexture> textureWithImageName(const std::string& sprite, CGRect* textureFrame);
    std::optional<ZVTextureImageDesc> textureImageDescWithName(const std::string& sprite) const;
    void clean();

    const std::map<std::string, std::shared_ptr<ZVTexture>>& textureDictionary() const { return textures_; }
    const std::map<std::string, ZVTextureImageDesc>& imageDictionary() const { return images_; }

    // Sprite-table parser callback.
    void parserStartElement(const std::string& name, const std::map<std::string, std::string>& attributes);

private:
    std::map<std::string, std::shared_ptr<ZVTexture>> textures_;
    std::map<std::string, ZVTextureImageDesc> images_;
    std::string parserCurrentTexturePath_;
};
