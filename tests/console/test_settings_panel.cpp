// The settings panel: live settings, key guards and exit defaults, the
// currency list rules, and saving with its question and failures.
#include "Child.h"
#include "console/CurrencyList.h"
#include "console/ui/SettingsPanel.h"
#include "platform/ProfileFile.h"
#include "store/Settings.h"

#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace pelmora;

// Each test gets a new temporary home, scripted dialogs, Settings and a SettingsPanel bound to
// those Settings. The panel is reached only through the object names of its child widgets.
class SettingsPanelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void currencyListHolds_data();
    void currencyListHolds();

    void controlsAreTheLiveSettings();
    void reloadShowsTheSettings();
    void numericKeyGuard_data();
    void numericKeyGuard();
    void exitDefaults_data();
    void exitDefaults();
    void saveAsksFirst();
    void saveWritesEveryKey();
    void saveStopsAtAConversionError();
    void saveReportsAWriteFailure();
    void addCurrency_data();
    void addCurrency();
    void deleteAndClearCurrencies();

private:
    template <typename T>
    T* child(const char* name)
    {
        // Fails the test when the panel has no child of type T with this object name, so a renamed
        // widget is reported here and not as a null dereference later.
        return test::requiredChild<T>(panel.get(), name);
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    QStringList listed()
    {
        QStringList items;
        auto* list = child<QListWidget>("ListBox2");
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
    // Reads SET.INI in the temporary home. It returns the marker <missing> instead of an empty
    // string, so a key that was never written can be told apart from one written empty.
    QString iniValue(const char* section, const char* key)
    {
        return ProfileFile(home->file(QStringLiteral("SET.INI")))
            .readString(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"));
    }

    // The members are built in init and destroyed in cleanup, so no state carries over between
    // test functions or data rows.
    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<test::ScriptedDialogs> dialogs;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SettingsPanel> panel;
};

void SettingsPanelTest::init()
{
    // TempHome comes first, so Settings::iniPath(), which the save tests compare against, points
    // into this test's own home.
    home = std::make_unique<test::TempHome>();
    dialogs = std::make_unique<test::ScriptedDialogs>();
    settings = std::make_unique<Settings>();
    panel = std::make_unique<SettingsPanel>(*settings);
}

void SettingsPanelTest::cleanup()
{
    // Every question must have been expected, and every queued answer must have been used. A test
    // that queues an answer for a question that never comes fails here.
    QVERIFY(!dialogs->unexpectedQuestion);
    QCOMPARE(dialogs->pendingAnswers(), 0);
    // The panel is released before the Settings it edits, so it never outlives the object its
    // controls write into.
    panel.reset();
    settings.reset();
    dialogs.reset();
    home.reset();
}

// The rule is a case-sensitive suffix match against any entry. For example, NEUR holds EUR and USD
// holds D, but USD does not hold US, and usd does not hold USD.
void SettingsPanelTest::currencyListHolds_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("held");
    QTest::newRow("same name") << QStringList{"UAH", "USD"} << "USD" << true;
    QTest::newRow("end of a longer entry") << QStringList{"NEUR"} << "EUR" << true;
    QTest::newRow("start of an entry") << QStringList{"USD"} << "US" << false;
    QTest::newRow("end of an entry in the middle") << QStringList{"USD", "EUR"} << "D" << true;
    QTest::newRow("case matters") << QStringList{"usd"} << "USD" << false;
    QTest::newRow("empty list") << QStringList{} << "USD" << false;
    // An empty entry holds the empty name, since the empty string is a suffix of every string.
    QTest::newRow("empty entry holds the empty name") << QStringList{""} << "" << true;
    QTest::newRow("blank inside") << QStringList{"US DOLLAR"} << "DOLLAR" << true;
}

void SettingsPanelTest::currencyListHolds()
{
    QFETCH(QStringList, list);
    QFETCH(QString, name);
    QFETCH(bool, held);
    QCOMPARE(pelmora::currencyListHolds(list, name), held);
}

// Edits made in the controls must show up in the Settings at once, with no reload or save in
// between.
void SettingsPanelTest::controlsAreTheLiveSettings()
{
    // Before a load the controls show the design values.
    QCOMPARE(edit("Edit5")->text(), QStringLiteral("0"));
    QCOMPARE(edit("Edit10")->text(), QStringLiteral("25000"));
    QCOMPARE(edit("Edit17")->text(), QStringLiteral("100"));
    QCOMPARE(edit("Edit18")->text(), QStringLiteral("100"));
    QCOMPARE(edit("Edit3")->text(), QString());

    edit("Edit3")->setText(QStringLiteral("chief"));
    // Edit2 is typed key by key while the other fields use setText, so both typed and programmatic
    // changes must reach the settings.
    QTest::keyClicks(edit("Edit2"), QStringLiteral("Hello"));
    edit("Edit13")->setText(QStringLiteral("modem"));
    edit("Edit15")->setText(QStringLiteral("user"));
    edit("Edit14")->setText(QStringLiteral("secret"));
    edit("Edit1")->setText(QStringLiteral("help@example.org"));
    child<QCheckBox>("CheckBox3")->click();
    child<QCheckBox>("CheckBox6")->click();
    edit("Edit5")->setText(QStringLiteral("7"));

    QCOMPARE(settings->loginAdmin, QStringLiteral("chief"));
    QCOMPARE(settings->privit, QStringLiteral("Hello"));
    QCOMPARE(settings->inetName, QStringLiteral("modem"));
    QCOMPARE(settings->inetLogin, QStringLiteral("user"));
    QCOMPARE(settings->inetPass, QStringLiteral("secret"));
    QCOMPARE(settings->email, QStringLiteral("help@example.org"));
    QVERIFY(settings->autoOpen);
    QVERIFY(settings->openLoginAndPass);
    // The text 7 typed into Edit5 comes back from maxClient() as the integer 7.
    QCOMPARE(settings->maxClient(), 7);
}

// reload() copies the Settings into the controls, the reverse direction of the test above.
void SettingsPanelTest::reloadShowsTheSettings()
{
    settings->loginAdmin = QStringLiteral("a");
    settings->passAdmin = QStringLiteral("b");
    settings->maxClientText = QStringLiteral("12");
    settings->portText = QStringLiteral("26000");
    settings->risHeightText = QStringLiteral("64");
    settings->risWidthText = QStringLiteral("48");
    // The empty middle entry must survive as an empty row in ListBox2, in its original position.
    settings->currencies = {QStringLiteral("USD"), QString(), QStringLiteral("EUR")};
    settings->autoOpen = true;
    settings->inetName = QStringLiteral("dial");
    settings->privit = QStringLiteral("Hi");
    panel->reload();

    QCOMPARE(edit("Edit3")->text(), QStringLiteral("a"));
    QCOMPARE(edit("Edit4")->text(), QStringLiteral("b"));
    QCOMPARE(edit("Edit5")->text(), QStringLiteral("12"));
    QCOMPARE(edit("Edit10")->text(), QStringLiteral("26000"));
    QCOMPARE(edit("Edit17")->text(), QStringLiteral("64"));
    QCOMPARE(edit("Edit18")->text(), QStringLiteral("48"));
    QCOMPARE(listed(), (QStringList{"USD", "", "EUR"}));
    QVERIFY(child<QCheckBox>("CheckBox3")->isChecked());
    // CheckBox6 stays unchecked because openLoginAndPass was left at its value in a new Settings.
    QVERIFY(!child<QCheckBox>("CheckBox6")->isChecked());
    QCOMPARE(edit("Edit13")->text(), QStringLiteral("dial"));
    QCOMPARE(edit("Edit2")->text(), QStringLiteral("Hi"));
    // Reloading changed nothing in the settings themselves.
    QCOMPARE(settings->currencies, (QStringList{"USD", "", "EUR"}));
    QCOMPARE(settings->risWidthText, QStringLiteral("48"));
}

// Edit5, Edit10, Edit17 and Edit18 are the numeric fields for connections, port, height and width.
void SettingsPanelTest::numericKeyGuard_data()
{
    QTest::addColumn<QString>("field");
    for (const char* name : {"Edit5", "Edit10", "Edit17", "Edit18"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void SettingsPanelTest::numericKeyGuard()
{
    QFETCH(QString, field);
    QLineEdit* box = edit(field.toLatin1().constData());
    box->clear();
    // Only the digits survive, giving 12345. Letters, the blank, the minus sign, the dot and the
    // comma are all dropped.
    QTest::keyClicks(box, QStringLiteral("1a2 -3.4,x5"));
    // The key code is Key_unknown and the text is a Cyrillic letter, so the guard must reject it
    // by its text, not by its key code.
    QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("я"));
    QApplication::sendEvent(box, &cyrillic);
    QCOMPARE(box->text(), QStringLiteral("12345"));
    // Editing keys still pass through the guard. Backspace at the end turns 12345 into 1234, then
    // Home followed by Delete turns 1234 into 234.
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("1234"));
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), QStringLiteral("234"));
    // Other fields take any text.
    QTest::keyClicks(edit("Edit3"), QStringLiteral("a-1"));
    QCOMPARE(edit("Edit3")->text(), QStringLiteral("a-1"));
}

