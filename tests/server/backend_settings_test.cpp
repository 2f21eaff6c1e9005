// Server settings: defaults, secrets kept scrambled, connection strings that keep every value.
#include "common/scrambler.h"
#include "platform/win/registry.h"
#include "server/server_settings.h"

#include "tests/server/private_registry.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

// Checks how server settings are loaded, stored and turned into a libpq connection string. The
// fixture is built anew for each test, so the private registry folder is in place before the test
// body runs and settings stored by one test do not reach the next. Secrets go in through
// StoreServerSecret and come back through LoadServerSettings, while the raw registry value and the
// files on disk are read past that path to see what was really stored.
class SettingsTest : public ::testing::Test {
protected:
    std::string AllRegistryText() {
        std::string all;
        for (const auto& f : std::filesystem::recursive_directory_iterator(m_registry.Dir())) {
            if (!f.is_regular_file()) continue;
            std::ifstream in(f.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }
    PrivateRegistry m_registry;
};

TEST_F(SettingsTest, DefaultsWithoutAnySetting) {
    ServerSettings s = LoadServerSettings(nullptr);
    EXPECT_EQ(s.port, 5432u);
    EXPECT_EQ(s.serverDatabase, "postgres");
    EXPECT_EQ(s.serviceUser, "tavik_admin");
    EXPECT_EQ(s.servicePassword, "");
    EXPECT_EQ(s.prepareUser, "tavik_admin");
    EXPECT_FALSE(s.hasAdminPassword);
    EXPECT_EQ(s.connectFailMarker, "\"tavik_admin\"");
}

TEST_F(SettingsTest, SecretsAreStoredScrambledAndReadBack) {
    // The explicit length 3 keeps the embedded NUL; built from the bare literal, the string would
    // end at "a". The other samples cover a single byte, non-ASCII text and a long run.
    const std::vector<std::string> secrets = {"x", "Plain-Secret-1", "парола с интервал", std::string("a\0b", 3),
                                              std::string(200, 'z')};
    for (const auto& secret : secrets) {
        ASSERT_EQ(StoreServerSecret(setting::kServicePassword, secret), 0);
        std::unique_ptr<CTextScrambler> first(NewFirstScrambler());
        EXPECT_EQ(LoadServerSettings(first.get()).servicePassword, secret);
        // The stored form is what the first scrambler turns into the plain text.
        std::string stored;
        ASSERT_EQ(win::RegReadString(HKEY_LOCAL_MACHINE, kServerSettingsKey, setting::kServicePassword, stored), 0);
        EXPECT_EQ(UnscrambleSecret(stored, first.get()), secret);
    }
    ASSERT_EQ(StoreServerSecret(setting::kPreparePassword, "Plain-Secret-2"), 0);
    ASSERT_EQ(StoreServerSecret(setting::kAdminPassword, "Plain-Secret-3"), 0);
    // Read only after all three secrets are stored. "Plain-Secret" is the shared start of the two
    // just written, and eight z's would also reveal a partly plain copy of the 200-byte one.
    const std::string text = AllRegistryText();
    for (const char* plain : {"Plain-Secret", "zzzzzzzz"}) EXPECT_EQ(text.find(plain), std::string::npos) << plain;
    ServerSettings s = LoadServerSettings(nullptr);
    EXPECT_EQ(s.preparePassword, "Plain-Secret-2");
    EXPECT_TRUE(s.hasAdminPassword);
    EXPECT_EQ(s.adminPassword, "Plain-Secret-3");
    // A damaged stored value reads as no password, not as garbage.
    ASSERT_EQ(StoreServerSetting(setting::kServicePassword, std::string("XYZ")), 0);
    EXPECT_EQ(LoadServerSettings(nullptr).servicePassword, "");
}

// Each value comes back from libpq's own parser exactly, and adds no keyword.
TEST_F(SettingsTest, ConnectionStringsKeepHostileValues) {
    const std::vector<std::string> values = {
        "plain", "with space", "it's", "say \"hi\"", "back\\slash", "a=b", "x' host=evil", "end\\", "Фирма",
        "' dbname='postgres", "",
    };
    for (const auto& v : values) {
        ServerSettings s;
        // The prefixes put a space into host, user and password, while dbname gets the bare value
        // and so also covers the empty string. For "x' host=evil" the parsed host must be the
        // whole "h x' host=evil", not "evil".
        std::string cs = MakeConnString(s, "h " + v, "u " + v, "p " + v, v);
        char* err = nullptr;
        PQconninfoOption* opts = PQconninfoParse(cs.c_str(), &err);
        ASSERT_NE(opts, nullptr) << cs << (err ? err : "");
        std::map<std::string, std::string> got;
        for (PQconninfoOption* o = opts; o->keyword; ++o)
            if (o->val) got[o->keyword] = o->val;
        PQconninfoFree(opts);
        EXPECT_EQ(got["host"], "h " + v);
        EXPECT_EQ(got["user"], "u " + v);
        EXPECT_EQ(got["password"], "p " + v);
        // For the empty value this holds whether the parser reports an empty string or none, since
        // operator[] yields "" for an absent keyword.
        EXPECT_EQ(got["dbname"], v);
        EXPECT_EQ(got["port"], "5432");
        EXPECT_EQ(got["client_encoding"], "UTF8");
        EXPECT_EQ(got["options"], "-c DateStyle=ISO,YMD -c standard_conforming_strings=on");
    }
}

}  // namespace
