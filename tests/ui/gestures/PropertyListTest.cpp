// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SharedReferencePlist.h"
#include "foundation/NamedColours.h"
#include "foundation/PlistNodeBudget.h"
#include "foundation/PropertyList.h"
#include "foundation/ResourceBundle.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

PlistValue sampleTree() {
    PlistDictionary style{{"TextSize", 14}, {"TextSizeLarge", 17.5}, {"TextColor", "LabelGrey"}, {"TextParagraph", true}};
    PlistDictionary root{
        {"Label", PlistValue(style)},
        {"Values", PlistValue(PlistArray{"Sine", "Saw", "", "Ünïcödé"})},
        {"Negative", PlistValue(int64_t{-42})},
        {"Big", PlistValue(int64_t{1} << 40)},
        {"Off", false},
        {"Blob", PlistValue(PlistData{0, 1, 2, 255})},
        {"Empty", PlistValue(PlistDictionary{})},
    };
    return PlistValue(root);
}

class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("corvan-plist-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

TEST(PropertyListTest, XmlAndBinaryRoundTrip) {
    const PlistValue tree = sampleTree();
    for (PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
        SCOPED_TRACE(format == PlistFormat::xml ? "xml" : "binary");
        const auto bytes = writePropertyList(tree, format);
        ASSERT_TRUE(bytes);
        const PlistReadResult read = readPropertyList(*bytes);
        ASSERT_TRUE(read) << read.error;
        EXPECT_TRUE(read.error.empty());
        EXPECT_EQ(*read.value, tree);
        EXPECT_EQ(*read.value->find("Negative")->integer(), -42);
    }
    // Nothing to write: no bytes rather than a broken file.
    EXPECT_FALSE(writePropertyList(PlistValue(), PlistFormat::xml));
    EXPECT_FALSE(writePropertyList(PlistValue(PlistArray{PlistValue()}), PlistFormat::binary));
}

TEST(PropertyListTest, ReadsAHandWrittenStyleTableByKeyPath) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>KnobLabel</key>
  <dict>
    <key>TextSize</key><integer>11</integer>
    <key>TextSizeTablet</key><real>13.5</real>
    <key>TextFont</key><string>FuturaBT-Book</string>
    <key>TextHeader</key><true/>
  </dict>
</dict>
</plist>
)";
    const PlistReadResult read = readPropertyList(bytesOf(xml));
    ASSERT_TRUE(read) << read.error;
    const PlistValue& root = *read.value;
    EXPECT_EQ(root.valueForKeyPath("KnobLabel.TextSize")->number(), 11.0);
    EXPECT_EQ(root.valueForKeyPath("KnobLabel.TextSizeTablet")->number(), 13.5);
    EXPECT_EQ(*root.valueForKeyPath("KnobLabel.TextFont")->string(), "FuturaBT-Book");
    EXPECT_TRUE(*root.valueForKeyPath("KnobLabel.TextHeader")->boolean());
    // Missing keys and values of the wrong kind are absent, not errors.
    EXPECT_EQ(root.valueForKeyPath("KnobLabel.TextLines"), nullptr);
    EXPECT_EQ(root.valueForKeyPath("Nope.TextSize"), nullptr);
    EXPECT_EQ(root.valueForKeyPath("KnobLabel.TextFont.Deeper"), nullptr);
    EXPECT_EQ(root.valueForKeyPath("KnobLabel.TextFont")->number(), std::nullopt);
}

TEST(PropertyListTest, MalformedInputGivesAClearError) {
    const std::vector<std::string> bad = {
        "",
        "plain words",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
        "bplist00",
        "bplist00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        const PlistReadResult read = readPropertyList(bytesOf(text));
        EXPECT_FALSE(read);
        EXPECT_FALSE(read.error.empty());
    }
    EXPECT_FALSE(readPropertyList(nullptr, 10));

    // Every truncation and single-byte corruption of a binary list reads or fails cleanly.
    const auto good = writePropertyList(sampleTree(), PlistFormat::binary);
    ASSERT_TRUE(good);
    for (size_t n = 0; n < good->size(); ++n) {
        const PlistReadResult read = readPropertyList(good->data(), n);
        EXPECT_TRUE(read || !read.error.empty());
    }
    for (size_t i = 0; i < good->size(); ++i) {
        std::vector<uint8_t> bytes = *good;
        bytes[i] ^= 0xA5;
        const PlistReadResult read = readPropertyList(bytes);
        EXPECT_TRUE(read || !read.error.empty());
    }
}

