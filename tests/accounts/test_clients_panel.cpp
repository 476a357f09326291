// The client accounts panel on a real database: the order of checks, the
// questions and messages, the stored values and the list that follows.
#include "AccountsFixture.h"
#include "ScriptedDialogs.h"
#include "accounts/ui/ClientSettingsWindow.h"
#include "accounts/ui/ClientsPanel.h"
#include "platform/DateTimeText.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using pelmora::test::AccountsDatabase;
using pelmora::test::ScriptedDialogs;

namespace {

// The login and password pair of an existing client. It is checked before the name and emptiness
// checks, and no question is asked.
const QString kPairTaken = QStringLiteral(
    "It is not possible to create a record: there is a client with a specified login and password");
// An empty name, login or password, or a reserved ADMIN spelling; shown without any question.
const QString kIncomplete = QStringLiteral(
    "It is not possible to create a record: incomplete data, and / or customer names booked - ADMIN");
// The checks passed and Yes was answered, but the insert failed. Causes seen below: a name, login
// or password over 50 characters, a name already in use, or "^none".
const QString kCreateFailed = QStringLiteral(
    "It is not possible to create a record: incomplete data, and / or big name and / or the "
    "customer already exists");
// The edit counterpart of kPairTaken, shown when another client already has the pair.
const QString kEditPairTaken = QStringLiteral(
    "There is no way to edit a record: there is a client with a specified login and password");
// Edit's refusal for an empty field, a reserved name or "^none", and for any edit on an empty
// list.
const QString kEditIncomplete = QStringLiteral(
    "It is not possible to create a record: incomplete data, and / or customer names booked - "
    "ADMIN, and / or the table is empty");
// Yes was answered but the update failed, as with another client's name.
const QString kEditFailed = QStringLiteral(
    "There is no way to edit a record: incomplete data, and / or big name and / or the customer "
    "already exists");
// Questions asked only once the checks pass; each one consumes an answer queued beforehand.
const QString kCreateQuestion = QStringLiteral("Create a new account ?");
const QString kEditQuestion = QStringLiteral("Edit the selected record ?");
const QString kDeleteQuestion = QStringLiteral("Delete selected customer?");

// The panel on a fresh database, driven by object name.
struct PanelRig {
    AccountsDatabase db;
    ScriptedDialogs dialogs;
    std::unique_ptr<ClientsPanel> panel;

    // The panel exists only when the database opened. It is shown so that visibility checks and
    // mouse clicks on the grid work.
    PanelRig()
    {
        if (db.ok()) {
            panel = std::make_unique<ClientsPanel>(db.data);
            panel->resize(900, 500);
            panel->show();
        }
    }
    // create() closes the settings window, but tests such as createNames leave it open, so it is
    // closed here before the members go.
    ~PanelRig()
    {
        if (panel)
            panel->settingsWindow().close();
    }

    template <typename T>
    T* get(const char* name) const
    {
        return panel->findChild<T*>(QLatin1String(name));
    }
    QLineEdit* edit(const char* name) const { return get<QLineEdit>(name); }
    void click(const char* button) { get<QToolButton>(button)->click(); }
    // Edit6 is the name, Edit16 the phone, Edit7 the login and Edit8 the password.
    void fill(const QString& name, const QString& phone, const QString& login, const QString& pass)
    {
        edit("Edit6")->setText(name);
        edit("Edit16")->setText(phone);
        edit("Edit7")->setText(login);
        edit("Edit8")->setText(pass);
    }
    // Create mode, fill, action; the question is answered Yes.
    void create(const QString& name, const QString& login, const QString& pass,
                const QString& phone = QString())
    {
        // SpeedButton4 selects create mode. A successful create opens the settings window, which
        // is closed so the next step starts without it.
        click("SpeedButton4");
        fill(name, phone, login, pass);
        dialogs.queueAnswer(true);
        click("SpeedButton7");
        panel->settingsWindow().close();
    }
    // Moving the grid's current index moves TABLE_CLIENT's current record; grid row 0 is recNo 1.
    void selectRow(int row)
    {
        auto* grid = get<QTableView>("DBGrid2");
        grid->setCurrentIndex(grid->model()->index(row, 0));
    }
    QVariant column(const QString& name, const QString& field)
    {
        // The field name is spliced into the query text; the client name is passed as a parameter.
        return db.scalar(QStringLiteral("SELECT ") + field
                             + QStringLiteral(" FROM CLIENT WHERE TC_NAMECLIENT = ?"),
                         {name});
    }
    bool settingsShown() const { return panel->settingsWindow().isVisible(); }
};

}  // namespace

