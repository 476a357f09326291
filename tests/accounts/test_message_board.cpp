// The messages window's logic on a real database: the selection condition
// of each criterion and its bound values, the editor text rules, and each
// of the eight operations with the exact rows afterwards, including the
// failures that must leave nothing half done.
#include "MessagesFixture.h"
#include "ScriptedDialogs.h"
#include "accounts/MessageBoard.h"
#include "platform/DateTimeText.h"

#include <QTest>

using namespace pelmora;
using namespace pelmora::accounts;
using pelmora::test::MessagesDatabase;
using pelmora::test::ScriptedDialogs;

// Registers MessageSearch as a metatype so that search_data can carry whole searches in a QTest
// column.
Q_DECLARE_METATYPE(pelmora::accounts::MessageSearch)

namespace {

// These are the exact dialog texts the board shows: one for an operation on a view with no rows,
// one for a number box that holds no number, and one for a failed insertion of new messages, which
// failureInTheMiddleChangesNothing_data expects for AddToTicked.
const QString kEmpty = QStringLiteral("The table is empty");
const QString kInvalid = QStringLiteral("INVALID INPUT");
const QString kEntryError = QStringLiteral("When making an entry error. Possibly incorrect data.");

// kText1 and kText2 carry a <Text> element that edits can rewrite. kText2 also holds the only
// quote and the only percent sign, which the search rows rely on. kText3 holds the only Cyrillic
// word, and kText4 has no markup at all, so edits skip it and replaceMessageText refuses it.
const QString kText1 = QStringLiteral("<Msg>[01.02.2026 10:00:00]<Text>hello</Text></Msg>");
const QString kText2 = QStringLiteral(
    "<Msg>[01.02.2026 10:05:00]<SenderIP>10.0.0.2</SenderIP><SenderName>bob</SenderName><Text>it's 50% off</Text></Msg>");
const QString kText3 = QStringLiteral("<Msg><Text>Привет</Text></Msg>");
const QString kText4 = QStringLiteral("plain text from outside");

// This is the reading date stored on message 3. It is formatted with the same datetime helper the
// board uses, so comparisons against the stored column text match character for character.
QString readMoment() { return datetime::dateTimeText(QDateTime(QDate(2026, 2, 3), QTime(9, 30, 0))); }

// Four messages: two unread from phones to the operator and to a group,
// one read operator message, one unread row without any markup.
struct Board {
    // db owns the test database and its CHAT table. dialogs answers the confirmation questions in
    // queue order and records every question and message shown.
    MessagesDatabase db;
    ScriptedDialogs dialogs;
    // The board is null when the database failed to open. Every test therefore checks db.ok()
    // before touching it.
    std::unique_ptr<MessageBoard> board;

    // addMessage takes the number, sender, IP, receiver, text and an optional reading date. Only
    // message 3 gets a date, so messages 1, 2 and 4 start unread.
    Board()
    {
        if (!db.ok())
            return;
        db.addMessage(1, QStringLiteral("alice"), QStringLiteral("10.0.0.1"), QStringLiteral("ADMIN"), kText1);
        db.addMessage(2, QStringLiteral("bob"), QStringLiteral("ALL"), QStringLiteral("bob"), kText2);
        db.addMessage(3, QStringLiteral("ADMIN"), QStringLiteral("ALL"), QStringLiteral("alice"), kText3, readMoment());
        db.addMessage(4, QStringLiteral("carol"), QStringLiteral("10.0.0.3"), QStringLiteral("ADMIN"), kText4);
        // The board is created only after the four rows exist, so open() loads all of them into
        // TABLE_CHAT.
        board = std::make_unique<MessageBoard>(db.data);
        board->open();
    }
    // Collects the first column of each row in the view's table, which is CHAT_NP, in display
    // order.
    QList<int> shown() const
    {
        QList<int> numbers;
        for (const auto& row : board->TABLE_CHAT.table().rows)
            numbers << row.first().toInt();
        return numbers;
    }
    // Scans the view for the given number and moves the cursor there. moveTo takes a one-based
    // position, hence row + 1; for example, message 2 sitting at row 1 becomes moveTo(2). A number
    // not in the view leaves the cursor where it was.
    void select(int number)
    {
        View& view = board->TABLE_CHAT;
        for (int row = 0; row < view.recordCount(); ++row) {
            if (view.table().rows[row].first().toInt() == number)
                view.moveTo(row + 1);
        }
    }
    // Queues a yes before each call so the operation's confirmation question passes. ticked lists
    // the receiver names used by AddToTicked.
    OperationOutcome perform(MessageOperation op, const QString& editor = QString(),
                             const QStringList& ticked = {})
    {
        dialogs.queueAnswer(true);
        return board->perform(op, editor, ticked);
    }
    // Limits the view to messages whose CHAT_DATACLOSE is NULL; with the fixture rows that is
    // messages 1, 2 and 4.
    void searchUnread()
    {
        MessageSearch s;
        s.byReading = true;
        s.unread = true;
        QVERIFY(board->search(s));
    }
};

// Builds the text form of one CHAT row with its fields joined by '|', the same form db.chat()
// returns. "~" is the reading column of an unread row, as the comparisons for messages 1, 2 and 4
// show.
QString row(int np, const QString& from, const QString& ip, const QString& to, const QString& text,
            const QString& read = QStringLiteral("~"))
{
    return QStringList{QString::number(np), from, ip, to, text, read}.join(QLatin1Char('|'));
}

// Lists the four fixture rows in number order. Tests compare against it to prove that an operation
// left every row as it was.
QStringList originalRows()
{
    return {row(1, "alice", "10.0.0.1", "ADMIN", kText1), row(2, "bob", "ALL", "bob", kText2),
            row(3, "ADMIN", "ALL", "alice", kText3, readMoment()), row(4, "carol", "10.0.0.3", "ADMIN", kText4)};
}

}  // namespace