// Leaving the port empty restores 25000, and height and width go back to 100. Edit5 has no
// default, which lets saveStopsAtAConversionError save it empty.
void SettingsPanelTest::exitDefaults_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("afterLeavingEmpty");
    QTest::newRow("port") << "Edit10" << "25000";
    QTest::newRow("height") << "Edit17" << "100";
    QTest::newRow("width") << "Edit18" << "100";
    QTest::newRow("connections have none") << "Edit5" << "";
}

void SettingsPanelTest::exitDefaults()
{
    QFETCH(QString, field);
    QFETCH(QString, afterLeavingEmpty);
    QLineEdit* box = edit(field.toLatin1().constData());
    box->clear();
    // The FocusOut event is sent straight to the box, so the exit handling runs without moving
    // real focus. The same event object is sent again below.
    QFocusEvent leave(QEvent::FocusOut);
    QApplication::sendEvent(box, &leave);
    QCOMPARE(box->text(), afterLeavingEmpty);

    // A field left with a value keeps it.
    box->setText(QStringLiteral("9"));
    QApplication::sendEvent(box, &leave);
    QCOMPARE(box->text(), QStringLiteral("9"));
}

void SettingsPanelTest::saveAsksFirst()
{
    dialogs->queueAnswer(false);
    click("SpeedButton3");
    QCOMPARE(dialogs->questions, QStringList{QStringLiteral("Save setting ?")});
    // A No answer writes nothing, so SET.INI is never created.
    QVERIFY(!QFile::exists(home->file(QStringLiteral("SET.INI"))));
}