class TestClientsPanel : public QObject {
    Q_OBJECT
private slots:
    void captionsAndModes();
    void passwordsHiddenUntilShown();
    void createNames_data();
    void createNames();
    void pairUniquenessComesFirst();
    void sameLoginOtherPassword();
    void phoneNullOnCreateEmptyOnEdit();
    void banDate();
    void unreadableBanDateStaysOnEdit();
    void answerNoChangesNothing();
    void createModeBoxesKeepTheirText();
    void settingsOpenOnTheCreatedClient();
    void failedCreateOpensNoSettings();
    void editChecks();
    void connectedClientKeepsItsNameAndLoginAndStays();
    void emptyList();
    void listClosedEmptiesBoxesInEditMode();
    void russianTexts();
};

// The panel starts in create mode with "no date" checked and the picker disabled and set to today.
// The three mode buttons are exclusive, and the grid shows six named columns.
void TestClientsPanel::captionsAndModes()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    QCOMPARE(rig.get<QToolButton>("SpeedButton7")->text(), QStringLiteral("Action <Create>"));
    QVERIFY(rig.get<QToolButton>("SpeedButton4")->isChecked());
    QVERIFY(rig.get<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(!rig.get<QDateEdit>("DateTimePicker1")->isEnabled());
    QCOMPARE(rig.get<QDateEdit>("DateTimePicker1")->date(), QDate::currentDate());

    rig.click("SpeedButton5");
    QCOMPARE(rig.get<QToolButton>("SpeedButton7")->text(), QStringLiteral("Action <Edit>"));
    rig.click("SpeedButton6");
    QCOMPARE(rig.get<QToolButton>("SpeedButton7")->text(), QStringLiteral("Action <Delete>"));
    QVERIFY(!rig.get<QToolButton>("SpeedButton4")->isChecked());
    QVERIFY(!rig.get<QToolButton>("SpeedButton5")->isChecked());

    // Unchecking CheckBox1 enables the picker.
    rig.get<QCheckBox>("CheckBox1")->setChecked(false);
    QVERIFY(rig.get<QDateEdit>("DateTimePicker1")->isEnabled());

    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("a"), QStringLiteral("p"));
    rig.db.data.TABLE_CLIENT.refresh();
    auto* grid = rig.get<QTableView>("DBGrid2");
    QStringList shown;
    // Every other column of the table stays hidden in the grid.
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (!grid->isColumnHidden(c))
            shown << grid->model()->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, (QStringList{"Name of client", "Phone", "login", "pass", "Last login",
                                 "Ban after the date of"}));
}

// Passwords show as dots in the box and in the grid until the box's eye
// shows them; what is stored and compared is the password itself.
void TestClientsPanel::passwordsHiddenUntilShown()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.create(QStringLiteral("Ann"), QStringLiteral("a"), QStringLiteral("s3cret"));
    QCOMPARE(rig.column(QStringLiteral("Ann"), QStringLiteral("TC_PASS")).toString(), QStringLiteral("s3cret"));
    auto* grid = rig.get<QTableView>("DBGrid2");
    // The grid's model follows TABLE_CLIENT column for column, so this index reaches the password
    // in grid row 0.
    const int pass = rig.db.data.TABLE_CLIENT.table().column(QStringLiteral("TC_PASS"));
    const auto shownPass = [&] { return grid->model()->index(0, pass).data().toString(); };
    QCOMPARE(rig.edit("Edit8")->echoMode(), QLineEdit::Password);
    QVERIFY(!shownPass().contains(QStringLiteral("s3cret")));
    // Hidden means masked, not blank.
    QVERIFY(!shownPass().isEmpty());

    // The eye is an action named Edit8_Show on the password box; each trigger flips the box's echo
    // mode and the grid's password column together.
    auto* eye = rig.edit("Edit8")->findChild<QAction*>(QStringLiteral("Edit8_Show"));
    QVERIFY(eye);
    eye->trigger();
    QCOMPARE(rig.edit("Edit8")->echoMode(), QLineEdit::Normal);
    QCOMPARE(shownPass(), QStringLiteral("s3cret"));
    eye->trigger();
    QCOMPARE(rig.edit("Edit8")->echoMode(), QLineEdit::Password);
    QVERIFY(!shownPass().contains(QStringLiteral("s3cret")));
}

