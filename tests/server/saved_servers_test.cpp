// The saved-server list in the registry stand-in (private folder per test).
#include "server/saved_servers.h"

#include "tests/server/private_registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Tests CSavedServerList, from its registry form to the reordering of entries after a connection.
// Entries are held in m_RegArray; Save and Load carry them to and from numbered subkeys, with a
// Count value beside them. Some tests write those keys directly to set up incomplete lists, and
// tests that check a save read it back through a second list object, so the result comes from the
// registry and not from memory.
class SavedServersTest : public ::testing::Test {
protected:

    static CSavedServer Entry(const std::string& server, const std::string& db = "", const std::string& user = "") {
        CSavedServer e;
        e.server = server;
        e.dbname = db;
        e.user = user;
        return e;
    }
    static std::vector<std::string> Servers(const CSavedServerList& l) {
        std::vector<std::string> out;
        for (const auto& e : l.m_RegArray) out.push_back(e.server);
        return out;
    }
    // ASSERT_EQ needs a function returning void. A failure here leaves only this helper, and the
    // calling test runs on, marked as failed.
    static void Write(const char* subKey, const char* name, const std::string& value) {
        ASSERT_EQ(win::RegWriteString(HKEY_CURRENT_USER, subKey, name, value), ERROR_SUCCESS);
    }

    PrivateRegistry m_registry;
};