void SettingsPanelTest::saveWritesEveryKey()
{
    settings->loginBase = QStringLiteral("SYSDBA");
    settings->passBase = QStringLiteral("pw");
    // loginBase and passBase have no control in these tests. They reach the file through the
    // Settings after reload, which shows up as passbase under BASESET.
    panel->reload();
    edit("Edit3")->setText(QStringLiteral("chief"));
    edit("Edit5")->setText(QStringLiteral("20"));
    edit("Edit11")->setText(QStringLiteral("UAH"));
    dialogs->queueAnswer(true);
    // Adding UAH asks Add new record ?, which the Yes queued above answers, so CURRENCY holds
    // exactly one entry.
    click("SpeedButton37");
    child<QCheckBox>("CheckBox3")->click();
    edit("Edit13")->setText(QStringLiteral("Modem"));
    edit("Edit15")->setText(QStringLiteral("me"));
    edit("Edit14")->setText(QStringLiteral("pass"));
    edit("Edit2")->setText(QStringLiteral("Welcome"));

    dialogs->queueAnswer(true);
    click("SpeedButton3");
    // Joining the messages into the failure text shows any unexpected error message when the check
    // fails.
    QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join(QLatin1Char('\n'))));
    QCOMPARE(iniValue("BASESET", "passbase"), QStringLiteral("pw"));
    QCOMPARE(iniValue("MAINSET", "LOGINADMIN"), QStringLiteral("chief"));
    QCOMPARE(iniValue("MAINSET", "MAXCLIENT"), QStringLiteral("20"));
    // Edit10 was never touched, so the saved PORT is its design value of 25000.
    QCOMPARE(iniValue("MAINSET", "PORT"), QStringLiteral("25000"));
    QCOMPARE(iniValue("CURRENCY", "NUMBER"), QStringLiteral("1"));
    QCOMPARE(iniValue("CURRENCY", "NUMBER_0"), QStringLiteral("UAH"));
    QCOMPARE(iniValue("INET", "AUTOOPEN"), QStringLiteral("1"));
    QCOMPARE(iniValue("INET", "OPENLOGINANDPASS"), QStringLiteral("0"));

    // What was saved loads back into the panel of another run.
    Settings loaded;
    // A new panel fills its controls from the Settings it is constructed with, with no call to
    // reload.
    loaded.load(Settings::iniPath());
    SettingsPanel again(loaded);
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("Edit13"))->text(), QStringLiteral("Modem"));
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("Edit15"))->text(), QStringLiteral("me"));
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("Edit14"))->text(), QStringLiteral("pass"));
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(), QStringLiteral("Welcome"));
    QVERIFY(again.findChild<QCheckBox*>(QStringLiteral("CheckBox3"))->isChecked());
    QCOMPARE(again.findChild<QListWidget*>(QStringLiteral("ListBox2"))->count(), 1);
}

