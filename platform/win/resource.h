// Resources compiled into the program, looked up by type and id (or name), as the
// program's resource section would hold them. The build turns the files listed in
// resources/manifest.txt into a table that registers itself at start-up.
#pragma once
#include <cstddef>

namespace win {

struct ResourceEntry {
    const char* type;          // "TEXT", "File", "Rec", ...
    unsigned id;               // numeric id, 0 when the resource is named
    const char* name;          // resource name, or nullptr for a numeric id
    const unsigned char* data;
    std::size_t size;
};

// Adds a table of resources; a later entry with the same type and id replaces an earlier one.
void RegisterResources(const ResourceEntry* entries, std::size_t count);

// nullptr when there is no such resource.
const ResourceEntry* FindResourceEntry(const char* type, unsigned id);
const ResourceEntry* FindResourceEntry(const char* type, const char* name);

// All entries of a type, in registration order (for loaders that enumerate, such as "Type").
std::size_t CountResources(const char* type);
const ResourceEntry* ResourceAt(const char* type, std::size_t index);

struct ResourceRegistrar {
    ResourceRegistrar(const ResourceEntry* entries, std::size_t count) { RegisterResources(entries, count); }
};

}  // namespace win
