// Folders waiting for their stamps: all of them come back, the deepest first, whether they
// waited in memory or in the file.
#include "deferred.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Depth is the number of backslashes, so "C:\out\f0" counts 2.
std::size_t Depth(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
}

TEST(DeferredFoldersTest, EveryFolderComesBackOnceTheDeepestFirst) {
    // With 500 folders added, the limits 0 and 3 are exceeded and 1000 is not.
    for (const std::size_t inMemory : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
        dezip::DeferredFolders folders(inMemory);
        std::map<std::string, dezip::DeferredFolder> added;
        for (int i = 0; i < 500; ++i) {
            dezip::DeferredFolder folder;
            folder.path = "C:\\out";
            // Gives one to five levels: i = 3 makes "C:\out\f3\f4". The first level carries i
            // itself, so no path repeats and the map keeps one entry per Add.
            for (int level = 0; level <= (i * 7) % 5; ++level) folder.path += "\\f" + std::to_string(i + level);
            folder.dateTime = 0x5A6B0000u + static_cast<std::uint32_t>(i);
            // Every third folder has an exact time, with seconds at or below zero and nanoseconds
            // just under a full second, so sign and full width must survive storage.
            if (i % 3 == 0) folder.exactTime = platform::UtcTime{-1000000LL * i, 999999999u - static_cast<std::uint32_t>(i)};
            folder.permissions = i % 2 == 0 ? 0 : 0700u + static_cast<std::uint32_t>(i % 8);
            ASSERT_TRUE(folders.Add(folder));
            added[folder.path] = folder;
        }
        std::vector<dezip::DeferredFolder> back;
        folders.ApplyAll([&back](const dezip::DeferredFolder& folder) { back.push_back(folder); });
        ASSERT_EQ(back.size(), added.size()) << inMemory;
        // Equal depths may come in any order; only a deeper folder after a shallower one fails.
        for (std::size_t i = 1; i < back.size(); ++i) EXPECT_GE(Depth(back[i - 1].path), Depth(back[i].path));
        for (const dezip::DeferredFolder& folder : back) {
            // at() throws for a path that was never added.
            const dezip::DeferredFolder& want = added.at(folder.path);
            EXPECT_EQ(folder.dateTime, want.dateTime);
            EXPECT_EQ(folder.permissions, want.permissions);
            // Stops the test before the lines below could dereference an empty optional.
            ASSERT_EQ(folder.exactTime.has_value(), want.exactTime.has_value());
            if (want.exactTime) {
                EXPECT_EQ(folder.exactTime->Seconds, want.exactTime->Seconds);
                EXPECT_EQ(folder.exactTime->Nanoseconds, want.exactTime->Nanoseconds);
            }
        }
        back.clear();
        // The first ApplyAll must have emptied the collection, so a second one hands out nothing.
        folders.ApplyAll([&back](const dezip::DeferredFolder& folder) { back.push_back(folder); });
        EXPECT_TRUE(back.empty()) << "applied once";
    }
}

}  // namespace