class TestMessageBoard : public QObject {
    Q_OBJECT
private slots:
    void conditionOfEachCriterion();
    void editorText_data();
    void editorText();
    void replacingTheTextElement();
    void search_data();
    void search();
    void editSelectedKeepsTheMarkupAroundAndSkipsRowsWithoutText();
    void editSelectionSkipsAndCounts();
    void editKeepsADateOfReadingAPhoneSetMeanwhile();
    void addToTickedClients();
    void addToTickedOnAnEmptyTableAndWithNothingToSend();
    void addToTheSelectionsReceivers();
    void markReadKeepsTheFirstDate();
    void markSelectionAndDeleteSelection();
    void deleteSelected();
    void operationsOnAnEmptyViewSayTheTableIsEmpty();
    void failureInTheMiddleChangesNothing_data();
    void failureInTheMiddleChangesNothing();
    void noMeansNothing();
};

// An empty search yields an empty condition. Each ticked criterion adds one parenthesised clause,
// joined by AND in the fixed order number, sender, receiver, text, reading. Every value travels as
// a bound parameter rather than inside the SQL.
void TestMessageBoard::conditionOfEachCriterion()
{
    QVERIFY(messageCondition(MessageSearch{})->isEmpty());

    MessageSearch all;
    all.byNumber = true;
    all.numberFrom = QStringLiteral("2");
    all.numberTo = QStringLiteral("1099511627776");  // 2^40: the largest key instead
    all.bySender = true;
    all.sender = QStringLiteral("o'k");
    all.byReceiver = true;
    all.receiver = QStringLiteral("b");
    all.byText = true;
    all.text = QStringLiteral("t");
    all.byReading = true;
    all.readingDate = QDate(2026, 2, 3);
    // Even the quote in "o'k" stays out of the SQL text. Each LIKE wraps a CAST parameter in '%'
    // on both sides, so every text criterion is a substring match.
    const Condition c = *messageCondition(all);
    QCOMPARE(c.sql, QStringLiteral("WHERE (CHAT_NP BETWEEN ? AND ?)"
                                   " AND (CHAT_NAMECLIENT LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"
                                   " AND (CHAT_FORCLIENT LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"
                                   " AND (CHAT_TEXT LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"
                                   " AND (CHAT_DATACLOSE LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"));
    // The number bounds are bound as 64-bit integers, and the upper one is clamped to 2147483647.
    // The reading date is bound as the day's dateText, so the LIKE matches any time on that day.
    QCOMPARE(c.params, (QVariantList{2LL, 2147483647LL, QStringLiteral("o'k"), QStringLiteral("b"),
                                     QStringLiteral("t"), datetime::dateText(QDate(2026, 2, 3))}));
    QVERIFY(!c.display.isEmpty());

    // Ticking unread replaces the date match with an IS NULL test, which stays the last clause.
    all.unread = true;
    QVERIFY(messageCondition(all)->sql.endsWith(QLatin1String(" AND (CHAT_DATACLOSE IS NULL)")));

    // An upper bound that is empty, blank, written as an exponent or negative gives no condition
    // at all. It is not turned into a partial one.
    for (const QString& bad : {QString(), QStringLiteral(" "), QStringLiteral("1e3"), QStringLiteral("-1")}) {
        MessageSearch s;
        s.byNumber = true;
        s.numberFrom = QStringLiteral("1");
        s.numberTo = bad;
        QVERIFY2(!messageCondition(s), qPrintable(bad));
    }
}

