// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two documents that carry cloud copies: text (presets, arpeggios, controller and program maps)
// and raw bytes (timbres). A text document reads any bytes; bytes that are not UTF-8 give empty content.

#include <cstdint>
#include <string>
#include <vector>

#include "cloud/CloudDocument.h"

class ZVDocument : public platform::cloud::Document {
public:
    using Document::Document;
    std::string content;

protected:
    std::vector<uint8_t> contentsForType() const override;
    bool loadFromContents(const std::vector<uint8_t>& bytes) override;
};

class ZVBinaryDocument : public platform::cloud::Document {
public:
    using Document::Document;
    std::vector<uint8_t> data;

protected:
    std::vector<uint8_t> contentsForType() const override { return data; }
    bool loadFromContents(const std::vector<uint8_t>& bytes) override {
        data = bytes;
        return true;
    }
};
