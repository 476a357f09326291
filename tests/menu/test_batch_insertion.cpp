// The batch of submenus over a real database: the exact rows it writes,
// the shift of the later rows with their parents and chunks, the checks in
// their order, and failures in the middle that leave the table exactly as
// it was.
#include "MoveFixture.h"
#include "ScriptedDialogs.h"

#include "menu/BatchInsertion.h"
#include "menu/RecordEditing.h"

#include <QTest>
#include <utility>

using namespace pelmora;
using namespace pelmora::menu;
using namespace pelmora::test;

namespace {

// SHOP is refilled by reset() in init(), so one test can insert into it while the others use NINE
// and compare SHOP's content untouched.
const QString kShop = RecordDatabase::kShop;
const QString kNine = QStringLiteral("NINE");
// The caption handed to insert(); the confirmation question is this caption followed by " ?".
const QString kButton = QStringLiteral("Add as a subgroup of the selected entries");

//  1 M+ Root
//  2   M+ A
//  3     T+ A1
//  4     T- A2
//  5   M+ B          <- the batch goes here, before B's own children
//  6     T+ B1       1800 characters: one chunk
//  7     M- B2
//  8       W B2a
//  9   R+ C          2200 characters: two chunks
QVector<MenuRow> nineRows()
{
    // Rows 6 and 9 carry long texts, so the shift after row 5 must also move TABLETEXT chunks.
    // B2a's parent reference 7 must follow B2 to 10.
    return {
        {1, 1, 0, QStringLiteral("M+"), QStringLiteral("Root"), {}, {}, {}, {}},
        {2, 2, 1, QStringLiteral("M+"), QStringLiteral("A"), {}, {}, {}, {}},
        {3, 3, 2, QStringLiteral("T+"), QStringLiteral("A1"), QStringLiteral("a1\r\n"), {}, {}, {}},
        {4, 3, 2, QStringLiteral("T-"), QStringLiteral("A2"), QStringLiteral("a2\r\n"), {}, {}, {}},
        {5, 2, 1, QStringLiteral("M+"), QStringLiteral("B"), QStringLiteral("about B"), {}, {}, {}},
        {6, 3, 5, QStringLiteral("T+"), QStringLiteral("B1"), sampleText(1800, 31), {}, {}, {}},
        {7, 3, 5, QStringLiteral("M-"), QStringLiteral("B2"), {}, {}, {}, {}},
        {8, 4, 7, QStringLiteral("W"), QStringLiteral("B2a"), QStringLiteral("wap.example\r\n"), {}, {}, {}},
        {9, 2, 1, QStringLiteral("R+"), QStringLiteral("C"), sampleText(2200, 32), {}, {}, {}},
    };
}

// It claims to be shown and reports whichever node a test sets, so the view and the tree can be
// made to disagree. Only the "tree" refusal installs it.
class FakeTree : public TreeWindowState {
public:
    bool treeShown() const override { return true; }
    int selectedNode() const override { return node; }
    int node = 0;
};

}  // namespace

class TestBatchInsertion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void nineRowsWithTextQuantityAndPrice();
    void onlyMenusNeedNoCurrency();
    void underTheLastRowNothingShifts();
    void everyStatusGetsItsColumns();
    void refusals_data();
    void refusals();
    void failureInTheMiddleChangesNothing_data();
    void failureInTheMiddleChangesNothing();
    void russianTexts();

private:
    RecordDatabase* db_ = nullptr;
    ScriptedDialogs* dialogs_ = nullptr;
    QStringList triggers_;
};

// One database serves the whole run. NINE is created and listed once, and init() only empties and
// refills it.
void TestBatchInsertion::initTestCase()
{
    db_ = new RecordDatabase;
    db_->createListedTable(kNine);
}

void TestBatchInsertion::cleanupTestCase()
{
    delete db_;
}

// reset() restores SHOP and TABLEMAIN and leaves the view on SHOP, so NINE is refilled afterwards
// and shown at row 5. Row 5 is the menu B that most tests insert under.
void TestBatchInsertion::init()
{
    dialogs_ = new ScriptedDialogs;
    db_->reset();
    db_->sql({QStringLiteral("DELETE FROM ") + kNine});
    db_->addRows(kNine, nineRows());
    db_->show(kNine, 5);
}

