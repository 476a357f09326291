// Every caption of the console in both languages, the active table title
// and the about panel's links.
#include "store/ProgramState.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "store/DataModule.h"
#include "store/Settings.h"
#include "store/ui/CreationWindow.h"

#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QtTest>

using namespace pelmora;

namespace {

// The language of one test row; the previous locale comes back afterwards.
class Locale {
public:
    // Reads LC_ALL before overwriting it, so the destructor can put the old value back. The rows
    // expect every window built while this object lives to take its language from the new value.
    explicit Locale(const QByteArray& name) : previous_(qgetenv("LC_ALL"))
    {
        qputenv("LC_ALL", name);
    }
    ~Locale() { qputenv("LC_ALL", previous_); }

private:
    // QCOMPARE and QVERIFY leave a failing test function by returning, so the destructor, and with
    // it the restored locale, still runs when a row fails halfway.
    QByteArray previous_;
};

// Looks the object name up as a group box, then a label, then a button, and returns the first
// match's title or text. A missing control gives "<no NAME>", for example "<no Label99>", so a
// failed QCOMPARE names the absent control instead of comparing against an empty string.
QString textOf(QWidget* window, const QString& name)
{
    if (auto* box = window->findChild<QGroupBox*>(name))
        return box->title();
    if (auto* label = window->findChild<QLabel*>(name))
        return label->text();
    if (auto* button = window->findChild<QAbstractButton*>(name))
        return button->text();
    return QStringLiteral("<no %1>").arg(name);
}

}  // namespace

// QtTest runs each slot once for every row its "_data" companion adds. Slots without a companion,
// such as reportWindow, run once.
class CaptionsTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindow_data();
    void mainWindow();
    void creationWindow_data();
    void creationWindow();
    void reportWindow();
    void activeTableTitleFollowsTheTable();
    void links_data();
    void links();
};

