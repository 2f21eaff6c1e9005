/*
 * Registers a small table of resources and looks them up by type with a number or a name.
 */
#include "platform/win/resource.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const unsigned char kA[] = {'a', 'b'};
const unsigned char kB[] = {'x'};
const win::ResourceEntry kEntries[] = {
    {"TESTRES", 7, nullptr, kA, sizeof kA},
    {"TESTRES", 0, "named", kB, sizeof kB},
    {"TESTRES", 7, nullptr, kB, sizeof kB},  // replaces the first
};

TEST(Resources, FindsByIdAndNameLaterEntryWins) {
    win::RegisterResources(kEntries, 3);
    const auto* byId = win::FindResourceEntry("TESTRES", 7u);
    ASSERT_NE(byId, nullptr);
    // Both entries with id 7 are valid, so the data pointer tells which one was found.
    EXPECT_EQ(byId->data, kB);
    const auto* byName = win::FindResourceEntry("TESTRES", "named");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->size, 1u);
    EXPECT_EQ(win::FindResourceEntry("TESTRES", 8u), nullptr);
    EXPECT_EQ(win::FindResourceEntry("OTHER", 7u), nullptr);
    // Lookup hides the replaced entry, but the count still includes it.
    EXPECT_EQ(win::CountResources("TESTRES"), 3u);
}

}  // namespace