void bigEndian(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A binary list of `n` one-item arrays, each holding the next; the last refers to `lastRef` (an
// empty array when it is n).
std::vector<uint8_t> binaryChain(uint64_t n, uint64_t lastRef) {
    std::vector<uint8_t> b{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (uint64_t i = 0; i < n; ++i) {
        offsets.push_back(b.size());
        b.push_back(0xA1);
        bigEndian(b, i + 1 < n ? i + 1 : lastRef, 4);
    }
    offsets.push_back(b.size());
    b.push_back(0xA0);
    const uint64_t table = b.size();
    for (uint64_t o : offsets) bigEndian(b, o, 4);
    b.insert(b.end(), 6, 0);
    b.push_back(4);
    b.push_back(4);
    bigEndian(b, n + 1, 8);
    bigEndian(b, 0, 8);
    bigEndian(b, table, 8);
    return b;
}

TEST(PropertyListTest, HostileNestingIsRefusedBeforeItCanOverflowTheStack) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 1'000'000; ++i) xml += "<array>";
    for (int i = 0; i < 1'000'000; ++i) xml += "</array>";
    xml += "</plist>";
    PlistReadResult read = readPropertyList(bytesOf(xml));
    EXPECT_FALSE(read);
    EXPECT_NE(read.error.find("nested"), std::string::npos);

    read = readPropertyList(binaryChain(1'000'000, 0));
    EXPECT_FALSE(read);
    EXPECT_NE(read.error.find("nested"), std::string::npos);
    // A container that holds itself.
    read = readPropertyList(binaryChain(3, 0));
    EXPECT_FALSE(read);

    // Ordinary nesting reads.
    read = readPropertyList(binaryChain(100, 100));
    ASSERT_TRUE(read) << read.error;
    std::string shallow = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array><array/>"
                          "<dict><key>b</key><dict/></dict></array></dict></plist>";
    read = readPropertyList(bytesOf(shallow));
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.value->find("a")->array()->size(), 2u);
}

// A NUL inside a string or key would end the process in the library's own assertion; it is refused
// with a reason instead, whichever way the file carries it.
TEST(PropertyListTest, ANulInAStringOrKeyIsRefusedNotFatal) {
    // Binary: our own writer's bytes with one character turned into zero.
    const auto zeroed = [](PlistDictionary dict, const std::string& find, size_t at) {
        std::vector<uint8_t> b = *writePropertyList(PlistValue(std::move(dict)), PlistFormat::binary);
        const auto it = std::search(b.begin(), b.end(), find.begin(), find.end());
        EXPECT_NE(it, b.end()) << find;
        if (it != b.end()) *(it + static_cast<std::ptrdiff_t>(at)) = 0;
        return b;
    };
    PlistDictionary value, key, wide;
    value["k"] = std::string("abc");
    key["kxy"] = std::string("v");
    wide["k"] = std::string("\xC3\xA9x");  // "éx": written as UTF-16
    const std::string wideX("\x00x", 2);
    const char rawInString[] = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a\0b</string>"
                               "</dict></plist>";
    const char rawInKey[] = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k\0</key><string>b</string>"
                            "</dict></plist>";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"binary string", zeroed(value, "abc", 1)},
        {"binary key", zeroed(key, "kxy", 1)},
        {"binary UTF-16 string", zeroed(wide, wideX, 1)},
        {"XML string with a raw zero byte", bytesOf(std::string(rawInString, sizeof rawInString - 1))},
        {"XML key with a raw zero byte", bytesOf(std::string(rawInKey, sizeof rawInKey - 1))},
        {"XML reference to 0", bytesOf("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>a&#0;b</string></plist>")},
        {"XML hex reference to 0", bytesOf("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>&#x000;</string></plist>")},
    };
    for (const auto& c : cases) {
        const PlistReadResult read = readPropertyList(c.bytes);
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(read.error.find("NUL"), std::string::npos) << c.what << ": " << read.error;
    }
    // The same files without the zero read as before.
    for (const PlistDictionary& d : {value, key, wide}) {
        const PlistReadResult read = readPropertyList(*writePropertyList(PlistValue(d), PlistFormat::binary));
        ASSERT_TRUE(read) << read.error;
        EXPECT_EQ(*read.value->dictionary(), d);
    }
    EXPECT_TRUE(readPropertyList(bytesOf("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>&#10;&#x41;</string></plist>")));
}