// Each row pairs a locale, a control's object name and its exact caption. C.UTF-8 rows hold the
// English text. Many controls are checked only in Russian.
void CaptionsTest::mainWindow_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    const QByteArray en = "C.UTF-8";
    const QByteArray ru = "ru_RU.UTF-8";
    // The row tag joins the locale and the control, for example "ru_RU.UTF-8 Label10". This is why
    // each locale and control pair appears only once in the table.
    const auto row = [](const QByteArray& locale, const char* control, const QString& caption) {
        QTest::addRow("%s %s", locale.constData(), control) << locale << QString::fromLatin1(control)
                                                           << caption;
    };
    // The two leading and two trailing spaces belong to the group box titles, and the comparison
    // is exact, so they must stay.
    row(en, "GroupBox2",
        QStringLiteral("  About ... <double-click on the panel hides / shows the toolbar>  "));
    row(ru, "GroupBox2",
        QStringLiteral("  О программе ... <двойной клик по этой панели скрывает / показывает панель>  "));
    row(en, "GroupBox3",
        QStringLiteral("  Preferences ... <double-click on the panel hides / shows the toolbar>  "));
    row(ru, "GroupBox3",
        QStringLiteral("  Настройки ... <двойной клик по этой панели скрывает / показывает панель>  "));
    row(en, "GroupBox4", QStringLiteral("  ACTIVE TABLE =[TABLEMAIN]  "));
    row(ru, "GroupBox4", QStringLiteral("  АКТИВНАЯ ТАБЛИЦА =[TABLEMAIN]  "));
    row(en, "GroupBox5", QStringLiteral("  Table Clients ...  "));
    row(ru, "GroupBox5", QStringLiteral("  Таблица клиентов ...  "));
    row(en, "GroupBox6", QStringLiteral("  Data / active data table ...  "));
    row(ru, "GroupBox6", QStringLiteral("  Данные / Активная таблица данных ...  "));
    row(en, "GroupBox7", QStringLiteral("  Active connection ...  "));
    row(ru, "GroupBox7", QStringLiteral("  Активные соединения ...  "));
    row(en, "SpeedButton1", QStringLiteral("Report of the ..."));
    row(ru, "SpeedButton1", QStringLiteral("Отчет работы ..."));
    row(en, "SpeedButton12", QStringLiteral("Ask a question / I saw a bug / suggestions"));
    row(ru, "SpeedButton12", QStringLiteral("Задать вопрос / увидел баг / пожелания"));
    // Some Russian rows keep Latin text. Those captions are expected unchanged under ru_RU.UTF-8.
    row(ru, "Label1", QStringLiteral("Pelmora ..."));
    row(ru, "DeveloperLabel", QStringLiteral("Разработчик :"));
    // Settings panel.
    row(en, "Label10", QStringLiteral("Login and pass to enter the phone with admin rights"));
    row(ru, "Label10", QStringLiteral("Login и pass для для входа с телефона з admin правами"));
    row(ru, "Edit3_Label", QStringLiteral("Login admin"));
    row(ru, "Edit4_Label", QStringLiteral("Pass admin"));
    row(en, "Label12", QStringLiteral("Maximum number of connections"));
    row(ru, "Label12", QStringLiteral("Максимальное количество соединений"));
    row(ru, "Label20", QStringLiteral("Порт для соединения"));
    row(en, "Label31", QStringLiteral("When you send a picture to adjust the size of the"));
    row(ru, "Label31", QStringLiteral("При отправке рисунков корректировать с размером"));
    row(ru, "Label37", QStringLiteral("высота"));
    row(ru, "Label38", QStringLiteral("ширина"));
    row(en, "StaticText1", QStringLiteral("L i s t   o f   c u r r e n c i e s ..."));
    row(ru, "StaticText1", QStringLiteral("С п и с о к    в а л ю т ..."));
    row(ru, "SpeedButton35", QStringLiteral("Уничтожить выбранную запись"));
    row(ru, "SpeedButton36", QStringLiteral("Очистить список валют"));
    row(en, "SpeedButton37", QStringLiteral("Add new record"));
    row(ru, "SpeedButton37", QStringLiteral("Добавить новую запись"));
    row(ru, "Label7", QStringLiteral("Приветствие для телефона"));
    row(ru, "Label11", QStringLiteral("Email для техподдержки"));
    row(en, "SpeedButton3", QStringLiteral("Save Settings"));
    row(ru, "SpeedButton3", QStringLiteral("Сохранить настройки"));
    row(ru, "StaticText4", QStringLiteral("Настройка интернета"));
    row(en, "CheckBox3", QStringLiteral("Automatic connection to the Internet (USB modem)"));
    row(ru, "CheckBox3", QStringLiteral("Автоматическое подключение к интернету (при USB модеме)"));
    row(ru, "CheckBox6", QStringLiteral("Запрашивать имя и пароль"));
    row(en, "Edit15_Label", QStringLiteral("Connection name"));
    row(ru, "Edit15_Label", QStringLiteral("Имя соединения"));
    row(ru, "Edit14_Label", QStringLiteral("Пароль соединения"));
    row(en, "Edit13_Label", QStringLiteral("COMPOUND NAME :"));
    row(ru, "Edit13_Label", QStringLiteral("НАЗВАНИЕ СОЕДИНЕНИЯ :"));
    // Status bar.
    row(en, "StatusBar1_Panel1", QStringLiteral("Number of clients [0]"));
    row(ru, "StatusBar1_Panel1", QStringLiteral("Количество клиентов [0]"));
    row(ru, "StatusBar1_Panel2", QStringLiteral("Трафик [IN=0][OUT=0]"));
    row(ru, "StatusBar1_Panel3", QStringLiteral("Количество сканирований [0]"));
    row(ru, "StatusBar1_Panel4", QStringLiteral("раздачи не запущены"));
}

// The locale is set first and the form is built last. The form therefore sees the row's language,
// and because destruction runs in reverse it goes away before the old locale comes back.
void CaptionsTest::mainWindow()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, control);
    QFETCH(QString, caption);
    Locale language(locale);
    test::TempHome home;
    TDANI data;
    ProgramState state(data);
    TForm1 form(state);
    QCOMPARE(textOf(&form, control), caption);
    // Every row also checks the window title, chosen only by whether the locale name starts with
    // "ru".
    QCOMPARE(form.windowTitle(), locale.startsWith("ru") ? QStringLiteral("Pelmora сервер")
                                                         : QStringLiteral("Pelmora server"));
}

// One row per language. The six captions are listed in the same order as the controls list in
// creationWindow.
void CaptionsTest::creationWindow_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QStringList>("captions");  // Label1, Edit10, Edit2, Edit5, SpeedButton1, SpeedButton2
    QTest::newRow("en") << QByteArray("C.UTF-8")
                        << QStringList{"Creating initial database", "Port to connect",
                                       "Login Server FireBird (default)",
                                       "Password Server FireBird (default)",
                                       "Create a database ...", "Exit"};
    QTest::newRow("ru") << QByteArray("ru_RU.UTF-8")
                        << QStringList{"Создание начальной базы данных", "Порт для соединения",
                                       "Логин сервера FireBird (по умолчанию)",
                                       "Пароль сервера FireBird (по умолчанию)",
                                       "Создать базу ...", "Выход"};
}

