// The search filter over a real database: each criterion and all seven
// together, values with quotes, wildcards, Cyrillic and 5,000 characters
// bound as values, the "INVALID INPUT" fallback, the general table keeping
// the same row, and the filter surviving the editor's refresh.
#include "RecordFixture.h"
#include "ScriptedDialogs.h"

#include "menu/MenuTables.h"
#include "menu/RecordEditing.h"
#include "menu/TableSearch.h"

#include <QTest>

using namespace pelmora;
using namespace pelmora::menu;
using namespace pelmora::test;

// Registers SearchCriteria so it can serve as a QTest data column.
Q_DECLARE_METATYPE(pelmora::menu::SearchCriteria)

namespace {

const QString kShop = RecordDatabase::kShop;

// Builds criteria with exactly one box ticked. The text goes into that criterion's single field,
// or a and b become the from and to bounds. For example, ticked(Number, "-5", "10") sets
// numberFrom to -5 and numberTo to 10. A range called without b leaves its upper bound as a null
// string.
SearchCriteria ticked(Criterion c, const QString& a, const QString& b = QString())
{
    SearchCriteria criteria;
    criteria.tick(c) = true;
    switch (c) {
    case Criterion::Status: criteria.status = a; break;
    case Criterion::Name: criteria.name = a; break;
    case Criterion::PathOrDescription: criteria.path = a; break;
    case Criterion::Currency: criteria.currency = a; break;
    case Criterion::Number: criteria.numberFrom = a; criteria.numberTo = b; break;
    case Criterion::Price: criteria.priceFrom = a; criteria.priceTo = b; break;
    case Criterion::LineNumber: criteria.lineFrom = a; criteria.lineTo = b; break;
    }
    return criteria;
}

// Returns TM_X of each row in the view's current result, in the order shown.
QList<int> shownRows(const View& view)
{
    QList<int> rows;
    const fb::ResultTable& table = view.table();
    for (int i = 0; i < table.size(); ++i)
        rows << table.value(i, QStringLiteral("TM_X")).toInt();
    return rows;
}

}  // namespace

class TestTableSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void bounds_data();
    void bounds();
    void searchBy_data();
    void searchBy();
    void invalidInputFallsBack_data();
    void invalidInputFallsBack();
    void nothingTickedShowsTheWholeTable();
    void generalTableKeepsTheRow();
    void filterSurvivesTheEditorsRefresh();
    void valueLists();
    void currentRowValues();
    void russianTexts();

private:
    RecordDatabase* db_ = nullptr;
    ScriptedDialogs* dialogs_ = nullptr;
    MenuTables* tables_ = nullptr;
    TableSearch* search_ = nullptr;
};

void TestTableSearch::initTestCase()
{
    // One database serves the whole run, and init resets it before each test.
    db_ = new RecordDatabase;
}

void TestTableSearch::cleanupTestCase()
{
    delete db_;
}

void TestTableSearch::init()
{
    dialogs_ = new ScriptedDialogs;
    db_->reset();
    // Words that occur only in an overflow chunk: ZEBRA in one of SHOP's
    // row 6, OKAPI in one of TABLEMAIN's row 4 (SHOP has a row 4 too).
    db_->sql({"UPDATE TABLETEXT SET TT_TEXT = 'xx ZEBRA yy' WHERE TT_NAMETABLE = 'SHOP' AND TT_NMAIN = 6"});
    db_->sql({"UPDATE TABLETEXT SET TT_TEXT = 'xx OKAPI yy' WHERE TT_NAMETABLE = 'TABLEMAIN' AND TT_NMAIN = 4"});
    // The name is bound as a parameter, so its single and double quotes reach the table unescaped
    // for the quoting tests.
    db_->sql({"UPDATE SHOP SET TM_NAME = ? WHERE TM_X = 10"}, {QStringLiteral("O'Neil \"Ltd\"")});
    // Row 2's TM_KIL set to 0 is what the "number 0 to 0" case finds.
    db_->sql({"UPDATE SHOP SET TM_KIL = 0 WHERE TM_X = 2"});
    // The table is reopened at record 3 after the edits, and the tables and the search are built
    // only after that.
    db_->show(kShop, 3);
    tables_ = new MenuTables(db_->state);
    search_ = new TableSearch(db_->state, *tables_);
}

void TestTableSearch::cleanup()
{
    // The search is deleted before the tables it was built over, the reverse of the order in which
    // they were created.
    delete search_;
    delete tables_;
    QVERIFY(!dialogs_->unexpectedQuestion);
    delete dialogs_;
}

