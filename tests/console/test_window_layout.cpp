// The console as an operator sees it: every window and panel opened in
// English and in Russian on a 1024x768 and a 1920x1080 screen, looking for
// what a person notices at once:
//  - a caption (label, button, check box, group title, tab, grid header)
//    wider than the room its control gives it, measured with QFontMetrics;
//  - a read-only list of lines (the status legend) whose lines are cut;
//  - a grid too short to show three rows, or with a column that starts
//    beyond its visible width;
//  - a window whose frame lies outside the screen it opened on;
//  - a text of ours in the other language;
//  - a message box or question (every text the console shows in one,
//    every button's question) whose text is cut or that does not fit on
//    the screen.
// The two screens are side by side on one offscreen desktop, so that a
// window placed on the primary screen instead of its own is caught too.
// Under QT_SCALE_FACTOR the screens keep these sizes in the program's own
// pixels.
#include "accounts/ui/ClientSettingsWindow.h"
#include "accounts/ui/ClientsPanel.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "exchange/ui/TreeWindow.h"
#include "menu/ui/DataPanel.h"
#include "menu/ui/RecordEditor.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"
#include "platform/Language.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/WidgetDialogs.h"
#include "store/ui/CreationWindow.h"
#include "accounts/ui/JournalWindow.h"
#include "accounts/ui/MessagesWindow.h"

#include "BoxTexts.h"
#include "LayoutCheck.h"
#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QtMath>
#include <QtTest>

using namespace pelmora;

using test::LayoutCheck;

namespace {

// The two screens, in the device's pixels: as many times the program's
// own as QT_SCALE_FACTOR says.
QString screenConfig(const QString& folder)
{
    const QString path = folder + QStringLiteral("/screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    bool ok = false;
    double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || scale <= 0)
        scale = 1;
    const auto px = [scale](int logical) { return QString::number(qRound(logical * scale)); };
    file.write(QStringLiteral(R"({"screens": [
        {"name": "small", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96},
        {"name": "large", "x": %1, "y": 0, "width": %3, "height": %4, "logicalDpi": 96}]})")
                   .arg(px(1024), px(768), px(1920), px(1080))
                   .toUtf8());
    return path;
}

// A database with something in every grid: a menu with a text, a picture,
// a link and price tags, one client, messages and journal entries.
void fillDatabase(const QString& home)
{
    TDANI data;
    QCOMPARE(int(createInitialDatabase(data, CreationFields(), home).outcome), int(CreationOutcome::Created));
    const QStringList rows{
        "(1, 1, 0, 'M+', '1', NULL, NULL, NULL, NULL)",
        "(2, 2, 1, 'T+', '1.1', 'txt', NULL, NULL, NULL)",
        "(3, 2, 1, 'R+', '1.2', 'IMG/none.jpg', NULL, NULL, NULL)",
        "(4, 2, 1, 'W', '1.3', 'http://example.org', NULL, NULL, NULL)",
        "(5, 2, 1, 'KCV+', '1.4', 'txt', 3, 2.20, 'EUR')",
        "(6, 1, 0, 'M-', '2', NULL, NULL, NULL, NULL)",
        "(7, 1, 0, 'KCV+', 'Siberian pelmeni with broth', 'txt', 12000, 12500.00, 'UAH')"};
    for (const QString& row : rows)
        data.RIZNE.runOnce({QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, "
                                           "TM_KIL, TM_CINA, TM_VALUTA) VALUES ") + row});
    data.RIZNE.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_TELEFON, TC_LOGIN, TC_PASS, TC_OLDVHID) "
                                       "VALUES ('K1', '5550100', 'k1', 'secret', '01.01.2024 10:00:00')")});
    // A message from a phone and a picture message.
    data.RIZNE.runOnce({QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                                       "VALUES (1, 'K1', 'ALL', 'ADMIN', '<Msg>[01.01.2024 10:00:00]<Text>1</Text></Msg>')")});
    data.RIZNE.runOnce({QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                                       "VALUES (2, 'ADMIN', 'ALL', 'K1', "
                                       "'<MsgIMG><Text>Soup of the day</Text><Path>IMG/none.jpg</Path></MsgIMG>')")});
    data.RIZNE.runOnce({QStringLiteral("INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, TZ_KOMENT, "
                                       "TZ_DATABASE_LINK) VALUES (1, '01.01.2024 10:00:00', '127.0.0.1', 'K1', '1', "
                                       "'<N>2</N><CommentTableMenu>TABLEMAIN</CommentTableMenu>')")});
    data.disconnectDatabase();
}

