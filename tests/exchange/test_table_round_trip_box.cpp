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
        box_.reset();
        Spreadsheet::install(nullptr);
        db_.reset();
    }

    void exportEditReadBack()
    {
        auto* b27 = box_->findChild<QToolButton*>(QStringLiteral("SpeedButton27"));
        auto* b28 = box_->findChild<QToolButton*>(QStringLiteral("SpeedButton28"));
        QVERIFY(b27 && b28 && box_->findChild<QProgressBar*>(QStringLiteral("Gauge1")));
        QCOMPARE(box_->objectName(), QStringLiteral("GroupBox8"));
        QVERIFY(!b28->isEnabled());
        // The waiting caption while the button is down.
        QTest::mousePress(b27, Qt::LeftButton);
        QCOMPARE(b27->text(), QStringLiteral("Wait for loading data ..."));
        QTest::mouseRelease(b27, Qt::LeftButton);
        QCOMPARE(b27->text(), QStringLiteral("Download table as a virtual Excel file"));
        QVERIFY(b28->isEnabled());
        QVERIFY(office_.lastBook()->shown);
        QVERIFY(office_.lastBook()->isProtected);
        QCOMPARE(box_->exported().table, QStringLiteral("TABLEMAIN"));

        // The console switches to another table meanwhile: the read-back
        // still works on the exported one.
        db_->state.activeTable = QStringLiteral("TABLEMAIN");
        office_.lastBook()->cells[{2, 5}] = 20.0;
        dialogs_.queueAnswer(true);  // read back?
        dialogs_.queueAnswer(true);  // open the report?
        b28->click();
        QCOMPARE(dialogs_.questions.value(0), QStringLiteral("Consider changes in the virtual Excel file ?"));
        QCOMPARE(dialogs_.questions.value(1),
                 QStringLiteral("Open report of copying data from the virtual Excel file ?"));
        QVERIFY(shownLog_.join(QLatin1Char('\n')).contains(QStringLiteral("[row=2] > Change Data table rows was successful.")));
        QCOMPARE(db_->sql({QStringLiteral("SELECT TM_CINA FROM TABLEMAIN WHERE TM_X = 2")}).rows[0][0].toDouble(), 20.0);
        // The view was reopened and shows the new price.
        db_->data.TABLE_MAIN.moveTo(2);
        QCOMPARE(db_->data.TABLE_MAIN.value(QStringLiteral("TM_CINA")).toDouble(), 20.0);
        QVERIFY(b28->isEnabled());

        // No: nothing read.
        dialogs_.queueAnswer(false);
        b28->click();
        QCOMPARE(dialogs_.questions.size(), 3);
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
