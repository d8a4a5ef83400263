// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ZVVideoLibrariesHint.h"

namespace {

TEST(VideoLibrariesHint, PackageOfSoname) {
    const struct {
        const char* soname;
        const char* package;
    } cases[] = {
        {"libavcodec.so.59", "libavcodec59"},
        {"libswscale.so.6", "libswscale6"},
        {"libfoo2.so.1", "libfoo2-1"},          // a name ending in a digit takes a dash
        {"libSDL2-2.0.so.0", "libsdl2-2.0-0"},  // lower case, as package names are
        {"libavcodec.so", ""},                  // no major
        {"libavcodec.so.59.1", ""},             // not a soname
        {"avcodec.so.59", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zvvideo::packageOfSoname(c.soname), c.package) << c.soname;
}

TEST(VideoLibrariesHint, ReasonNamesThePackagesTheCommandAndTheLoadersWords) {
    const std::string reason =
        zvvideo::missingLibrariesReason({"libavutil.so.57", "libswscale.so.6", "libavcodec.so.59", "libavformat.so.59"},
                                        "libavcodec.so.59: cannot open shared object file: No such file or directory");
    EXPECT_NE(reason.find("sudo apt install libavutil57 libswscale6 libavcodec59 libavformat59"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("FFmpeg"), std::string::npos) << reason;
    EXPECT_NE(reason.find("cannot open shared object file"), std::string::npos) << reason;

    // Without package names (not sonames) nothing is offered to install; the loader's words stay.
    const std::string bare = zvvideo::missingLibrariesReason({"odd-name"}, "");
    EXPECT_EQ(bare.find("apt install"), std::string::npos) << bare;
    EXPECT_NE(bare.find("odd-name"), std::string::npos) << bare;
}

}  // namespace