// An empty message means the client is created.
void TestClientsPanel::createNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("message");  // empty: created

    const QString a = QStringLiteral("l");
    const QString p = QStringLiteral("p");
    QTest::newRow("ADMIN") << "ADMIN" << a << p << kIncomplete;
    QTest::newRow("Admin") << "Admin" << a << p << kIncomplete;
    QTest::newRow("admin") << "admin" << a << p << kIncomplete;
    // The database ignores trailing blanks when it compares names.
    QTest::newRow("ADMIN and a blank") << "ADMIN " << a << p << kIncomplete;
    QTest::newRow("admin and blanks") << "admin   " << a << p << kIncomplete;
    // A leading blank makes a different name, so " ADMIN" is not reserved. ADMIN, Admin and admin
    // are refused, with trailing blanks too, while aDMIN goes through.
    QTest::newRow("blank before ADMIN is accepted") << " ADMIN" << a << p << QString();
    QTest::newRow("aDMIN is accepted") << "aDMIN" << a << p << QString();
    // Each of the three fields must be non-empty.
    QTest::newRow("empty name") << "" << a << p << kIncomplete;
    QTest::newRow("empty login") << "Bob" << "" << p << kIncomplete;
    QTest::newRow("empty password") << "Bob" << a << "" << kIncomplete;
    // Quotes are stored exactly as typed, and the Zed row survives.
    QTest::newRow("quotes") << "O'Brien'); DELETE FROM CLIENT; --" << "it's" << "p'q" << QString();
    QTest::newRow("Cyrillic") << "Иван Петров" << "логин" << "пароль" << QString();
    // The columns hold 50 characters. A 50-character value is stored; 51 passes the panel's checks
    // and the question, then fails in the insert.
    QTest::newRow("50 characters") << QString(50, u'n') << a << p << QString();
    QTest::newRow("51 characters") << QString(51, u'n') << a << p << kCreateFailed;
    QTest::newRow("51-character login") << "Bob" << QString(51, u'l') << p << kCreateFailed;
    QTest::newRow("51-character password") << "Bob" << a << QString(51, u'p') << kCreateFailed;
    QTest::newRow("very long login and password")
        << "Bob" << QString(32765, u'l') << QString(32765, u'p') << kCreateFailed;
    // Blanks count as content: nothing is trimmed before the emptiness check.
    QTest::newRow("only blanks") << "   " << "  " << " " << QString();
    // "^none" passes the checks and the question, yet the create fails.
    QTest::newRow("sentinel name") << "^none" << a << p << kCreateFailed;
}

void TestClientsPanel::createNames()
{
    QFETCH(QString, name);
    QFETCH(QString, login);
    QFETCH(QString, pass);
    QFETCH(QString, message);
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    // Zed keeps the list non-empty and is the row that every case must leave untouched.
    rig.db.addClient(QStringLiteral("Zed"), QStringLiteral("z"), QStringLiteral("z"));
    rig.db.data.TABLE_CLIENT.refresh();

    rig.fill(name, QString(), login, pass);
    // Only kIncomplete comes before the question; every other outcome, a failure included, follows
    // a Yes.
    const bool checksPass = message != kIncomplete;
    if (checksPass)
        rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");

    QCOMPARE(rig.dialogs.questions, checksPass ? QStringList{kCreateQuestion} : QStringList{});
    QCOMPARE(rig.dialogs.messages, message.isEmpty() ? QStringList{} : QStringList{message});
    QStringList expected{QStringLiteral("Zed")};
    if (message.isEmpty()) {
        expected << name;
        QCOMPARE(rig.column(name, QStringLiteral("TC_LOGIN")).toString(), login);
        QCOMPARE(rig.column(name, QStringLiteral("TC_PASS")).toString(), pass);
        // Creating writes no settings text; the settings window opened but was never saved.
        QVERIFY(rig.column(name, QStringLiteral("TC_SETDODATK")).isNull());
    }
    expected.sort();
    // Both lists are sorted by QString's rule, so the database's collation order does not affect
    // the comparison.
    QStringList names = rig.db.clientNames();
    names.sort();
    QCOMPARE(names, expected);
    // The settings window opens on the client just created, and only then.
    QCOMPARE(rig.settingsShown(), message.isEmpty());
    if (message.isEmpty())
        QCOMPARE(rig.panel->settingsWindow().clientName(), name);
}