// Strings are UTF-8 in the tree. A binary list can mark bytes above 127 as ASCII; taken as they
// are, such bytes would be written back as other text.
TEST(PropertyListTest, AStringOrKeyThatIsNoUtf8IsRefused) {
    const auto patched = [](PlistDictionary dict, const std::string& find, const std::string& with) {
        std::vector<uint8_t> b = *writePropertyList(PlistValue(std::move(dict)), PlistFormat::binary);
        const auto it = std::search(b.begin(), b.end(), find.begin(), find.end());
        EXPECT_NE(it, b.end()) << find;
        if (it != b.end()) std::copy(with.begin(), with.end(), it);
        return b;
    };
    PlistDictionary value, key;
    value["k"] = std::string("abc");
    key["kxy"] = std::string("v");
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"binary ASCII string with a byte above 127", patched(value, "abc", "a\xE9")},
        {"binary ASCII key with a byte above 127", patched(key, "kxy", "k\xFF")},
    };
    for (const auto& c : cases) {
        const PlistReadResult read = readPropertyList(c.bytes);
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(read.error.find("UTF-8"), std::string::npos) << c.what << ": " << read.error;
    }
}

TEST(PropertyListTest, UnsupportedValuesAreRefusedByName) {
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>when</key>"
                            "<date>2020-01-01T00:00:00Z</date></dict></plist>";
    const PlistReadResult read = readPropertyList(bytesOf(xml));
    EXPECT_FALSE(read);
    EXPECT_NE(read.error.find("date"), std::string::npos);
}

// Shared references are counted at each use, the way the reader would copy them.
TEST(PropertyListTest, NodeCountsFollowEveryUseOfASharedObject) {
    for (unsigned levels : {0u, 1u, 5u, 18u}) {
        const auto b = sharedReferencePlist(levels);
        EXPECT_EQ(binaryPlistNodeCount(b.data(), b.size(), 1u << 20), (uint64_t{2} << levels) - 1) << levels;
    }
    // Past the limit the count stops just above it, however far the file would go.
    for (unsigned levels : {19u, 40u, 200u}) {
        const auto b = sharedReferencePlist(levels);
        EXPECT_EQ(binaryPlistNodeCount(b.data(), b.size(), 1000), 1001u) << levels;
    }
    // A dictionary's keys are values too; our writer shares equal strings, which still count twice.
    const auto dict = writePropertyList(PlistValue(PlistDictionary{{"a", "a"}, {"b", PlistArray{"a", "a", 1}}}),
                                        PlistFormat::binary);
    ASSERT_TRUE(dict);
    EXPECT_EQ(binaryPlistNodeCount(dict->data(), dict->size(), 100), 8u);
    const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE plist><plist version=\"1.0\"><dict><key>a</key>"
                            "<array><true/><string>x</string></array><key>b</key><dict/></dict></plist>";
    EXPECT_EQ(xmlPlistNodeCount(xml.data(), xml.size(), 100), 7u);
    EXPECT_EQ(xmlPlistNodeCount(xml.data(), xml.size(), 5), 6u);
    // A container holding itself never ends; a damaged table is left for the reader to refuse.
    const auto cycle = binaryChain(3, 0);
    EXPECT_EQ(binaryPlistNodeCount(cycle.data(), cycle.size(), 100), 101u);
    auto damaged = sharedReferencePlist(3);
    damaged[damaged.size() - 24] = 0xFF;  // object count far beyond the file
    EXPECT_EQ(binaryPlistNodeCount(damaged.data(), damaged.size(), 100), 0u);
}

