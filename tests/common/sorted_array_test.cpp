/*
 * Checks an array that keeps raw fixed-size elements in ascending order, with one element for each
 * key. Positions count from 1. An insert first looks for the key: a new one goes in at its sorted
 * place, while a known one overwrites the stored element or, if a callback is set, is left to that
 * callback. The amount in the test element is not part of the key, so it shows which of two equal
 * elements was kept.
 */
#include "common/sorted_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Elements of 8 bytes: a counted string of capacity 4, then a 32-bit amount.
struct Element {
    // The first byte is the count, which leaves room for three characters and no terminator.
    unsigned char text[4];
    int32_t amount;
};

// The text may have three characters at most; a longer one would run into amount. Make("A", 7)
// gives the count 1, 'A', two zero bytes and then 7.
Element Make(const char* s, int32_t amount = 0) {
    Element e{};
    e.text[0] = static_cast<unsigned char>(std::strlen(s));
    std::memcpy(e.text + 1, s, e.text[0]);
    e.amount = amount;
    return e;
}

std::string Texts(const CSortedArray& a) {
    std::string out;
    for (uint32_t i = 1; i <= a.GetCount(); ++i) {
        const auto* e = static_cast<const Element*>(a.ElementAt(i));
        out.append(reinterpret_cast<const char*>(e->text + 1), e->text[0]);
        out += ' ';
    }
    return out;
}

TEST(SortedArrayTest, KeepsOrderAndOverwritesEqualKeys) {
    CSortedArray a(sizeof(Element));
    for (const char* s : {"C", "A", "B"}) {
        Element e = Make(s);
        a.InsertSorted(&e);
    }
    EXPECT_EQ(Texts(a), "A B C ");
    Element again = Make("A", 7);
    // The result is the position of the element already there, and the count stays at 3.
    EXPECT_EQ(a.InsertSorted(&again), 1u);
    EXPECT_EQ(a.GetCount(), 3u);
    Element out{};
    a.GetAt(&out, 1);
    EXPECT_EQ(out.amount, 7);

    uint32_t index = 0;
    Element small = Make("0"), large = Make("Z");
    // On a miss, index is where the key would go: 1 for "0", which sorts before "A", and 4, one
    // past the last element, for "Z".
    EXPECT_FALSE(a.Find(&small, index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(a.Find(&large, index));
    EXPECT_EQ(index, 4u);
    Element b = Make("B");
    EXPECT_TRUE(a.Find(&b, index));
    EXPECT_EQ(index, 2u);
}

TEST(SortedArrayTest, InsertOnEqualCallbackCanAccumulate) {
    CSortedArray a(sizeof(Element));
    // Runs only when the key is already stored, so the first insert puts in 10 and the next two
    // add 10 each. If the array still overwrote the element afterwards, the sum would end at 10
    // and not 30.
    a.m_onEqual = [](const void* fresh, uint32_t index, CSortedArray& array) {
        auto* stored = static_cast<Element*>(array.ElementAt(index));
        stored->amount += static_cast<const Element*>(fresh)->amount;
    };
    for (int i = 0; i < 3; ++i) {
        Element e = Make("K", 10);
        a.InsertSorted(&e);
    }
    ASSERT_EQ(a.GetCount(), 1u);
    EXPECT_EQ(static_cast<const Element*>(a.ElementAt(1))->amount, 30);
}

TEST(SortedArrayTest, CapacityGrowsAndShrinksByThree) {
    CSortedArray a(sizeof(Element));
    std::vector<uint32_t> capacities;
    for (int i = 1; i <= 7; ++i) {
        Element e = Make(std::string(1, static_cast<char>('A' + i)).c_str());
        a.InsertSorted(&e);
        capacities.push_back(a.GetCapacity());
    }
    // Room is added three slots at a time and only when the array is full, so the steps come at
    // the 4th and the 7th insert.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{3, 3, 3, 6, 6, 6, 9}));
    std::vector<std::pair<uint32_t, uint32_t>> shrink;  // (count, capacity)
    while (a.GetCount() > 0) {
        a.RemoveAt(1);
        shrink.emplace_back(a.GetCount(), a.GetCapacity());
    }
    // Three slots are given back only once more than three are free: 6 of 9 keeps the block, 5 of
    // 9 cuts it to 6. Taking out and putting in one element at an edge thus does not reallocate
    // each time.
    EXPECT_EQ(shrink, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 9}, {5, 6}, {4, 6}, {3, 6}, {2, 3}, {1, 3}, {0, 3}}));

    // Unlike removing the elements one by one, which leaves 3 slots, this gives up all room; the
    // array can still be used afterwards.
    a.RemoveAll();
    EXPECT_EQ(a.GetCapacity(), 0u);
    Element e = Make("Q");
    a.InsertSorted(&e);
    EXPECT_EQ(a.GetCapacity(), 3u);
    EXPECT_EQ(Texts(a), "Q ");
}

TEST(SortedArrayTest, CloneIsDeep) {
    CSortedArray a(sizeof(Element));
    for (const char* s : {"B", "A"}) {
        Element e = Make(s);
        a.InsertSorted(&e);
    }
    std::unique_ptr<CSortedArray> copy(a.Clone());
    Element c = Make("C");
    // Inserted after cloning, so a copy that shared the memory would show "C" too.
    a.InsertSorted(&c);
    EXPECT_EQ(Texts(*copy), "A B ");
    EXPECT_EQ(Texts(a), "A B C ");
    // The copy takes over the comparison as well and so keeps sorting by the same rule.
    EXPECT_EQ(copy->m_compare, a.m_compare);
}

}  // namespace
