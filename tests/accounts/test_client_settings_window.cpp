// TForm11 on a real database: loading, greying, marking, and the exact
// text it stores.
#include "AccountsFixture.h"
#include "ScriptedDialogs.h"
#include "accounts/ui/ClientSettingsWindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using pelmora::test::AccountsDatabase;
using pelmora::test::ScriptedDialogs;

namespace {

// The confirmation SpeedButton1 asks before anything is stored; save() queues the answer that this
// question takes.
const QString kQuestion = QStringLiteral("Change the data settings for the selected client ?");
// Shown when the new settings text would not fit in TC_SETDODATK; tooLongKeepsOldValue puts the
// limit at 3000 characters, so a 3001-character text brings this message.
const QString kTooLong =
    QStringLiteral("Unable to change the customer data - perhaps a long list of tables");

// What the form stores for a client with no table checked and every control at its default: "zag"
// while CheckBox6 is checked, zeros for the boxes and empty texts, each line ended by CR LF.
// Checked tables come before these nine lines, one <DT> line each.
const QString kNineDefaults = QStringLiteral(
    "<StatusPOVvhid>zag</StatusPOVvhid>\r\n"
    "<StatusPOVvhidDat>0</StatusPOVvhidDat>\r\n"
    "<StatusPOVvhidText></StatusPOVvhidText>\r\n"
    "<StatusPOVvihid>0</StatusPOVvihid>\r\n"
    "<StatusPOVvihidDat>0</StatusPOVvihidDat>\r\n"
    "<StatusPOVvihidText></StatusPOVvihidText>\r\n"
    "<DostChitPov>0</DostChitPov>\r\n"
    "<DostVidPov>0</DostVidPov>\r\n"
    "<DostZakrPov>0</DostZakrPov>\r\n");

// One form on a fresh database, with a plain widget given as its main window, so a test can see
// that window disabled while the form is shown and enabled again once it closes.
struct WindowRig {
    AccountsDatabase db;
    ScriptedDialogs dialogs;
    QWidget mainWindow;
    // Left null when the database failed to open; each test checks db.ok() with QVERIFY2 before it
    // touches the form.
    std::unique_ptr<TForm11> form;

    WindowRig()
    {
        if (!db.ok())
            return;
        form = std::make_unique<TForm11>(db.data);
        form->setMainWindow(&mainWindow);
        mainWindow.show();
    }
    // Members are destroyed in reverse order, form first; closing it here runs its close handling
    // while the database and the main window still exist.
    ~WindowRig()
    {
        if (form)
            form->close();
    }
    // Refreshes TABLE_CLIENT so that rows written directly by addClient are in the list, then
    // shows the form, which loads the current client's settings.
    void open()
    {
        db.data.TABLE_CLIENT.refresh();
        form->show();
    }
    template <typename T>
    T* get(const char* name) const
    {
        // A misspelt object name gives null, so the test fails at the first use of that control.
        return form->findChild<T*>(QLatin1String(name));
    }
    QCheckBox* box(const char* name) const { return get<QCheckBox>(name); }
    QListWidget* tables() const { return get<QListWidget>("CheckListBox1"); }
    // Names of the checked items, in the order the list shows them.
    QStringList checkedTables() const
    {
        QStringList names;
        for (int i = 0; i < tables()->count(); ++i) {
            if (tables()->item(i)->checkState() == Qt::Checked)
                names << tables()->item(i)->text();
        }
        return names;
    }
    QStringList listedTables() const
    {
        QStringList names;
        for (int i = 0; i < tables()->count(); ++i)
            names << tables()->item(i)->text();
        return names;
    }
    // The question is asked inside the click, so its answer must be queued first; with false the
    // form stays open and nothing is stored.
    void save(bool answer = true)
    {
        dialogs.queueAnswer(answer);
        get<QToolButton>("SpeedButton1")->click();
    }
    QVariant stored(const QString& name)
    {
        // Read straight from CLIENT, not through the form; null while the client has never been
        // saved.
        return db.scalar(QStringLiteral("SELECT TC_SETDODATK FROM CLIENT WHERE TC_NAMECLIENT = ?"),
                         {name});
    }
};

}  // namespace

class TestClientSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void newClientOpensEmpty();
    void savesNineLinesWithNoTable();
    void tablesInNameOrderAndMarking();
    void droppedTableDisappearsOnSave();
    void loadsEveryControl();
    void commonSourceKeepsPersonalText();
    void textHoldingAClosingTag();
    void tooLongKeepsOldValue();
    void answerNoOrEmptyListLeavesWindowOpen();
    void captions();
};

