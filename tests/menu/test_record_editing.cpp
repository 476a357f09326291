// The record editor's commands over a real database: creating under a menu
// row (with the later rows, their parents and their chunks shifted), the
// first row of an empty table, editing a row's text and price fields,
// deleting a leaf or a whole subtree, the refusals and questions, and
// failures that leave the table exactly as it was.
#include "RecordFixture.h"
#include "ScriptedDialogs.h"

#include "menu/RecordEditing.h"

#include <QScopeGuard>
#include <QTest>
#include <utility>

using namespace pelmora;
using namespace pelmora::menu;
using namespace pelmora::test;

namespace {

// The shop table that each RecordDatabase reset restores. Every command in this file runs on it.
const QString kShop = RecordDatabase::kShop;

// Builds a RecordFields from a status code. Quantity and price default to "0", and text and
// currency to null strings.
RecordFields fields(const QString& code, const QString& name, const QString& text = QString(),
                    const QString& quantity = QStringLiteral("0"), const QString& price = QStringLiteral("0"),
                    const QString& currency = QString())
{
    // statusPosition turns the code into its index. An unknown code would give -1.
    return {statusPosition(code), name, text, quantity, price, currency};
}

// The tree window as the editor sees it.
class FakeTree : public TreeWindowState {
public:
    bool treeShown() const override { return shown; }
    int selectedNode() const override { return node; }
    // Tests flip these two fields to make the tree window agree or disagree with the table cursor.
    // node counts from 0.
    bool shown = true;
    int node = 0;
};

}  // namespace

// Lets QTest data columns hold RecordFields values.
Q_DECLARE_METATYPE(pelmora::menu::RecordFields)

class TestRecordEditing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void helpers();
    void fieldChecks_data();
    void fieldChecks();

    void createUnderRow3ShiftsRowsAndChunks();
    void createUnderLastRowAppends();
    void childrenUnderOneParentEndInReverseOrder();
    void createStoresEveryTextLength_data();
    void createStoresEveryTextLength();
    void createCutsLongNames();
    void createRefusals_data();
    void createRefusals();
    void createFailureMovesNothing_data();
    void createFailureMovesNothing();
    void firstRow_data();
    void firstRow();

    void editText_data();
    void editText();
    void editPriceFields();
    void editFailuresKeepTheRow_data();
    void editFailuresKeepTheRow();
    void editAndDeleteOnEmptyTable();

    void deleteRows_data();
    void deleteRows();
    void deleteAnsweredNo();
    void deleteFailureMovesNothing();

    void treeWindowMustAgree();
    void nameSuggestions();
    void currentRowAsLoaded();

private:
    void refuseUpdatesOf(const QString& table);

    // Created once per run. init resets its content before every test.
    RecordDatabase* db_ = nullptr;
    RecordEditing* editing_ = nullptr;
    ScriptedDialogs* dialogs_ = nullptr;
    // The content of TABLEMAIN taken in init. cleanup checks it is unchanged.
    QStringList mainBefore_;
    // Names of the triggers this test created, dropped in cleanup so that later tests can update
    // again.
    QStringList triggers_;  // created by refuseUpdatesOf(), dropped after the test
};

void TestRecordEditing::initTestCase()
{
    db_ = new RecordDatabase;
}

void TestRecordEditing::cleanupTestCase()
{
    delete db_;
}

void TestRecordEditing::init()
{
    // A fresh dialog script for each test, so questions, messages and queued answers never carry
    // over.
    dialogs_ = new ScriptedDialogs;
    // Restores the ten shop rows and their chunks before each test.
    db_->reset();
    // The editor works on the database's shared state, which includes its search filter.
    editing_ = new RecordEditing(db_->state);
    mainBefore_ = db_->content(schema::kMainTable);
}

void TestRecordEditing::cleanup()
{
    // No command on SHOP touches TABLEMAIN or its chunks.
    if (!QTest::currentTestFailed())
        QCOMPARE(db_->content(schema::kMainTable), mainBefore_);
    // Every question the editor asked had an answer queued for it.
    QVERIFY(!dialogs_->unexpectedQuestion);
    // Every queued answer was used. A command that stopped before asking leaves one behind.
    QCOMPARE(dialogs_->pendingAnswers(), 0);
    delete editing_;
    delete dialogs_;
    // std::exchange empties triggers_ and iterates the old list, so the next test starts with
    // none.
    for (const QString& trigger : std::exchange(triggers_, {}))
        db_->sql({QStringLiteral("DROP TRIGGER ") + trigger});
}

