// The menu table model: status codes, the full text split into TM_PATH and
// overflow chunks (and read back from a real database), the clean path and
// the tree invariant check.
#include "MenuFixture.h"

#include "menu/MenuModel.h"

#include <QTest>

using namespace pelmora;
using namespace pelmora::menu;

// Registers TreeRow and ChunkRow with the meta-type system, so the QTest data columns of
// QVector<TreeRow> and QVector<ChunkRow> in treeInvariants_data can carry them.
Q_DECLARE_METATYPE(pelmora::menu::TreeRow)
Q_DECLARE_METATYPE(pelmora::menu::ChunkRow)

namespace {

// A text whose period (37) does not divide the chunk length, with Cyrillic
// letters and line breaks, so a chunk read out of place shows.
QString sample(int length)
{
    // The string is 37 characters long: ten Cyrillic letters, a blank, 16 Latin letters, CR, LF
    // and eight more characters. That length is the period the comment above names.
    static const QString alphabet = QStringLiteral("абвгдеЖЗИЙ klmnopqrstuvwxyz\r\n0123456.");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += alphabet[(i * 7 + i / 37) % alphabet.size()];
    return text;
}

// Turns the chunk list into a list of lengths, so a split can be compared with the QList<int>
// column of splitFullText_data.
QList<int> sizes(const QStringList& texts)
{
    QList<int> result;
    for (const QString& text : texts)
        result << int(text.size());
    return result;
}

}  // namespace

class TestMenuModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void statusCodesAndLegend();
    void legendFollowsTheLanguage();

    void splitFullText_data();
    void splitFullText();
    void fullTextRoundTrip_data();
    void fullTextRoundTrip();
    void nullPathWithChunksReadsTheChunks();

    void cleanPath_data();
    void cleanPath();

    void treeInvariants_data();
    void treeInvariants();
    void treeInvariantsOverTheDatabase();

private:
    // One database for the whole test run. Every test that writes to it first empties TABLEMAIN
    // and TABLETEXT, because rows from the previous test are still there.
    std::unique_ptr<test::MenuDatabase> db_;
};

void TestMenuModel::initTestCase()
{
    db_ = std::make_unique<test::MenuDatabase>();
}

void TestMenuModel::cleanupTestCase()
{
    db_.reset();
}

void TestMenuModel::statusCodesAndLegend()
{
    // The order matters: a code's index in this list is the value statusPosition returns for it.
    const QStringList expected = {"M+", "M-", "T+", "T-", "R+", "R-", "W",
                                  "K+", "K-", "CV+", "CV-", "KCV+", "KCV-"};
    const auto& codes = statusCodes();
    QCOMPARE(codes.size(), expected.size());
    for (int i = 0; i < codes.size(); ++i) {
        QCOMPARE(codes[i].code, expected[i]);
        // statusPosition is the inverse of statusCodes(). It maps each code back to its index.
        QCOMPARE(statusPosition(expected[i]), i);
        // The code of a legend line is what stands between "<" and ">".
        QCOMPARE(codeOfLegendLine(codes[i].legendEnglish), expected[i]);
        QCOMPARE(codeOfLegendLine(codes[i].legendRussian), expected[i]);
        // Exactly the codes ending in '+' are commentable. W, which has no sign, is not.
        QCOMPARE(codes[i].commentable(), expected[i].endsWith('+'));
        // Only the first two codes, M+ and M-, count as menu items.
        QCOMPARE(codes[i].isMenu(), i < 2);
    }
    // Unknown codes give -1. The lookup is case-sensitive, so "m+" is not found either.
    QCOMPARE(statusPosition("X"), -1);
    QCOMPARE(statusPosition("m+"), -1);

    // Columns: texts, pictures and links need their text; price tags with
    // a price need a currency.
    QCOMPARE(codes[statusPosition("W")].path, Use::Required);
    QCOMPARE(codes[statusPosition("M+")].path, Use::Optional);
    // Quantity tags need a quantity and take no price. The CV and KCV rows below show the same
    // per-column rules for price and currency.
    QCOMPARE(codes[statusPosition("K-")].quantity, Use::Required);
    QCOMPARE(codes[statusPosition("K-")].price, Use::None);
    QCOMPARE(codes[statusPosition("CV+")].currency, Use::Required);
    QCOMPARE(codes[statusPosition("CV+")].quantity, Use::None);
    QCOMPARE(codes[statusPosition("KCV-")].quantity, Use::Required);
    QCOMPARE(codes[statusPosition("KCV-")].price, Use::Required);
    QCOMPARE(codes[statusPosition("T-")].currency, Use::None);
}

