/*
 * Checks how a resource buffer loads, reads, seeks and passes on its memory, using two small
 * resources that are registered before main runs. A resource is found by its type together with a
 * number or a name. The buffer either owns its memory, after Open, or borrows it, after Attach,
 * and that decides who frees it.
 */
#include "common/resbuf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/resource.h"

namespace {

const unsigned char kHundred[] =
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789";
const unsigned char kScript[] = "CREATE TABLE t (v text);";
// Each entry has a number or a name, with the other left 0 or null. The lengths leave out the NUL
// of the literals, so a terminator seen through the buffer was put there by the buffer.
const win::ResourceEntry kEntries[] = {
    {"TESTRES", 100, nullptr, kHundred, 100},
    {"TESTRES", 0, "script", kScript, sizeof kScript - 1},
};
const win::ResourceRegistrar kRegistrar(kEntries, 2);

TEST(ResourceBuffer, OpenAndReadAsText) {
    CResourceBuffer rb;
    EXPECT_FALSE(rb.IsOpen());
    ASSERT_EQ(rb.Open(nullptr, "script", "TESTRES"), 1);
    EXPECT_EQ(rb.GetLength(), static_cast<int32_t>(sizeof kScript - 1));
    EXPECT_STREQ(rb.GetText(), "CREATE TABLE t (v text);");  // NUL behind the content
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rb.GetBuffer()[rb.GetLength() + i], 0);

    // A failed Open on an open buffer also drops the old content. The calls below then show what a
    // closed buffer answers: 0 from Read, -1 from Seek and null from Detach and Duplicate.
    EXPECT_EQ(rb.Open(nullptr, 4711u, "TESTRES"), 0);  // missing: closed
    EXPECT_FALSE(rb.IsOpen());
    EXPECT_EQ(rb.Open(nullptr, 100u, "OTHER"), 0);
    EXPECT_EQ(rb.Open(nullptr, 100u, nullptr), 0);
    EXPECT_EQ(rb.Read(nullptr, 0), 0);
    EXPECT_EQ(rb.Seek(0, 0), -1);
    EXPECT_EQ(rb.Detach(), nullptr);
    EXPECT_EQ(rb.Duplicate(), nullptr);
}

TEST(ResourceBuffer, ReadAndSeek) {
    CResourceBuffer rb;
    ASSERT_EQ(rb.Open(nullptr, 100u, "TESTRES"), 1);
    EXPECT_EQ(rb.Read(nullptr, 0), 100);  // only counts
    EXPECT_EQ(rb.GetPosition(), 0);
    char buf[11] = {};
    std::memset(buf, 'x', 10);
    // The result is what was left before the call, not the number of bytes copied, and the
    // position moves to the end. Reading on in small pieces therefore needs a Seek in between.
    EXPECT_EQ(rb.Read(buf, 10), 100);  // consumes the rest, copies 10
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(buf[10], 0);
    EXPECT_TRUE(rb.IsEOF());
    EXPECT_EQ(rb.Read(buf, 10), 0);
    // A read at the end clears the first byte, so the old '0' does not pass for new data.
    EXPECT_EQ(buf[0], 0);

    EXPECT_EQ(rb.Seek(50, 0), 50);
    // The second argument is the origin: 0 start, 1 current position, 2 end. 50 + 60 is past 100,
    // so the call fails and the position stays at 50.
    EXPECT_EQ(rb.Seek(60, 1), -1);
    EXPECT_EQ(rb.GetPosition(), 50);
    EXPECT_EQ(rb.Seek(-51, 1), -1);
    EXPECT_EQ(rb.Seek(-50, 1), 0);
    // From the end the offset of 7 has no effect; the result is the end itself.
    EXPECT_EQ(rb.Seek(7, 2), 100);
    EXPECT_EQ(rb.SeekToBegin(), 0);
    EXPECT_EQ(rb.Seek(101, 0), -1);
    EXPECT_EQ(rb.SeekToEnd(), 100);
    EXPECT_EQ(rb.Read(buf, 10), 0);
}

TEST(ResourceBuffer, DetachDuplicateAttach) {
    CResourceBuffer rb;
    ASSERT_EQ(rb.Open(nullptr, 100u, "TESTRES"), 1);
    unsigned char* dup = rb.Duplicate();
    ASSERT_TRUE(dup);
    EXPECT_EQ(std::memcmp(dup, kHundred, 100), 0);
    // The copy has two zero bytes behind the content and belongs to the caller, who frees it.
    EXPECT_EQ(dup[100], 0);
    EXPECT_EQ(dup[101], 0);
    std::free(dup);

    unsigned char* own = rb.Detach();
    ASSERT_TRUE(own);
    rb.Close();  // must not free it (ASan would see a double free below)
    EXPECT_FALSE(rb.IsOpen());
    EXPECT_EQ(own[99], '9');
    std::free(own);

    unsigned char mine[4] = {'a', 'b', 'c', 'd'};
    rb.Attach(mine, 4);
    EXPECT_TRUE(rb.IsOpen());
    char buf[5] = {};
    EXPECT_EQ(rb.Read(buf, 4), 4);
    EXPECT_STREQ(buf, "abcd");
    rb.Close();  // borrowed: not freed
    EXPECT_EQ(mine[0], 'a');

    // Attaching over an own buffer does not lose it (LeakSanitizer would tell).
    ASSERT_EQ(rb.Open(nullptr, 100u, "TESTRES"), 1);
    // The buffer still holds mine when the test ends, so its destructor must leave borrowed memory
    // alone as well.
    rb.Attach(mine, 4);
    EXPECT_EQ(rb.GetLength(), 4);
}

}  // namespace