// The pair check runs first: even an empty or reserved name brings kPairTaken, and nothing is
// asked.
void TestClientsPanel::pairUniquenessComesFirst()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.create(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    rig.dialogs.messages.clear();
    rig.dialogs.questions.clear();

    for (const QString& name : {QString(), QStringLiteral("ADMIN"), QStringLiteral("Bob")}) {
        rig.fill(name, QString(), QStringLiteral("l"), QStringLiteral("p"));
        rig.click("SpeedButton7");
        QCOMPARE(rig.dialogs.messages.takeLast(), kPairTaken);
    }
    QVERIFY(rig.dialogs.questions.isEmpty());
    QVERIFY(!rig.settingsShown());
    QCOMPARE(rig.db.clientNames(), QStringList{QStringLiteral("Ann")});
}

// Uniqueness is on login and password together, so a shared login with a different password is
// accepted.
void TestClientsPanel::sameLoginOtherPassword()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.create(QStringLiteral("Ann"), QStringLiteral("shared"), QStringLiteral("one"));
    rig.create(QStringLiteral("Bob"), QStringLiteral("shared"), QStringLiteral("two"));
    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(rig.db.clientNames(), (QStringList{"Ann", "Bob"}));
}

// An empty phone box stores NULL when creating but an empty string when editing.
void TestClientsPanel::phoneNullOnCreateEmptyOnEdit()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.create(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    rig.create(QStringLiteral("Bob"), QStringLiteral("m"), QStringLiteral("q"), QStringLiteral("+380"));
    QVERIFY(rig.column(QStringLiteral("Ann"), QStringLiteral("TC_TELEFON")).isNull());
    QCOMPARE(rig.column(QStringLiteral("Bob"), QStringLiteral("TC_TELEFON")).toString(),
             QStringLiteral("+380"));

    // Edit Ann without touching login and password: its own row does not count.
    rig.selectRow(0);
    // Edit mode fills the boxes from Ann's row, and her own pair does not count as taken.
    rig.click("SpeedButton5");
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("Ann"));
    QCOMPARE(rig.edit("Edit16")->text(), QString());
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QCOMPARE(rig.dialogs.messages, QStringList{});
    QCOMPARE(rig.dialogs.questions.last(), kEditQuestion);
    const QVariant phone = rig.column(QStringLiteral("Ann"), QStringLiteral("TC_TELEFON"));
    QVERIFY(!phone.isNull());
    QCOMPARE(phone.toString(), QString());
    // The list stays on Ann's row.
    QCOMPARE(rig.db.data.TABLE_CLIENT.recNo(), 1);
}