void TestMenuModel::legendFollowsTheLanguage()
{
    // statusLegend and legendTitle read the language when they are called, so LC_ALL is switched
    // around each call. The previous value is saved and put back at the end.
    const QByteArray previous = qgetenv("LC_ALL");
    qputenv("LC_ALL", "ru_RU.UTF-8");
    const QStringList russian = statusLegend();
    const QString russianTitle = legendTitle();
    qputenv("LC_ALL", "C.UTF-8");
    const QStringList english = statusLegend();
    const QString englishTitle = legendTitle();
    qputenv("LC_ALL", previous);

    // One legend line per status code, 13 in all.
    QCOMPARE(russian.size(), 13);
    QCOMPARE(russian.first(),
             QStringLiteral("<M+> ---- позиция меню с возможностью комментария [название меню][описание]"));
    // Index 12 holds KCV-, the same order as statusCodes().
    QCOMPARE(english.at(12),
             QStringLiteral("<KCV-> -- price tag without the possibility of "
                            "[titles][description][number][price][currency]"));
    // Both titles are padded with two blanks on each side.
    QCOMPARE(russianTitle, QStringLiteral("  сокращенные названия ...  "));
    QCOMPARE(englishTitle, QStringLiteral("  acronyms ...  "));
}

void TestMenuModel::splitFullText_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("pathLength");
    QTest::addColumn<QList<int>>("chunkLengths");

    // The first 1000 characters go into the path, and the rest into chunks of at most 1000. 3500
    // splits as 1000 in the path plus chunks of 1000, 1000 and 500. 2000 gives a single full
    // chunk, with no empty chunk after it. 1000 gives no chunk at all.
    QTest::newRow("empty") << 0 << 0 << QList<int>{};
    QTest::newRow("999") << 999 << 999 << QList<int>{};
    QTest::newRow("1000") << 1000 << 1000 << QList<int>{};
    QTest::newRow("1001") << 1001 << 1000 << QList<int>{1};
    QTest::newRow("2000") << 2000 << 1000 << QList<int>{1000};
    QTest::newRow("2001") << 2001 << 1000 << QList<int>{1000, 1};
    QTest::newRow("3500") << 3500 << 1000 << QList<int>{1000, 1000, 500};
}

void TestMenuModel::splitFullText()
{
    QFETCH(int, length);
    QFETCH(int, pathLength);
    QFETCH(QList<int>, chunkLengths);

    const QString text = sample(length);
    const StoredText stored = menu::splitFullText(text);
    QCOMPARE(stored.path.size(), pathLength);
    QCOMPARE(sizes(stored.chunks), chunkLengths);
    // Path and chunks joined in order give back the exact text, however many chunks there are.
    QCOMPARE(stored.path + stored.chunks.join(QString()), text);
    // Only an empty text gives a null path value, so an empty text is stored as NULL in TM_PATH.
    QCOMPARE(stored.pathValue().isNull(), length == 0);
}

void TestMenuModel::fullTextRoundTrip_data()
{
    QTest::addColumn<int>("length");
    // The number of TABLETEXT rows expected for row 2, one per 1000 characters past the first
    // 1000.
    QTest::addColumn<int>("chunks");
    QTest::newRow("1000") << 1000 << 0;
    QTest::newRow("1001") << 1001 << 1;
    QTest::newRow("2000") << 2000 << 1;
    QTest::newRow("2001") << 2001 << 2;
}

void TestMenuModel::fullTextRoundTrip()
{
    QFETCH(int, length);
    QFETCH(int, chunks);

    // The database is shared by all tests, so both tables are emptied before this test's rows are
    // added.
    db_->sql({"DELETE FROM TABLEMAIN"});
    db_->sql({"DELETE FROM TABLETEXT"});
    const QString text = sample(length);
    // The values are TM_X, TM_Y, TM_XMAIN, status, name and the full text.
    db_->addRow("TABLEMAIN", {1, 1, 0, "M+", "root", "menu"});
    db_->addRow("TABLEMAIN", {2, 2, 1, "T+", "long", text});
    // A neighbour with the same TT_NMAIN in another table stays apart.
    db_->addRow("TABLEMAIN", {3, 2, 1, "T-", "other", sample(1500)});
    // A chunk stored under another table's name with TT_NMAIN 2 must be neither counted nor read
    // for TABLEMAIN row 2.
    menu::insertOverflowChunks(db_->data.RIZNE, "OTHERTABLE", 2, {"foreign"});

    // The count filters on table name and row number. That leaves out the foreign chunk and the
    // chunks of row 3, which has 1500 characters.
    QCOMPARE(db_->count("TABLETEXT WHERE TT_NAMETABLE = 'TABLEMAIN' AND TT_NMAIN = 2"), chunks);
    QCOMPARE(db_->count("TABLETEXT WHERE TT_NP = 0"), 0);  // no sentinel left

    const fb::ResultTable row = db_->sql({"SELECT TM_PATH FROM TABLEMAIN WHERE TM_X = 2"});
    const QString path = row.rows.at(0).at(0).toString();
    // Every row in the data table is at least 1000 long, so the path is always full.
    QCOMPARE(path.size(), 1000);
    // readFullText adds the path as read to the chunks stored for that table and row.
    QCOMPARE(readFullText(db_->data.RIZNE, "TABLEMAIN", 2, path), text);
    // Reading must not leave a transaction open on the connection.
    QVERIFY(!db_->data.RIZNE.inTransaction());
    QCOMPARE(checkTreeInvariants(db_->data.RIZNE, "TABLEMAIN"), QStringList());
}

