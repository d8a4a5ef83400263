// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostilePlists.h"
#include "SharedReferencePlist.h"
#include "TempDir.h"
#include "foundation/NamedColours.h"
#include "foundation/PlistExpansion.h"
#include "foundation/PlistReading.h"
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

// Writes bytes to dir/name and gives the file's path.
std::string writeFile(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir.path / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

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

    // Nesting up to the limit reads (binaryChain(n) nests n + 1 arrays), a level more is refused.
    read = readPropertyList(binaryChain(kPlistDepthLimit - 1, kPlistDepthLimit - 1));
    ASSERT_TRUE(read) << read.error;
    read = readPropertyList(binaryChain(kPlistDepthLimit, kPlistDepthLimit));
    EXPECT_NE(read.error.find("nested"), std::string::npos) << read.error;
    for (size_t levels : {kPlistDepthLimit, kPlistDepthLimit + 1}) {
        std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (size_t i = 0; i < levels; ++i) xml += i % 2 ? "<array >" : "<dict\t><key>k</key>";
        for (size_t i = levels; i-- > 0;) xml += i % 2 ? "</array>" : "</dict>";
        xml += "</plist>";
        read = readPropertyList(bytesOf(xml));
        EXPECT_EQ(bool(read), levels == kPlistDepthLimit) << levels << ": " << read.error;
    }
    std::string shallow = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array><array/>"
                          "<dict><key>b</key><dict/></dict></array></dict></plist>";
    read = readPropertyList(bytesOf(shallow));
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.value->find("a")->array()->size(), 2u);
}