// A client just created: the form opens on the first tab whatever tab was current, disables the
// main window and shows every control at its default.
void TestClientSettingsWindow::newClientOpensEmpty()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.db.addMenuTable(QStringLiteral("PRICES"));
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    // The second tab is made current before show, so the check below proves that showing goes back
    // to the first tab.
    rig.get<QTabWidget>("PageControl1")->setCurrentIndex(1);
    rig.open();

    QVERIFY(!rig.mainWindow.isEnabled());
    QCOMPARE(rig.get<QTabWidget>("PageControl1")->currentIndex(), 0);
    QCOMPARE(rig.get<QLabel>("ClientName")->text(), QStringLiteral("Ann"));
    QCOMPARE(rig.listedTables(), QStringList{QStringLiteral("PRICES")});
    QVERIFY(rig.checkedTables().isEmpty());
    // CheckBox6 checked, stored as "zag", greys out GroupBox6.
    QVERIFY(rig.box("CheckBox6")->isChecked());
    QVERIFY(!rig.get<QGroupBox>("GroupBox6")->isEnabled());
    for (const char* name : {"CheckBox7", "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5"})
        QVERIFY2(!rig.box(name)->isChecked(), name);
    QVERIFY(rig.get<QLineEdit>("Edit1")->text().isEmpty());
    QVERIFY(rig.get<QLineEdit>("Edit2")->text().isEmpty());

    // Unchecking CheckBox6 enables GroupBox6; closing without saving asks nothing, stores nothing
    // and enables the main window again.
    rig.box("CheckBox6")->setChecked(false);
    QVERIFY(rig.get<QGroupBox>("GroupBox6")->isEnabled());
    rig.form->close();
    QVERIFY(rig.mainWindow.isEnabled());
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestClientSettingsWindow::savesNineLinesWithNoTable()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.db.addMenuTable(QStringLiteral("PRICES"));
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    rig.db.addClient(QStringLiteral("Bob"), QStringLiteral("m"), QStringLiteral("q"));
    // Bob is row 2; the form is shown directly rather than through open(), so no refresh runs
    // between moveTo and show.
    rig.db.data.TABLE_CLIENT.refresh();
    rig.db.data.TABLE_CLIENT.moveTo(2);
    rig.form->show();

    rig.save();
    // One question and no message: a save with no table checked is accepted.
    QCOMPARE(rig.dialogs.questions, QStringList{kQuestion});
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(!rig.form->isVisible());
    QVERIFY(rig.mainWindow.isEnabled());
    QCOMPARE(rig.stored(QStringLiteral("Bob")).toString(), kNineDefaults);
    // Only the current row is written; Ann, row 1, keeps her NULL.
    QVERIFY(rig.stored(QStringLiteral("Ann")).isNull());
    // The list was reopened on the same row and shows the stored text.
    QCOMPARE(rig.db.data.TABLE_CLIENT.recNo(), 2);
    QCOMPARE(rig.db.data.TABLE_CLIENT.text(QStringLiteral("TC_SETDODATK")), kNineDefaults);
}

// Tables inserted as ZETA, ALPHA, MID_1 are listed by name; this test also covers the mark-all and
// clear-all buttons and the order in which the <DT> lines are written.
void TestClientSettingsWindow::tablesInNameOrderAndMarking()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    for (const QString& name : {QStringLiteral("ZETA"), QStringLiteral("ALPHA"), QStringLiteral("MID_1")})
        rig.db.addMenuTable(name);
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    rig.open();
    QCOMPARE(rig.listedTables(), (QStringList{"ALPHA", "MID_1", "ZETA"}));

    // SpeedButton3 checks every table and SpeedButton2 clears every mark.
    rig.get<QToolButton>("SpeedButton3")->click();
    QCOMPARE(rig.checkedTables(), rig.listedTables());
    rig.get<QToolButton>("SpeedButton2")->click();
    QVERIFY(rig.checkedTables().isEmpty());
    // ZETA is checked before ALPHA, yet the stored lines follow list order: ALPHA, then ZETA.
    rig.tables()->item(2)->setCheckState(Qt::Checked);
    rig.tables()->item(0)->setCheckState(Qt::Checked);

    rig.save();
    QCOMPARE(rig.stored(QStringLiteral("Ann")).toString(),
             QStringLiteral("<DT>ALPHA</DT>\r\n<DT>ZETA</DT>\r\n") + kNineDefaults);

    // Reopening reads the <DT> lines back into the marks.
    rig.open();
    QCOMPARE(rig.checkedTables(), (QStringList{"ALPHA", "ZETA"}));
}