void TestMenuModel::nullPathWithChunksReadsTheChunks()
{
    db_->sql({"DELETE FROM TABLEMAIN"});
    db_->sql({"DELETE FROM TABLETEXT"});
    // A row whose TM_PATH is NULL but which gets chunks below: a state the writer never produces.
    db_->addRow("TABLEMAIN", {1, 1, 0, "M+", "root", QString()});
    menu::insertOverflowChunks(db_->data.RIZNE, "TABLEMAIN", 1, {"first ", "second"});
    const QVariant path = db_->sql({"SELECT TM_PATH FROM TABLEMAIN WHERE TM_X = 1"}).rows.at(0).at(0);
    QVERIFY(path.isNull());
    // A null path reads as empty, and the chunks are still appended: "" + "first " + "second".
    QCOMPARE(readFullText(db_->data.RIZNE, "TABLEMAIN", 1, path.toString()), QStringLiteral("first second"));
    // Such a row breaks the overflow rule, and the check says so.
    const QStringList violations = checkTreeInvariants(db_->data.RIZNE, "TABLEMAIN");
    // The chunks are allowed only after a full 1000-character path. This row breaks that rule and
    // nothing else.
    QCOMPARE(violations.size(), 1);
    QVERIFY2(violations.first().contains("TM_PATH holds 0 characters"), qPrintable(violations.first()));
}

void TestMenuModel::cleanPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    // CR, LF and tab are removed wherever they stand, not only at the ends. Blanks are kept.
    QTest::newRow("trailing CR LF") << "C:\\IMG\\cat.jpg\r\n" << "C:\\IMG\\cat.jpg";
    QTest::newRow("tab inside") << "/img/\tdog.bmp" << "/img/dog.bmp";
    QTest::newRow("lone CR and LF") << "\ra\nb\r" << "ab";
    QTest::newRow("blanks stay") << " a b " << " a b ";
    QTest::newRow("empty") << "" << "";
}

void TestMenuModel::cleanPath()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(menu::cleanPath(text), clean);
}