void TestRecordEditing::refuseUpdatesOf(const QString& table)
{
    // The exception is created once per database and reused by every later trigger.
    if (db_->count(QStringLiteral("RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'E_REFUSED'")) == 0)
        db_->sql({QStringLiteral("CREATE EXCEPTION E_REFUSED 'refused by the test'")});
    const QString trigger = QStringLiteral("REFUSE_") + table;
    // A BEFORE UPDATE trigger that always raises the exception makes every UPDATE on the table
    // fail. Commands can then be broken at their update step.
    db_->sql({QStringLiteral("CREATE TRIGGER ") + trigger + QStringLiteral(" FOR ") + table,
              QStringLiteral("ACTIVE BEFORE UPDATE AS"), QStringLiteral("BEGIN"),
              QStringLiteral("  EXCEPTION E_REFUSED;"), QStringLiteral("END")});
    // Remembered so that cleanup can drop it.
    triggers_ << trigger;
}

void TestRecordEditing::helpers()
{
    // Lines split at CR LF, LF or a lone CR. A final line break does not add an empty last line.
    QCOMPARE(textLines(QStringLiteral("a\r\nb\nc\rd\r\n")), (QStringList{"a", "b", "c", "d"}));
    // Only the last break is dropped. The empty line before it stays.
    QCOMPARE(textLines(QStringLiteral("a\r\n\r\n")), (QStringList{"a", ""}));
    QCOMPARE(textLines(QString()), QStringList());
    // editorText is the inverse: every line, even the last, is followed by CR LF.
    QCOMPARE(editorText({"a", ""}), QStringLiteral("a\r\n\r\n"));
    QCOMPARE(editorText({""}), QStringLiteral("\r\n"));
    QCOMPARE(editorText({}), QString());
    // Both single and double quotes are removed, including inside Cyrillic words.
    QCOMPARE(withoutQuotes(QStringLiteral("it's \"Пётр's\"")), QStringLiteral("its Пётрs"));

    // A comma is turned into a dot, so both decimal marks give the same price text.
    QCOMPARE(numericFieldChar(QLatin1Char(',')), std::optional<QChar>(QLatin1Char('.')));
    // Digits and the dot are kept. So are backspace (8), tab (9) and carriage return (13), so
    // editing keys still pass.
    for (QChar kept : {QChar('0'), QChar('9'), QChar('.'), QChar(8), QChar(9), QChar(13)})
        QCOMPARE(numericFieldChar(kept), std::optional<QChar>(kept));
    // Exponent letters, signs, blanks, non-ASCII digits and letters are all dropped.
    for (QChar dropped : {QChar('e'), QChar('-'), QChar(' '), QChar(0x0661), QChar(0x0431)})
        QVERIFY(!numericFieldChar(dropped));

    // requiredMarks follows the Use::Required columns of statusCodes(). A quantity tag marks only
    // quantity, for instance.
    const RequiredMarks k = requiredMarks(statusPosition(QStringLiteral("K-")));
    const RequiredMarks cv = requiredMarks(statusPosition(QStringLiteral("CV+")));
    const RequiredMarks kcv = requiredMarks(statusPosition(QStringLiteral("KCV-")));
    const RequiredMarks t = requiredMarks(statusPosition(QStringLiteral("T+")));
    QVERIFY(k.quantity && !k.price && !k.currency);
    QVERIFY(!cv.quantity && cv.price && cv.currency);
    QVERIFY(kcv.quantity && kcv.price && kcv.currency);
    QVERIFY(!t.quantity && !t.price && !t.currency);

    qputenv("LC_ALL", "ru_RU.UTF-8");
    // The guard puts English back when the scope ends, even if a QCOMPARE below returns early.
    auto english = qScopeGuard([] { qputenv("LC_ALL", "C.UTF-8"); });
    QCOMPARE(RecordEditing::createErrorText(),
             QStringLiteral("Ошибка в создании новой записи - возможно большие названия"));
    QCOMPARE(RecordEditing::deleteSubtreeQuestion(),
             QStringLiteral("Удалить выбранную запись и связанные с ней вложенные подгрупы ?"));
}