// A stored editor text ends with CR LF, and each lone LF becomes CR LF. The rows imply a limit of
// 900: 898 characters plus CR LF fit exactly, while 899 plus CR LF come to 901, so the final LF is
// cut and "...y\r" remains.
void TestMessageBoard::editorText_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one line") << "abc" << "abc\r\n";
    QTest::newRow("break at the end") << "abc\n" << "abc\r\n";
    QTest::newRow("two lines, CR LF kept") << "a\r\nb" << "a\r\nb\r\n";
    QTest::newRow("empty line inside") << "a\n\nb" << "a\r\n\r\nb\r\n";
    const QString line898 = QString(898, QLatin1Char('x'));
    QTest::newRow("900 with its break") << line898 << line898 + "\r\n";
    QTest::newRow("901 cut before the LF") << line898 + "y" << line898 + "y\r";
    // big is 10,000 lines of 11 characters. first900 collects 82 lines (902 characters) and keeps
    // the first 900: 81 whole lines are 891 characters, plus "123456789". The cut therefore falls
    // just before a CR.
    QString big;
    for (int i = 0; i < 10000; ++i)
        big += QStringLiteral("123456789\r\n");  // 110,000 characters
    QString first900;
    while (first900.size() < 900)
        first900 += QStringLiteral("123456789\r\n");
    QTest::newRow("100,000 characters with CR LF") << big << first900.left(900);
}

void TestMessageBoard::editorText()
{
    QFETCH(QString, plain);
    QFETCH(QString, stored);
    QCOMPARE(editorMessageText(plain), stored);
    // This holds for every row, including the empty one.
    QVERIFY(editorMessageText(plain).size() <= kEditorLimit);
}

void TestMessageBoard::replacingTheTextElement()
{
    // Only the content between <Text> and </Text> changes. The timestamp, SenderIP and SenderName
    // around it are kept as they were.
    QCOMPARE(*replaceMessageText(kText2, QStringLiteral("X")),
             QStringLiteral("<Msg>[01.02.2026 10:05:00]<SenderIP>10.0.0.2</SenderIP><SenderName>bob</SenderName>"
                            "<Text>X</Text></Msg>"));
    // The first element is the one replaced, even when it is empty; a later <Text> element is left
    // alone.
    QCOMPARE(*replaceMessageText(QStringLiteral("<Text></Text><Text>b</Text>"), QStringLiteral("a")),
             QStringLiteral("<Text>a</Text><Text>b</Text>"));
    // A closing tag before the opening one does not count.
    QCOMPARE(*replaceMessageText(QStringLiteral("</Text><Msg><Text>old</Text>"), QStringLiteral("n")),
             QStringLiteral("</Text><Msg><Text>n</Text>"));
    // Text with no <Text> element, or with an opening tag that never closes, yields no result, so
    // the caller can count it as skipped.
    QVERIFY(!replaceMessageText(kText4, QStringLiteral("n")));
    QVERIFY(!replaceMessageText(QStringLiteral("<Msg><Text>no end"), QStringLiteral("n")));
}

