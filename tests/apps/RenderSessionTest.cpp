// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "FacadeRig.h"
#include "RenderSession.h"

namespace fs = std::filesystem;

// Checks where a render keeps its files and how the shared folder gets its first contents.
// storageRootsFor turns the options into storage roots, falling back on the platform's defaults,
// and ensureStandaloneStorage copies the bundled presets and app files from the resources into the
// shared root.
TEST(RenderSession, DataFolderHoldsTheWritableRoots) {
    render::RenderOptions options;
    const platform::StorageRoots defaults = platform::defaultStorageRoots();
    platform::StorageRoots roots = render::storageRootsFor(options);
    EXPECT_EQ(roots.appDocuments, defaults.appDocuments);
    EXPECT_EQ(roots.sharedDocuments, defaults.sharedDocuments);
    EXPECT_EQ(roots.caches, defaults.caches);

    options.dataDir = "/x/d";
    roots = render::storageRootsFor(options);
    // Only the writable roots move under the data folder; the resources stay at their default. The
    // folder is given without a closing slash, yet each root ends in one, as paths are made by
    // plain appending.
    EXPECT_EQ(roots.resources, defaults.resources);
    EXPECT_EQ(roots.appDocuments, "/x/d/app/");
    EXPECT_EQ(roots.sharedDocuments, "/x/d/shared/");
    EXPECT_EQ(roots.caches, "/x/d/caches/");
}

TEST(RenderSession, StandaloneSetUpFillsAFreshSharedFolder) {
    StorageTree tree;
    fs::remove_all(tree.shared());
    writeWholeFile(tree.resources() + "presets/BANK/ONE.crvp", "{\n}\n");
    writeWholeFile(tree.resources() + "app/keep.txt", "app");
    const platform::StorageRoots roots{tree.resources(), tree.app(), tree.shared(), tree.caches()};

    ASSERT_TRUE(render::ensureStandaloneStorage(roots));
    EXPECT_EQ(readWholeFile(tree.shared() + "presets/BANK/ONE.crvp"), "{\n}\n");
    EXPECT_EQ(readWholeFile(tree.shared() + "app/keep.txt"), "app");

    // "app" alone missing is enough to need the set-up.
    fs::remove_all(tree.shared() + "app");
    ASSERT_TRUE(render::ensureStandaloneStorage(roots));
    EXPECT_EQ(readWholeFile(tree.shared() + "app/keep.txt"), "app");
}