void TestRecordEditing::fieldChecks_data()
{
    QTest::addColumn<RecordFields>("input");
    QTest::addColumn<QString>("failure");
    const QString noName = RecordEditing::noNameText();
    const QString noText = RecordEditing::noNameOrTextText();
    const QString noCurrency = RecordEditing::noNameOrCurrencyText();
    // Menu items need a name but no text.
    QTest::newRow("menu without name") << fields("M+", "") << noName;
    QTest::newRow("menu without text") << fields("M-", "n") << QString();
    QTest::newRow("quantity tag without name") << fields("K+", "", "t") << noName;
    QTest::newRow("text without text") << fields("T+", "n") << noText;
    // A picture without a name gets the name-or-text message, not the bare no-name message.
    QTest::newRow("picture without name") << fields("R-", "", "p\r\n") << noText;
    QTest::newRow("wap with address") << fields("W", "n", "wap.example\r\n") << QString();
    // One line break counts as a text, even though the line is blank.
    QTest::newRow("one empty line is a text") << fields("T-", "n", "\r\n") << QString();
    QTest::newRow("price without currency") << fields("CV+", "n", "", "0", "1") << noCurrency;
    // A missing name on a price row gets the name-or-currency message too.
    QTest::newRow("price without name") << fields("KCV-", "", "", "1", "1", "UAH") << noCurrency;
    QTest::newRow("price complete") << fields("KCV+", "n", "", "1", "1", "UAH") << QString();
}

void TestRecordEditing::fieldChecks()
{
    QFETCH(RecordFields, input);
    QFETCH(QString, failure);
    // fieldCheckFailure gives no value when the fields pass, which maps to the empty string of the
    // passing rows.
    QCOMPARE(fieldCheckFailure(input).value_or(QString()), failure);
}

void TestRecordEditing::createUnderRow3ShiftsRowsAndChunks()
{
    // The selected row becomes the parent of the new row.
    db_->data.TABLE_MAIN.moveTo(3);
    // 1700 characters, so the new row needs one chunk, and that chunk must move with the
    // renumbering.
    const QString text = sampleText(1700, 5);
    dialogs_->queueAnswer(true);
    QVERIFY(editing_->create(fields("T-", "New", text)));

    QCOMPARE(dialogs_->questions, QStringList{RecordEditing::createQuestion()});
    QVERIFY(dialogs_->messages.isEmpty());
    // Rows after 3 move down one place and their parent links follow. The new row goes in at
    // position 4, right after its parent, one level deeper than it.
    const QVector<MenuRow> expected = withRow(renumbered(shopRows(), 3, 1),
                                              {4, 4, 3, QStringLiteral("T-"), QStringLiteral("New"), text, {}, {}, {}});
    QCOMPARE(db_->content(kShop), describe(expected));
    VERIFY_TREE(*db_, kShop);
    // The view was refreshed and shows the parent again.
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 11);
    // After the refresh the cursor is back on the parent, not on the new row.
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 3);
}

void TestRecordEditing::createUnderLastRowAppends()
{
    // Row 10 is the last row, so the new child is appended as row 11 and nothing is renumbered.
    db_->data.TABLE_MAIN.moveTo(10);
    dialogs_->queueAnswer(true);
    QVERIFY(editing_->create(fields("KCV+", "Tag", "", "3", "7.25", "EUR")));
    const QVector<MenuRow> expected =
        withRow(shopRows(), {11, 4, 10, QStringLiteral("KCV+"), QStringLiteral("Tag"), {}, QStringLiteral("3"),
                             QStringLiteral("7.25"), QStringLiteral("EUR")});
    QCOMPARE(db_->content(kShop), describe(expected));
    VERIFY_TREE(*db_, kShop);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 10);
}