// Shapes that once got past checks made in pieces: each is refused at once, by what is wrong with
// it, without a signal. The times tell a refusal from the minutes the old checks took or a stack
// overflow after seconds; they are no speed (a benchmark measures that).
TEST(PropertyListTest, ShapesMadeToCrashOrStallAReaderAreRefused) {
    const std::string bytesOverLimit = "more than " + std::to_string(kPlistByteLimit) + " bytes";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"a chain of 95,000 arrays behind a bad key", chainBehindBadReference(95'000), "names no object"},
        {"400,000 names for one 400,000-byte string", manyNamesForOneString(400'000, 400'000), bytesOverLimit},
        {"260,000 arrays opened with a newline in the tag", bytesOf(deepXmlArrays(260'000)), "nested"},
        {"arrays opened with tabs and attributes", bytesOf(deepXmlArrays(100'000, "<array\t a='>'\r\n>")), "nested"},
        {"dictionaries opened with a space", bytesOf(deepXmlArrays(100'000, "<dict ><key>k</key>")), "nested"},
        // End tags a scan for tags would count, in a comment and a CDATA section.
        {"end tags in comments", bytesOf(deepXmlArrays(100'000, "<array><!-- </array> -->")), "nested"},
        {"end tags in CDATA", bytesOf(deepXmlArrays(100'000, "<array><string><![CDATA[</string></array>]]></string>")),
         "nested"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const PlistReadResult read = readPropertyList(c.bytes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.what << ": " << read.error;
        EXPECT_LT(seconds, 10.0) << c.what;
    }
    // The same shapes, made harmless, read: the chain behind a good key, and a string named a few
    // times within the budget.
    std::vector<uint8_t> fixed = chainBehindBadReference(kPlistDepthLimit - 2);
    const std::vector<uint8_t> good = {0, 0, 0, 1};
    std::copy(good.begin(), good.end(), fixed.begin() + 8 + 1 + 4);
    const PlistReadResult chain = readPropertyList(fixed);
    ASSERT_TRUE(chain) << chain.error;
    const PlistReadResult names = readPropertyList(manyNamesForOneString(4, 1000));
    ASSERT_TRUE(names) << names.error;
    EXPECT_EQ(names.value->array()->size(), 4u);
    EXPECT_EQ(*(*names.value->array())[3].string(), std::string(1000, 'x'));
}

// A tree at the depth limit is read, copied, compared, written and destroyed on a thread with half
// the smallest default thread stack of a C library (musl's 128 KB): what a host's state restore may
// run on. The sanitizers' frames, and those of test code built without optimisation (the copies and
// comparisons are instantiated here), are many times larger and get 1 MB; an optimised build needs
// less than PTHREAD_STACK_MIN (16 KB).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVAN_TEST_LARGE_FRAMES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
#define CORVAN_TEST_LARGE_FRAMES 1
#endif
#ifdef CORVAN_TEST_LARGE_FRAMES
constexpr size_t kSmallStack = 1 << 20;
#else
constexpr size_t kSmallStack = 64 << 10;
#endif

TEST(PropertyListTest, ATreeAtTheDepthLimitFitsASmallThreadStack) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (size_t i = 0; i < kPlistDepthLimit; ++i) xml += i % 2 ? "<array>" : "<dict><key>k</key>";
    xml += "<string>leaf</string>";
    for (size_t i = kPlistDepthLimit; i-- > 0;) xml += i % 2 ? "</array>" : "</dict>";
    xml += "</plist>";
    struct Job {
        std::vector<uint8_t> bytes;
        bool read = false, same = false, written = false;
    } job{bytesOf(xml)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kSmallStack);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* p) -> void* {
                      Job& j = *static_cast<Job*>(p);
                      const PlistReadResult read = readPropertyList(j.bytes);
                      j.read = bool(read);
                      if (!read) return nullptr;
                      const PlistValue copy = *read.value;
                      j.same = copy == *read.value;
                      const auto binary = writePropertyList(copy, PlistFormat::binary);
                      j.written = binary && readPropertyList(*binary).value == read.value;
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(job.read);
    EXPECT_TRUE(job.same);
    EXPECT_TRUE(job.written);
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
    constexpr uint64_t kNoLimit = ~uint64_t{0} - 1;
    auto values = [](const std::vector<uint8_t>& b, uint64_t limit) {
        return binaryPlistExpansion(b.data(), b.size(), {limit, kNoLimit}).values;
    };
    auto xmlValues = [](const std::string& x, uint64_t limit) {
        return xmlPlistExpansion(x.data(), x.size(), {limit, kNoLimit}).values;
    };
    for (unsigned levels : {0u, 1u, 5u, 18u}) {
        EXPECT_EQ(values(sharedReferencePlist(levels), 1u << 20), (uint64_t{2} << levels) - 1) << levels;
    }
    // Past the limit the count stops just above it, however far the file would go.
    for (unsigned levels : {19u, 40u, 200u}) {
        EXPECT_EQ(values(sharedReferencePlist(levels), 1000), 1001u) << levels;
    }
    // A dictionary's keys are values too; our writer shares equal strings, which still count twice.
    const auto dict = writePropertyList(PlistValue(PlistDictionary{{"a", "a"}, {"b", PlistArray{"a", "a", 1}}}),
                                        PlistFormat::binary);
    ASSERT_TRUE(dict);
    EXPECT_EQ(values(*dict, 100), 8u);
    const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE plist><plist version=\"1.0\"><dict><key>a</key>"
                            "<array><true/><string>x</string></array><key>b</key><dict/></dict></plist>";
    EXPECT_EQ(xmlValues(xml, 100), 7u);
    EXPECT_EQ(xmlValues(xml, 5), 6u);
    // A container holding itself never ends; a damaged table is left for the reader to refuse.
    const auto cycle = binaryChain(3, 0);
    EXPECT_EQ(values(cycle, 100), 101u);
    EXPECT_EQ(binaryPlistExpansion(cycle.data(), cycle.size(), {100, 100}).bytes, 101u);
    auto damaged = sharedReferencePlist(3);
    damaged[damaged.size() - 24] = 0xFF;  // object count far beyond the file
    EXPECT_EQ(values(damaged, 100), 0u);
}

// The bytes of strings, keys and data, counted the same way: a shared object at each use, and
// strings as the UTF-8 the tree holds.
TEST(PropertyListTest, ByteCountsFollowEveryUseOfASharedObject) {
    constexpr uint64_t kNoLimit = ~uint64_t{0} - 1;
    auto bytes = [](const std::vector<uint8_t>& b, uint64_t limit) {
        return binaryPlistExpansion(b.data(), b.size(), {kNoLimit, limit}).bytes;
    };
    auto xmlBytes = [](const std::string& x, uint64_t limit) {
        return xmlPlistExpansion(x.data(), x.size(), {kNoLimit, limit}).bytes;
    };
    for (unsigned levels : {0u, 1u, 4u, 12u}) {
        SCOPED_TRACE(levels);
        EXPECT_EQ(bytes(sharedDataPlist(levels, 1000), kNoLimit), uint64_t{1000} << levels);
        EXPECT_EQ(bytes(sharedStringPlist(levels, 10), kNoLimit), uint64_t{10} << levels);
    }
    // At the limit a list is within it; a byte more and the count stops just above, however far
    // the file would go (2^200 copies of 64 KB).
    EXPECT_EQ(bytes(sharedDataPlist(4, 256), 4096), 4096u);
    EXPECT_EQ(bytes(sharedDataPlist(4, 257), 4096), 4097u);
    EXPECT_EQ(bytes(sharedDataPlist(200, 1 << 16), 4096), 4097u);
    // A list past the value limit stops counting there; past the byte limit, there.
    const auto many = sharedDataPlist(30, 1);
    EXPECT_EQ(binaryPlistExpansion(many.data(), many.size(), {1000, 1u << 20}).values, 1001u);
    EXPECT_EQ(binaryPlistExpansion(many.data(), many.size(), {1u << 20, 1000}).bytes, 1001u);

    // Keys count like strings; the writer's one shared "a" counts at each of its three uses. UTF-16
    // units count as the one to three bytes of UTF-8 they become: "é" two, "€" three.
    const auto dict =
        writePropertyList(PlistValue(PlistDictionary{
                              {"a", "a"}, {"bb", PlistArray{"a", PlistData(7, 1)}}, {"c", "x\xC3\xA9\xE2\x82\xAC"}}),
                          PlistFormat::binary);
    ASSERT_TRUE(dict);
    EXPECT_EQ(bytes(*dict, kNoLimit), 3u + 2 + 1 + 7 + 6);

    // XML: the text of strings and keys as written (an entity counts as its characters), data as the
    // bytes its base64 gives at most, comments left out, CDATA counted whole; an empty element holds
    // nothing.
    const std::string xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ab</key>"
        "<string>x&amp;<!-- not read --><![CDATA[</string>]]></string>"
        "<key>d</key><data>\n  AAEC\n  AwQ=\n</data><key>e</key><string/><key>f</key>"
        "<array><integer>12345</integer></array></dict></plist>";
    EXPECT_EQ(xmlBytes(xml, kNoLimit), 2u + 6 + 9 + 1 + 6 + 1 + 1);
    const PlistReadResult read = readPropertyList(bytesOf(xml));
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(*read.value->find("ab")->string(), "x&</string>");
    EXPECT_EQ(read.value->find("d")->data()->size(), 5u);
    EXPECT_EQ(xmlBytes(xml, 10), 11u);
    // The same for what our writer makes of a tree: never less than the tree holds.
    const PlistValue tree(PlistDictionary{{"key", "value"}, {"blob", PlistData(1000, 9)}, {"list", PlistArray{"é€"}}});
    const auto written = writePropertyList(tree, PlistFormat::xml);
    ASSERT_TRUE(written);
    const uint64_t held = 3 + 5 + 4 + 1000 + 4 + 5;
    const uint64_t counted = xmlBytes(std::string(written->begin(), written->end()), kNoLimit);
    EXPECT_GE(counted, held);
    EXPECT_LE(counted, held + 2);  // base64 rounds up to whole groups of three
}

TEST(PropertyListTest, ListsThatWouldExpandBeyondTheBudgetAreRefusedQuickly) {
    std::string manyXml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    for (uint64_t i = 0; i < kPlistNodeLimit; ++i) manyXml += "<true/>";
    manyXml += "</array></plist>";
    const std::string bytesOverLimit = "more than " + std::to_string(kPlistByteLimit) + " bytes";
    // XML shares nothing: past the byte budget only as a file that large.
    std::string longXml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>";
    longXml.append(kPlistByteLimit - 1, 'x');
    longXml += "</string><key>ab</key></array></plist>";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"2^21 values through shared references", sharedReferencePlist(20), "more than 1000000 values"},
        {"2^41 values through shared references", sharedReferencePlist(40), "more than 1000000 values"},
        {"a million and one XML values", bytesOf(manyXml), "more than 1000000 values"},
        // Each a file of some kilobytes that copied into every place would take gigabytes.
        {"1 GB through 14 levels of a shared 64 KB data object", sharedDataPlist(14, 64 << 10), bytesOverLimit},
        {"256 GB through 18 levels of a shared 1 MB data object", sharedDataPlist(18, 1 << 20), bytesOverLimit},
        {"2^60 bytes through 50 levels of a shared 1 KB data object", sharedDataPlist(50, 1 << 10), bytesOverLimit},
        {"1 GB through 16 levels of a shared 16 KB string", sharedStringPlist(16, 16 << 10), bytesOverLimit},
        {"XML strings and keys a byte over the budget", bytesOf(longXml), bytesOverLimit},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const PlistReadResult read = readPropertyList(c.bytes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(read) << c.what;
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.what << ": " << read.error;
        // Tells a refusal from a read that builds every copy (minutes, gigabytes); not a speed.
        EXPECT_LT(seconds, 30.0) << c.what;
    }
    // Below the budget a shared object reads as the copies it stands for.
    const PlistReadResult small = readPropertyList(sharedReferencePlist(3));
    ASSERT_TRUE(small) << small.error;
    const PlistValue& twice = (*small.value->array())[1];
    EXPECT_EQ(twice, (*small.value->array())[0]);
    EXPECT_EQ(twice.array()->size(), 2u);
    const PlistReadResult data = readPropertyList(sharedDataPlist(3, 1000));
    ASSERT_TRUE(data) << data.error;
    const PlistValue* leaf = &*data.value;
    for (int level = 0; level < 3; ++level) leaf = &(*leaf->array())[level % 2];
    ASSERT_TRUE(leaf->data());
    EXPECT_EQ(*leaf->data(), PlistData(1000, 0xA5));
}

TEST(PropertyListTest, FilesAndBundleResources) {
    TempDir dir;
    const auto xml = writePropertyList(sampleTree(), PlistFormat::xml);
    writeFile(dir, "ComboBoxValues.plist", *xml);
    const ResourceBundle bundle(dir.path.string());

    const PlistReadResult combo = propertyListResource(bundle, "ComboBoxValues");
    ASSERT_TRUE(combo) << combo.error;
    EXPECT_EQ(combo.value->find("Values")->array()->size(), 4u);

    const PlistReadResult missing = propertyListResource(bundle, "VectorProperties");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("VectorProperties"), std::string::npos);

    const std::string broken = writeFile(dir, "Broken.plist", bytesOf("<plist><dict>"));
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
    writeFile(dir, "NamedColours.plist", *writePropertyList(table, PlistFormat::binary));
    std::vector<std::string> problems;
    const NamedColourTable colours = NamedColourTable::load(ResourceBundle(dir.path.string()), &problems);
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_EQ(problems.size(), 3u);
    EXPECT_EQ(colours.colourNamed("LabelGrey"), (Colour{128 / 255.0, 128 / 255.0, 128 / 255.0, 1.0}));
    EXPECT_EQ(colours.colourNamed("Glow"), (Colour{1.0, 160 / 255.0, 200 / 255.0, 128 / 255.0}));
    EXPECT_EQ(colours.colourNamed("Short"), std::nullopt);
    EXPECT_EQ(colours.colourNamed("Missing"), std::nullopt);

    problems.clear();
    TempDir empty;
    fs::remove_all(empty.path);
    const NamedColourTable none = NamedColourTable::load(ResourceBundle(empty.path.string() + "-absent"), &problems);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(problems.size(), 1u);
}

}  // namespace