void TestMessageBoard::search_data()
{
    // Each row gives the search, the message numbers shown afterwards, and whether search()
    // accepts it.
    QTest::addColumn<MessageSearch>("search");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<bool>("valid");
    // Builds a MessageSearch from a filling lambda, so each row states only the fields it sets.
    auto make = [](auto fill) {
        MessageSearch s;
        fill(s);
        return s;
    };
    QTest::newRow("nothing ticked") << MessageSearch{} << QList<int>{1, 2, 3, 4} << true;
    // Of the senders alice, bob, ADMIN and carol, only alice contains "li".
    QTest::newRow("sender") << make([](MessageSearch& s) { s.bySender = true; s.sender = "li"; }) << QList<int>{1}
                            << true;
    // Message 3 is also linked to bob's name through no field, and message 2 is the only one whose
    // sender and receiver both contain bob.
    QTest::newRow("sender and receiver") << make([](MessageSearch& s) {
        s.bySender = s.byReceiver = true;
        s.sender = s.receiver = "bob";
    }) << QList<int>{2} << true;
    QTest::newRow("a quote") << make([](MessageSearch& s) { s.byText = true; s.text = "'"; }) << QList<int>{2} << true;
    // The percent sign is bound as a value yet still acts as LIKE's wildcard. Every row matches,
    // although only message 2 holds a literal percent.
    QTest::newRow("percent is LIKE's wildcard") << make([](MessageSearch& s) { s.byText = true; s.text = "%"; })
                                                << QList<int>{1, 2, 3, 4} << true;
    QTest::newRow("Cyrillic") << make([](MessageSearch& s) { s.byText = true; s.text = "Привет"; }) << QList<int>{3}
                              << true;
    // A value this long still binds and runs through the VARCHAR(8000) cast; it simply matches
    // nothing.
    QTest::newRow("5,000 characters") << make([](MessageSearch& s) { s.byText = true; s.text = QString(5000, 'a'); })
                                      << QList<int>{} << true;
    QTest::newRow("number range") << make([](MessageSearch& s) {
        s.byNumber = true;
        s.numberFrom = "2";
        s.numberTo = "3";
    }) << QList<int>{2, 3} << true;
    // BETWEEN 3 AND 2 matches no row, but the search itself is accepted.
    QTest::newRow("reversed range") << make([](MessageSearch& s) {
        s.byNumber = true;
        s.numberFrom = "3";
        s.numberTo = "2";
    }) << QList<int>{} << true;
    QTest::newRow("up to 2^40") << make([](MessageSearch& s) {
        s.byNumber = true;
        s.numberFrom = "0";
        s.numberTo = "1099511627776";
    }) << QList<int>{1, 2, 3, 4} << true;
    // With numberFrom left empty, the search is refused. The view keeps the whole list, and the
    // condition stays empty.
    QTest::newRow("empty number") << make([](MessageSearch& s) {
        s.byNumber = true;
        s.numberTo = "4";
    }) << QList<int>{1, 2, 3, 4} << false;
    QTest::newRow("unread") << make([](MessageSearch& s) { s.byReading = s.unread = true; }) << QList<int>{1, 2, 4}
                            << true;
    // Only message 3 was read, on 3 February.
    QTest::newRow("date of reading") << make([](MessageSearch& s) {
        s.byReading = true;
        s.readingDate = QDate(2026, 2, 3);
    }) << QList<int>{3} << true;
}

void TestMessageBoard::search()
{
    QFETCH(MessageSearch, search);
    QFETCH(QList<int>, shown);
    QFETCH(bool, valid);
    // Each row builds a fresh Board, so earlier rows cannot leave a search or a change behind.
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    QCOMPARE(b.board->search(search), valid);
    QCOMPARE(b.shown(), shown);
    // Only a refused search shows a message, and that message is exactly INVALID INPUT.
    QCOMPARE(b.dialogs.messages, valid ? QStringList{} : QStringList{kInvalid});
    if (!valid)
        QVERIFY(b.board->condition().isEmpty());
}

void TestMessageBoard::editSelectedKeepsTheMarkupAroundAndSkipsRowsWithoutText()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    // Only the current row changes. Its <Text> content becomes the converted editor text: the LF
    // becomes CR LF, a CR LF is added at the end, and the quotes are stored as typed.
    b.select(2);
    const OperationOutcome done = b.perform(MessageOperation::EditSelected, QStringLiteral("new 'text'\nline 2"));
    QCOMPARE(done.kind, OperationOutcome::Kind::Done);
    QCOMPARE(b.dialogs.questions, QStringList{QStringLiteral("Edit the selected message")});
    QStringList expected = originalRows();
    expected[1] = row(2, "bob", "ALL", "bob",
                      "<Msg>[01.02.2026 10:05:00]<SenderIP>10.0.0.2</SenderIP><SenderName>bob</SenderName>"
                      "<Text>new 'text'\r\nline 2\r\n</Text></Msg>");
    QCOMPARE(b.db.chat(), expected);

    // Message 4 has no <Text> element, so it is counted as skipped and reported in a message, and
    // no row changes.
    b.select(4);
    const OperationOutcome skipped = b.perform(MessageOperation::EditSelected, QStringLiteral("x"));
    QCOMPARE(skipped.skipped, 1);
    QCOMPARE(b.dialogs.messages,
             QStringList{QStringLiteral("Messages left unchanged because their text has no <Text> element: 1")});
    QCOMPARE(b.db.chat(), expected);
}