// GONE is named in the stored text but is not in LIST_MAINTABLE: the list shows only KEEP,
// checked, and a save writes only what the list holds, so GONE's line is lost.
void TestClientSettingsWindow::droppedTableDisappearsOnSave()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.db.addMenuTable(QStringLiteral("KEEP"));
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"),
                     QStringLiteral("<DT>GONE</DT>\r\n<DT>KEEP</DT>\r\n") + kNineDefaults);
    rig.open();
    QCOMPARE(rig.checkedTables(), QStringList{QStringLiteral("KEEP")});
    rig.save();
    QCOMPARE(rig.stored(QStringLiteral("Ann")).toString(),
             QStringLiteral("<DT>KEEP</DT>\r\n") + kNineDefaults);
}

// One stored text that sets every control. StatusPOVvhid osob means CheckBox6 unchecked.
// StatusPOVvhidDat goes to CheckBox7 and StatusPOVvhidText to Edit2. StatusPOVvihid goes to
// CheckBox1, StatusPOVvihidDat to CheckBox2 and StatusPOVvihidText to Edit1. DostChitPov,
// DostVidPov and DostZakrPov go to CheckBox3, CheckBox4 and CheckBox5.
void TestClientSettingsWindow::loadsEveryControl()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    const QString markup = QStringLiteral(
        "<StatusPOVvhid>osob</StatusPOVvhid>\r\n<StatusPOVvhidDat>1</StatusPOVvhidDat>\r\n"
        "<StatusPOVvhidText>Привет, 'друг'</StatusPOVvhidText>\r\n<StatusPOVvihid>1</StatusPOVvihid>\r\n"
        "<StatusPOVvihidDat>1</StatusPOVvihidDat>\r\n<StatusPOVvihidText>bye</StatusPOVvihidText>\r\n"
        "<DostChitPov>1</DostChitPov>\r\n<DostVidPov>0</DostVidPov>\r\n<DostZakrPov>1</DostZakrPov>\r\n");
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"), markup);
    rig.open();
    QVERIFY(!rig.box("CheckBox6")->isChecked());
    QVERIFY(rig.get<QGroupBox>("GroupBox6")->isEnabled());
    QVERIFY(rig.box("CheckBox7")->isChecked());
    // The greeting keeps its quotes and Cyrillic letters exactly as stored.
    QCOMPARE(rig.get<QLineEdit>("Edit2")->text(), QStringLiteral("Привет, 'друг'"));
    QVERIFY(rig.box("CheckBox1")->isChecked());
    QVERIFY(rig.box("CheckBox2")->isChecked());
    QCOMPARE(rig.get<QLineEdit>("Edit1")->text(), QStringLiteral("bye"));
    QVERIFY(rig.box("CheckBox3")->isChecked());
    QVERIFY(!rig.box("CheckBox4")->isChecked());
    QVERIFY(rig.box("CheckBox5")->isChecked());

    // Saved unchanged, the same text comes back.
    rig.save();
    // The text matches character for character, CR LF endings included, so loading and saving
    // agree on every field.
    QCOMPARE(rig.stored(QStringLiteral("Ann")).toString(), markup);
}

// A personal greeting typed while GroupBox6 was enabled survives rechecking CheckBox6: the source
// goes back to "zag", but CheckBox7's 1 and the text are still stored.
void TestClientSettingsWindow::commonSourceKeepsPersonalText()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    rig.open();
    rig.box("CheckBox6")->setChecked(false);
    rig.box("CheckBox7")->setChecked(true);
    rig.get<QLineEdit>("Edit2")->setText(QStringLiteral("personal"));
    // Rechecking greys the group again without clearing its controls.
    rig.box("CheckBox6")->setChecked(true);
    rig.save();
    QVERIFY(rig.stored(QStringLiteral("Ann")).toString().startsWith(QStringLiteral(
        "<StatusPOVvhid>zag</StatusPOVvhid>\r\n<StatusPOVvhidDat>1</StatusPOVvhidDat>\r\n"
        "<StatusPOVvhidText>personal</StatusPOVvhidText>\r\n")));

    // Reopened, the group is greyed yet still shows the kept box and text.
    rig.open();
    QVERIFY(rig.box("CheckBox6")->isChecked());
    QVERIFY(!rig.get<QGroupBox>("GroupBox6")->isEnabled());
    QVERIFY(rig.box("CheckBox7")->isChecked());
    QCOMPARE(rig.get<QLineEdit>("Edit2")->text(), QStringLiteral("personal"));
}

