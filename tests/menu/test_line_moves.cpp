// Moving a row with its subtree up or down among its siblings over a real
// database: blocks of every shape swap with their chunks, the view lands on
// the moved row, refusals change nothing, and a statement that fails in the
// middle of a move leaves the table exactly as it was.
#include "MoveFixture.h"
#include "ScriptedDialogs.h"

#include "menu/LineMoves.h"
#include "menu/RecordEditing.h"

#include <QTest>
#include <utility>

using namespace pelmora;
using namespace pelmora::menu;
using namespace pelmora::test;

namespace {

const QString kShop = RecordDatabase::kShop;
const QString kPairs = QStringLiteral("PAIRS");

// A sibling P with a 2-row block before a sibling Q with a 3-row block,
// chunks in both blocks, and a row after both.
//  1 M+ Root
//  2   M+ P          1200 characters
//  3     T+ P1       2100 characters
//  4   M- Q
//  5     M+ Q1
//  6       T- Q1a    1001 characters
//  7   W  Z
QVector<MenuRow> pairsRows()
{
    return {
        {1, 1, 0, QStringLiteral("M+"), QStringLiteral("Root"), {}, {}, {}, {}},
        {2, 2, 1, QStringLiteral("M+"), QStringLiteral("P"), sampleText(1200, 21), {}, {}, {}},
        {3, 3, 2, QStringLiteral("T+"), QStringLiteral("P1"), sampleText(2100, 22), {}, {}, {}},
        {4, 2, 1, QStringLiteral("M-"), QStringLiteral("Q"), {}, {}, {}, {}},
        {5, 3, 4, QStringLiteral("M+"), QStringLiteral("Q1"), {}, {}, {}, {}},
        {6, 4, 5, QStringLiteral("T-"), QStringLiteral("Q1a"), sampleText(1001, 23), {}, {}, {}},
        {7, 2, 1, QStringLiteral("W"), QStringLiteral("Z"), QStringLiteral("wap.example\r\n"), {}, {}, {}},
    };
}

}  // namespace

class TestLineMoves : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void moves_data();
    void moves();
    void refusals_data();
    void refusals();
    void noRowDoesNothing();
    void movesUnderAFilter();
    void refusedWhileRowsAreParked_data();
    void refusedWhileRowsAreParked();
    void failureInTheMiddleChangesNothing_data();
    void failureInTheMiddleChangesNothing();
    void upThenDownRestoresTheTable();
    void russianMessages();

private:
    RecordDatabase* db_ = nullptr;
    ScriptedDialogs* dialogs_ = nullptr;
    QStringList mainBefore_;
    QStringList triggers_;
};

void TestLineMoves::initTestCase()
{
    db_ = new RecordDatabase;
    db_->createListedTable(kPairs);
}

void TestLineMoves::cleanupTestCase()
{
    delete db_;
}

void TestLineMoves::init()
{
    dialogs_ = new ScriptedDialogs;
    db_->reset();
    db_->sql({QStringLiteral("DELETE FROM ") + kPairs});
    db_->addRows(kPairs, pairsRows());
    db_->show(kShop);
    mainBefore_ = db_->content(schema::kMainTable);
}

void TestLineMoves::cleanup()
{
    for (const QString& trigger : std::exchange(triggers_, {}))
        db_->sql({QStringLiteral("DROP TRIGGER ") + trigger});
    // No move on another table touches TABLEMAIN or its chunks.
    if (!QTest::currentTestFailed())
        QCOMPARE(db_->content(schema::kMainTable), mainBefore_);
    QVERIFY(!dialogs_->unexpectedQuestion);
    delete dialogs_;
}

void TestLineMoves::moves_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("up");
    // The swap: block [a, b) and block [b, e); the row's new position.
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("e");
    QTest::addColumn<int>("newX");
    QTest::newRow("3-row block up past a 2-row block") << kPairs << 4 << true << 2 << 4 << 7 << 2;
    QTest::newRow("2-row block down past a 3-row block") << kPairs << 2 << false << 2 << 4 << 7 << 5;
    QTest::newRow("leaf up past a 4-row block with chunks") << kShop << 7 << true << 3 << 7 << 8 << 3;
    QTest::newRow("4-row block down past a leaf") << kShop << 3 << false << 3 << 7 << 8 << 4;
    QTest::newRow("block running to the end, up") << kShop << 8 << true << 2 << 8 << 11 << 2;
    QTest::newRow("first child down past a 2-row block") << kShop << 4 << false << 4 << 5 << 7 << 6;
    QTest::newRow("last row up") << kShop << 10 << true << 9 << 10 << 11 << 9;
}

