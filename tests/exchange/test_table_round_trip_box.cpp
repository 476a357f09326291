// GroupBox8 in a real window (offscreen) on the office in memory and a real
// embedded database: the export state, the buttons, the copy log offered
// in the report window, the export failure.
#include "../menu/MenuFixture.h"
#include "FakeSpreadsheet.h"
#include "ScriptedDialogs.h"

#include "exchange/ui/TableRoundTripBox.h"

#include <QProgressBar>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using namespace pelmora::exchange;

class TestTableRoundTripBox : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        qputenv("LC_ALL", "C.UTF-8");
        db_ = std::make_unique<test::MenuDatabase>();
        using Row = test::MenuDatabase::Row;
        db_->addRow(QStringLiteral("TABLEMAIN"), Row{1, 1, 0, QStringLiteral("M+"), QStringLiteral("Menu"), {}});
        db_->addRow(QStringLiteral("TABLEMAIN"),
                    Row{2, 2, 1, QStringLiteral("CV+"), QStringLiteral("Cake"), {}, {}, 12.5, QStringLiteral("UAH")});
        db_->data.TABLE_MAIN.open();
        Spreadsheet::install(&office_);
        box_ = std::make_unique<TableRoundTripBox>(db_->state);
        box_->setCopyLogWindow([this](const QStringList& lines) { shownLog_ = lines; });
        box_->show();
    }
    void cleanup()
    {
        office_.onCall = nullptr;
        box_.reset();
        Spreadsheet::install(nullptr);
        db_.reset();
    }

    void exportEditReadBack()
    {
        auto* b27 = box_->findChild<QToolButton*>(QStringLiteral("SpeedButton27"));
        auto* b28 = box_->findChild<QToolButton*>(QStringLiteral("SpeedButton28"));
        auto* gauge = box_->findChild<QProgressBar*>(QStringLiteral("Gauge1"));
        QVERIFY(b27 && b28 && gauge);
        QCOMPARE(box_->objectName(), QStringLiteral("GroupBox8"));
        QVERIFY(!b28->isEnabled());
        // The bar as the office is driven: it moves with the rows written.
        QList<int> seen;
        office_.onCall = [&](const QString&) {
            if (seen.isEmpty() || seen.last() != gauge->value())
                seen << gauge->value();
        };
        // The waiting caption while the button is down.
        QTest::mousePress(b27, Qt::LeftButton);
        QCOMPARE(b27->text(), QStringLiteral("Wait for loading data ..."));
        QTest::mouseRelease(b27, Qt::LeftButton);
        QCOMPARE(b27->text(), QStringLiteral("Download table as a virtual Excel file"));
        QCOMPARE(seen, (QList<int>{0, 1, 2}));
        QCOMPARE(gauge->value(), 0);
        QVERIFY(b28->isEnabled());
        QVERIFY(office_.lastBook()->shown);
        QVERIFY(office_.lastBook()->isProtected);
        // What the program wrote is no change of the operator's: closing
        // the workbook asks nothing.
        QVERIFY(!office_.lastBook()->modified);
        QCOMPARE(box_->exported().table, QStringLiteral("TABLEMAIN"));

        // The console switches to another table meanwhile: the read-back
        // still works on the exported one, and the console's table is shown
        // again afterwards.
        db_->createListedTable(QStringLiteral("SHOP"));
        using Row = test::MenuDatabase::Row;
        db_->addRow(QStringLiteral("SHOP"), Row{1, 1, 0, QStringLiteral("M+"), QStringLiteral("Shop"), {}});
        db_->addRow(QStringLiteral("SHOP"),
                    Row{2, 2, 1, QStringLiteral("CV+"), QStringLiteral("Bun"), {}, {}, 3.0, QStringLiteral("UAH")});
        db_->state.activeTable = QStringLiteral("SHOP");
        db_->data.setMainTableSql(QStringLiteral("SHOP"));
        db_->data.TABLE_MAIN.open();
        office_.lastBook()->cells[{2, 5}] = 20.0;
        seen.clear();
        dialogs_.queueAnswer(true);  // read back?
        dialogs_.queueAnswer(true);  // open the report?
        b28->click();
        QCOMPARE(dialogs_.questions.value(0), QStringLiteral("Consider changes in the virtual Excel file ?"));
        QCOMPARE(dialogs_.questions.value(1),
                 QStringLiteral("Open report of copying data from the virtual Excel file ?"));
        QVERIFY(shownLog_.join(QLatin1Char('\n')).contains(QStringLiteral("[row=2] > Change Data table rows was successful.")));
        // The summary first; the rows the sheet left as they were are
        // only counted.
        QVERIFY2(shownLog_.value(0).startsWith(QStringLiteral("Rows read back: ")), qPrintable(shownLog_.value(0)));
        QVERIFY(shownLog_.value(0).contains(QStringLiteral("; changed in the table: 1;")));
        QVERIFY(!shownLog_.join(QLatin1Char('\n')).contains(QStringLiteral("Changes in this line was not")));
        QCOMPARE(db_->sql({QStringLiteral("SELECT TM_CINA FROM TABLEMAIN WHERE TM_X = 2")}).rows[0][0].toDouble(), 20.0);
        QCOMPARE(db_->sql({QStringLiteral("SELECT TM_CINA FROM SHOP WHERE TM_X = 2")}).rows[0][0].toDouble(), 3.0);
        QVERIFY(seen.contains(1));
        // The view was reopened on the console's table.
        QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 2);
        db_->data.TABLE_MAIN.moveTo(2);
        QCOMPARE(db_->data.TABLE_MAIN.value(QStringLiteral("TM_NAME")).toString(), QStringLiteral("Bun"));
        QVERIFY(b28->isEnabled());

        // No: nothing read.
        dialogs_.queueAnswer(false);
        b28->click();
        QCOMPARE(dialogs_.questions.size(), 3);

        // The operator closes the workbook: there is nothing left to read.
        office_.lastBook()->closeBy();
        QTRY_VERIFY(!b28->isEnabled());
        b28->click();
        QCOMPARE(dialogs_.questions.size(), 3);
    }

    // The workbook of an earlier export closing says nothing about the
    // current one.
    void anEarlierWorkbookClosing()
    {
        auto* b27 = box_->findChild<QToolButton*>(QStringLiteral("SpeedButton27"));
        auto* b28 = box_->findChild<QToolButton*>(QStringLiteral("SpeedButton28"));
        b27->click();
        const std::shared_ptr<test::FakeBook> first = office_.lastBook();
        b27->click();
        QVERIFY(office_.lastBook() != first);
        first->closeBy();
        QTest::qWait(50);
        QVERIFY(b28->isEnabled());
        office_.lastBook()->closeBy();
        QTRY_VERIFY(!b28->isEnabled());
    }

    void exportFailure()
    {
        auto* b27 = box_->findChild<QToolButton*>(QStringLiteral("SpeedButton27"));
        auto* b28 = box_->findChild<QToolButton*>(QStringLiteral("SpeedButton28"));
        b27->click();
        QVERIFY(b28->isEnabled());
        office_.dieAtCall = office_.calls + 5;  // dies in the middle of the rows
        b27->click();
        QVERIFY(!b28->isEnabled());
        QCOMPARE(dialogs_.messages,
                 QStringList{QStringLiteral("Error in opening the object Excel. Maybe you have it not installed.")});
        QVERIFY(office_.lastBook()->closed);
        QCOMPARE(b27->text(), QStringLiteral("Download table as a virtual Excel file"));
        QCOMPARE(box_->findChild<QProgressBar*>(QStringLiteral("Gauge1"))->value(), 0);
    }

private:
    test::FakeSpreadsheet office_;
    test::ScriptedDialogs dialogs_;
    std::unique_ptr<test::MenuDatabase> db_;
    std::unique_ptr<TableRoundTripBox> box_;
    QStringList shownLog_;
};

QTEST_MAIN(TestTableRoundTripBox)
#include "test_table_round_trip_box.moc"
