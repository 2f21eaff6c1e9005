/*
 * Keeps bytewise copies of its elements in one malloc block and finds places by binary search.
 * InsertSorted asks Find for the index, then either calls the equal callback or lets InsertAt
 * shift the tail; inserting and removing change the capacity in steps of three. SetAt and InsertAt
 * do not check the order, and changing m_compare on a filled array does not sort it again, so the
 * caller must keep the order Find relies on.
 */
#include "common/sorted_array.h"

#include "common/field_compare.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Storage is never empty, so a zero-capacity array still owns one element's worth.
unsigned char* Allocate(uint32_t elements, uint32_t elementSize) {
    size_t bytes = static_cast<size_t>(elements ? elements : 1) * (elementSize ? elementSize : 1);
    auto* p = static_cast<unsigned char*>(std::malloc(bytes));
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

CSortedArray::CSortedArray(uint32_t elementSize)
    : m_compare(ComparePString), m_onEqual(OverwriteOnEqual), m_elementSize(elementSize) {
    // The capacity still counts as 0, so the first insertion grows it to 3.
    m_storage = Allocate(1, m_elementSize);
}

CSortedArray::CSortedArray(const CSortedArray& other)
    : m_compare(other.m_compare),
      m_onEqual(other.m_onEqual),
      m_capacity(other.m_capacity),
      m_count(other.m_count),
      m_elementSize(other.m_elementSize) {
    m_storage = Allocate(m_capacity, m_elementSize);
    std::memcpy(m_storage, other.m_storage, static_cast<size_t>(m_capacity ? m_capacity : 1) * m_elementSize);
}

CSortedArray::~CSortedArray() { std::free(m_storage); }

CSortedArray* CSortedArray::Clone() const { return new CSortedArray(*this); }

void CSortedArray::SetCapacity(uint32_t n) {
    // Allocated before the old block is freed, so a bad_alloc leaves the array as it was.
    unsigned char* fresh = Allocate(n, m_elementSize);
    uint32_t keep = n < m_capacity ? n : m_capacity;
    std::memcpy(fresh, m_storage, static_cast<size_t>(keep) * m_elementSize);
    std::free(m_storage);
    m_storage = fresh;
    m_capacity = n;
    if (m_count > n) m_count = n;
}

void CSortedArray::GetAt(void* out, uint32_t index) const { std::memcpy(out, ElementAt(index), m_elementSize); }

void CSortedArray::SetAt(const void* element, uint32_t index) {
    std::memmove(ElementAt(index), element, m_elementSize);
}

// The element must lie outside this array, because growing frees the old block and the shift moves
// its content.
void CSortedArray::InsertAt(const void* element, uint32_t index) {
    if (m_count + 1 > m_capacity) SetCapacity(m_capacity + 3);
    if (index > m_count) index = m_count + 1;
    if (index < 1) index = 1;
    // With count 5 and index 2, 5 - (2 - 1) = 4 elements move up by one.
    if (index <= m_count)
        std::memmove(ElementAt(index + 1), ElementAt(index), static_cast<size_t>(m_count - (index - 1)) * m_elementSize);
    std::memcpy(ElementAt(index), element, m_elementSize);
    ++m_count;
}

// The index must lie in 1..count, since count - index is unsigned. With count 5 and index 2, three
// elements move down.
void CSortedArray::RemoveAt(uint32_t index) {
    std::memmove(ElementAt(index), ElementAt(index + 1), static_cast<size_t>(m_count - index) * m_elementSize);
    --m_count;
    // Testing for more than 3 first keeps the subtraction from wrapping. Capacity 9 shrinks to 6
    // once the count falls to 5, which leaves a slot free.
    if (m_capacity > 3 && m_count < m_capacity - 3) SetCapacity(m_capacity - 3);
}

void CSortedArray::RemoveAll() {
    std::free(m_storage);
    m_storage = nullptr;
    m_storage = Allocate(1, m_elementSize);
    m_capacity = 0;
    m_count = 0;
}

bool CSortedArray::Find(const void* key, uint32_t& index) const {
    // The key is the first argument, as the search direction requires: in 10, 20, 30 the key 25 is
    // compared with 20, then 30, and gives false with index 3.
    return FindSortedIndex(m_count, [&](uint32_t i) { return m_compare(key, ElementAt(i)); }, index);
}

uint32_t CSortedArray::InsertSorted(const void* element) {
    uint32_t index = 0;
    if (Find(element, index)) m_onEqual(element, index, *this);
    else InsertAt(element, index);
    return index;
}

void CSortedArray::OverwriteOnEqual(const void* newElement, uint32_t index, CSortedArray& array) {
    array.SetAt(newElement, index);
}