QScreen* screenSized(QSize size)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().size() == size)
            return screen;
    return nullptr;
}

QAction* menuItem(QMenu* menu, const char* name)
{
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

}  // namespace

class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void screens()
    {
        QVERIFY(screenSized(QSize(1024, 768)));
        QCOMPARE(screenSized(QSize(1024, 768))->geometry(), QRect(0, 0, 1024, 768));
        QVERIFY(screenSized(QSize(1920, 1080)));
        // Beside the small one (a screen's corner stays in the device's
        // pixels under a scale factor).
        QVERIFY(screenSized(QSize(1920, 1080))->geometry().left() >= 1024);
        QCOMPARE(screenSized(QSize(1920, 1080))->geometry().top(), 0);
        // The large screen is the primary one: a window that opens on the
        // primary screen instead of the console's is caught on the small one.
        QCOMPARE(QGuiApplication::primaryScreen(), screenSized(QSize(1920, 1080)));
    }

    void everyWindow_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QSize>("screen");
        QTest::newRow("English 1024x768") << QByteArray("C.UTF-8") << QSize(1024, 768);
        QTest::newRow("English 1920x1080") << QByteArray("C.UTF-8") << QSize(1920, 1080);
        QTest::newRow("Russian 1024x768") << QByteArray("ru_RU.UTF-8") << QSize(1024, 768);
        QTest::newRow("Russian 1920x1080") << QByteArray("ru_RU.UTF-8") << QSize(1920, 1080);
    }

    void everyWindow()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QSize, screen);
        qputenv("LC_ALL", locale);
        // Qt's own texts as the console loads them.
        QVERIFY(installQtTranslations());
        const bool russianConsole = locale.startsWith("ru");
        QScreen* display = screenSized(screen);
        QVERIFY(display);

        test::TempHome home;
        fillDatabase(home.path());
        if (QTest::currentTestFailed())
            return;
        test::ScriptedDialogs dialogs;
        LayoutCheck check(russianConsole, display->availableGeometry());
        {
            Console console;
            TForm1& main = console.mainWindow();
            main.setScreen(display);
            main.move(display->availableGeometry().topLeft());
            main.showMaximized();
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            QTRY_VERIFY(console.state().databaseOpen);
            walkThrough(console, check);
            main.close();
        }
        qputenv("LC_ALL", "C.UTF-8");
        installQtTranslations();
        if (!check.problems().isEmpty())
            QFAIL(qPrintable(QStringLiteral("\n  ") + check.problems().join(QStringLiteral("\n  "))));
    }