void SettingsPanelTest::saveStopsAtAConversionError()
{
    ProfileFile ini(home->file(QStringLiteral("SET.INI")));
    // PORT is seeded with 111 so the check below can show the save never reached that key.
    QVERIFY(ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QStringLiteral("111")));
    edit("Edit3")->setText(QStringLiteral("chief"));
    edit("Edit10")->setText(QStringLiteral("26000"));
    edit("Edit5")->clear();

    dialogs->queueAnswer(true);
    click("SpeedButton3");
    // The empty Edit5 cannot be converted for MAXCLIENT. The save reports this once and stops at
    // that key.
    QCOMPARE(dialogs->messages, QStringList{QStringLiteral("'' is not a valid integer value")});
    // Keys before MAXCLIENT are written, the ones after it keep their values.
    QCOMPARE(iniValue("MAINSET", "LOGINADMIN"), QStringLiteral("chief"));
    // The port of 26000 typed into Edit10 never lands, so PORT is written after MAXCLIENT.
    // LOGINADMIN, which is written before MAXCLIENT, already holds chief.
    QCOMPARE(iniValue("MAINSET", "PORT"), QStringLiteral("111"));
    QCOMPARE(iniValue("MAINSET", "MAXCLIENT"), QStringLiteral("<missing>"));
}

void SettingsPanelTest::saveReportsAWriteFailure()
{
    // A folder where the file should be cannot be written as one.
    QVERIFY(QDir(home->path()).mkdir(QStringLiteral("SET.INI")));
    dialogs->queueAnswer(true);
    click("SpeedButton3");
    QCOMPARE(dialogs->messages, QStringList{QStringLiteral("Unable to write to ") + Settings::iniPath()});
}

// A name is added only after a Yes, and only when it is not empty and no entry already ends with
// it. An empty name, or one the list already holds, is never asked about.
void SettingsPanelTest::addCurrency_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("new name, yes") << QStringList{"USD"} << "EUR" << true << true
                                   << QStringList{"USD", "EUR"};
    QTest::newRow("new name, no") << QStringList{"USD"} << "EUR" << true << false
                                  << QStringList{"USD"};
    QTest::newRow("present: no question") << QStringList{"USD"} << "USD" << false << false
                                          << QStringList{"USD"};
    // Because the suffix rule of currencyListHolds applies here, EUR counts as present in NEUR and
    // cannot be added.
    QTest::newRow("end of a longer entry: no question") << QStringList{"NEUR"} << "EUR" << false
                                                        << false << QStringList{"NEUR"};
    QTest::newRow("empty name: nothing") << QStringList{"USD"} << "" << false << false
                                         << QStringList{"USD"};
}

void SettingsPanelTest::addCurrency()
{
    QFETCH(QStringList, list);
    QFETCH(QString, name);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QFETCH(QStringList, after);
    settings->currencies = list;
    panel->reload();
    edit("Edit11")->setText(name);
    // The answer is queued only for rows that expect a question, so cleanup catches both a missing
    // question and an extra one.
    if (asked)
        dialogs->queueAnswer(answer);
    click("SpeedButton37");
    QCOMPARE(dialogs->questions,
             asked ? QStringList{QStringLiteral("Add new record ?")} : QStringList{});
    QCOMPARE(listed(), after);
    // The list widget and settings->currencies must change together.
    QCOMPARE(settings->currencies, after);
    // Edit11 keeps the name after the click, whether the name was added or not.
    QCOMPARE(edit("Edit11")->text(), name);
}

void SettingsPanelTest::deleteAndClearCurrencies()
{
    // An empty list asks nothing.
    click("SpeedButton35");
    // With an empty list, neither delete (SpeedButton35) nor clear (SpeedButton36) asks a
    // question.
    click("SpeedButton36");
    QVERIFY(dialogs->questions.isEmpty());

    settings->currencies = {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("UAH")};
    panel->reload();
    auto* list = child<QListWidget>("ListBox2");

    // Nothing selected: asked, nothing deleted.
    dialogs->queueAnswer(true);
    // With nothing selected, the delete button still asks, but a Yes removes nothing.
    click("SpeedButton35");
    QCOMPARE(listed(), (QStringList{"USD", "EUR", "UAH"}));

    // Selecting EUR, the middle row, makes the next confirmed delete remove only that entry from
    // both the widget and the settings.
    list->item(1)->setSelected(true);
    dialogs->queueAnswer(true);
    click("SpeedButton35");
    QCOMPARE(listed(), (QStringList{"USD", "UAH"}));
    QCOMPARE(settings->currencies, (QStringList{"USD", "UAH"}));

    // The first clear is answered No and keeps both entries, and the second is answered Yes and
    // empties the list.
    dialogs->queueAnswer(false);
    click("SpeedButton36");
    QCOMPARE(listed().size(), 2);
    dialogs->queueAnswer(true);
    click("SpeedButton36");
    QVERIFY(listed().isEmpty());
    QVERIFY(settings->currencies.isEmpty());
    // The four questions asked, in order, are two for deletes and two for clears, none of them
    // from the empty-list clicks.
    QCOMPARE(dialogs->questions,
             (QStringList{"Destroy the selected record ?", "Destroy the selected record ?",
                          "Clear the list of currencies ?", "Clear the list of currencies ?"}));
}

QTEST_MAIN(SettingsPanelTest)
#include "test_settings_panel.moc"