void TestMessageBoard::editSelectionSkipsAndCounts()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    // The selection is messages 1, 2 and 4. Two are rewritten, and message 4 is skipped for lack
    // of a <Text> element.
    b.searchUnread();
    const OperationOutcome done = b.perform(MessageOperation::EditSelection, QStringLiteral("same"));
    QCOMPARE(done.rows, 2);
    QCOMPARE(done.skipped, 1);
    QStringList expected = originalRows();
    expected[0] = row(1, "alice", "10.0.0.1", "ADMIN", "<Msg>[01.02.2026 10:00:00]<Text>same\r\n</Text></Msg>");
    expected[1] = row(2, "bob", "ALL", "bob",
                      "<Msg>[01.02.2026 10:05:00]<SenderIP>10.0.0.2</SenderIP><SenderName>bob</SenderName>"
                      "<Text>same\r\n</Text></Msg>");
    QCOMPARE(b.db.chat(), expected);
    QCOMPARE(b.dialogs.messages,
             QStringList{QStringLiteral("Messages left unchanged because their text has no <Text> element: 1")});
}

void TestMessageBoard::editKeepsADateOfReadingAPhoneSetMeanwhile()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    b.select(1);
    // A phone closes the message while the window still shows it unread.
    b.db.run(QStringLiteral("UPDATE CHAT SET CHAT_DATACLOSE = 'closed by phone' WHERE CHAT_NP = 1"));
    QVERIFY(b.board->TABLE_CHAT.value(QStringLiteral("CHAT_DATACLOSE")).isNull());
    b.perform(MessageOperation::EditSelected, QStringLiteral("edited"));
    QCOMPARE(b.db.chat().first(), row(1, "alice", "10.0.0.1", "ADMIN",
                                      "<Msg>[01.02.2026 10:00:00]<Text>edited\r\n</Text></Msg>", "closed by phone"));
}

void TestMessageBoard::addToTickedClients()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    // One row is inserted per ticked name, with numbers continuing after the largest existing one
    // (4), so 5, 6 and 7. Each new row has sender ADMIN, IP ALL, no reading date, and the
    // converted text wrapped in <Msg><Text>.
    const OperationOutcome done = b.perform(MessageOperation::AddToTicked, QStringLiteral("Hi 'all'"),
                                            {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("Вера")});
    QCOMPARE(done.rows, 3);
    QStringList expected = originalRows();
    const QString text = QStringLiteral("<Msg><Text>Hi 'all'\r\n</Text></Msg>");
    expected << row(5, "ADMIN", "ALL", "alice", text) << row(6, "ADMIN", "ALL", "bob", text)
             << row(7, "ADMIN", "ALL", QStringLiteral("Вера"), text);
    QCOMPARE(b.db.chat(), expected);
    QCOMPARE(b.dialogs.messages, QStringList{});
    // The view shows them without waiting for a notification.
    QCOMPARE(b.shown(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
}

void TestMessageBoard::addToTickedOnAnEmptyTableAndWithNothingToSend()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    // Emptying the table and reopening gives an empty view. AddToTicked does not depend on the
    // view, though.
    b.db.run(QStringLiteral("DELETE FROM CHAT"));
    b.board->open();

    // An empty editor or an empty ticked list is NothingToDo: no rows are written and no dialog is
    // shown.
    QCOMPARE(b.perform(MessageOperation::AddToTicked, QString(), {QStringLiteral("alice")}).kind,
             OperationOutcome::Kind::NothingToDo);
    QCOMPARE(b.perform(MessageOperation::AddToTicked, QStringLiteral("x"), {}).kind,
             OperationOutcome::Kind::NothingToDo);
    QCOMPARE(b.db.chat(), QStringList{});
    QCOMPARE(b.dialogs.messages, QStringList{});

    // On an empty table, numbering starts at 1.
    b.perform(MessageOperation::AddToTicked, QStringLiteral("first"), {QStringLiteral("alice")});
    QCOMPARE(b.db.chat(), QStringList{row(1, "ADMIN", "ALL", "alice", "<Msg><Text>first\r\n</Text></Msg>")});
}

