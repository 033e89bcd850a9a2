#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/stat.h>

#include "formetta/shell/data_location_window.h"
#include "formetta/shell/password_prompt.h"
#include "formetta/shell/qt_user_interface.h"
#include "formetta/shell/sql_settings_window.h"
#include "platform/settings_store.h"
#include "tests/formetta/startup/temp_folder.h"

namespace formetta::shell {
namespace {

using formetta::testing::TempFolder;

// Runs `act` on the modal dialog once it is shown; fails the test when no
// dialog came up.
void whenDialogShows(std::function<void(QWidget*)> act, bool& acted) {
    QTimer::singleShot(0, [act = std::move(act), &acted] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        acted = true;
        act(dialog);
    });
}

// A box shows file names and driver or database texts: as typed, never read
// as markup (no picture loaded from a path, no link to follow).
TEST(MessageBoxes, ShowOutsideTextsAsTypedNeverAsMarkup) {
    platform::MemorySettingsStore store;
    startup::ZepSettings settings(store);
    startup::ProgramState state;
    QtUserInterface ui(settings, state);
    const std::string text =
        "Unable to create /data/<img src=\"/home/nurse1/.face\"><a href=\"http://x/\">call "
        "<b>555-0100</b></a>-3.PDF";
    for (const bool question : {false, true}) {
        SCOPED_TRACE(question ? "Yes/No box" : "message box");
        bool acted = false;
        whenDialogShows(
            [&](QWidget* dialog) {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->textFormat(), Qt::PlainText);
                EXPECT_EQ(box->text().toStdString(), text);
                box->button(question ? QMessageBox::No : QMessageBox::Ok)->click();
            },
            acted);
        if (question) {
            EXPECT_FALSE(ui.askYesNo(text));
        } else {
            ui.message(text);
        }
        EXPECT_TRUE(acted);
    }
}

TEST(PasswordPrompt, HidesWhatIsTypedAndReturnsIt) {
    bool acted = false;
    whenDialogShows(
        [](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            edit->setText("secret");
            static_cast<QDialog*>(dialog)->accept();
        },
        acted);
    EXPECT_EQ(askPasswordDialog(nullptr, "Please enter database password now"),
              std::optional<std::string>("secret"));
    EXPECT_TRUE(acted);
}

TEST(PasswordPrompt, CancelGivesNothing) {
    bool acted = false;
    whenDialogShows([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); }, acted);
    EXPECT_EQ(askPasswordDialog(nullptr, "prompt"), std::nullopt);
    EXPECT_TRUE(acted);
}

TEST(DataLocationWindow, StoresTheChosenFolderWithItsSlash) {
    TempFolder folder;
    std::ofstream(folder.path() + "ZEP.MDB") << "x";
    platform::MemorySettingsStore store;
    startup::ZepSettings settings(store);
    settings.save("Paths", "DataPath", "/old/place/");

    DataLocationWindow window(settings);
    EXPECT_EQ(window.folder(), "/old/place/");
    auto* hint = window.findChild<QLabel*>("lblHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "No zep.mdb in this folder.");

    QString chosen = QString::fromStdString(folder.path());
    chosen.chop(1);  // without its slash
    window.findChild<QLineEdit*>("txtFolder")->setText(chosen);
    EXPECT_EQ(hint->text(), "zep.mdb found in this folder.");
    window.cmdOK_Click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(settings.get("Paths", "DataPath"), folder.path());
}

TEST(DataLocationWindow, CancelKeepsTheSetting) {
    platform::MemorySettingsStore store;
    startup::ZepSettings settings(store);
    settings.save("Paths", "DataPath", "/old/place/");
    DataLocationWindow window(settings);
    window.findChild<QLineEdit*>("txtFolder")->setText("/elsewhere");
    window.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(settings.get("Paths", "DataPath"), "/old/place/");
}

TEST(SqlFile, FirstLineIsReplacedAndLaterLinesKept) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file
        const char* text;
        const char* after;
    };
    const Case cases[] = {
        {"new file", std::nullopt, "DSN=clinic", "DSN=clinic\r\n"},
        {"later lines kept", std::string("old\r\nsecond\r\nthird\r\n"), "DSN=new",
         "DSN=new\r\nsecond\r\nthird\r\n"},
        {"single line without end", std::string("old"), "DSN=new", "DSN=new\r\n"},
        {"lf line ends kept", std::string("old\nsecond\n"), "DSN=new", "DSN=new\nsecond\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.path() + "sql.txt";
        if (c.before) folder.write("sql.txt", *c.before);
        ASSERT_TRUE(writeConnectionText(path, c.text));
        EXPECT_EQ(folder.read("sql.txt"), c.after);
        EXPECT_EQ(readConnectionText(path), c.text);
    }
}

