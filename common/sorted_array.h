// A growable array of fixed-size records kept in ascending order by a compare callback, with
// a callback that decides what an insertion of an equal key does (by default it overwrites).
// Indices are 1-based; the closing engine keeps its balances and lookup lists in these.
#pragma once
#include <cstdint>

// Binary search over 1-based positions 1..count; compareAt(i) compares the key with element i.
// True and the index of an equal element, or false and the insertion index (1 to count+1).
template <class CompareAt>
bool FindSortedIndex(uint32_t count, CompareAt compareAt, uint32_t& index) {
    // Signed bounds: hi may drop to 0 below the first element.
    int64_t lo = 1, hi = count;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        int c = compareAt(static_cast<uint32_t>(mid));
        if (c < 0) hi = mid - 1;
        else if (c > 0) lo = mid + 1;
        else {
            index = static_cast<uint32_t>(mid);
            return true;
        }
    }
    index = static_cast<uint32_t>(lo);
    return false;
}

class CSortedArray {
public:
    using CompareFn = int16_t (*)(const void* a, const void* b);
    using OnEqualFn = void (*)(const void* newElement, uint32_t index, CSortedArray& array);

    explicit CSortedArray(uint32_t elementSize);
    CSortedArray(const CSortedArray& other);
    CSortedArray& operator=(const CSortedArray&) = delete;
    virtual ~CSortedArray();

    virtual CSortedArray* Clone() const;
    // New storage of n elements; keeps the first min(capacity, n); the count is cut to n.
    virtual void SetCapacity(uint32_t n);

    void GetAt(void* out, uint32_t index) const;
    void SetAt(const void* element, uint32_t index);
    void InsertAt(const void* element, uint32_t index);  // index beyond the count appends
    void RemoveAt(uint32_t index);
    void RemoveAll();

    int16_t Compare(const void* a, const void* b) const { return m_compare(a, b); }
    // True and the index of the equal element, or false and the insertion index (1 to count+1).
    bool Find(const void* key, uint32_t& index) const;
    // Inserts in order, or hands an equal key to the insert-on-equal callback; the index.
    uint32_t InsertSorted(const void* element);

    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetElementSize() const { return m_elementSize; }
    const void* ElementAt(uint32_t index) const { return m_storage + (index - 1) * m_elementSize; }
    void* ElementAt(uint32_t index) { return m_storage + (index - 1) * m_elementSize; }

    // Replaces the element at index with the new one.
    static void OverwriteOnEqual(const void* newElement, uint32_t index, CSortedArray& array);

    // Set by callers directly after construction.
    CompareFn m_compare;
    OnEqualFn m_onEqual;

private:
    unsigned char* m_storage = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_elementSize;
};