// TForm2 is built with its own Settings and a null third argument. No TempHome is created here,
// unlike the TForm1 tests.
void CaptionsTest::creationWindow()
{
    QFETCH(QByteArray, locale);
    QFETCH(QStringList, captions);
    Locale language(locale);
    TDANI data;
    Settings settings;
    TForm2 form(data, settings, nullptr);
    const QStringList controls{"Label1", "Edit10_Label", "Edit2_Label", "Edit5_Label",
                               "SpeedButton1", "SpeedButton2"};
    // captions[i] is paired with controls[i] by position, so both lists must keep the same length
    // and order.
    for (int i = 0; i < controls.size(); ++i)
        QCOMPARE(textOf(&form, controls[i]), captions[i]);
    // "Login admin" is expected in both languages, so it is checked outside the per-language list.
    QCOMPARE(textOf(&form, QStringLiteral("Edit3_Label")), QStringLiteral("Login admin"));
    QCOMPARE(form.windowTitle(), captions[0]);

    // The dialogs object is created just before the click, so the first recorded message is
    // expected to come from BitBtn1Click. Its opening words depend on the locale, for example "Be
    // sure" in English.
    test::ScriptedDialogs dialogs;
    form.BitBtn1Click();
    QVERIFY(dialogs.messages.first().startsWith(
        locale.startsWith("ru") ? QStringLiteral("Обязательно измените логин") : QStringLiteral("Be sure")));
}

// The inner scope restores LC_ALL before the second TForm9 is built. The second window runs under
// the process's starting locale and is expected to show the English title.
void CaptionsTest::reportWindow()
{
    {
        Locale language("ru_RU.UTF-8");
        TForm9 report(nullptr);
        QCOMPARE(report.windowTitle(), QStringLiteral("О т ч е т  ..."));
    }
    TForm9 report(nullptr);
    QCOMPARE(report.windowTitle(), QStringLiteral("R e p o r t  ..."));
}

// Uses no Locale object, so the English title is expected under the process's own locale.
// Assigning activeTable alone does not notify the form. The emitted signal carries the new name,
// and GroupBox4 is expected to change from "=[TABLEMAIN]" to "=[PRICES]".
void CaptionsTest::activeTableTitleFollowsTheTable()
{
    test::TempHome home;
    TDANI data;
    ProgramState state(data);
    TForm1 form(state);
    state.activeTable = QStringLiteral("PRICES");
    emit state.activeTableChanged(state.activeTable);
    QCOMPARE(textOf(&form, QStringLiteral("GroupBox4")), QStringLiteral("  ACTIVE TABLE =[PRICES]  "));
}

// Only the query part of the mail link changes with the language. Spaces are written as %20, while
// the Russian letters stay unescaped.
void CaptionsTest::links_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("query");
    QTest::newRow("en") << QByteArray("C.UTF-8")
                        << QStringLiteral("?subject=Specify%20the%20subject&body=Enter%20text.");
    QTest::newRow("ru") << QByteArray("ru_RU.UTF-8")
                        << QStringLiteral("?subject=Укажите%20тему&body=Укажите%20текст.");
}

// The recording shell collects every URL the form asks to open, so the links are checked without
// starting a browser or mail program.
void CaptionsTest::links()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, query);
    Locale language(locale);
    test::TempHome home;
    test::RecordingShell shell;
    TDANI data;
    ProgramState state(data);
    TForm1 form(state);
    // The form is sized and shown so the labels inside the about panel are visible and have a
    // geometry. QTest::mouseClick aims at the middle of the widget.
    form.resize(1000, 700);
    form.show();
    // The double-click brings up the about panel, where Label4 and Label5 sit.
    form.GroupBox2DblClick();  // the links are in the about panel

    // For English this gives "mailto:" followed by the support address and
    // "?subject=Specify%20the%20subject&body=Enter%20text.".
    const QString mail = QStringLiteral("mailto:") + TForm1::supportAddress() + query;
    QTest::mouseClick(form.findChild<QLabel*>(QStringLiteral("Label4")), Qt::LeftButton);
    QTest::mouseClick(form.findChild<QLabel*>(QStringLiteral("Label5")), Qt::LeftButton);
    form.SpeedButton12Click();
    // The order follows the three clicks: Label4 opens the maker's page, then Label5 and
    // SpeedButton12 each open the same mail link.
    QCOMPARE(shell.urls, (QStringList{TForm1::makerWebPage(), mail, mail}));
}

QTEST_MAIN(CaptionsTest)
#include "test_captions.moc"