void TestRecordEditing::childrenUnderOneParentEndInReverseOrder()
{
    db_->data.TABLE_MAIN.moveTo(2);
    // Each create runs with the cursor back on row 2, as checked below, so all three rows get the
    // same parent.
    for (const char* name : {"first", "second", "third"}) {
        dialogs_->queueAnswer(true);
        QVERIFY(editing_->create(fields("M+", QString::fromLatin1(name))));
        VERIFY_TREE(*db_, kShop);
    }
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 2);
    const fb::ResultTable names = db_->sql(
        {QStringLiteral("SELECT TM_NAME FROM SHOP WHERE TM_XMAIN = 2 ORDER BY TM_X")});
    QStringList children;
    for (const auto& row : names.rows)
        children << row.value(0).toString();
    // Each new child is put directly after its parent. The newest comes first, and the older
    // children B and C follow the new ones.
    QCOMPARE(children, (QStringList{"third", "second", "first", "B", "C"}));
}

void TestRecordEditing::createStoresEveryTextLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("chunks");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("1000") << 1000 << 0;
    QTest::newRow("1001") << 1001 << 1;
    // 100000 characters: 1000 in the path and 99 chunks of 1000.
    QTest::newRow("100000") << 100000 << 99;
}

void TestRecordEditing::createStoresEveryTextLength()
{
    QFETCH(int, length);
    QFETCH(int, chunks);
    // Quotes, Cyrillic letters and line breaks are stored as they are.
    const QString text = sampleText(length, 11);
    db_->data.TABLE_MAIN.moveTo(5);
    dialogs_->queueAnswer(true);
    // Quotes in the name are stored as typed. withoutQuotes is not applied on create.
    QVERIFY(editing_->create(fields("M+", QStringLiteral("Пётр's \"menu\""), text)));

    const QVector<MenuRow> expected =
        withRow(renumbered(shopRows(), 5, 1),
                {6, 5, 5, QStringLiteral("M+"), QStringLiteral("Пётр's \"menu\""), text, {}, {}, {}});
    QCOMPARE(db_->content(kShop), describe(expected));
    QCOMPARE(db_->count(QStringLiteral("TABLETEXT WHERE TT_NAMETABLE = 'SHOP' AND TT_NMAIN = 6")), chunks);
    // An empty text is stored as NULL in TM_PATH.
    QCOMPARE(db_->count(QStringLiteral("SHOP WHERE TM_X = 6 AND TM_PATH IS NULL")), length == 0 ? 1 : 0);
    VERIFY_TREE(*db_, kShop);
}

void TestRecordEditing::createCutsLongNames()
{
    // kNameLength Cyrillic letters and then four more. The limit counts characters, not bytes.
    const QString name = QStringLiteral("Ж").repeated(kNameLength) + QStringLiteral("tail");
    db_->data.TABLE_MAIN.moveTo(10);
    dialogs_->queueAnswer(true);
    QVERIFY(editing_->create(fields("M-", name)));
    const fb::ResultTable stored = db_->sql({QStringLiteral("SELECT TM_NAME FROM SHOP WHERE TM_X = 11")});
    // On create a long name is cut to kNameLength rather than refused.
    QCOMPARE(stored.rows.value(0).value(0).toString(), name.left(kNameLength));
    VERIFY_TREE(*db_, kShop);
}

void TestRecordEditing::createRefusals_data()
{
    QTest::addColumn<int>("recNo");
    QTest::addColumn<RecordFields>("input");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("asked");

    // Row 4 is a text and row 9 a price tag. Neither may take children, and both refusals come
    // before any question.
    QTest::newRow("under a text row") << 4 << fields("M+", "n") << QString()
                                      << RecordEditing::notMenuParentText() << false;
    QTest::newRow("under a price tag") << 9 << fields("M+", "n") << QString()
                                       << RecordEditing::notMenuParentText() << false;
    // In a filtered view the editor refuses to create and asks the user to ungroup first.
    QTest::newRow("filtered view") << 3 << fields("M+", "n") << QStringLiteral("WHERE (TM_Y < 4)")
                                   << RecordEditing::ungroupText() << false;
    QTest::newRow("no name") << 3 << fields("M+", "") << QString() << RecordEditing::noNameText() << false;
    QTest::newRow("text without text") << 3 << fields("T+", "n") << QString()
                                       << RecordEditing::noNameOrTextText() << false;
    QTest::newRow("price without currency") << 3 << fields("CV-", "n", "", "0", "5") << QString()
                                            << RecordEditing::noNameOrCurrencyText() << false;
    // The fields pass, the question is asked and answered no. No message follows.
    QTest::newRow("answered no") << 3 << fields("M+", "n") << QString() << QString() << true;
}