void TestBatchInsertion::cleanup()
{
    // Triggers are dropped before the checks, because a failing QVERIFY returns at once and would
    // otherwise leave a trigger to break later tests. std::exchange empties the list, so each
    // trigger is dropped once.
    for (const QString& trigger : std::exchange(triggers_, {}))
        db_->sql({QStringLiteral("DROP TRIGGER ") + trigger});
    // Every scripted answer must have been used, and no question may have come that had no answer
    // queued.
    QVERIFY(!dialogs_->unexpectedQuestion);
    QCOMPARE(dialogs_->pendingAnswers(), 0);
    delete dialogs_;
}

void TestBatchInsertion::nineRowsWithTextQuantityAndPrice()
{
    const QStringList shopBefore = db_->content(kShop);
    dialogs_->queueAnswer(true);
    BatchInsertion batch(db_->state);
    QVERIFY(batch.insert({"T+", "K-", "CV+"}, "M+", "EUR", kButton));
    QCOMPARE(dialogs_->questions, QStringList{kButton + " ?"});
    QCOMPARE(dialogs_->messages, QStringList());

    // renumbered(…, 5, 3) moves rows 6…9 to 9…12 and B2a's parent 7 to 10. B1 and B2 keep parent
    // 5, so B's own children follow the three new rows. The new rows take depth 3, one below B's
    // 2.
    QVector<MenuRow> expected = renumbered(nineRows(), 5, 3);
    expected = withRow(expected, {6, 3, 5, "T+", "Name_1", "null", {}, {}, {}});
    expected = withRow(expected, {7, 3, 5, "K-", "Name_2", {}, "0", {}, {}});
    expected = withRow(expected, {8, 3, 5, "CV+", "Name_3", {}, {}, "0.00", "EUR"});
    QCOMPARE(db_->content(kNine), describe(expected));
    VERIFY_TREE(*db_, kNine);
    // The text row holds the four letters, not NULL.
    QCOMPARE(db_->sql({"SELECT TM_PATH FROM NINE WHERE TM_X = 6"}).rows[0][0], QVariant(QStringLiteral("null")));
    // The K- row gets only a quantity. Its path, price and currency stay NULL.
    QCOMPARE(db_->count("NINE WHERE TM_X = 7 AND TM_PATH IS NULL AND TM_CINA IS NULL AND TM_VALUTA IS NULL"), 1);
    // Another table's chunks under the shifted numbers stay.
    QCOMPARE(db_->content(kShop), shopBefore);
    // The view is refreshed at the same record number: the parent.
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 5);
    // Nine rows plus the three inserted ones.
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 12);
}

void TestBatchInsertion::onlyMenusNeedNoCurrency()
{
    dialogs_->queueAnswer(true);
    BatchInsertion batch(db_->state);
    // Without price codes, an empty currency is accepted and no message is shown.
    QVERIFY(batch.insert({"M+", "M+", "M-"}, "M-", QString(), kButton));
    QCOMPARE(dialogs_->messages, QStringList());
    QVector<MenuRow> expected = renumbered(nineRows(), 5, 3);
    for (int i = 1; i <= 3; ++i)
        expected = withRow(expected, {5 + i, 3, 5, i == 3 ? "M-" : "M+", QStringLiteral("Name_%1").arg(i), {}, {}, {}, {}});
    QCOMPARE(db_->content(kNine), describe(expected));
    VERIFY_TREE(*db_, kNine);
}