// The file holds the server's password: a rewrite never opens it to more users.
TEST(SqlFile, RewriteKeepsTheFilesMode) {
    struct Case {
        const char* name;
        int before;  // -1: no file
        mode_t after;
    };
    const Case cases[] = {
        {"owner only", 0600, 0600},
        {"owner and group", 0640, 0640},
        {"group may write", 0660, 0660},
        {"world readable stays so", 0644, 0644},
        {"new file: nobody else", -1, 0640},
    };
    const mode_t oldMask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.path() + "sql.txt";
        if (c.before >= 0) {
            folder.write("sql.txt", "DSN=old\r\n");
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.before)), 0);
        }
        ASSERT_TRUE(writeConnectionText(path, "DSN=new;PWD=secret"));
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(folder.read("sql.txt"), "DSN=new;PWD=secret\r\n");
    }
    umask(oldMask);
}

TEST(SqlFile, FailedWriteLeavesTheOldFileWhole) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempFolder folder;
    folder.write("sql.txt", "DSN=old\r\nkeep\r\n");
    chmod(folder.path().c_str(), 0555);
    EXPECT_FALSE(writeConnectionText(folder.path() + "sql.txt", "DSN=new"));
    chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(folder.read("sql.txt"), "DSN=old\r\nkeep\r\n");
}

TEST(SqlSettingsWindow, ShowsTheTextAsDotsAndWritesItBack) {
    TempFolder folder;
    folder.write("SQL.TXT", "Driver=PostgreSQL;Server=db;PWD=pw\r\nnote\r\n");
    SqlSettingsWindow window(folder.path());
    auto* edit = window.findChild<QLineEdit*>("txtConnection");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "Driver=PostgreSQL;Server=db;PWD=pw");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    window.findChild<QCheckBox*>("chkShow")->setChecked(true);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);

    edit->setText("Driver=PostgreSQL;Server=db2;PWD=pw");
    window.cmdOK_Click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(folder.read("SQL.TXT"), "Driver=PostgreSQL;Server=db2;PWD=pw\r\nnote\r\n");
    EXPECT_FALSE(folder.exists("sql.txt"));
}

// How the user leaves the SQL settings window decides whether SQL mode tries
// again: OK does, even with the text unchanged; Cancel and closing do not.
TEST(SqlSettingsWindow, OkMeansTryAgainCancelAndCloseMeanGiveUp) {
    struct Case {
        const char* name;
        std::function<void(QDialog*)> leave;
        bool tryAgain;
    };
    const Case cases[] = {
        {"OK with the text unchanged",
         [](QDialog* d) {
             d->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok)->click();
         },
         true},
        {"Cancel",
         [](QDialog* d) {
             d->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Cancel)->click();
         },
         false},
        {"window closed", [](QDialog* d) { d->close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("sql.txt", "DSN=clinic\r\n");
        platform::MemorySettingsStore store;
        startup::ZepSettings settings(store);
        startup::ProgramState state;
        state.DataPath = folder.path();
        QtUserInterface ui(settings, state);
        bool acted = false;
        whenDialogShows([&c](QWidget* dialog) { c.leave(static_cast<QDialog*>(dialog)); }, acted);
        EXPECT_EQ(ui.showSqlSettingsWindow(), c.tryAgain);
        EXPECT_TRUE(acted);
        EXPECT_EQ(folder.read("sql.txt"), "DSN=clinic\r\n");
    }
}

}  // namespace
}  // namespace formetta::shell