void TestClientsPanel::banDate()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    // The date is stored as datetime::dateText text, which datetime::parseDate reads back to the
    // same date.
    const QDate date(2031, 5, 17);
    rig.get<QCheckBox>("CheckBox1")->setChecked(false);
    rig.get<QDateEdit>("DateTimePicker1")->setDate(date);
    rig.create(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    const QString stored = rig.column(QStringLiteral("Ann"), QStringLiteral("TC_ZABORONADATA")).toString();
    QCOMPARE(stored, datetime::dateText(date));
    QCOMPARE(datetime::parseDate(stored), std::optional<QDate>(date));

    // Edit mode loads the date; checking "no date is selected" stores NULL.
    rig.get<QDateEdit>("DateTimePicker1")->setDate(QDate::currentDate());
    // The picker was set to today just before, so the date seen in edit mode was loaded from the
    // row.
    rig.click("SpeedButton5");
    QVERIFY(!rig.get<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(rig.get<QDateEdit>("DateTimePicker1")->date(), date);
    rig.get<QCheckBox>("CheckBox1")->setChecked(true);
    QVERIFY(!rig.get<QDateEdit>("DateTimePicker1")->isEnabled());
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QVERIFY(rig.column(QStringLiteral("Ann"), QStringLiteral("TC_ZABORONADATA")).isNull());
    // The boxes were reloaded from the row, whose NULL date checks CheckBox1 again.
    QVERIFY(rig.get<QCheckBox>("CheckBox1")->isChecked());
}

void TestClientsPanel::unreadableBanDateStaysOnEdit()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    // Not a readable date: edit mode leaves CheckBox1 unchecked and the picker at today.
    const QString odd = QStringLiteral("31.31.31 99:99");
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"), QVariant(), odd);
    rig.db.data.TABLE_CLIENT.refresh();

    rig.click("SpeedButton5");
    QVERIFY(!rig.get<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(rig.get<QDateEdit>("DateTimePicker1")->date(), QDate::currentDate());
    rig.edit("Edit16")->setText(QStringLiteral("555"));
    rig.dialogs.queueAnswer(true);
    // With the picker untouched, saving only the phone keeps the stored date text as it was.
    rig.click("SpeedButton7");
    QCOMPARE(rig.column(QStringLiteral("Ann"), QStringLiteral("TC_TELEFON")).toString(),
             QStringLiteral("555"));
    QCOMPARE(rig.column(QStringLiteral("Ann"), QStringLiteral("TC_ZABORONADATA")).toString(), odd);

    // A date the operator picks replaces it.
    const QDate picked = QDate::currentDate().addDays(3);
    rig.get<QDateEdit>("DateTimePicker1")->setDate(picked);
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QCOMPARE(rig.column(QStringLiteral("Ann"), QStringLiteral("TC_ZABORONADATA")).toString(),
             datetime::dateText(picked));
}

// A No answer to the create, edit and delete questions changes nothing. The first two questions
// come from the refused create and from create().
void TestClientsPanel::answerNoChangesNothing()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.fill(QStringLiteral("Ann"), QString(), QStringLiteral("l"), QStringLiteral("p"));
    rig.dialogs.queueAnswer(false);
    rig.click("SpeedButton7");
    QVERIFY(rig.db.clientNames().isEmpty());
    QVERIFY(!rig.settingsShown());

    rig.create(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    rig.click("SpeedButton5");
    rig.edit("Edit6")->setText(QStringLiteral("Changed"));
    rig.dialogs.queueAnswer(false);
    rig.click("SpeedButton7");
    rig.click("SpeedButton6");
    rig.dialogs.queueAnswer(false);
    rig.click("SpeedButton7");
    QCOMPARE(rig.db.clientNames(), QStringList{QStringLiteral("Ann")});
    QCOMPARE(rig.dialogs.questions,
             (QStringList{kCreateQuestion, kCreateQuestion, kEditQuestion, kDeleteQuestion}));
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestClientsPanel::createModeBoxesKeepTheirText()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    const QDate ban(2030, 1, 2);
    rig.db.addClient(QStringLiteral("Ann"), QStringLiteral("la"), QStringLiteral("pa"), QVariant(),
                     datetime::dateText(ban));
    rig.db.addClient(QStringLiteral("Bob"), QStringLiteral("lb"), QStringLiteral("pb"));
    rig.db.data.TABLE_CLIENT.refresh();

    // Typed in create mode: moving the grid leaves these boxes alone.
    rig.fill(QStringLiteral("typed"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"));
    rig.selectRow(1);
    // The record moved to row 2, yet the typed text stayed.
    QCOMPARE(rig.db.data.TABLE_CLIENT.recNo(), 2);
    rig.selectRow(0);
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("typed"));
    QCOMPARE(rig.edit("Edit8")->text(), QStringLiteral("3"));

    // Edit mode loads the current row, Ann, including her ban date, and follows each later move.
    rig.click("SpeedButton5");
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("Ann"));
    QCOMPARE(rig.edit("Edit7")->text(), QStringLiteral("la"));
    QVERIFY(!rig.get<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(rig.get<QDateEdit>("DateTimePicker1")->date(), ban);

    rig.selectRow(1);
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("Bob"));
    QCOMPARE(rig.edit("Edit8")->text(), QStringLiteral("pb"));
    QVERIFY(rig.get<QCheckBox>("CheckBox1")->isChecked());

    // Delete mode follows the grid too; back in create mode nothing follows.
    rig.click("SpeedButton6");
    // Delete mode loads the row on each move as well; back in create mode the boxes keep Ann.
    rig.selectRow(0);
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("Ann"));
    rig.click("SpeedButton4");
    rig.selectRow(1);
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("Ann"));

    // A double-click on a row opens the settings of that client (QTest's
    // double-click carries no first press: the click gives it).
    auto* grid = rig.get<QTableView>("DBGrid2");
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // The window opens on the row that was clicked.
    QVERIFY(rig.settingsShown());
    QCOMPARE(rig.panel->settingsWindow().clientName(), QStringLiteral("Ann"));
}

