// The conversion dialog's flows, headless: file choice and probe, missing connection, the
// outcome texts, the engine's boxes and the about item.
#include <fstream>

#include "conversion/convert_engine.h"
#include "conversion/ui/convert_dlg.h"
#include "platform/mfc/testing.h"
#include "server/session.h"
#include "tests/conversion/convert_test_util.h"

namespace ui = mfc::testing;
using namespace convtest;
using testsupport::OldFormatBuilder;
using testsupport::RawBytes;

namespace {

// State of the dialog's controls, copied while the dialog is still open. If the driver never runs,
// the defaults remain: an empty status and a visible server label, which the tests expecting a
// finished conversion reject.
struct Outcome {
    std::string status;
    bool statusVisible = false;
    bool buttonEnabled = false;
    bool serverLabelVisible = true;
};

// Fixture for driving the dialog without a screen. The dialog takes no arguments: a test sets the
// global connection through Connect, or leaves it out, and Run supplies the file choice and the
// button presses.
class ConvertDialogTest : public ConversionTest {
protected:
    void SetUp() override {
        ConversionTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        ui::EnsureApplication();
        ResetSession();
        // The dialog reads the placeholder digest setting: keep the machine's hive out of it.
        setenv("HALVOREN_REGISTRY_DIR", m_registry.Path().c_str(), 1);
    }
    void TearDown() override {
        // The variable belongs to the whole process and would otherwise reach later tests.
        // TearDown also runs after a skipped SetUp, where unsetting a missing variable does no
        // harm.
        unsetenv("HALVOREN_REGISTRY_DIR");
        ResetSession();
        ConversionTest::TearDown();
    }
    // This overwrites the pointer without releasing the old connection, so ResetSession comes
    // before each call.
    void Connect() { g_pConnection = new pqxx::connection(m_connString); }

    // Runs the dialog: presses the button with the given file chosen (nullopt: cancel), then
    // closes the dialog.
    Outcome Run(ui::UiTestScope& scope, std::optional<std::string> path, int presses = 1) {
        scope.SetFileDialogDriver([path](const ui::FileDialogRequest&) { return path; });
        Outcome out;
        // The driver must be registered before RunConvertDialog, which calls it while the dialog
        // is up. It captures Run's locals by reference, so it must not be called after Run has
        // returned.
        scope.SetDialogDriver(CConvertDlg::IDD, [&](CDialog& d) {
            // Several presses go to the same dialog, which shows whether the button still works
            // after a refusal.
            for (int i = 0; i < presses; ++i) ui::Click(d, IDOK);
            out.status = ui::TextOf(d, 1000);
            out.statusVisible = ui::IsVisible(d, 1000);
            out.buttonEnabled = ui::IsEnabled(d, IDOK);
            out.serverLabelVisible = ui::IsVisible(d, 1002);
            // Escape comes last, because the controls can be read only while the dialog exists.
            ui::PressEscape(d);
        });
        RunConvertDialog();
        return out;
    }

    // The folder is a member so that it lasts as long as the environment variable that points to
    // it.
    TempFolder m_registry;

    // The name is the same on each call, so a test works with one such file at a time.
    std::string Save(const OldFormatBuilder& b) {
        const std::string path = m_dir.File("old.zmd");
        b.Write(path);
        return path;
    }
};

// One account, one user and one stock: enough for the tests to count rows per table. Tests add
// records to it to provoke a particular outcome.
OldFormatBuilder Company() {
    OldFormatBuilder b;
    b.Add(1000, {{"bill", "501"}, {"name", "Каса"}});
    b.Add(2452, {{"userCode", 1}, {"userName", "ana"}, {"password", "x"}});
    b.Add(7000, {{"stockCode", "1"}});
    return b;
}

}  // namespace

