// The tree window and the example commands as the console wires them: the
// grid's pop-up item opens the tree, the record editor asks that window,
// a copy log goes to the report window, the table made from an example is
// the active one (and is again at the next start), and the main window
// gives up its minimize and maximize buttons while the tree is shown.
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "exchange/ui/TreeWindow.h"
#include "menu/RecordEditing.h"
#include "menu/ui/DataPanel.h"
#include "menu/ui/RecordEditor.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace pelmora;

class TreeInConsoleTest : public QObject {
    Q_OBJECT

private slots:
    void wiring()
    {
        test::TempHome home;
        test::ScriptedDialogs dialogs;
        {
            TDANI data;
            QCOMPARE(int(createInitialDatabase(data, CreationFields(), home.path()).outcome),
                     int(CreationOutcome::Created));
            for (const char* row : {"INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Menu')",
                                    "INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (2, 2, 1, 'T+', 'Text')"})
                data.RIZNE.runOnce({QString::fromLatin1(row)});
            data.disconnectDatabase();
        }
        QDir().mkpath(home.file("SIMPLE"));
        QFile example(home.file("SIMPLE/shop.simple"));
        QVERIFY(example.open(QIODevice::WriteOnly));
        example.write("[MainSet]\r\nNameTable=SHOP\r\nNumberPosition=1\r\n[Number1]\r\nX=1\r\nY=1\r\nXmain=0\r\nStatus=M+\r\n");
        example.close();

        Console console;
        console.mainWindow().show();
        QTRY_VERIFY(console.state().databaseOpen);
        auto* panel = console.mainWindow().findChild<menu::DataPanel*>("DataPanel");
        QVERIFY(panel);
        exchange::TForm8& tree = console.treeWindow();

        // N11 of the grid's menu opens the tree; the main window loses its
        // minimize and maximize buttons while it is shown.
        for (QAction* item : panel->gridMenu()->actions())
            if (item->objectName() == "N11")
                item->trigger();
        QVERIFY(tree.isVisible());
        QCOMPARE(tree.nodeCount(), 2);
        QVERIFY(!(console.mainWindow().windowFlags() & Qt::WindowMaximizeButtonHint));

        // The editor asks the real window.
        console.data().TABLE_MAIN.moveTo(2);
        tree.selectNode(0);
        QVERIFY(!panel->recordEditor()->editing().remove());
        QCOMPARE(dialogs.messages.last(), menu::RecordEditing::treeMismatchText());

        tree.close();
        QVERIFY(console.mainWindow().windowFlags() & Qt::WindowMaximizeButtonHint);

        // A creation's copy log goes to the report window.
        auto* examples = panel->findChild<QComboBox*>("ComboBox12");
        QVERIFY(examples);
        QVERIFY(QMetaObject::invokeMethod(panel->findChild<QObject*>("ExampleCommands"), "ComboBox12DropDown"));
        QCOMPARE(examples->count(), 1);
        examples->setCurrentIndex(0);
        dialogs.queueAnswer(true);
        dialogs.queueAnswer(true);
        panel->findChild<QToolButton*>("SpeedButton20")->click();
        QVERIFY(console.reportWindow().isVisible());
        // Its summary first, then the steps.
        QCOMPARE(console.reportWindow().lines().first(),
                 QStringLiteral("The table [SHOP] was made from the example; rows written: 1."));
        QCOMPARE(console.reportWindow().lines().value(1), QString(61, '*'));
        QVERIFY(console.reportWindow().lines().size() > 10);
        console.reportWindow().close();
        // The new table is the active one, shown in the selector.
        QCOMPARE(console.state().activeTable, QStringLiteral("SHOP"));
        QCOMPARE(panel->findChild<QComboBox*>("ComboBox2")->currentText(), QStringLiteral("SHOP"));
        QCOMPARE(console.data().TABLE_MAIN.recordCount(), 1);
        console.mainWindow().close();
    }

    // The active table of the last run is active again at the next start;
    // one the database no longer lists is not.
    void activeTableRemembered()
    {
        test::TempHome home;
        test::ScriptedDialogs dialogs;
        {
            TDANI data;
            QCOMPARE(int(createInitialDatabase(data, CreationFields(), home.path()).outcome),
                     int(CreationOutcome::Created));
            data.disconnectDatabase();
        }
        // First run: a new table becomes the active one. Second: it is
        // active again, and is then unlisted. Third: the main table.
        for (const QString& expected :
             {QStringLiteral("TABLEMAIN"), QStringLiteral("SHOP"), QStringLiteral("TABLEMAIN")}) {
            Console console;
            console.mainWindow().show();
            QTRY_VERIFY(console.state().databaseOpen);
            QCOMPARE(console.state().activeTable, expected);
            auto* panel = console.mainWindow().findChild<menu::DataPanel*>("DataPanel");
            QCOMPARE(panel->findChild<QComboBox*>("ComboBox2")->currentText(), expected);
            if (expected == QLatin1String("SHOP")) {
                console.data().RIZNE.runOnce({QStringLiteral("DELETE FROM LIST_MAINTABLE")});
            } else if (!QFile::exists(home.file("console.ini"))) {
                dialogs.queueAnswer(true);
                panel->findChild<QLineEdit*>("Edit9")->setText(QStringLiteral("SHOP"));
                panel->findChild<QToolButton*>("SpeedButton11")->click();
                QCOMPARE(console.state().activeTable, QStringLiteral("SHOP"));
            }
            console.mainWindow().close();
        }
        QCOMPARE(dialogs.pendingAnswers(), 0);
    }
};

QTEST_MAIN(TreeInConsoleTest)
#include "test_tree_in_console.moc"