// The new client is not the last by name: the window still opens on it,
// so the tables it grants go to that client.
void TestClientsPanel::settingsOpenOnTheCreatedClient()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    // Zed already exists, so Ann, created after it, sorts first.
    rig.db.addClient(QStringLiteral("Zed"), QStringLiteral("z"), QStringLiteral("z"));
    rig.db.data.TABLE_CLIENT.refresh();

    rig.fill(QStringLiteral("Ann"), QString(), QStringLiteral("la"), QStringLiteral("pa"));
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(rig.settingsShown());
    QCOMPARE(rig.panel->settingsWindow().clientName(), QStringLiteral("Ann"));
    // Ann sorts before Zed, so the list is on row 1, not on the last row.
    QCOMPARE(rig.db.data.TABLE_CLIENT.recNo(), 1);
    QCOMPARE(rig.db.data.TABLE_CLIENT.text(QStringLiteral("TC_NAMECLIENT")), QStringLiteral("Ann"));
}

// A creation that failed made no client: no settings window opens, on
// another client or at all.
void TestClientsPanel::failedCreateOpensNoSettings()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.create(QStringLiteral("Bob"), QStringLiteral("l1"), QStringLiteral("p1"));
    rig.create(QStringLiteral("Zed"), QStringLiteral("l2"), QStringLiteral("p2"));
    rig.dialogs.messages.clear();

    // A name already in use with a fresh pair, so the pair check passes and only the insert can
    // fail.
    rig.fill(QStringLiteral("Bob"), QString(), QStringLiteral("l3"), QStringLiteral("p3"));
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QCOMPARE(rig.dialogs.messages, QStringList{kCreateFailed});
    QVERIFY(!rig.settingsShown());
    // Nothing is left disabled by the settings window.
    QVERIFY(rig.panel->window()->isEnabled());
    // No sentinel row remains.
    QCOMPARE(rig.db.clientNames(), (QStringList{"Bob", "Zed"}));
}