TEST_F(ConvertDialogTest, ConvertsAndReportsSuccess) {
    Connect();
    ui::UiTestScope scope;
    Outcome o = Run(scope, Save(Company()));
    EXPECT_EQ(o.status, "ПРЕХВЪРЛЯНЕТО НА ДАННИТЕ ЗАВЪРШИ УСПЕШНО!");
    EXPECT_TRUE(o.statusVisible);
    // A finished conversion disables the button, so the same dialog cannot load the data twice.
    EXPECT_FALSE(o.buttonEnabled);
    EXPECT_FALSE(o.serverLabelVisible);
    EXPECT_TRUE(scope.MessageBoxes().empty());
    ASSERT_EQ(scope.FileDialogs().size(), 1u);
    EXPECT_EQ(scope.FileDialogs()[0].defExt, ".zmd");
    EXPECT_EQ(scope.FileDialogs()[0].filter, "Халворен Тавик Файл (*.zmd)|*.zmd||");
    EXPECT_EQ(Count("topbill"), 1);
    EXPECT_EQ(Count("users"), 1);
}

TEST_F(ConvertDialogTest, CancelledChoiceAndHeldFileKeepTheDialogReady) {
    Connect();
    const std::string path = Save(Company());
    {
        ui::UiTestScope scope;
        Outcome o = Run(scope, std::nullopt);
        EXPECT_TRUE(o.buttonEnabled);
        EXPECT_FALSE(o.statusVisible);
        EXPECT_TRUE(scope.MessageBoxes().empty());
    }
    {
        CFile held;
        // The test takes the file exclusively first, so the dialog's own attempt to open it fails.
        // The handle is released at the end of the block.
        ASSERT_TRUE(held.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary));
        ui::UiTestScope scope;
        Outcome o = Run(scope, path, 2);
        EXPECT_TRUE(o.buttonEnabled);
        EXPECT_FALSE(o.statusVisible);
        // Two presses give two boxes, which proves that the button stayed active after the first
        // refusal.
        ASSERT_EQ(scope.MessageBoxes().size(), 2u);
        EXPECT_EQ(scope.MessageBoxes()[0].text, "Файлът е недостъпен за работа!");
    }
    EXPECT_EQ(Count("topbill"), 0);
}

// Connect is deliberately not called. Unlike a held file, a missing connection disables the
// button, so the user has to open the dialog again.
TEST_F(ConvertDialogTest, WithoutConnectionTheDialogIsSpent) {
    ui::UiTestScope scope;
    Outcome o = Run(scope, Save(Company()));
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].text, "Сървърът е недостъпен за работа!");
    EXPECT_FALSE(o.buttonEnabled);
    EXPECT_TRUE(o.statusVisible);
    EXPECT_FALSE(o.serverLabelVisible);
}