void TestRecordEditing::createRefusals()
{
    QFETCH(int, recNo);
    QFETCH(RecordFields, input);
    QFETCH(QString, filter);
    QFETCH(QString, message);
    QFETCH(bool, asked);
    if (!filter.isEmpty()) {
        // The filter goes into the shared state, the main-table SQL is rebuilt from it, and the
        // view is reopened.
        db_->state.searchFilter = Condition{filter, {}, filter};
        db_->data.setMainTableSql(kShop, db_->state.searchFilter);
        db_->data.TABLE_MAIN.open();
    }
    db_->data.TABLE_MAIN.moveTo(recNo);
    const QStringList before = db_->content(kShop);
    if (asked)
        dialogs_->queueAnswer(false);

    QVERIFY(!editing_->create(input));
    QCOMPARE(dialogs_->messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(dialogs_->questions.size(), asked ? 1 : 0);
    QCOMPARE(db_->content(kShop), before);
    // A refused create leaves the cursor where it was.
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), recNo);
}

void TestRecordEditing::createFailureMovesNothing_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("currency");
    // Each value fails only at the row's own insert, after the later rows
    // were shifted and the new row's chunks written.
    QTest::newRow("quantity past 32 bits") << "99999999999" << "1" << "UAH";
    QTest::newRow("price past its column") << "1" << "1e9" << "UAH";
    QTest::newRow("price not a number") << "1" << "abc" << "UAH";
    QTest::newRow("price with a comma") << "1" << "12,5" << "UAH";
    // 21 characters, past the currency column.
    QTest::newRow("currency past its column") << "1" << "1" << QString(21, QLatin1Char('U'));
}

void TestRecordEditing::createFailureMovesNothing()
{
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(QString, currency);
    db_->data.TABLE_MAIN.moveTo(3);
    const QStringList before = db_->content(kShop);
    const int allChunks = db_->count(QStringLiteral("TABLETEXT"));
    dialogs_->queueAnswer(true);

    // 2500 characters of text, so chunks are written before the insert fails.
    QVERIFY(!editing_->create(fields("KCV-", "Tag", sampleText(2500, 4), quantity, price, currency)));
    QCOMPARE(dialogs_->messages, QStringList{RecordEditing::createErrorText()});
    QCOMPARE(db_->content(kShop), before);
    // The chunks written for the new row are gone again, and the shifted chunks are back under
    // their old row numbers.
    QCOMPARE(db_->count(QStringLiteral("TABLETEXT")), allChunks);
    VERIFY_TREE(*db_, kShop);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 3);
    // The failed command leaves no transaction open.
    QVERIFY(!db_->data.RIZNE.inTransaction());
}

void TestRecordEditing::firstRow_data()
{
    QTest::addColumn<RecordFields>("input");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("created");
    QTest::newRow("menu") << fields("M-", "Top", "About\r\n") << QString() << true;
    QTest::newRow("menu with a long text") << fields("M+", "Top", sampleText(2500, 6)) << QString() << true;
    QTest::newRow("not a menu") << fields("T+", "Top", "x\r\n") << RecordEditing::firstRowMenuText() << false;
    // The no-name check comes before the first-row rule: a nameless T+ gets the no-name message,
    // not the menu one.
    QTest::newRow("no name") << fields("T+", "") << RecordEditing::noNameText() << false;
    // A 400-character name is cut to kNameLength, as on any create, and the row is still made.
    QTest::newRow("name past its column") << fields("M+", QString(400, QLatin1Char('n'))) << QString() << true;
}