private:
    void walkThrough(Console& console, LayoutCheck& check)
    {
        TForm1& main = console.mainWindow();
        check.windows(QStringLiteral("start"));

        // Each menu of the menu bar as it drops down.
        QMenuBar* bar = main.menuBar();
        QVERIFY(bar->isVisible());
        for (QAction* entry : bar->actions()) {
            QMenu* menu = entry->menu();
            QVERIFY(menu);
            menu->popup(bar->mapToGlobal(bar->actionGeometry(entry).bottomLeft()));
            QTRY_VERIFY(menu->isVisible());
            check.popup(QStringLiteral("menu bar"), entry->text(), menu);
            menu->hide();
        }

        main.GroupBox2DblClick();
        check.windows(QStringLiteral("about"));
        main.GroupBox3DblClick();
        check.windows(QStringLiteral("preferences"));
        // While the server runs: read-only, with the reason.
        main.setPreferencesAvailable(false);
        check.windows(QStringLiteral("preferences, server running"));
        main.setPreferencesAvailable(true);
        main.GroupBox6DblClick();
        check.windows(QStringLiteral("preferences with data"));
        main.GroupBox3DblClick();

        auto* panel = main.findChild<menu::DataPanel*>(QStringLiteral("DataPanel"));
        QVERIFY(panel);
        for (int tab = 0; tab < panel->pageControl()->count(); ++tab) {
            panel->pageControl()->setCurrentIndex(tab);
            check.windows(QStringLiteral("data, tab %1").arg(tab + 1));
        }
        check.menu(QStringLiteral("data grid menu"), panel->gridMenu());
        QMetaObject::invokeMethod(panel, "SpeedButton14Click");
        check.windows(QStringLiteral("active table group"));
        QMetaObject::invokeMethod(panel, "SpeedButton15Click");

        // The tree window beside the main window, showing a price tag.
        QAction* n11 = menuItem(panel->gridMenu(), "N11");
        QVERIFY(n11);
        console.data().TABLE_MAIN.moveTo(5);
        n11->trigger();
        exchange::TForm8& tree = console.treeWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        check.setColumnsMayScroll(main.screen()->availableGeometry().width() < 1280);
        check.windows(QStringLiteral("tree"));
        check.menu(QStringLiteral("tree menu"), tree.popupMenu());
        // The grid says that a filter narrows it.
        tree.selectNode(4);
        tree.N6Click();
        check.windows(QStringLiteral("tree, filtered"));
        check.setColumnsMayScroll(false);
        menuItem(panel->gridMenu(), "N10")->trigger();
        tree.close();
        // The main window is maximised again, as it was before the tree.
        QTRY_VERIFY(main.isMaximized());

        // The text window on each of its pages: text, picture, link.
        panel->pageControl()->setCurrentIndex(1);
        menu::RecordEditor* editor = panel->recordEditor();
        for (int row : {2, 3, 4}) {
            console.data().TABLE_MAIN.moveTo(row);
            QMetaObject::invokeMethod(editor, "SpeedButton18Click");
            QMetaObject::invokeMethod(editor, "SpeedButton31Click");
            check.windows(QStringLiteral("text window, row %1").arg(row));
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->objectName() == QLatin1String("TForm7"))
                    window->close();
        }
        QMetaObject::invokeMethod(editor, "SpeedButton17Click");

        // The clients panel, its pop-up menu and the windows it opens.
        main.GroupBox5DblClick();
        check.windows(QStringLiteral("clients"));
        auto* clients = main.findChild<ClientsPanel*>(QStringLiteral("ClientsPanel"));
        QVERIFY(clients);
        check.menu(QStringLiteral("clients menu"), clients->popupMenu());
        // Passwords shown: their column grows to them.
        auto* eye = clients->findChild<QAction*>(QStringLiteral("Edit8_Show"));
        QVERIFY(eye);
        eye->setChecked(true);
        auto* clientsGrid = clients->findChild<QTableView*>(QStringLiteral("DBGrid2"));
        QVERIFY(clientsGrid);
        const int passwordColumn = console.data().TABLE_CLIENT.table().column(QStringLiteral("TC_PASS"));
        QTRY_COMPARE(clientsGrid->model()->index(0, passwordColumn).data().toString(), QStringLiteral("secret"));
        QTRY_VERIFY(clientsGrid->columnWidth(passwordColumn)
                    >= clientsGrid->fontMetrics().horizontalAdvance(QStringLiteral("secret")));
        check.windows(QStringLiteral("clients, passwords shown"));
        eye->setChecked(false);
        clients->DBGrid2DblClick();
        check.windows(QStringLiteral("client settings"));
        clients->settingsWindow().close();
        // The messages and the journal from the menu bar.
        auto* messagesMenu = main.findChild<QMenu*>(QStringLiteral("Messages1"));
        QVERIFY(messagesMenu);
        menuItem(messagesMenu, "N9")->trigger();
        check.windows(QStringLiteral("messages"));
        console.messagesWindow().close();
        menuItem(messagesMenu, "N4")->trigger();
        check.windows(QStringLiteral("journal"));
        console.journalWindow().close();

        main.GroupBox7DblClick();
        main.SpeedButton1Click();
        check.windows(QStringLiteral("report"));
        console.reportWindow().close();

        console.creationWindow().show();
        check.windows(QStringLiteral("creation"));
        console.creationWindow().close();

        // Every message box and question as the console shows it, over the
        // main window.
        main.activateWindow();
        QStringList questions;
        for (const QString& caption : check.captions())
            questions << caption + QStringLiteral(" ?");
        questions.sort();
        showBoxes(check, test::boxTexts() + questions, false);
        check.setBoxShowsData(true);
        showBoxes(check, test::dataBoxTexts(QCoreApplication::applicationDirPath()), true);
        check.setBoxShowsData(false);
    }

    // Shows each text in a message box (or a question) through the console's
    // own service and checks the box as it stands on the screen.
    void showBoxes(LayoutCheck& check, const QStringList& texts, bool messages)
    {
        WidgetDialogs boxes;
        for (const QString& text : texts) {
            const bool question = !messages && text.endsWith(QLatin1Char('?'));
            bool seen = false;
            QTimer::singleShot(0, [&check, &seen, text] {
                auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                seen = true;
                check.windows(QStringLiteral("box \"%1\"").arg(text.left(40)));
                box->reject();
            });
            if (question)
                boxes.question(text);
            else
                boxes.message(text);
            QVERIFY2(seen, qPrintable(text));
        }
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QByteArray platform = "offscreen:configfile=" + screenConfig(folder.path()).toLocal8Bit();
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora server"));
    WindowLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_layout.moc"