void TestMessageBoard::addToTheSelectionsReceivers()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    b.db.addMessage(5, QStringLiteral("dan"), QStringLiteral("10.0.0.4"), QVariant(), QStringLiteral("to nobody"));
    // The receivers of the selection are ADMIN, bob, ADMIN and NULL. The NULL one and the repeated
    // ADMIN are dropped, so two messages are added, ADMIN first. An empty editor gives an empty
    // <Text></Text> with no CR LF; chat.mid(5) skips the five existing rows.
    b.searchUnread();  // rows 1, 2, 4 and 5: to ADMIN, bob, ADMIN and nobody
    const OperationOutcome done = b.perform(MessageOperation::AddToReceivers, QString());
    QCOMPARE(done.rows, 2);
    const QStringList chat = b.db.chat();
    QCOMPARE(chat.mid(5), (QStringList{row(6, "ADMIN", "ALL", "ADMIN", "<Msg><Text></Text></Msg>"),
                                       row(7, "ADMIN", "ALL", "bob", "<Msg><Text></Text></Msg>")}));
}

void TestMessageBoard::markReadKeepsTheFirstDate()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    // Message 3 is already read, so marking it changes nothing, not even its date.
    b.select(3);
    b.perform(MessageOperation::MarkSelectedRead);
    QCOMPARE(b.db.chat(), originalRows());

    b.select(1);
    b.perform(MessageOperation::MarkSelectedRead);
    const QString first = b.db.scalar(QStringLiteral("SELECT CHAT_DATACLOSE FROM CHAT WHERE CHAT_NP = 1")).toString();
    QVERIFY(datetime::parseDateTime(first));
    // After waiting more than a second, a second mark would store a different timestamp text if it
    // overwrote the first one, so an equal result shows that the first date was kept.
    QTest::qWait(1100);
    b.select(1);
    b.perform(MessageOperation::MarkSelectedRead);
    QCOMPARE(b.db.scalar(QStringLiteral("SELECT CHAT_DATACLOSE FROM CHAT WHERE CHAT_NP = 1")).toString(), first);
    // Messages 2 and 4 are still unread.
    QCOMPARE(b.db.scalar(QStringLiteral("SELECT COUNT(*) FROM CHAT WHERE CHAT_DATACLOSE IS NULL")).toInt(), 2);
}

void TestMessageBoard::markSelectionAndDeleteSelection()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    MessageSearch bob;
    bob.bySender = true;
    bob.sender = QStringLiteral("bob");
    // Only message 2 has bob as its sender. Marking the selection leaves 1 and 4 unread, hence the
    // count of 2.
    QVERIFY(b.board->search(bob));
    b.perform(MessageOperation::MarkSelectionRead);
    QCOMPARE(b.db.scalar(QStringLiteral("SELECT COUNT(*) FROM CHAT WHERE CHAT_DATACLOSE IS NULL")).toInt(), 2);
    QVERIFY(!b.db.scalar(QStringLiteral("SELECT CHAT_DATACLOSE FROM CHAT WHERE CHAT_NP = 2")).isNull());

    // Deletion removes only the rows in the current search.
    b.perform(MessageOperation::DeleteSelection);
    QCOMPARE(b.db.numbers(QStringLiteral("CHAT"), QStringLiteral("CHAT_NP")), (QList<int>{1, 3, 4}));

    // With no search active the selection is the whole table.
    b.board->totalList();
    b.perform(MessageOperation::MarkSelectionRead);
    QCOMPARE(b.db.scalar(QStringLiteral("SELECT COUNT(*) FROM CHAT WHERE CHAT_DATACLOSE IS NULL")).toInt(), 0);
    // Message 3's earlier date is kept even though it lay in the marked selection.
    QCOMPARE(b.db.scalar(QStringLiteral("SELECT CHAT_DATACLOSE FROM CHAT WHERE CHAT_NP = 3")).toString(), readMoment());
    b.perform(MessageOperation::DeleteSelection);
    QCOMPARE(b.db.chat(), QStringList{});
    QCOMPARE(b.shown(), QList<int>{});
}