void TestLineMoves::moves()
{
    QFETCH(QString, table);
    QFETCH(int, x);
    QFETCH(bool, up);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, e);
    QFETCH(int, newX);
    db_->show(table, 1);
    const QVector<MenuRow> before = table == kShop ? shopRows() : pairsRows();
    const QStringList otherBefore = db_->content(table == kShop ? kPairs : kShop);

    LineMoves moves(db_->state);
    const MoveResult result = up ? moves.moveUp(x) : moves.moveDown(x);

    QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join(QLatin1Char('\n'))));
    QCOMPARE(result.outcome, MoveResult::Outcome::Moved);
    QCOMPARE(result.x, newX);
    // Every row keeps its columns and its full text, chunk for chunk.
    QCOMPARE(db_->content(table), describe(swapped(before, a, b, e)));
    VERIFY_TREE(*db_, table);
    QCOMPARE(db_->count(table + QStringLiteral(" WHERE TM_X < 0")), 0);
    QCOMPARE(db_->count(QStringLiteral("TABLETEXT WHERE TT_NMAIN < 0")), 0);
    // The other menu table and its chunks under the same numbers stay.
    QCOMPARE(db_->content(table == kShop ? kPairs : kShop), otherBefore);
    // The view shows the moved row.
    const View& view = db_->data.TABLE_MAIN;
    QCOMPARE(view.recNo(), newX);
    QCOMPARE(view.value(QStringLiteral("TM_X")).toInt(), newX);
    QCOMPARE(view.text(QStringLiteral("TM_NAME")), before[x - 1].name);
}

void TestLineMoves::refusals_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    const int top = int(MoveResult::Outcome::TopLine);
    const int bottom = int(MoveResult::Outcome::BottomLine);
    QTest::newRow("first child up") << 2 << true << top << LineMoves::topLineText();
    QTest::newRow("first grandchild up") << 4 << true << top << LineMoves::topLineText();
    QTest::newRow("last child down") << 10 << false << bottom << LineMoves::bottomLineText();
    QTest::newRow("block running to the end, down") << 8 << false << bottom << LineMoves::bottomLineText();
    QTest::newRow("only child down") << 6 << false << bottom << LineMoves::bottomLineText();
    QTest::newRow("top row up") << 1 << true << top << LineMoves::topLineText();
    QTest::newRow("top row down") << 1 << false << bottom << LineMoves::bottomLineText();
}

void TestLineMoves::refusals()
{
    QFETCH(int, x);
    QFETCH(bool, up);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    db_->show(kShop, 5);
    const QStringList before = snapshot(*db_, kShop);
    LineMoves moves(db_->state);
    const MoveResult result = up ? moves.moveUp(x) : moves.moveDown(x);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.x, x);
    QCOMPARE(dialogs_->messages, QStringList{message});
    QCOMPARE(snapshot(*db_, kShop), before);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 5);
}

void TestLineMoves::noRowDoesNothing()
{
    const QStringList before = snapshot(*db_, kShop);
    LineMoves moves(db_->state);
    for (int x : {0, -3, 11, 1000}) {
        QCOMPARE(moves.moveUp(x).outcome, MoveResult::Outcome::NoRow);
        QCOMPARE(moves.moveDown(x).outcome, MoveResult::Outcome::NoRow);
    }
    db_->sql({QStringLiteral("DELETE FROM ") + kPairs});
    db_->show(kPairs);
    QCOMPARE(moves.moveUp(1).outcome, MoveResult::Outcome::NoRow);
    QCOMPARE(dialogs_->messages, QStringList());
    QCOMPARE(snapshot(*db_, kShop), before);
}

// A filter does not stop a move: the move works on the whole table, and
// the view shows the table again through the filter (which the caller may
// first make follow the row), the moved row current.
void TestLineMoves::movesUnderAFilter()
{
    db_->state.searchFilter = {QStringLiteral("WHERE (TM_X > ?)"), {2}, QStringLiteral("line > 2")};
    db_->data.setMainTableSql(kShop, db_->state.searchFilter);
    db_->data.TABLE_MAIN.open();
    const QVector<MenuRow> before = shopRows();
    LineMoves moves(db_->state);
    QList<int> told;
    moves.beforeReopen = [&told](int x) { told << x; };
    const MoveResult result = moves.moveUp(7);
    QCOMPARE(result.outcome, MoveResult::Outcome::Moved);
    QCOMPARE(result.x, 3);
    QCOMPARE(told, QList<int>{3});
    QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join(QLatin1Char('\n'))));
    QCOMPARE(db_->content(kShop), describe(swapped(before, 3, 7, 8)));
    VERIFY_TREE(*db_, kShop);
    const View& view = db_->data.TABLE_MAIN;
    QCOMPARE(view.recordCount(), 8);
    QCOMPARE(view.recNo(), 1);
    QCOMPARE(view.value(QStringLiteral("TM_X")).toInt(), 3);
    QCOMPARE(view.text(QStringLiteral("TM_NAME")), before[6].name);
    QCOMPARE(db_->state.searchFilter.display, QStringLiteral("line > 2"));
}