// An exit text holding the closing tag is stored as typed, with nothing escaped; when it is read
// back the text ends at the first closing tag, so only "see you" returns.
void TestClientSettingsWindow::textHoldingAClosingTag()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    rig.open();
    rig.box("CheckBox1")->setChecked(true);
    rig.get<QLineEdit>("Edit1")->setText(QStringLiteral("see you</StatusPOVvihidText>later'"));
    rig.save();
    QVERIFY(rig.stored(QStringLiteral("Ann")).toString().contains(QStringLiteral(
        "<StatusPOVvihidText>see you</StatusPOVvihidText>later'</StatusPOVvihidText>\r\n")));
    rig.open();
    QCOMPARE(rig.get<QLineEdit>("Edit1")->text(), QStringLiteral("see you"));
}

void TestClientSettingsWindow::tooLongKeepsOldValue()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"), kNineDefaults);
    rig.open();
    // An exit text that fills the column to exactly 3000 characters is
    // stored; one character more is refused and the old text stays.
    const int room = 3000 - static_cast<int>(kNineDefaults.size());
    rig.box("CheckBox1")->setChecked(true);  // "1" is as long as "0"
    // With CheckBox1's 1 in place of 0 the nine lines keep kNineDefaults.size(), so a text of room
    // characters brings the column to exactly 3000.
    rig.get<QLineEdit>("Edit1")->setText(QString(room, u'x'));
    rig.save();
    QVERIFY(rig.dialogs.messages.isEmpty());
    const QString full = rig.stored(QStringLiteral("Ann")).toString();
    QCOMPARE(full.size(), 3000);
    QVERIFY(full.contains(QString(room, u'x')));

    rig.open();
    // One more character, in Edit2 this time, makes 3001.
    rig.get<QLineEdit>("Edit2")->setText(QStringLiteral("y"));
    rig.save();
    // The refusal still closes the form and enables the main window, and the stored text stays as
    // it was.
    QCOMPARE(rig.dialogs.messages, QStringList{kTooLong});
    QVERIFY(!rig.form->isVisible());
    QVERIFY(rig.mainWindow.isEnabled());
    QCOMPARE(rig.stored(QStringLiteral("Ann")).toString(), full);
}

// With an empty client list SpeedButton1 neither asks nor closes. With a client, answering No
// keeps the form open with its controls as set, stores nothing and leaves the main window
// disabled.
void TestClientSettingsWindow::answerNoOrEmptyListLeavesWindowOpen()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.open();
    rig.get<QToolButton>("SpeedButton1")->click();
    QVERIFY(rig.dialogs.questions.isEmpty());
    QVERIFY(rig.form->isVisible());
    rig.form->close();

    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    rig.open();
    rig.box("CheckBox3")->setChecked(true);
    rig.save(false);
    QCOMPARE(rig.dialogs.questions, QStringList{kQuestion});
    QVERIFY(rig.form->isVisible());
    QVERIFY(rig.box("CheckBox3")->isChecked());
    QVERIFY(rig.stored(QStringLiteral("Ann")).isNull());
    QVERIFY(!rig.mainWindow.isEnabled());
}

void TestClientSettingsWindow::captions()
{
    WindowRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    // The default texts are English, and the form stays above other windows.
    QCOMPARE(rig.form->windowTitle(), QStringLiteral("Additional client configuration"));
    QCOMPARE(rig.get<QTabWidget>("PageControl1")->tabText(0), QStringLiteral("  Access to tables  "));
    QCOMPARE(rig.get<QTabWidget>("PageControl1")->tabText(1), QStringLiteral("  Messages / Comments  "));
    QCOMPARE(rig.get<QGroupBox>("GroupBox4")->title(),
             QStringLiteral("  Access to the closing (date of reading) posts ...  "));
    QCOMPARE(rig.box("CheckBox5")->text(), QStringLiteral("Access to closed messages"));
    QVERIFY(rig.form->windowFlags() & Qt::WindowStaysOnTopHint);

    // The language is fixed when the form is built: LC_ALL is set only around the constructor and
    // put back before the texts are compared.
    const QByteArray previous = qgetenv("LC_ALL");
    qputenv("LC_ALL", "ru_RU.UTF-8");
    TForm11 russian(rig.db.data);
    qputenv("LC_ALL", previous);
    QCOMPARE(russian.windowTitle(), QStringLiteral("Дополнительные настройки клиентов"));
    QCOMPARE(russian.findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->text(),
             QStringLiteral("Утвердить изменения ..."));
}

QTEST_MAIN(TestClientSettingsWindow)
#include "test_client_settings_window.moc"