TEST_F(SavedServersTest, NoKeyGivesAnEmptyList) {
    CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    EXPECT_EQ(list.m_strKey, "Software\\Halvoren\\ZMT");
    EXPECT_EQ(list.Load(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(list.m_RegArray.empty());
}

TEST_F(SavedServersTest, RoundTripKeepsOrderAndTexts) {
    CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    // The texts mix quotes, spaces, non-ASCII letters, an empty user and a long database name;
    // comparing by index below also proves the order.
    list.m_RegArray = {Entry("127.0.0.1", "TavikPro", "admin"), Entry("db host 'x'", "Фирма \"А\"", "Иван"),
                       Entry("10.0.0.5", std::string(300, 'd'), "")};
    ASSERT_EQ(list.Save(), ERROR_SUCCESS);
    CSavedServerList again(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    ASSERT_EQ(again.Load(), ERROR_SUCCESS);
    // Must stop the test on a mismatch, because the loop indexes three entries without a further
    // check.
    ASSERT_EQ(again.m_RegArray.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again.m_RegArray[i].server, list.m_RegArray[i].server);
        EXPECT_EQ(again.m_RegArray[i].dbname, list.m_RegArray[i].dbname);  // 300 bytes: read on the second try
        EXPECT_EQ(again.m_RegArray[i].user, list.m_RegArray[i].user);
    }
    DWORD count = 0;
    EXPECT_EQ(win::RegReadDword(HKEY_CURRENT_USER, "Software\\Halvoren\\ZMT\\m_RegArray", "Count", count),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 3u);
}

TEST_F(SavedServersTest, MissingEntryEndsReadingAndShrinkingLeavesOldSubkeys) {
    const char* arr = "Software\\Halvoren\\ZMT\\m_RegArray";
    // Count promises three entries but subkey 1 is absent, so loading ends after "a" and never
    // gets to "c" in subkey 2.
    ASSERT_EQ(win::RegWriteDword(HKEY_CURRENT_USER, arr, "Count", 3), ERROR_SUCCESS);
    Write("Software\\Halvoren\\ZMT\\m_RegArray\\0", "server", "a");
    Write("Software\\Halvoren\\ZMT\\m_RegArray\\2", "server", "c");
    CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    list.Load();
    EXPECT_EQ(Servers(list), std::vector<std::string>{"a"});

    list.m_RegArray = {Entry("1"), Entry("2"), Entry("3"), Entry("4"), Entry("5")};
    ASSERT_EQ(list.Save(), ERROR_SUCCESS);
    // Going from five entries to three leaves subkey 4 with its old "5". A later Load must
    // therefore go by Count and not by the subkeys that exist.
    list.m_RegArray.resize(3);
    ASSERT_EQ(list.Save(), ERROR_SUCCESS);
    std::string left;
    EXPECT_EQ(win::RegReadString(HKEY_CURRENT_USER, "Software\\Halvoren\\ZMT\\m_RegArray\\4", "server", left),
              ERROR_SUCCESS);
    EXPECT_EQ(left, "5");
    CSavedServerList again(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    again.Load();
    EXPECT_EQ(Servers(again), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(SavedServersTest, MissingValuesReadAsEmpty) {
    // Here the subkey exists but lacks two values. Unlike a missing subkey, this does not end the
    // reading: the entry counts and the absent texts become empty.
    Write("Software\\Halvoren\\ZMT\\m_RegArray\\0", "dbname", "only db");
    ASSERT_EQ(win::RegWriteDword(HKEY_CURRENT_USER, "Software\\Halvoren\\ZMT\\m_RegArray", "Count", 1), ERROR_SUCCESS);
    CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    EXPECT_EQ(list.Load(), ERROR_SUCCESS);
    ASSERT_EQ(list.m_RegArray.size(), 1u);
    EXPECT_EQ(list.m_RegArray[0].server, "");
    EXPECT_EQ(list.m_RegArray[0].user, "");
    EXPECT_EQ(list.m_RegArray[0].dbname, "only db");
}

// The update after a connection, as one table: list before, host connected to, list after
// (servers; the moved entry keeps its database and user).
TEST_F(SavedServersTest, UpdateAfterConnectionRules) {
    struct Case {
        std::vector<CSavedServer> before;
        std::string host;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {{}, "127.0.0.1", {"127.0.0.1"}},
        {{Entry("10.0.0.5", "A", "u")}, "127.0.0.1", {"127.0.0.1", "10.0.0.5"}},
        {{Entry("127.0.0.1"), Entry("10.0.0.5", "A", "u")}, "10.0.0.5", {"127.0.0.1", "10.0.0.5"}},
        {{Entry("10.0.0.5", "A", "u"), Entry("127.0.0.1")}, "10.0.0.5", {"127.0.0.1", "10.0.0.5"}},
        {{Entry("127.0.0.1"), Entry("192.168.1.2")}, "192.168.1.2", {"192.168.1.2", "127.0.0.1"}},
        {{Entry("127.0.0.1")}, "169.254.0.9", {"169.254.0.9", "127.0.0.1"}},
        {{Entry("127.0.0.1")}, "db.example", {"127.0.0.1", "db.example"}},
        {{Entry(""), Entry("x"), Entry(""), Entry("x")}, "y", {"x", "x", "y"}},  // empties go
        {{Entry("x"), Entry("X")}, "x", {"X", "x"}},                         // exact, case-sensitive
        {{Entry("12.0.0.1")}, "12", {"12.0.0.1", "12"}},                     // prefix of three only
    };
    for (const auto& c : cases) {
        CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
        list.m_RegArray = c.before;
        // InsertServer is given no host name, so the entry from TakeServer has to carry it even
        // when the server was not in the list.
        CSavedServer e = list.TakeServer(c.host);
        list.InsertServer(e);
        EXPECT_EQ(Servers(list), c.after) << "host " << c.host;
        for (const auto& old : c.before)
            if (old.server == c.host && !old.dbname.empty()) {
                EXPECT_EQ(e.dbname, old.dbname);
                EXPECT_EQ(e.user, old.user);
            }
    }
}

TEST_F(SavedServersTest, UserIsStoredForTheServerLoggedInto) {
    CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    // With an empty list there is no entry to change, and the false result tells the caller so.
    EXPECT_FALSE(list.SetUserOfServer("127.0.0.1", "admin"));
    list.m_RegArray = {Entry("127.0.0.1", "A", "old"), Entry("10.0.0.5", "B", "keep")};
    // Only the matching entry may change, so the user of the other one is checked as well.
    EXPECT_TRUE(list.SetUserOfServer("10.0.0.5", "Мария"));
    EXPECT_EQ(list.m_RegArray[1].user, "Мария");
    EXPECT_EQ(list.m_RegArray[0].user, "old");
    ASSERT_NE(list.FindServer("10.0.0.5"), nullptr);
    EXPECT_EQ(list.FindServer("nope"), nullptr);
}

}  // namespace

namespace {

// Saving the list is one rewrite of the hive, however many entries it has: another process
// never reads it half saved.
TEST_F(SavedServersTest, ListIsSavedInOneWrite) {
    CSavedServerList list(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    list.m_RegArray = {Entry("127.0.0.1", "TavikPro", "admin"), Entry("10.0.0.5", "X", "ivan"), Entry("h3")};
    ASSERT_EQ(list.Save(), ERROR_SUCCESS);  // creates the key
    list.m_RegArray.push_back(Entry("h4", "Y", "петър"));
    list.m_RegArray[0].dbname = "Друга";

    // Opened after the first save, so only the second one is counted. Non-blocking mode lets the
    // read loop end once the queue is empty; otherwise the last read would wait forever.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Reports files renamed into this folder itself, not into subfolders, so replacing the stored
    // file by a rename shows up as one event.
    ASSERT_GE(inotify_add_watch(fd, m_registry.Dir().c_str(), IN_MOVED_TO), 0);
    ASSERT_EQ(list.Save(), ERROR_SUCCESS);
    int renames = 0;
    // The buffer is read through inotify_event pointers and needs that type's alignment.
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        // Events vary in length: each is a fixed header followed by len bytes of name, so the step
        // adds both.
        for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            ++renames;
    }
    close(fd);
    EXPECT_EQ(renames, 1);

    // One rename alone would not prove that the content is complete, so the changed database and
    // the added fourth entry are read back too.
    CSavedServerList again(HKEY_CURRENT_USER, "%s", kZmtRegistryKey);
    ASSERT_EQ(again.Load(), ERROR_SUCCESS);
    ASSERT_EQ(again.m_RegArray.size(), 4u);
    EXPECT_EQ(again.m_RegArray[0].dbname, "Друга");
    EXPECT_EQ(again.m_RegArray[3].user, "петър");
}

}  // namespace
