// Exel2 on the clients grid's pop-up menu: the accounts go to a new, shown
// workbook of the installed office; an office that fails is a message box
// with its text, never more.
#include "AccountsFixture.h"
#include "FakeSpreadsheet.h"
#include "ScriptedDialogs.h"
#include "accounts/ui/ClientsPanel.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using namespace pelmora;
using pelmora::test::FakeSpreadsheet;

// Each test gets a fresh database and a FakeSpreadsheet installed as the office that Spreadsheet
// uses.
class TestClientsExport : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        db_ = std::make_unique<test::AccountsDatabase>();
        QVERIFY2(db_->ok(), qPrintable(db_->error));
        // The member's address is installed first and the member is then reset by assignment: the
        // installed object stays the same while the earlier test's workbooks and failure settings
        // are cleared.
        Spreadsheet::install(&office_);
        office_ = FakeSpreadsheet();
    }
    void cleanup()
    {
        // The office is uninstalled first, then the database is released.
        Spreadsheet::install(nullptr);
        db_.reset();
    }

    void captions_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("caption");
        QTest::newRow("en") << QByteArray("C.UTF-8") << "Download data in Excel";
        // "Exсel" with a Cyrillic "с", as the console has always shown it.
        QTest::newRow("ru") << QByteArray("ru_RU.UTF-8") << QString::fromUtf8("Загрузить данные в Ex\xd1\x81" "el");
    }
    // The caption is fixed when the panel is built, so LC_ALL is set only around the constructor.
    // The action must be both a child of the menu and in its action list.
    void captions()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, caption);
        const QByteArray saved = qgetenv("LC_ALL");
        qputenv("LC_ALL", locale);
        ClientsPanel panel(db_->data);
        qputenv("LC_ALL", saved);
        QAction* item = panel.popupMenu()->findChild<QAction*>(QStringLiteral("Exel2"));
        QVERIFY(item);
        QVERIFY(panel.popupMenu()->actions().contains(item));
        QCOMPARE(item->text(), caption);
    }

    // Bob is added before Anna, yet Anna is in row 3 under the header in row 1, and Bob's password
    // is in row 4, column 4: rows go in name order, and the password is the fourth column.
    void exportsTheAccounts()
    {
        db_->addClient(QStringLiteral("Bob"), QStringLiteral("bob"), QStringLiteral("secret"));
        db_->addClient(QStringLiteral("Anna"), QStringLiteral("anna"), QStringLiteral("pw"));
        test::ScriptedDialogs dialogs;
        ClientsPanel panel(db_->data);
        panel.show();
        panel.popupMenu()->findChild<QAction*>(QStringLiteral("Exel2"))->trigger();
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(office_.books.size(), 1);
        const auto book = office_.lastBook();
        QCOMPARE(book->text(1, 1), QStringLiteral("Name of client"));
        QCOMPARE(book->text(3, 1), QStringLiteral("Anna"));
        QCOMPARE(book->text(4, 4), QStringLiteral("secret"));
        QVERIFY(book->shown);
        QVERIFY(!book->closed);
        // Each click makes a new workbook and leaves the earlier one alone.
        panel.Exel2Click();
        // The second click adds a book rather than reusing the first.
        QCOMPARE(office_.books.size(), 2);
        QVERIFY(office_.books.first()->shown && !office_.books.first()->closed);
    }

    void failureIsAMessage_data()
    {
        QTest::addColumn<QString>("startFailure");
        QTest::addColumn<int>("dieAtCall");
        QTest::addColumn<QString>("message");
        QTest::newRow("no office") << "LibreOffice is not installed" << 0
                                   << "Export to the spreadsheet failed: LibreOffice is not installed";
        // The office starts, then fails at its second call with "gone"; the message counts rows
        // written against the accounts to write, here 0 of 1.
        QTest::newRow("dies in the rows") << "" << 2 << "Only 0 of 1 rows were exported: gone";
    }
    void failureIsAMessage()
    {
        QFETCH(QString, startFailure);
        QFETCH(int, dieAtCall);
        QFETCH(QString, message);
        db_->addClient(QStringLiteral("Bob"), QStringLiteral("bob"), QStringLiteral("secret"));
        office_.startFailure = startFailure;
        // A dieAtCall of 0 leaves the fake's own setting in place.
        if (dieAtCall)
            office_.dieAtCall = dieAtCall;
        office_.deathText = QStringLiteral("gone");
        test::ScriptedDialogs dialogs;
        ClientsPanel panel(db_->data);
        panel.Exel2Click();
        QCOMPARE(dialogs.messages, QStringList{message});
        // After a failure the panel is still enabled.
        QVERIFY(panel.isEnabled());
    }

private:
    std::unique_ptr<test::AccountsDatabase> db_;
    FakeSpreadsheet office_;
};

QTEST_MAIN(TestClientsExport)
#include "test_clients_export.moc"