void TestRecordEditing::firstRow()
{
    QFETCH(RecordFields, input);
    QFETCH(QString, message);
    QFETCH(bool, created);
    db_->createListedTable(QStringLiteral("EMPTY_ONE"));
    // The view is closed first, then the table's drop statements run, whatever the test's outcome.
    auto dropTable = qScopeGuard([this] {
        db_->data.TABLE_MAIN.close();
        for (const schema::Statement& statement : schema::dropMenuTableStatements(QStringLiteral("EMPTY_ONE")))
            db_->sql(statement.lines, statement.params);
    });
    db_->show(QStringLiteral("EMPTY_ONE"));
    if (created)
        dialogs_->queueAnswer(true);

    QCOMPARE(editing_->create(input), created);
    QCOMPARE(dialogs_->messages, message.isEmpty() ? QStringList() : QStringList{message});
    // A refused first row asks nothing and leaves the table empty.
    if (!created) {
        QVERIFY(dialogs_->questions.isEmpty());
        QCOMPARE(db_->count(QStringLiteral("EMPTY_ONE")), 0);
        return;
    }
    QCOMPARE(dialogs_->questions, QStringList{RecordEditing::firstRowQuestion()});
    // The first row always gets position 1, depth 1 and parent 0.
    const MenuRow row{1, 1, 0, statusCodes()[input.status].code, input.name.left(kNameLength), input.text, {}, {}, {}};
    QCOMPARE(db_->content(QStringLiteral("EMPTY_ONE")), describe({row}));
    VERIFY_TREE(*db_, QStringLiteral("EMPTY_ONE"));
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 1);
}

void TestRecordEditing::editText_data()
{
    QTest::addColumn<int>("recNo");
    QTest::addColumn<QString>("text");
    // In the shop rows, rows 3 and 4 hold 2500 characters, row 2 none and row 9 1001. Each case
    // crosses the 1000-character path limit in a different direction.
    QTest::newRow("2500 to 10") << 4 << sampleText(10, 1);
    QTest::newRow("2500 to empty") << 3 << QString();
    QTest::newRow("2500 to 1000") << 4 << sampleText(1000, 2);
    QTest::newRow("2500 to 3001") << 4 << sampleText(3001, 3);
    QTest::newRow("empty to 2500") << 2 << sampleText(2500, 4);
    QTest::newRow("1001 to 100000") << 9 << sampleText(100000, 5);
}

void TestRecordEditing::editText()
{
    QFETCH(int, recNo);
    QFETCH(QString, text);
    db_->data.TABLE_MAIN.moveTo(recNo);
    // Editing starts from the loaded fields, so status, quantity, price and currency stay as they
    // were.
    const std::optional<RecordFields> loaded = editing_->currentRow();
    QVERIFY(loaded);
    RecordFields changed = *loaded;
    changed.text = text;
    changed.name = QStringLiteral("Новое имя 'x'");
    dialogs_->queueAnswer(true);

    QVERIFY(editing_->edit(changed));
    QCOMPARE(dialogs_->questions, QStringList{RecordEditing::editQuestion()});
    QVERIFY(dialogs_->messages.isEmpty());
    QVector<MenuRow> expected = shopRows();
    expected[recNo - 1].text = text;
    expected[recNo - 1].name = changed.name;
    QCOMPARE(db_->content(kShop), describe(expected));
    // A text edited down to nothing leaves TM_PATH NULL. Any other length leaves it filled.
    QCOMPARE(db_->count(QStringLiteral("SHOP WHERE TM_PATH IS NULL AND TM_X = ?"), {recNo}), text.isEmpty() ? 1 : 0);
    VERIFY_TREE(*db_, kShop);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), recNo);
}

void TestRecordEditing::editPriceFields()
{
    db_->data.TABLE_MAIN.moveTo(9);
    dialogs_->queueAnswer(true);
    // Row 9 is the KCV+ tag D1. Its text and all three price columns are replaced in one edit.
    QVERIFY(editing_->edit(fields("KCV+", "D1", "short", "7", "3.75", "EUR")));
    QVector<MenuRow> expected = shopRows();
    expected[8].text = QStringLiteral("short");
    expected[8].kil = QStringLiteral("7");
    expected[8].cina = QStringLiteral("3.75");
    expected[8].valuta = QStringLiteral("EUR");
    QCOMPARE(db_->content(kShop), describe(expected));
    VERIFY_TREE(*db_, kShop);
}

void TestRecordEditing::editFailuresKeepTheRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("refuseUpdates");
    // On edit, a name past kNameLength makes the command fail, while create cuts it.
    QTest::newRow("name past 300 characters") << QString(kNameLength + 1, QLatin1Char('n')) << "1" << false;
    // 4294967296 is 2^32, one past the largest 32-bit unsigned value.
    QTest::newRow("quantity past 32 bits") << "D1" << "4294967296" << false;
    QTest::newRow("quantity not a number") << "D1" << "abc" << false;
    // The trigger makes the row's UPDATE fail after the chunks were already replaced.
    QTest::newRow("row update refused") << "D1" << "1" << true;
}