void TestMessageBoard::deleteSelected()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    b.select(2);
    b.perform(MessageOperation::DeleteSelected);
    QStringList expected = originalRows();
    expected.removeAt(1);
    QCOMPARE(b.db.chat(), expected);
    // The view keeps its place: the row that followed.
    QCOMPARE(b.board->TABLE_CHAT.value(QStringLiteral("CHAT_NP")).toInt(), 3);
}

void TestMessageBoard::operationsOnAnEmptyViewSayTheTableIsEmpty()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    MessageSearch none;
    none.bySender = true;
    none.sender = QStringLiteral("nobody");
    // This search matches no row, but it is still a valid search.
    QVERIFY(b.board->search(none));
    for (MessageOperation op : {MessageOperation::EditSelected, MessageOperation::EditSelection,
                                MessageOperation::AddToReceivers, MessageOperation::MarkSelectedRead,
                                MessageOperation::MarkSelectionRead, MessageOperation::DeleteSelected,
                                MessageOperation::DeleteSelection}) {
        b.dialogs.messages.clear();
        // AddToTicked is left out of this list because it does not work on the view.
        QCOMPARE(b.perform(op, QStringLiteral("x")).kind, OperationOutcome::Kind::EmptyView);
        QCOMPARE(b.dialogs.messages, QStringList{kEmpty});
    }
    // Each operation asks its question before finding the view empty. The questions are therefore
    // all captions except the third, which belongs to AddToTicked.
    QCOMPARE(b.dialogs.questions, messageOperationCaptions().mid(0, 2) + messageOperationCaptions().mid(3));
    QCOMPARE(b.db.chat(), originalRows());
}

void TestMessageBoard::failureInTheMiddleChangesNothing_data()
{
    // The operation is passed through the table as its int value. An empty message means the
    // dialog must contain the injected failure's text; otherwise the dialog must match the message
    // exactly. Each row name starts with the operation's index among the captions.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("1 edit the selection") << int(MessageOperation::EditSelection) << QString();
    QTest::newRow("2 add to ticked") << int(MessageOperation::AddToTicked) << kEntryError;
    QTest::newRow("5 mark the selection read") << int(MessageOperation::MarkSelectionRead) << QString();
    QTest::newRow("7 delete the selection") << int(MessageOperation::DeleteSelection) << QString();
}

void TestMessageBoard::failureInTheMiddleChangesNothing()
{
    QFETCH(int, operation);
    QFETCH(QString, message);
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    // The failure is tied to message 2 and the name bob. The ticked names alice and bob, and the
    // whole-table selections, give each operation work besides the failing part.
    b.db.failOnChatRow(2, QStringLiteral("bob"));
    const OperationOutcome failed = b.perform(static_cast<MessageOperation>(operation), QStringLiteral("n"),
                                              {QStringLiteral("alice"), QStringLiteral("bob")});
    QCOMPARE(failed.kind, OperationOutcome::Kind::Failed);
    QCOMPARE(b.dialogs.messages.size(), 1);
    if (message.isEmpty())
        QVERIFY2(b.dialogs.messages.first().contains(QLatin1String("injected failure")),
                 qPrintable(b.dialogs.messages.first()));
    else
        QCOMPARE(b.dialogs.messages.first(), message);
    // The next operation on the same runner commits nothing of it either.
    b.select(3);
    // Message 3 is already read, so this operation writes nothing of its own. Any leftover of the
    // failed operation that it committed would therefore show up in the comparison.
    b.perform(MessageOperation::MarkSelectedRead);
    QCOMPARE(b.db.chat(), originalRows());
}

void TestMessageBoard::noMeansNothing()
{
    Board b;
    QVERIFY2(b.db.ok(), qPrintable(b.db.error));
    // This calls board->perform directly, so no yes is queued ahead of the no. The result is
    // Cancelled, and the table keeps all four rows.
    b.dialogs.queueAnswer(false);
    QCOMPARE(b.board->perform(MessageOperation::DeleteSelection, QString(), {}).kind,
             OperationOutcome::Kind::Cancelled);
    QCOMPARE(b.db.chat(), originalRows());
}

QTEST_MAIN(TestMessageBoard)
#include "test_message_board.moc"