// Failures: the engine's box with the last statement first, then the status text.
TEST_F(ConvertDialogTest, FailureTexts) {
    // prepare runs after Connect, since it may use g_pConnection. status is compared only as a
    // prefix and box only as a part, because the rest can hold text from the database.
    struct Case {
        const char* name;
        std::function<void(ConvertDialogTest&)> prepare;
        std::function<OldFormatBuilder()> file;
        std::string status;
        std::string box;  // part of the failure box's text
    } cases[] = {
        {"loaded database",
         [](ConvertDialogTest& t) {
             // A single committed row in topbill is enough for the conversion to refuse the
             // database.
             pqxx::work tx(*g_pConnection);
             tx.exec("INSERT INTO topbill (bill,name) VALUES ('1','x');");
             tx.commit();
         },
         Company,
         "SQL Грешка: Избраната база данни е вече заредена. Таблица topbill не е празна.\nSQL Заявка: Създайте нова БД "
         "от меню Файл > Достъп.",
         "Избраната база данни е вече заредена. Създайте нова от меню Файл > Достъп."},
        {"users with one name", [](ConvertDialogTest&) {},
         [] {
             // Users 1 and 2 have different codes but share the name "ana". This clash gets a text
             // of its own instead of the general SQL error.
             OldFormatBuilder b = Company();
             b.Add(2452, {{"userCode", 2}, {"userName", "ana"}});
             return b;
         },
         kDuplicateUsersText, "INSERT INTO users"},
        {"other refused row", [](ConvertDialogTest&) {},
         [] {
             OldFormatBuilder b = Company();
             // The explicit length 3 keeps the NUL and the byte after it; a plain literal would
             // end at "V". Both codes are cut to 'V' in the conversion, so the second vendor
             // collides with the first.
             b.Add(7210, {{"vendorCode", RawBytes{std::string("V\0a", 3)}}});
             b.Add(7210, {{"vendorCode", RawBytes{std::string("V\0b", 3)}}});
             return b;
         },
         "SQL Грешка: ", "INSERT INTO vendorMOL VALUES ('V','');"},
    };
    for (const Case& c : cases) {
        ResetSession();
        {
            pqxx::work tx(*m_conn);
            // Each case needs empty tables. The first one commits its own topbill row, which would
            // make the following cases fail as a loaded database.
            tx.exec("DELETE FROM topbill; DELETE FROM users; DELETE FROM stockinfo;");
            tx.commit();
        }
        Connect();
        c.prepare(*this);
        // A new scope for each case starts with no recorded boxes, so the count of one below
        // belongs to this case alone.
        ui::UiTestScope scope;
        Outcome o = Run(scope, Save(c.file()));
        EXPECT_EQ(o.status.substr(0, c.status.size()), c.status) << c.name << ": " << o.status;
        EXPECT_FALSE(o.buttonEnabled) << c.name;
        ASSERT_EQ(scope.MessageBoxes().size(), 1u) << c.name;
        EXPECT_EQ(scope.MessageBoxes()[0].caption, "Последен запис при грешката") << c.name;
        EXPECT_EQ(scope.MessageBoxes()[0].Icon(), static_cast<UINT>(MB_ICONWARNING)) << c.name;
        EXPECT_NE(scope.MessageBoxes()[0].text.find(c.box), std::string::npos) << c.name << ": "
                                                                              << scope.MessageBoxes()[0].text;
        // A failure must leave nothing of the file behind, including rows that came before the
        // refused one. topbill is not counted, because the first case put a row there itself.
        EXPECT_EQ(Count("users"), 0) << c.name;
        EXPECT_EQ(Count("stockinfo"), 0) << c.name;
    }
}

// A file error says what is wrong with which file, in the status and in the box; an empty or
// foreign file says so.
TEST_F(ConvertDialogTest, FileErrorsGiveTheirReason) {
    const std::string good = Save(Company().Add(7300, {{"customerCode", "C1"}}).Add(7300, {{"customerCode", "C2"}}));
    const std::vector<char> file = ReadFileBytes(good);
    const std::string bytes(file.begin(), file.end());
    // The directory's first block names itself as the next one.
    std::string looped = bytes;
    // Bytes 2 to 5 hold the block's offset, high byte first: 00 00 01 2C means 300. The casts to
    // uint8_t keep bytes from 0x80 up from being sign-extended where char is signed.
    const size_t first = (static_cast<uint8_t>(bytes[2]) << 24) | (static_cast<uint8_t>(bytes[3]) << 16) |
                         (static_cast<uint8_t>(bytes[4]) << 8) | static_cast<uint8_t>(bytes[5]);
    ASSERT_LT(first + 4, bytes.size());
    // The block's first four bytes are its link to the next block. With its own offset there, a
    // reader that only follows links would never finish, so the conversion has to notice the
    // circle and report it.
    looped.replace(first, 4, bytes.substr(2, 4));
    struct Case {
        const char* name;
        std::string content;
        std::string reason;  // in the status after the path
    } cases[] = {
        {"foreign", "PK\x03\x04 this is a zip file, not an old company file", kForeignFileText},
        {"empty", "", kEmptyFileText},
        {"block chain loops", looped, "затваря в кръг"},
    };
    for (const Case& c : cases) {
        ResetSession();
        Connect();
        const std::string path = m_dir.File(std::string(c.name) + ".zmd");
        {
            std::ofstream out(path, std::ios::binary);
            out << c.content;
        }
        ui::UiTestScope scope;
        Outcome o = Run(scope, path);
        const std::string head = std::string(kFileErrorText) + "\n" + path + ": ";
        EXPECT_EQ(o.status.substr(0, head.size()), head) << c.name << ": " << o.status;
        // At least 13 bytes must follow the path, so a bare or nearly empty reason fails even
        // where the text searched for is short.
        EXPECT_GT(o.status.size(), head.size() + 12) << c.name;
        EXPECT_NE(o.status.find(c.reason), std::string::npos) << c.name << ": " << o.status;
        ASSERT_EQ(scope.MessageBoxes().size(), 1u) << c.name;
        EXPECT_EQ(scope.MessageBoxes()[0].caption, "Последен запис при грешката") << c.name;
        // Before any statement the box shows the reason itself.
        EXPECT_EQ(scope.MessageBoxes()[0].text, o.status.substr(std::string(kFileErrorText).size() + 1)) << c.name;
        EXPECT_EQ(Count("topbill"), 0) << c.name;
        // The refused file must stay as it was, byte for byte.
        const std::vector<char> after = ReadFileBytes(path);
        EXPECT_EQ(std::string(after.begin(), after.end()), c.content) << c.name << ": the file changed";
    }
}