void TestClientsPanel::editChecks()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.create(QStringLiteral("Ann"), QStringLiteral("la"), QStringLiteral("pa"));
    rig.create(QStringLiteral("Bob"), QStringLiteral("lb"), QStringLiteral("pb"));
    rig.create(QStringLiteral("Cid"), QStringLiteral("lc"), QStringLiteral("pc"));
    rig.dialogs.questions.clear();
    // Bob, grid row 1, is the client being edited.
    rig.selectRow(1);
    rig.click("SpeedButton5");

    // Another client's pair: refused before any other check.
    rig.fill(QString(), QString(), QStringLiteral("la"), QStringLiteral("pa"));
    rig.click("SpeedButton7");
    QCOMPARE(rig.dialogs.messages.takeLast(), kEditPairTaken);

    // Reserved names and the sentinel name.
    for (const QString& name : {QStringLiteral("Admin"), QStringLiteral("^none"), QString()}) {
        // On edit, "^none" and an empty name are refused before any question, unlike create, where
        // "^none" reaches the insert.
        rig.fill(name, QString(), QStringLiteral("lb"), QStringLiteral("pb"));
        rig.click("SpeedButton7");
        QCOMPARE(rig.dialogs.messages.takeLast(), kEditIncomplete);
    }
    QVERIFY(rig.dialogs.questions.isEmpty());

    // An existing name: the update fails, the list stays on the row.
    rig.fill(QStringLiteral("Cid"), QString(), QStringLiteral("lb"), QStringLiteral("pb"));
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QCOMPARE(rig.dialogs.messages.takeLast(), kEditFailed);
    QCOMPARE(rig.db.clientNames(), (QStringList{"Ann", "Bob", "Cid"}));
    // After the failed update the list stays on row 2.
    QCOMPARE(rig.db.data.TABLE_CLIENT.recNo(), 2);

    // A rename with quotes and Cyrillic: the key changes, the row number is kept.
    const QString renamed = QStringLiteral("Бо'б");
    // The phone carries a quote too.
    rig.fill(renamed, QStringLiteral("0'1"), QStringLiteral("lb"), QStringLiteral("pb"));
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QVERIFY(rig.dialogs.messages.isEmpty());
    // Бо'б sorts after Cid, so row 2 now holds Cid and the edit boxes follow it.
    QCOMPARE(rig.db.clientNames(), (QStringList{"Ann", "Cid", renamed}));
    QCOMPARE(rig.db.data.TABLE_CLIENT.recNo(), 2);
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("Cid"));
    QCOMPARE(rig.column(renamed, QStringLiteral("TC_TELEFON")).toString(), QStringLiteral("0'1"));
}

void TestClientsPanel::connectedClientKeepsItsNameAndLoginAndStays()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.create(QStringLiteral("Ann"), QStringLiteral("la"), QStringLiteral("pa"));
    rig.create(QStringLiteral("Bob"), QStringLiteral("lb"), QStringLiteral("pb"));
    // A row in ACTIVCONNECT names Bob as connected. The CHAT row from Bob shows later that
    // deleting him keeps his messages.
    rig.db.run(QStringLiteral("INSERT INTO ACTIVCONNECT (AC_NUMBER, AC_IP, AC_NAMECLIENT) VALUES "
                              "(1, '10.0.0.7', 'Bob')"));
    rig.db.run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT) "
                              "VALUES (1, 'Bob', '10.0.0.7', 'ADMIN')"));
    rig.dialogs.questions.clear();
    rig.selectRow(1);

    // What the session is tied to - the name (its messages and journal
    // entries carry it too) and the login - cannot change while it lasts:
    // refused with a message of its own, nothing asked.
    const QString refusal =
        QStringLiteral("The client is connected now: its name and login cannot change until its session ends");
    rig.click("SpeedButton5");
    // First a new name with the old login, then the old name with a new login: each is refused on
    // its own.
    for (const auto& [name, login] : {std::pair{QStringLiteral("Bobby"), QStringLiteral("lb")},
                                      std::pair{QStringLiteral("Bob"), QStringLiteral("lb2")}}) {
        rig.fill(name, QString(), login, QStringLiteral("pb"));
        rig.click("SpeedButton7");
        QCOMPARE(rig.dialogs.messages.takeLast(), refusal);
        QVERIFY(rig.dialogs.questions.isEmpty());
        // Both names remain, and Bob's login is still lb.
        QCOMPARE(rig.db.clientNames(), (QStringList{"Ann", "Bob"}));
        QCOMPARE(rig.column(QStringLiteral("Bob"), QStringLiteral("TC_LOGIN")).toString(), QStringLiteral("lb"));
    }
    // Everything else of a connected client may change.
    rig.fill(QStringLiteral("Bob"), QStringLiteral("555"), QStringLiteral("lb"), QStringLiteral("new"));
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(rig.dialogs.questions.takeLast(), QStringLiteral("Edit the selected record ?"));
    QCOMPARE(rig.column(QStringLiteral("Bob"), QStringLiteral("TC_PASS")).toString(), QStringLiteral("new"));
    QCOMPARE(rig.column(QStringLiteral("Bob"), QStringLiteral("TC_TELEFON")).toString(), QStringLiteral("555"));

    // Deleting Bob is refused while ACTIVCONNECT holds a row, before any question.
    rig.click("SpeedButton6");
    rig.click("SpeedButton7");
    QCOMPARE(rig.dialogs.messages,
             QStringList{QStringLiteral("Can not delete, as there are active clients")});
    QVERIFY(rig.dialogs.questions.isEmpty());
    QCOMPARE(rig.db.clientNames(), (QStringList{"Ann", "Bob"}));

    // With the session row gone, the same click asks and deletes.
    rig.db.run(QStringLiteral("DELETE FROM ACTIVCONNECT"));
    rig.dialogs.queueAnswer(true);
    rig.click("SpeedButton7");
    QCOMPARE(rig.dialogs.questions, QStringList{kDeleteQuestion});
    QCOMPARE(rig.db.clientNames(), QStringList{QStringLiteral("Ann")});
    // Bob's message in CHAT survives his deletion.
    QCOMPARE(rig.db.scalar(QStringLiteral("SELECT COUNT(*) FROM CHAT")).toInt(), 1);
    // The list moved to the last row left and the boxes show it.
    QCOMPARE(rig.db.data.TABLE_CLIENT.recNo(), 1);
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("Ann"));
}