void TestBatchInsertion::underTheLastRowNothingShifts()
{
    // With no later rows, the shift and the chunk renumbering have nothing to move.
    db_->show(kShop, 10);  // M- E, the last row
    dialogs_->queueAnswer(true);
    BatchInsertion batch(db_->state);
    QVERIFY(batch.insert({"KCV-", "W"}, "W", "UAH", kButton));
    QVector<MenuRow> expected = shopRows();
    // Row 10 has depth 3, so its children get depth 4 and parent 10. Their numbers follow straight
    // on from the last row.
    expected.append({11, 4, 10, "KCV-", "Name_1", {}, "0", "0.00", "UAH"});
    expected.append({12, 4, 10, "W", "Name_2", "null", {}, {}, {}});
    QCOMPARE(db_->content(kShop), describe(expected));
    VERIFY_TREE(*db_, kShop);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 10);
}

void TestBatchInsertion::everyStatusGetsItsColumns()
{
    QStringList codes;
    // Each known status code goes into one batch, in the order statusCodes() gives them.
    for (const StatusCode& status : statusCodes())
        codes << status.code;
    dialogs_->queueAnswer(true);
    BatchInsertion batch(db_->state);
    QVERIFY(batch.insert(codes, "KCV-", "USD", kButton));
    VERIFY_TREE(*db_, kNine);
    // The thirteen new rows take positions 6 to 18 under B. The limit on TM_X leaves out B1 and
    // B2, which also have parent 5 but now sit at 19 and 20.
    const fb::ResultTable rows =
        db_->sql({"SELECT TM_STATUS, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA FROM NINE WHERE TM_XMAIN = 5 AND "
                  "TM_X <= 18 ORDER BY TM_X"});
    QCOMPARE(rows.size(), 13);
    QStringList got;
    for (int i = 0; i < rows.size(); ++i) {
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << (rows.rows[i][c].isNull() ? QStringLiteral("-") : rows.displayText(i, c));
        got << cells.join(' ');
    }
    // Text-like statuses (T, R, W) get the "null" path. K gets quantity 0, and CV gets price 0.00
    // with the currency. KCV gets all three, and menus get nothing.
    QCOMPARE(got, (QStringList{"M+ - - - -", "M- - - - -", "T+ null - - -", "T- null - - -", "R+ null - - -",
                               "R- null - - -", "W null - - -", "K+ - 0 - -", "K- - 0 - -", "CV+ - - 0.00 USD",
                               "CV- - - 0.00 USD", "KCV+ - 0 0.00 USD", "KCV- - 0 0.00 USD"}));
}

void TestBatchInsertion::refusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("message");
    const QStringList some{"M+", "CV-"};
    // The setup column names a change made before insert(). An empty message means the refusal
    // shows none, as when the user answers No.
    QTest::newRow("filter set") << "filter" << some << "M+" << "EUR" << RecordEditing::ungroupText();
    QTest::newRow("empty table") << "empty" << some << "M+" << "EUR" << RecordEditing::emptyTableText();
    QTest::newRow("not a menu") << "row 6" << some << "M+" << "EUR" << RecordEditing::notMenuParentText();
    QTest::newRow("tree disagrees") << "tree" << some << "M+" << "EUR" << RecordEditing::treeMismatchText();
    QTest::newRow("empty list") << "" << QStringList() << "M+" << "EUR" << BatchInsertion::emptyListText();
    QTest::newRow("no code shown") << "" << some << "" << "EUR" << BatchInsertion::noStatusText();
    QTest::newRow("unknown code in the list") << "" << QStringList{"M+", "X"} << "M+" << "EUR"
                                              << BatchInsertion::noStatusText();
    QTest::newRow("price without currency") << "" << QStringList{"M+", "KCV+"} << "M+" << ""
                                            << BatchInsertion::noCurrencyText();
    QTest::newRow("answered No") << "no" << some << "M+" << "EUR" << QString();
}