TEST(PropertyListTest, ListsThatWouldExpandBeyondTheBudgetAreRefusedQuickly) {
    std::string manyXml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    for (uint64_t i = 0; i < kPlistNodeLimit; ++i) manyXml += "<true/>";
    manyXml += "</array></plist>";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"2^21 values through shared references", sharedReferencePlist(20)},
        {"2^41 values through shared references", sharedReferencePlist(40)},
        {"a million and one XML values", bytesOf(manyXml)},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const PlistReadResult read = readPropertyList(c.bytes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(read.error.find("more than 1000000 values"), std::string::npos) << c.what << ": " << read.error;
        // Tells a refusal from a read that builds every copy (minutes, gigabytes); not a speed.
        EXPECT_LT(seconds, 30.0) << c.what;
    }
    // Below the budget a shared object reads as the copies it stands for.
    const PlistReadResult small = readPropertyList(sharedReferencePlist(3));
    ASSERT_TRUE(small) << small.error;
    const PlistValue& twice = (*small.value->array())[1];
    EXPECT_EQ(twice, (*small.value->array())[0]);
    EXPECT_EQ(twice.array()->size(), 2u);
}

TEST(PropertyListTest, FilesAndBundleResources) {
    TempDir dir;
    const auto xml = writePropertyList(sampleTree(), PlistFormat::xml);
    dir.write("ComboBoxValues.plist", *xml);
    const ResourceBundle bundle(dir.str());

    const PlistReadResult combo = propertyListResource(bundle, "ComboBoxValues");
    ASSERT_TRUE(combo) << combo.error;
    EXPECT_EQ(combo.value->find("Values")->array()->size(), 4u);

    const PlistReadResult missing = propertyListResource(bundle, "VectorProperties");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("VectorProperties"), std::string::npos);

    const std::string broken = dir.write("Broken.plist", bytesOf("<plist><dict>"));
    const PlistReadResult read = readPropertyListFile(broken);
    EXPECT_FALSE(read);
    EXPECT_NE(read.error.find("Broken.plist"), std::string::npos);
}

TEST(NamedColoursTest, LoadsHexColoursAndReportsBadEntries) {
    TempDir dir;
    const PlistValue table(PlistDictionary{
        {"LabelGrey", "#808080"},
        {"Glow", "#FFa0c880"},
        {"Short", "#FFF"},
        {"NotHex", "#GG0000"},
        {"Number", 12},
    });
    dir.write("NamedColours.plist", *writePropertyList(table, PlistFormat::binary));
    std::vector<std::string> problems;
    const NamedColourTable colours = NamedColourTable::load(ResourceBundle(dir.str()), &problems);
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_EQ(problems.size(), 3u);
    EXPECT_EQ(colours.colourNamed("LabelGrey"), (Colour{128 / 255.0, 128 / 255.0, 128 / 255.0, 1.0}));
    EXPECT_EQ(colours.colourNamed("Glow"), (Colour{1.0, 160 / 255.0, 200 / 255.0, 128 / 255.0}));
    EXPECT_EQ(colours.colourNamed("Short"), std::nullopt);
    EXPECT_EQ(colours.colourNamed("Missing"), std::nullopt);

    problems.clear();
    TempDir empty;
    fs::remove_all(empty.str());
    const NamedColourTable none = NamedColourTable::load(ResourceBundle(empty.str() + "-absent"), &problems);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(problems.size(), 1u);
}

}  // namespace