TEST_F(ConvertDialogTest, DuplicateReportShowsAWarningAndGoesOn) {
    Connect();
    OldFormatBuilder b = Company();
    // Both codes become 'C' once cut at the NUL. A repeated customer is only reported and the
    // conversion still succeeds, whereas the repeated vendor in FailureTexts stops it.
    b.Add(7300, {{"customerCode", RawBytes{std::string("C\0x", 3)}}});
    b.Add(7300, {{"customerCode", RawBytes{std::string("C\0y", 3)}}});
    ui::UiTestScope scope;
    Outcome o = Run(scope, Save(b));
    EXPECT_EQ(o.status, "ПРЕХВЪРЛЯНЕТО НА ДАННИТЕ ЗАВЪРШИ УСПЕШНО!");
    ASSERT_EQ(scope.MessageBoxes().size(), 1u);
    EXPECT_EQ(scope.MessageBoxes()[0].caption, "Повредени данни на клиенти");
    // The codes end at their NUL: both are reported as cut, the second as a duplicate too.
    EXPECT_EQ(scope.MessageBoxes()[0].text,
              "\n'C' -  клетка: Код на клиент\n'C' -  клетка: Код на клиент\n'C' -  Дублиран кл.код");
    EXPECT_EQ(scope.MessageBoxes()[0].Icon(), static_cast<UINT>(MB_ICONWARNING));
}

TEST_F(ConvertDialogTest, SystemMenuOpensTheAboutBox) {
    ui::UiTestScope scope;
    int about = 0;
    // The about box opens from inside the other driver, so its own driver has to be registered
    // beforehand to close it. The counter shows that it opened exactly once.
    scope.SetDialogDriver(100, [&](CDialog& d) {
        ++about;
        d.EndDialog(IDOK);
    });
    std::string caption, item;
    scope.SetDialogDriver(CConvertDlg::IDD, [&](CDialog& d) {
        caption = ui::TextOf(d);
        CMenu* sys = d.GetSystemMenu(FALSE);
        // ASSERT_NE returns from the lambda only, not from the test, and needs the lambda to
        // return void.
        ASSERT_NE(sys, nullptr);
        // The item is looked up by its command number 16, not by its position, and the same number
        // is then invoked.
        item = sys->GetMenuString(16, MF_BYCOMMAND);
        ui::InvokeSystemMenuItem(d, 16);
        ui::PressEscape(d);
    });
    RunConvertDialog();
    EXPECT_EQ(caption, "Прехвърляне на данни стар формат");
    EXPECT_EQ(item, "&About ZMT...");
    EXPECT_EQ(about, 1);
    EXPECT_TRUE(scope.UnexpectedDialogs().empty());
}