void TestMenuModel::treeInvariants_data()
{
    QTest::addColumn<QVector<TreeRow>>("rows");
    QTest::addColumn<QVector<ChunkRow>>("chunks");
    QTest::addColumn<QString>("violation");  // empty: the tree is sound

    // 1 M+ root
    //   2 M- group
    //     3 T+ text
    //   4 R- picture
    const QVector<TreeRow> sound = {
        {1, 1, 0, "M+", ""}, {2, 2, 1, "M-", ""}, {3, 3, 2, "T+", ""}, {4, 2, 1, "R-", ""}};
    // A full 1000-character path, the only kind of row that may own chunks.
    const QString full(1000, 'p');

    QTest::newRow("sound") << sound << QVector<ChunkRow>{} << "";
    QTest::newRow("empty table") << QVector<TreeRow>{} << QVector<ChunkRow>{} << "";
    {
        auto rows = sound;
        // Row 4 takes position 3, so two rows share TM_X 3.
        rows[3].x = 3;
        QTest::newRow("duplicate position") << rows << QVector<ChunkRow>{} << "occurs 2 times";
    }
    {
        auto rows = sound;
        // Positions must run from 1 to the row count. With four rows, 5 falls outside.
        rows[3].x = 5;
        QTest::newRow("gap") << rows << QVector<ChunkRow>{} << "outside 1 ... 4";
    }
    {
        auto rows = sound;
        // The first row must carry a menu status.
        rows[0].status = "T+";
        QTest::newRow("first row not a menu") << rows << QVector<ChunkRow>{} << "must be a menu item";
    }
    {
        auto rows = sound;
        // The first row is the root and must have depth 1.
        rows[0].y = 2;
        QTest::newRow("first row deeper") << rows << QVector<ChunkRow>{} << "TM_Y must be 1";
    }
    {
        auto rows = sound;
        // A row's depth must be one more than its parent's. Row 3's parent, row 2, has depth 2, so
        // 3 is required and 4 fails.
        rows[2].y = 4;
        QTest::newRow("wrong depth") << rows << QVector<ChunkRow>{} << "is not its parent's depth";
    }
    {
        auto rows = sound;
        // A parent must come before its child. Here row 2 names row 3 as its parent.
        rows[1].xmain = 3;
        QTest::newRow("parent after the row") << rows << QVector<ChunkRow>{} << "is not an earlier row";
    }
    {
        auto rows = sound;
        // Only menu items may have children. Turning row 2 into a text leaves row 3 under a
        // non-menu row.
        rows[1].status = "T-";
        QTest::newRow("child of a text") << rows << QVector<ChunkRow>{} << "is not a menu item";
    }
    {
        // 1 root, 2 group, 3 child of the root, 4 child of 2: not contiguous.
        const QVector<TreeRow> rows = {
            {1, 1, 0, "M+", ""}, {2, 2, 1, "M+", ""}, {3, 2, 1, "T+", ""}, {4, 3, 2, "T+", ""}};
        // Row 4's parent is row 2, but row 3, a child of the root, stands between them. Row 2's
        // subtree is then not one unbroken run.
        QTest::newRow("split subtree") << rows << QVector<ChunkRow>{} << "outside the subtree";
    }
    {
        auto rows = sound;
        // A status that is not in statusCodes() is reported.
        rows[3].status = "Z";
        QTest::newRow("unknown status") << rows << QVector<ChunkRow>{} << "unknown status";
    }
    {
        auto rows = sound;
        // Row 3 now has a full path, so a chunk for it is allowed. The same rows are reused for
        // the next two cases.
        rows[2].path = full;
        QTest::newRow("chunk of a full row") << rows << QVector<ChunkRow>{{7, 3, "more"}} << "";
        // The chunk names row 9, and no such row exists.
        QTest::newRow("chunk of no row") << rows << QVector<ChunkRow>{{7, 9, "more"}} << "belongs to no row";
        // An empty chunk is a violation even under a full row.
        QTest::newRow("empty chunk") << rows << QVector<ChunkRow>{{7, 3, ""}} << "holds 0 characters";
    }
    // Row 3's path is empty in the sound tree, so any chunk for it breaks the overflow rule.
    QTest::newRow("chunk of a short row") << sound << QVector<ChunkRow>{{7, 3, "more"}}
                                          << "TM_PATH holds 0 characters";
}

void TestMenuModel::treeInvariants()
{
    QFETCH(QVector<TreeRow>, rows);
    QFETCH(QVector<ChunkRow>, chunks);
    QFETCH(QString, violation);

    const QStringList violations = checkTreeInvariants(rows, chunks);
    if (violation.isEmpty()) {
        QCOMPARE(violations, QStringList());
    } else {
        // Any violation containing the expected phrase passes. Other violations may be reported
        // alongside it.
        QVERIFY2(!violations.filter(violation).isEmpty(), qPrintable(violations.join(" | ")));
    }
}

void TestMenuModel::treeInvariantsOverTheDatabase()
{
    db_->sql({"DELETE FROM TABLEMAIN"});
    db_->sql({"DELETE FROM TABLETEXT"});
    db_->addRow("TABLEMAIN", {1, 1, 0, "M+", "root", ""});
    // The extra 5 is a value for the price tag's additional column.
    db_->addRow("TABLEMAIN", {2, 2, 1, "K+", "tag", "", 5});
    // Row 3 hangs under the K+ price tag, which is not a menu item.
    db_->addRow("TABLEMAIN", {3, 3, 2, "T+", "under a price tag", "x"});
    const QStringList violations = checkTreeInvariants(db_->data.RIZNE, "TABLEMAIN");
    // The message names the row and its parent. It is the only violation.
    QCOMPARE(violations, QStringList{"row 3: parent 2 is not a menu item"});
    // A table that does not exist gives one violation, not an empty list.
    QCOMPARE(checkTreeInvariants(db_->data.RIZNE, "NO SUCH").size(), 1);
}

QTEST_GUILESS_MAIN(TestMenuModel)
#include "test_menumodel.moc"