// The decimal column is the expected result of parseDecimalBound and the whole column that of
// parseWholeBound. Each says only whether the text parses.
void TestTableSearch::bounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<bool>("whole");
    QTest::newRow("zero") << "0" << true << true;
    QTest::newRow("negative") << "-5" << true << true;
    QTest::newRow("decimal") << "12.5" << true << false;
    QTest::newRow("point first") << ".5" << true << false;
    QTest::newRow("point last") << "5." << true << false;
    QTest::newRow("two points") << "1.2.3" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("exponent") << "1e400" << false << false;
    QTest::newRow("comma") << "12,5" << false << false;
    QTest::newRow("blank inside") << "1 2" << false << false;
    // Twenty nines still parse as a decimal but not as a whole bound, because the value does not
    // fit in 64 bits.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << true << false;
    QTest::newRow("400 digits") << QString(400, '9') << false << false;
}

void TestTableSearch::bounds()
{
    QFETCH(QString, text);
    QFETCH(bool, decimal);
    QFETCH(bool, whole);
    QCOMPARE(parseDecimalBound(text).has_value(), decimal);
    QCOMPARE(parseWholeBound(text).has_value(), whole);
    // When the whole bound parses, its value must equal toLongLong of the same text, for example
    // -5 for "-5".
    if (whole)
        QCOMPARE(*parseWholeBound(text), text.toLongLong());
}

void TestTableSearch::searchBy_data()
{
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("status plus") << ticked(Criterion::Status, "+") << QList<int>{1, 2, 3, 4, 7, 8, 9};
    QTest::newRow("status CV") << ticked(Criterion::Status, "CV") << QList<int>{9};
    QTest::newRow("name Cyrillic") << ticked(Criterion::Name, "Б2") << QList<int>{5};
    // Letters match in either case, Cyrillic ones too (the stored bytes
    // compared as Windows-1251).
    QTest::newRow("name in either case") << ticked(Criterion::Name, "b") << QList<int>{3, 4, 6};
    QTest::newRow("Cyrillic name in either case") << ticked(Criterion::Name, "мЕНЮ б") << QList<int>{5};
    QTest::newRow("status in either case") << ticked(Criterion::Status, "kcv") << QList<int>{9};
    QTest::newRow("path in either case") << ticked(Criterion::PathOrDescription, "zebra") << QList<int>{6};
    QTest::newRow("name with a quote") << ticked(Criterion::Name, "O'N") << QList<int>{10};
    QTest::newRow("name with double quotes") << ticked(Criterion::Name, "\"Ltd\"") << QList<int>{10};
    // 5,000 copies of one Cyrillic letter match nothing and raise no error.
    QTest::newRow("name of 5000 characters") << ticked(Criterion::Name, QString(5000, QChar(0x0416)))
                                             << QList<int>{};
    // % and _ act as wildcards. "D_" also finds row 10, whose "Ltd" has a d followed by a double
    // quote, because case is ignored.
    QTest::newRow("percent is a wildcard") << ticked(Criterion::Name, "O%d") << QList<int>{10};
    QTest::newRow("underscore is a wildcard") << ticked(Criterion::Name, "D_") << QList<int>{9, 10};
    QTest::newRow("path in TM_PATH") << ticked(Criterion::PathOrDescription, "/pictures/") << QList<int>{7};
    QTest::newRow("path in own chunk") << ticked(Criterion::PathOrDescription, "ZEBRA") << QList<int>{6};
    // OKAPI sits only in a TABLEMAIN chunk for row 4. SHOP's row 4 does not match it, so chunks
    // are tied to their own table.
    QTest::newRow("path in another table's chunk") << ticked(Criterion::PathOrDescription, "OKAPI")
                                                   << QList<int>{};
    QTest::newRow("number 0 to 0") << ticked(Criterion::Number, "0", "0") << QList<int>{2};
    // Bounds are inclusive: -5 to 10 keeps row 2 (0) and row 9 (5).
    QTest::newRow("number -5 to 10") << ticked(Criterion::Number, "-5", "10") << QList<int>{2, 9};
    // 12.5 matches the stored 12.50. Raising the lower bound to 12.51 excludes it.
    QTest::newRow("price 12.5") << ticked(Criterion::Price, "12.5", "12.5") << QList<int>{9};
    QTest::newRow("price 12.51 to 20") << ticked(Criterion::Price, "12.51", "20") << QList<int>{};
    QTest::newRow("currency") << ticked(Criterion::Currency, "UA") << QList<int>{9};
    QTest::newRow("line 3 to 5") << ticked(Criterion::LineNumber, "3", "5") << QList<int>{3, 4, 5};
    // A reversed range gives no rows rather than an error.
    QTest::newRow("line 5 to 3") << ticked(Criterion::LineNumber, "5", "3") << QList<int>{};

    SearchCriteria all;
    all.ticked.fill(true);
    all.status = "+";
    all.name = "D";
    // The path box is ticked with an empty text, and row 9 still qualifies.
    all.path = "";
    all.numberFrom = "5";
    all.numberTo = "5";
    all.priceFrom = "12";
    all.priceTo = "13";
    all.currency = "UAH";
    all.lineFrom = "1";
    all.lineTo = "10";
    QTest::newRow("all seven") << all << QList<int>{9};
    // Lowering the top of the line range to 8 drops row 9, the only row the other six criteria
    // allow.
    all.lineTo = "8";
    QTest::newRow("all seven, line out of range") << all << QList<int>{};
}