void TestLineMoves::refusedWhileRowsAreParked_data()
{
    QTest::addColumn<QString>("parked");
    // A row or a chunk at a negative position: real data that an earlier
    // interrupted operation left there, which a move must not delete.
    QTest::newRow("row") << QStringLiteral("UPDATE SHOP SET TM_X = -10, TM_XMAIN = 8 WHERE TM_X = 10");
    QTest::newRow("chunk") << QStringLiteral("UPDATE TABLETEXT SET TT_NMAIN = -9 WHERE TT_NAMETABLE = 'SHOP' "
                                             "AND TT_NMAIN = 9");
}

void TestLineMoves::refusedWhileRowsAreParked()
{
    QFETCH(QString, parked);
    db_->sql({parked});
    db_->show(kShop);
    const QStringList before = snapshot(*db_, kShop);
    LineMoves moves(db_->state);
    QCOMPARE(moves.moveUp(7).outcome, MoveResult::Outcome::ParkedRows);
    QCOMPARE(dialogs_->messages, QStringList{LineMoves::parkedRowsText()});
    QCOMPARE(snapshot(*db_, kShop), before);
}

void TestLineMoves::failureInTheMiddleChangesNothing_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("condition");
    // Each fails a later statement of the swap, after others have run.
    QTest::newRow("parking the chunks") << QStringLiteral("TABLETEXT") << QStringLiteral("BEFORE UPDATE")
                                        << QStringLiteral("NEW.TT_NMAIN < 0");
    QTest::newRow("moving the second block") << kShop << QStringLiteral("BEFORE UPDATE")
                                             << QStringLiteral("OLD.TM_X >= 7 AND NEW.TM_X < OLD.TM_X");
    QTest::newRow("unparking the first block") << kShop << QStringLiteral("BEFORE UPDATE")
                                               << QStringLiteral("OLD.TM_X < 0 AND NEW.TM_X > 0");
    QTest::newRow("unparking the chunks") << QStringLiteral("TABLETEXT") << QStringLiteral("BEFORE UPDATE")
                                          << QStringLiteral("OLD.TT_NMAIN < 0 AND NEW.TT_NMAIN > 0");
}

void TestLineMoves::failureInTheMiddleChangesNothing()
{
    QFETCH(QString, table);
    QFETCH(QString, when);
    QFETCH(QString, condition);
    triggers_ << failingTrigger(*db_, table, when, condition, QStringLiteral("FAIL_MOVE"));
    db_->show(kShop, 7);
    const QStringList before = snapshot(*db_, kShop);

    LineMoves moves(db_->state);
    const MoveResult result = moves.moveUp(7);
    QCOMPARE(result.outcome, MoveResult::Outcome::Failed);
    QCOMPARE(result.x, 7);
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY2(dialogs_->messages.first().contains(QLatin1String("failure forced by the test")),
             qPrintable(dialogs_->messages.first()));
    QCOMPARE(snapshot(*db_, kShop), before);
    VERIFY_TREE(*db_, kShop);
    // Nothing is left for the next operation on the runner to commit.
    QVERIFY(!db_->data.RIZNE.inTransaction());
    db_->sql({QStringLiteral("DROP TRIGGER FAIL_MOVE")});
    triggers_.clear();
    QVERIFY(moves.moveUp(7).moved());
    VERIFY_TREE(*db_, kShop);
}

void TestLineMoves::upThenDownRestoresTheTable()
{
    const QStringList before = snapshot(*db_, kShop);
    LineMoves moves(db_->state);
    const MoveResult up = moves.moveUp(8);
    QVERIFY(up.moved());
    const MoveResult down = moves.moveDown(up.x);
    QVERIFY(down.moved());
    QCOMPARE(down.x, 8);
    // Rows and chunks are back where they were; the chunks keep their keys.
    QCOMPARE(snapshot(*db_, kShop), before);
}

void TestLineMoves::russianMessages()
{
    qputenv("LC_ALL", "ru_RU.UTF-8");
    const QString top = LineMoves::topLineText();
    const QString bottom = LineMoves::bottomLineText();
    qputenv("LC_ALL", "C.UTF-8");
    QCOMPARE(top, QStringLiteral("Нет возможности поднять строку - это верхняя строка"));
    QCOMPARE(bottom, QStringLiteral("Нет возможности опустить строку - это нижняя строка"));
    QCOMPARE(LineMoves::bottomLineText(),
             QStringLiteral("It is not possible to lower the line - its the bottom line"));
}

QTEST_GUILESS_MAIN(TestLineMoves)
#include "test_line_moves.moc"