void TestRecordEditing::editFailuresKeepTheRow()
{
    QFETCH(QString, name);
    QFETCH(QString, quantity);
    QFETCH(bool, refuseUpdates);
    if (refuseUpdates)
        refuseUpdatesOf(kShop);
    db_->data.TABLE_MAIN.moveTo(9);
    const QStringList before = db_->content(kShop);
    dialogs_->queueAnswer(true);
    // The new text replaces the row's chunks before the row statement fails.
    QVERIFY(!editing_->edit(fields("KCV+", name, sampleText(3500, 9), quantity, "1", "UAH")));
    QCOMPARE(dialogs_->messages, QStringList{RecordEditing::editErrorText()});
    // The content includes the full text, so this also shows the old chunks came back.
    QCOMPARE(db_->content(kShop), before);
    VERIFY_TREE(*db_, kShop);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 9);
}

void TestRecordEditing::editAndDeleteOnEmptyTable()
{
    db_->sql({QStringLiteral("DELETE FROM SHOP")});
    db_->sql({QStringLiteral("DELETE FROM TABLETEXT WHERE TT_NAMETABLE = 'SHOP'")});
    db_->data.TABLE_MAIN.refresh();
    // On an empty table both commands refuse with the same message and ask nothing.
    QVERIFY(!editing_->edit(fields("M+", "n")));
    QVERIFY(!editing_->remove());
    QCOMPARE(dialogs_->messages, QStringList(2, RecordEditing::emptyTableText()));
    QVERIFY(dialogs_->questions.isEmpty());
}

void TestRecordEditing::deleteRows_data()
{
    QTest::addColumn<int>("recNo");
    QTest::addColumn<int>("last");  // the last row of the subtree
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("recNoAfter");
    const QString leaf = RecordEditing::deleteLeafQuestion();
    const QString subtree = RecordEditing::deleteSubtreeQuestion();
    // In the shop rows, 3 heads rows 3 to 6, 5 heads 5 to 6, 8 heads 8 to 10, and 1 heads all ten.
    // The cursor stays on the same position when rows follow the deleted run, goes to the row
    // before when the run reached the end, and goes to 0 when the table is left empty.
    QTest::newRow("leaf with chunks") << 4 << 4 << leaf << 4;
    QTest::newRow("leaf") << 7 << 7 << leaf << 7;
    QTest::newRow("last row") << 10 << 10 << leaf << 9;
    QTest::newRow("subtree of 4 rows") << 3 << 6 << subtree << 3;
    QTest::newRow("subtree of 2 rows") << 5 << 6 << subtree << 5;
    QTest::newRow("subtree running to the end") << 8 << 10 << subtree << 7;
    QTest::newRow("row 1") << 1 << 10 << subtree << 0;
}

void TestRecordEditing::deleteRows()
{
    QFETCH(int, recNo);
    QFETCH(int, last);
    QFETCH(QString, question);
    QFETCH(int, recNoAfter);
    db_->data.TABLE_MAIN.moveTo(recNo);
    dialogs_->queueAnswer(true);

    QVERIFY(editing_->remove());
    QCOMPARE(dialogs_->questions, QStringList{question});
    QVERIFY(dialogs_->messages.isEmpty());
    const int removed = last - recNo + 1;
    // The deleted run is removed and the later rows move up by its size. For 3 to 6, four rows go
    // and rows 7 to 10 become 3 to 6.
    QCOMPARE(db_->content(kShop), describe(renumbered(withoutRows(shopRows(), recNo, last), last, -removed)));
    VERIFY_TREE(*db_, kShop);
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 10 - removed);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), recNoAfter);
}

void TestRecordEditing::deleteAnsweredNo()
{
    db_->data.TABLE_MAIN.moveTo(3);
    const QStringList before = db_->content(kShop);
    dialogs_->queueAnswer(false);
    // Answering no leaves the table untouched and shows no message.
    QVERIFY(!editing_->remove());
    QCOMPARE(dialogs_->questions, QStringList{RecordEditing::deleteSubtreeQuestion()});
    QCOMPARE(db_->content(kShop), before);
}