void TestTableSearch::searchBy()
{
    QFETCH(SearchCriteria, criteria);
    QFETCH(QList<int>, rows);
    // search() returns true when the filter is applied.
    QVERIFY(search_->search(criteria));
    QCOMPARE(dialogs_->messages, QStringList());
    QCOMPARE(shownRows(db_->data.TABLE_MAIN), rows);
    QVERIFY(db_->state.searchFilter.sql.startsWith(QLatin1String("WHERE (")));
    QVERIFY(!db_->state.searchFilter.display.isEmpty());
    // Reopened at the same record number where the rows allow it.
    if (!rows.isEmpty())
        QCOMPARE(db_->data.TABLE_MAIN.recNo(), std::min(3, int(rows.size())));
    // Only the checked table name is written into the statement.
    QVERIFY(!db_->state.searchFilter.sql.contains(QLatin1String("SHOP")));
}

// Covers bounds that do not parse, and bounds that parse but that the server refuses for its
// column types.
void TestTableSearch::invalidInputFallsBack_data()
{
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::newRow("number 1.2.3") << ticked(Criterion::Number, "1.2.3", "5");
    QTest::newRow("number empty") << ticked(Criterion::Number, "0", "");
    QTest::newRow("price 1e400") << ticked(Criterion::Price, "1e400", "1");
    QTest::newRow("line 1.5") << ticked(Criterion::LineNumber, "1.5", "3");
    // Parsed, but beyond what the columns hold: the server refuses.
    QTest::newRow("price beyond NUMERIC(9,2)") << ticked(Criterion::Price, "0", "99999999999");
    QTest::newRow("line beyond INTEGER") << ticked(Criterion::LineNumber, "1", "99999999999");
}

void TestTableSearch::invalidInputFallsBack()
{
    QFETCH(SearchCriteria, criteria);
    // A filter in force before is dropped too.
    QVERIFY(search_->search(ticked(Criterion::Status, "M")));
    db_->data.TABLE_MAIN.moveTo(4);
    criteria.tick(Criterion::Status) = true;
    criteria.status = "M";
    // A refused search returns false and shows the invalid-input text. It also drops the filter
    // and reopens all 10 rows at the same record 4.
    QVERIFY(!search_->search(criteria));
    QCOMPARE(dialogs_->messages, QStringList{TableSearch::invalidInputText()});
    QVERIFY(db_->state.searchFilter.isEmpty());
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 10);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 4);
}

void TestTableSearch::nothingTickedShowsTheWholeTable()
{
    QVERIFY(search_->search(ticked(Criterion::LineNumber, "2", "4")));
    // Empty criteria count as success and clear the earlier line-range filter.
    QVERIFY(search_->search(SearchCriteria{}));
    QVERIFY(db_->state.searchFilter.isEmpty());
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 10);
    QCOMPARE(dialogs_->messages, QStringList());
}

void TestTableSearch::generalTableKeepsTheRow()
{
    QVERIFY(search_->search(ticked(Criterion::Status, "+")));
    View& view = db_->data.TABLE_MAIN;
    view.moveTo(5);  // rows 1, 2, 3, 4, 7: row 7
    QCOMPARE(view.value("TM_X").toInt(), 7);
    // With the filter gone, the view shows all 10 rows and is still on row 7, not at position 5 of
    // the full table.
    search_->showGeneralTable();
    QVERIFY(db_->state.searchFilter.isEmpty());
    QCOMPARE(view.recordCount(), 10);
    QCOMPARE(view.value("TM_X").toInt(), 7);
    QCOMPARE(dialogs_->messages, QStringList());
}

