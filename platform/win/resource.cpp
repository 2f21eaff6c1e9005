/*
 * Keeps one process-wide list of pointers to resource entries and answers every lookup by walking
 * it. Tables are appended in registration order; the two find functions walk backwards so the
 * newest match wins, while counting and indexing walk forwards.
 */
#include "platform/win/resource.h"

#include <cstring>
#include <vector>

namespace win {
namespace {

// Built on first use, so tables registering during static initialisation find the list ready in
// whatever order they run.
std::vector<const ResourceEntry*>& Registry() {
    static std::vector<const ResourceEntry*> entries;
    return entries;
}

bool SameType(const ResourceEntry* e, const char* type) { return type && std::strcmp(e->type, type) == 0; }

}  // namespace

void RegisterResources(const ResourceEntry* entries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Registry().push_back(&entries[i]);
}

const ResourceEntry* FindResourceEntry(const char* type, unsigned id) {
    const auto& all = Registry();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (SameType(*it, type) && !(*it)->name && (*it)->id == id) return *it;
    return nullptr;
}

const ResourceEntry* FindResourceEntry(const char* type, const char* name) {
    if (!name) return nullptr;
    const auto& all = Registry();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (SameType(*it, type) && (*it)->name && std::strcmp((*it)->name, name) == 0) return *it;
    return nullptr;
}

std::size_t CountResources(const char* type) {
    std::size_t n = 0;
    for (auto* e : Registry()) n += SameType(e, type);
    return n;
}

const ResourceEntry* ResourceAt(const char* type, std::size_t index) {
    // index drops only on entries of the right type: with index 1, the first match lowers it to 0
    // and the second is returned.
    for (auto* e : Registry())
        if (SameType(e, type) && index-- == 0) return e;
    return nullptr;
}

}  // namespace win