void TestRecordEditing::deleteFailureMovesNothing()
{
    // The rows and their chunks are deleted before the later rows move up;
    // the move fails.
    refuseUpdatesOf(kShop);
    db_->data.TABLE_MAIN.moveTo(3);
    const QStringList before = db_->content(kShop);
    dialogs_->queueAnswer(true);
    QVERIFY(!editing_->remove());
    QCOMPARE(dialogs_->messages, QStringList{RecordEditing::deleteErrorText()});
    QCOMPARE(db_->content(kShop), before);
    VERIFY_TREE(*db_, kShop);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 3);
}

void TestRecordEditing::treeWindowMustAgree()
{
    FakeTree tree;
    editing_->setTreeWindow(&tree);
    db_->data.TABLE_MAIN.moveTo(4);
    // node counts from 0, so 2 is the third row while the cursor stands on the fourth. All three
    // commands refuse with no question.
    tree.node = 2;  // the third row
    const QStringList before = db_->content(kShop);
    QVERIFY(!editing_->remove());
    QVERIFY(!editing_->edit(fields("T+", "n", "t")));
    QVERIFY(!editing_->create(fields("M+", "n")));
    QCOMPARE(dialogs_->messages, QStringList(3, RecordEditing::treeMismatchText()));
    QCOMPARE(db_->content(kShop), before);

    dialogs_->messages.clear();
    // Node 3 matches row 4, so the leaf is deleted after its question.
    tree.node = 3;
    dialogs_->queueAnswer(true);
    QVERIFY(editing_->remove());
    // With the tree window hidden its node is not compared, so a mismatched -1 does not block the
    // command.
    tree.shown = false;
    tree.node = -1;
    dialogs_->queueAnswer(true);
    QVERIFY(editing_->remove());
    QVERIFY(dialogs_->messages.isEmpty());
    VERIFY_TREE(*db_, kShop);
}

void TestRecordEditing::nameSuggestions()
{
    // Row 6 is renamed so that two names contain "B".
    db_->sql({QStringLiteral("UPDATE SHOP SET TM_NAME = 'B1' WHERE TM_X = 6")});
    QCOMPARE(editing_->nameSuggestions(QStringLiteral("B")), (QStringList{"B", "B1"}));
    // Names are matched anywhere in the text, not only at the start.
    QCOMPARE(editing_->nameSuggestions(QStringLiteral("ню")), QStringList{"Меню Б2"});
    // Quotes and SQL words are taken as literal text to search for, so nothing matches.
    QCOMPARE(editing_->nameSuggestions(QStringLiteral("x') OR ('1'='1")), QStringList());
    // An empty filter matches every name and returns nine entries.
    QCOMPARE(editing_->nameSuggestions(QString()).size(), 9);
}

void TestRecordEditing::currentRowAsLoaded()
{
    db_->data.TABLE_MAIN.moveTo(9);
    const std::optional<RecordFields> tag = editing_->currentRow();
    QVERIFY(tag);
    QCOMPARE(tag->status, statusPosition(QStringLiteral("KCV+")));
    QCOMPARE(tag->name, QStringLiteral("D1"));
    QCOMPARE(tag->text, sampleText(1001, 3));
    QCOMPARE(tag->quantity, QStringLiteral("5"));
    // The price comes back as stored, with two decimals.
    QCOMPARE(tag->price, QStringLiteral("12.50"));
    QCOMPARE(tag->currency, QStringLiteral("UAH"));

    db_->data.TABLE_MAIN.moveTo(2);
    const std::optional<RecordFields> menu = editing_->currentRow();
    QVERIFY(menu);
    // A menu row with no price columns loads quantity and price as "0", as the fields helper
    // defaults them.
    QCOMPARE(menu->quantity, QStringLiteral("0"));
    QCOMPARE(menu->price, QStringLiteral("0"));
    QCOMPARE(menu->text, QString());

    db_->data.TABLE_MAIN.close();
    // With the view closed there is no current row, and nothing is returned.
    QVERIFY(!editing_->currentRow());
}

QTEST_GUILESS_MAIN(TestRecordEditing)
#include "test_record_editing.moc"