void TestBatchInsertion::refusals()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, codes);
    QFETCH(QString, shown);
    QFETCH(QString, currency);
    QFETCH(QString, message);
    BatchInsertion batch(db_->state);
    FakeTree tree;
    if (setup == "filter") {
        // The filter's WHERE clause, its parameters and its description. The view is reopened with
        // it, so the batch sees a filtered table.
        db_->state.searchFilter = {"WHERE (TM_X > ?)", {2}, "line > 2"};
        db_->data.setMainTableSql(kNine, db_->state.searchFilter);
        db_->data.TABLE_MAIN.open();
    } else if (setup == "empty") {
        db_->sql({"DELETE FROM NINE"});
        db_->show(kNine);
    } else if (setup == "row 6") {
        // Row 6 is B1, a text row, so it cannot be a parent.
        db_->data.TABLE_MAIN.moveTo(6);
    } else if (setup == "tree") {
        tree.node = 5;  // the tree shows row 6 while the view shows row 5
        batch.setTreeWindow(&tree);
    } else if (setup == "no") {
        dialogs_->queueAnswer(false);
    }
    // The snapshot includes every TABLETEXT row, so any chunk written or renumbered before the
    // refusal would show.
    const QStringList before = snapshot(*db_, kNine);
    const int recNo = db_->data.TABLE_MAIN.recNo();
    QVERIFY(!batch.insert(codes, shown, currency, kButton));
    QCOMPARE(dialogs_->messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(dialogs_->questions, setup == "no" ? QStringList{kButton + " ?"} : QStringList());
    QCOMPARE(snapshot(*db_, kNine), before);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), recNo);
    // The refusal leaves the search filter as it finds it. Only the "filter" case set one.
    QCOMPARE(db_->state.searchFilter.isEmpty(), setup != "filter");
}

void TestBatchInsertion::failureInTheMiddleChangesNothing_data()
{
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("trigger");  // "table|when|condition"
    // The shift and the first inserts have run when the failure comes.
    QTest::newRow("currency over 20 characters") << QString(21, 'W') << QString();
    QTest::newRow("third insert refused") << "EUR" << "NINE|BEFORE INSERT|NEW.TM_NAME = 'Name_3'";
    // Any chunk moving to a higher number fails. The shift of NINE's chunks (rows 6 and 9) is
    // refused inside the transaction.
    QTest::newRow("chunk shift refused") << "EUR" << "TABLETEXT|BEFORE UPDATE|NEW.TT_NMAIN > OLD.TT_NMAIN";
}

void TestBatchInsertion::failureInTheMiddleChangesNothing()
{
    QFETCH(QString, currency);
    QFETCH(QString, trigger);
    if (!trigger.isEmpty()) {
        const QStringList parts = trigger.split('|');
        // Recorded at once, so cleanup() drops the trigger even when a check below fails.
        triggers_ << failingTrigger(*db_, parts[0], parts[1], parts[2], "FAIL_BATCH");
    }
    const QStringList before = snapshot(*db_, kNine);
    dialogs_->queueAnswer(true);
    BatchInsertion batch(db_->state);
    QVERIFY(!batch.insert({"M+", "T-", "CV+", "K+"}, "M+", currency, kButton));
    QCOMPARE(dialogs_->messages, QStringList{BatchInsertion::errorText()});
    QCOMPARE(snapshot(*db_, kNine), before);
    VERIFY_TREE(*db_, kNine);
    // After the failure, the batch's transaction has been rolled back and is no longer open.
    QVERIFY(!db_->data.DOD_RIZNE.inTransaction());
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 5);
    // Still nine records: the view is back at B with nothing added.
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 9);
}

void TestBatchInsertion::russianTexts()
{
    // The texts are read while LC_ALL names the Russian locale. The variable is set back before
    // the comparison, so a failing QCOMPARE cannot leave the Russian locale to later tests.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    const QStringList texts{BatchInsertion::emptyListText(), BatchInsertion::noStatusText(),
                            BatchInsertion::noCurrencyText(), BatchInsertion::errorText()};
    qputenv("LC_ALL", "C.UTF-8");
    QCOMPARE(texts, (QStringList{"Пустой список", "НЕВЕРНЫЕ ВХОДНЫЕ ДАННЫЕ - не выбран статус",
                                 "Выберите валюту по умолчанию, так как у вас есть строки для прайса",
                                 "Ошибка в создании новой групы записей"}));
}

// GUI-less main: the tests need the database and the event loop, but no widgets.
QTEST_GUILESS_MAIN(TestBatchInsertion)
#include "test_batch_insertion.moc"