void TestClientsPanel::emptyList()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    // Deleting from an empty list is refused with no question.
    rig.click("SpeedButton6");
    rig.click("SpeedButton7");
    QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("The table is empty")});
    rig.click("SpeedButton5");
    rig.fill(QStringLiteral("Ann"), QString(), QStringLiteral("l"), QStringLiteral("p"));
    // Editing an empty list is refused even with every box filled, and a double-click opens no
    // settings.
    rig.click("SpeedButton7");
    QCOMPARE(rig.dialogs.messages.last(), kEditIncomplete);
    rig.panel->DBGrid2DblClick();
    QVERIFY(!rig.settingsShown());
    QVERIFY(rig.dialogs.questions.isEmpty());
}

void TestClientsPanel::listClosedEmptiesBoxesInEditMode()
{
    PanelRig rig;
    QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
    rig.create(QStringLiteral("Ann"), QStringLiteral("l"), QStringLiteral("p"));
    // Unchecking CheckBox1 here shows later which controls a closed list resets.
    rig.get<QCheckBox>("CheckBox1")->setChecked(false);
    rig.click("SpeedButton4");
    rig.edit("Edit6")->setText(QStringLiteral("kept"));
    // In create mode, closing the list leaves typed text alone.
    rig.db.data.TABLE_CLIENT.close();
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("kept"));
    rig.db.data.TABLE_CLIENT.open();

    rig.click("SpeedButton5");
    rig.get<QCheckBox>("CheckBox1")->setChecked(false);
    // In edit mode, closing the list empties the four boxes and checks CheckBox1 again; reopening
    // reloads Ann.
    rig.db.data.TABLE_CLIENT.close();
    for (const char* box : {"Edit6", "Edit16", "Edit7", "Edit8"})
        QVERIFY2(rig.edit(box)->text().isEmpty(), box);
    QVERIFY(rig.get<QCheckBox>("CheckBox1")->isChecked());
    rig.db.data.TABLE_CLIENT.open();
    QCOMPARE(rig.edit("Edit6")->text(), QStringLiteral("Ann"));
}

void TestClientsPanel::russianTexts()
{
    const QByteArray previous = qgetenv("LC_ALL");
    // The language is fixed when the panel is built, so LC_ALL is set first and restored only
    // after the rig's scope has ended and the panel is gone.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    {
        PanelRig rig;
        QVERIFY2(rig.db.ok(), qPrintable(rig.db.error));
        QCOMPARE(rig.get<QToolButton>("SpeedButton7")->text(), QStringLiteral("Действие <Создать>"));
        QCOMPARE(rig.get<QCheckBox>("CheckBox1")->text(), QStringLiteral("дата не выбрана"));
        // Lowercase admin is reserved, so the Russian form of kIncomplete comes with no question.
        rig.fill(QStringLiteral("admin"), QString(), QStringLiteral("l"), QStringLiteral("p"));
        rig.click("SpeedButton7");
        QCOMPARE(rig.dialogs.messages,
                 QStringList{QStringLiteral("Нет возможности создать запись : неполные данные, и / "
                                            "или назва клиента забронирована - ADMIN")});
    }
    qputenv("LC_ALL", previous);
}

QTEST_MAIN(TestClientsPanel)
#include "test_clients_panel.moc"