void TestTableSearch::filterSurvivesTheEditorsRefresh()
{
    QVERIFY(search_->search(ticked(Criterion::Name, "B")));
    View& view = db_->data.TABLE_MAIN;
    QCOMPARE(shownRows(view), (QList<int>{3, 4, 6}));
    // Record 2 of rows 3, 4 and 6 is row 4. The new name still contains B, so row 4 still meets
    // the filter after the edit. The queued yes answers the question that edit() asks.
    view.moveTo(2);
    RecordEditing editing(db_->state);
    auto fields = editing.currentRow();
    QVERIFY(fields);
    fields->name = "B1 renamed";
    dialogs_->queueAnswer(true);
    QVERIFY(editing.edit(*fields));
    // The edit refreshes the view with the same filter, rows and position.
    QCOMPARE(shownRows(view), (QList<int>{3, 4, 6}));
    QCOMPARE(view.recNo(), 2);
    QCOMPARE(view.text("TM_NAME"), QStringLiteral("B1 renamed"));
    // Creating is refused while the filter is in force.
    QVERIFY(!editing.create(*fields));
    QCOMPARE(dialogs_->messages, QStringList{RecordEditing::ungroupText()});
}

void TestTableSearch::valueLists()
{
    // Lists the stored values that contain the given text. An empty text lists them all, which
    // here is only UAH.
    QCOMPARE(search_->valueList(ValueList::Status, "+"), (QStringList{"KCV+", "M+", "R+", "T+"}));
    QCOMPARE(search_->valueList(ValueList::Name, "Б"), QStringList{"Меню Б2"});
    QCOMPARE(search_->valueList(ValueList::Name, "'"), QStringList{"O'Neil \"Ltd\""});
    QCOMPARE(search_->valueList(ValueList::Currency, ""), QStringList{"UAH"});
    // ZEBRA is found in row 6's own chunk, but the list returns that row's 1,000-character TM_PATH
    // rather than the chunk.
    const QStringList zebra = search_->valueList(ValueList::Path, "ZEBRA");
    QCOMPARE(zebra.size(), 1);
    QCOMPARE(zebra.first().size(), 1000);  // row 6's TM_PATH
    QCOMPARE(search_->valueList(ValueList::Path, "OKAPI"), QStringList());
}

void TestTableSearch::currentRowValues()
{
    // Row 9's values come back as both bounds of each range, with no box ticked.
    db_->data.TABLE_MAIN.moveTo(9);
    const auto values = search_->currentRowValues();
    QVERIFY(values);
    QCOMPARE(values->status, QStringLiteral("KCV+"));
    QCOMPARE(values->name, QStringLiteral("D1"));
    QCOMPARE(values->path.size(), 1000);
    QCOMPARE(values->numberFrom, QStringLiteral("5"));
    QCOMPARE(values->numberTo, QStringLiteral("5"));
    QCOMPARE(values->priceFrom, QStringLiteral("12.50"));
    QCOMPARE(values->priceTo, QStringLiteral("12.50"));
    QCOMPARE(values->currency, QStringLiteral("UAH"));
    QCOMPARE(values->lineFrom, QStringLiteral("9"));
    QVERIFY(std::none_of(values->ticked.begin(), values->ticked.end(), [](bool b) { return b; }));

    // Once the table is emptied and reopened, there is no current row and no values.
    db_->sql({"DELETE FROM SHOP"});
    db_->show(kShop);
    QVERIFY(!search_->currentRowValues());
}

void TestTableSearch::russianTexts()
{
    // The Russian texts are read while LC_ALL is Russian. The locale is reset before any
    // comparison, so a failing QCOMPARE cannot leave it Russian for later tests.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    const QString invalid = TableSearch::invalidInputText();
    QStringList captions;
    for (int c = 0; c < kCriteria; ++c)
        captions << criterionCaption(Criterion(c));
    qputenv("LC_ALL", "C.UTF-8");
    QCOMPARE(invalid, QStringLiteral("НЕВЕРНЫЕ ВХОДНЫЕ ДАННЫЕ"));
    QCOMPARE(captions, (QStringList{"Статус", "Назва строки", "Путь или описание", "Количество", "Цена", "Валюта",
                                    "Номер строки"}));
}

QTEST_GUILESS_MAIN(TestTableSearch)
#include "test_table_search.moc"
