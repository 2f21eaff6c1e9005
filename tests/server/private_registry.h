// A private registry for the lifetime of the object: HALVOREN_REGISTRY_DIR points at a fresh
// folder, removed again at the end.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

class PrivateRegistry {
public:
    PrivateRegistry() {
        char tmpl[] = "/tmp/zmt-reg.XXXXXX";
        m_dir = mkdtemp(tmpl);
        setenv("HALVOREN_REGISTRY_DIR", m_dir.c_str(), 1);
    }
    ~PrivateRegistry() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};
