/*
 * Keeps the table of status codes and the helpers built on it, splits a full text into its TM_PATH
 * part and overflow chunks, reads and inserts those chunks in TABLETEXT, and checks a menu table
 * against its tree invariants. The invariant check has two layers. The database overload reads
 * rows and chunks between one begin and commit on the runner and turns NULLs into zero or empty
 * strings. The pure overload then sorts the rows by TM_X and runs four checks, each appending one
 * line per violation to a shared list. Every status lookup goes through the single static vector
 * of statusCodes, so a code's position there is also its selector index.
 */
#include "menu/MenuModel.h"

#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace pelmora::menu {

QString StatusCode::legend() const
{
    return tr2(legendEnglish, legendRussian);
}

bool StatusCode::isMenu() const
{
    // The member and the free function share one test, so they cannot disagree on which codes may
    // have children.
    return isMenuStatus(code);
}

const QVector<StatusCode>& statusCodes()
{
    using U = Use;
    // Built on the first call and shared after that. The order of the entries is the selector
    // order, so inserting or reordering an entry shifts every statusPosition result. The four Use
    // values of each entry fill path, quantity, price and currency, in the StatusCode field order.
    static const QVector<StatusCode> codes = {
        {QStringLiteral("M+"),
         QStringLiteral("<M+> ---- menu item with the possibility of comments [menu name][description]"),
         QStringLiteral("<M+> ---- позиция меню с возможностью комментария [название меню][описание]"),
         U::Optional, U::None, U::None, U::None},
        {QStringLiteral("M-"),
         QStringLiteral("<M-> ----- menu item without the possibility of comments [menu name][description]"),
         QStringLiteral("<M-> ----- позиция меню без возможности комментария [название меню][описание]"),
         U::Optional, U::None, U::None, U::None},
        {QStringLiteral("T+"),
         QStringLiteral("<T+> ----- text with the ability to comment [description][body text]"),
         QStringLiteral("<T+> ----- текст с возможностью комментария [описание][тело текста]"),
         U::Required, U::None, U::None, U::None},
        {QStringLiteral("T-"),
         QStringLiteral("<T-> ------ text commentary without the possibility of [description][body text]"),
         QStringLiteral("<T-> ------ текст без возможности комментария [описание][тело текста]"),
         U::Required, U::None, U::None, U::None},
        {QStringLiteral("R+"),
         QStringLiteral("<R+> ----- drawing with the ability to comment [description][path to the picture]"),
         QStringLiteral("<R+> ----- рисунок с возможностью комментария [описание][путь к рисунку]"),
         U::Required, U::None, U::None, U::None},
        {QStringLiteral("R-"),
         QStringLiteral("<R-> ------ drawing without the possibility of comments [description][path to the picture]"),
         QStringLiteral("<R-> ------ рисунок без возможности комментария [описание][путь к рисунку]"),
         U::Required, U::None, U::None, U::None},
        {QStringLiteral("W"),
         QStringLiteral("<W> ------ link to wap - address [description][path]"),
         QStringLiteral("<W> ------ ссылка на wap - адресс [описание][путь]"),
         U::Required, U::None, U::None, U::None},
        {QStringLiteral("K+"),
         QStringLiteral("<K+> ----- price tag with the ability to comment [title][description][number]"),
         QStringLiteral("<K+> ----- ценник с возможностью комментария [название][описание][количество]"),
         U::Optional, U::Required, U::None, U::None},
        {QStringLiteral("K-"),
         QStringLiteral("<K-> ------ price tag without the possibility of [titles][description][number]"),
         QStringLiteral("<K-> ------ ценник без возможности комментария [название][описание][количество]"),
         U::Optional, U::Required, U::None, U::None},
        {QStringLiteral("CV+"),
         QStringLiteral("<CV+> --- price tag with the ability to comment [title][description][price][currency]"),
         QStringLiteral("<CV+> --- ценник с возможностью комментария [название][описание][цена][валюта]"),
         U::Optional, U::None, U::Required, U::Required},
        {QStringLiteral("CV-"),
         QStringLiteral("<CV-> ---- price tag without the possibility of [titles][description][price][currency]"),
         QStringLiteral("<CV-> ---- ценник без возможности комментария [название][описание][цена][валюта]"),
         U::Optional, U::None, U::Required, U::Required},
        {QStringLiteral("KCV+"),
         QStringLiteral("<KCV+> - price tag with the ability to comment [title][description][number][price][currency]"),
         QStringLiteral("<KCV+> - ценник с возможностью комментария [название][описание][количество][цена][валюта]"),
         U::Optional, U::Required, U::Required, U::Required},
        {QStringLiteral("KCV-"),
         QStringLiteral("<KCV-> -- price tag without the possibility of [titles][description][number][price][currency]"),
         QStringLiteral("<KCV-> -- ценник без возможности комментария [название][описание][количество][цена][валюта]"),
         U::Optional, U::Required, U::Required, U::Required},
    };
    return codes;
}

int statusPosition(const QString& code)
{
    const auto& codes = statusCodes();
    // This is a linear, case-sensitive scan. For example, "W" gives 6 and "KCV-" gives 12, while a
    // lower-case "w" gives -1.
    for (int i = 0; i < codes.size(); ++i) {
        if (codes[i].code == code)
            return i;
    }
    // checkLinks reports -1 as an unknown status.
    return -1;
}

bool isMenuStatus(const QString& code)
{
    // Only these two codes may have children. checkLinks requires row 1 and the parent of every
    // other row to pass this test.
    return code == QLatin1String("M+") || code == QLatin1String("M-");
}

QStringList statusLegend()
{
    QStringList lines;
    // One line per code in selector order, so line i of the legend belongs to statusCodes()[i].
    for (const StatusCode& status : statusCodes())
        lines << status.legend();
    return lines;
}

QString legendTitle()
{
    return tr2(QStringLiteral("  acronyms ...  "), QStringLiteral("  сокращенные названия ...  "));
}

QString codeOfLegendLine(const QString& line)
{
    // The first character is skipped whatever it is. For "<KCV+> - ..." the first '>' is at index
    // 5, so mid(1, 4) gives "KCV+". A line without '>' (index -1) or one starting with '>' (index
    // 0) yields an empty string.
    const qsizetype close = line.indexOf(QLatin1Char('>'));
    if (close < 1)
        return QString();
    return line.mid(1, close - 1);
}

QString cleanPath(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    // Only CR (13), LF (10) and TAB (9) are dropped; spaces and other characters stay, so "a\r\nb
    // c" becomes "ab c".
    for (QChar c : text) {
        if (c != QChar(13) && c != QChar(10) && c != QChar(9))
            clean.append(c);
    }
    return clean;
}

StoredText splitFullText(const QString& text)
{
    StoredText stored;
    // left copes with short texts. A 300-character text gives a 300-character path and no chunks,
    // and an empty text gives an empty path, which pathValue turns into NULL.
    stored.path = text.left(kChunkLength);
    // The slices start at 1000, 2000 and so on. A 2500-character text gives chunks of 1000 and 500
    // characters. A text of exactly 1000 characters gives no chunk, so only rows with a full
    // TM_PATH get chunks, which checkChunks demands.
    for (qsizetype start = kChunkLength; start < text.size(); start += kChunkLength)
        stored.chunks << text.mid(start, kChunkLength);
    return stored;
}

namespace {

const QStringList& overflowQuery()
{
    // The table name and the row's TM_X are bound as values. Ordering by TT_NP is what puts the
    // chunks back in sequence when they are joined.
    static const QStringList lines = {
        QStringLiteral("SELECT TT_TEXT FROM TABLETEXT"),
        QStringLiteral("WHERE (TT_NAMETABLE = ?) AND (TT_NMAIN = ?)"),
        QStringLiteral("ORDER BY TT_NP"),
    };
    return lines;
}

int toInt(const QVariant& value)
{
    // NULL columns read as 0. A NULL TM_X is then reported as outside 1 ... N, and a NULL TM_XMAIN
    // on any row but row 1 fails as parent 0.
    return value.isNull() ? 0 : value.toInt();
}

}  // namespace

QString readOverflowText(Runner& runner, const QString& table, int x)
{
    // With no chunk rows the result is an empty string, so readFullText then returns the TM_PATH
    // alone.
    const fb::ResultTable chunks = runner.select(overflowQuery(), {table, x});
    QString text;
    for (const auto& row : chunks.rows)
        text += row.value(0).toString();
    return text;
}

QString readFullText(Runner& runner, const QString& table, int x, const QString& path)
{
    return path + readOverflowText(runner, table, x);
}

void insertOverflowChunks(Runner& runner, const QString& table, int x, const QStringList& chunks)
{
    // Returning early means a text of up to 1000 characters causes no statement on TABLETEXT.
    if (chunks.isEmpty())
        return;
    QVector<QVariantList> rows;
    // The three values fill TT_NMAIN, TT_NAMETABLE and TT_TEXT. TT_NP is named without a value
    // here and is left to sentinelGuardedInsert, which receives the chunks in text order.
    for (const QString& chunk : chunks)
        rows.append({x, table, chunk});
    schema::sentinelGuardedInsert(
        runner, schema::SentinelTable::TableText,
        {QStringLiteral("TT_NP"), QStringLiteral("TT_NMAIN"), QStringLiteral("TT_NAMETABLE"),
         QStringLiteral("TT_TEXT")},
        rows);
}

namespace {

QString rowText(int x)
{
    return QStringLiteral("row %1").arg(x);
}

// Invariant 1: the positions are exactly 1 ... N.
void checkPositions(const QVector<TreeRow>& rows, QStringList& violations)
{
    // Counting each TM_X finds duplicates and out-of-range values in one pass. For four rows at 1,
    // 2, 2, 5 the result is "TM_X 2 occurs 2 times" and "TM_X 5 is outside 1 ... 4". A gap such as
    // 3 shows up only through these two kinds of lines.
    QHash<int, int> seen;
    for (const TreeRow& row : rows)
        ++seen[row.x];
    // QHash iteration order is arbitrary, so the order of these lines may differ between runs.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.value() > 1)
            violations << QStringLiteral("TM_X %1 occurs %2 times").arg(it.key()).arg(it.value());
        if (it.key() < 1 || it.key() > rows.size())
            violations << QStringLiteral("TM_X %1 is outside 1 ... %2").arg(it.key()).arg(rows.size());
    }
}

// Invariants 2, 3 and 5, and the status codes.
void checkLinks(const QVector<TreeRow>& sorted, QStringList& violations)
{
    // The pointers stay valid because `sorted` is not changed while the checks run.
    QHash<int, const TreeRow*> byX;
    for (const TreeRow& row : sorted)
        byX.insert(row.x, &row);
    for (const TreeRow& row : sorted) {
        if (statusPosition(row.status) < 0)
            violations << rowText(row.x) + QStringLiteral(": unknown status \"%1\"").arg(row.status);
        // Row 1 is the root: depth 1, no parent, and a menu item so that children can hang under
        // it. It skips the parent checks below.
        if (row.x == 1) {
            if (row.y != 1 || row.xmain != 0)
                violations << QStringLiteral("row 1: TM_Y must be 1 and TM_XMAIN 0");
            if (!isMenuStatus(row.status))
                violations << QStringLiteral("row 1: the first row must be a menu item");
            continue;
        }
        const TreeRow* parent = byX.value(row.xmain, nullptr);
        // Requiring TM_XMAIN below TM_X makes parents precede children, which rules out cycles. A
        // missing parent stops the remaining checks for the row, because `parent` would be null.
        if (row.xmain >= row.x || !parent) {
            violations << rowText(row.x)
                              + QStringLiteral(": parent %1 is not an earlier row").arg(row.xmain);
            continue;
        }
        // For example, a child of a depth-2 row must have TM_Y 3.
        if (row.y != parent->y + 1)
            violations << rowText(row.x)
                              + QStringLiteral(": depth %1 is not its parent's depth %2 + 1")
                                    .arg(row.y)
                                    .arg(parent->y);
        if (!isMenuStatus(parent->status))
            violations << rowText(row.x)
                              + QStringLiteral(": parent %1 is not a menu item").arg(parent->x);
    }
}

// Invariant 4: a subtree is contiguous, so a row's parent is the nearest
// earlier row one level up.
void checkSubtrees(const QVector<TreeRow>& sorted, QStringList& violations)
{
    // `ancestors` holds the chain from the root to the previous row, and popping every entry at
    // the same or a deeper level leaves the expected parent. For rows (x1 y1), (x2 y2), (x3 y3),
    // (x4 y2), at x4 the chain 1, 2, 3 loses 3 and 2, so x4 must have TM_XMAIN 1.
    QVector<const TreeRow*> ancestors;
    for (const TreeRow& row : sorted) {
        while (!ancestors.isEmpty() && ancestors.last()->y >= row.y)
            ancestors.removeLast();
        const int expected = ancestors.isEmpty() ? 0 : ancestors.last()->x;
        // Row 1 is exempt because checkLinks already judges its TM_XMAIN. A row with a wrong depth
        // can be reported here as well, so one fault may give several lines.
        if (row.x != 1 && row.xmain != expected)
            violations << rowText(row.x)
                              + QStringLiteral(": lies outside the subtree of its parent %1")
                                    .arg(row.xmain);
        ancestors.append(&row);
    }
}

// Invariant 6 and the overflow rule: chunks belong to existing rows whose
// TM_PATH is full, and hold 1 to 1000 characters.
void checkChunks(const QVector<TreeRow>& rows, const QVector<ChunkRow>& chunks,
                 QStringList& violations)
{
    QHash<int, const TreeRow*> byX;
    for (const TreeRow& row : rows)
        byX.insert(row.x, &row);
    // `reported` limits a row with many chunks to one "has chunks" line.
    QSet<int> reported;
    for (const ChunkRow& chunk : chunks) {
        const TreeRow* row = byX.value(chunk.nmain, nullptr);
        if (!row) {
            violations << QStringLiteral("chunk %1 belongs to no row (TT_NMAIN %2)")
                              .arg(chunk.np)
                              .arg(chunk.nmain);
        } else if (row->path.size() != kChunkLength && !reported.contains(row->x)) {
            reported.insert(row->x);
            violations << rowText(row->x)
                              + QStringLiteral(": has chunks but TM_PATH holds %1 characters")
                                    .arg(row->path.size());
        }
        // The length check runs for every chunk, including chunks that belong to no row.
        if (chunk.text.isEmpty() || chunk.text.size() > kChunkLength)
            violations << QStringLiteral("chunk %1 holds %2 characters")
                              .arg(chunk.np)
                              .arg(chunk.text.size());
    }
}

}  // namespace

QStringList checkTreeInvariants(const QVector<TreeRow>& rows, const QVector<ChunkRow>& chunks)
{
    QStringList violations;
    // The copy keeps the caller's vector as given. The stable sort by TM_X is what checkSubtrees
    // and the row-1 test rely on, and duplicate positions keep their input order.
    QVector<TreeRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TreeRow& a, const TreeRow& b) { return a.x < b.x; });
    // The checks run independently, so one broken row may appear under several invariants.
    checkPositions(sorted, violations);
    checkLinks(sorted, violations);
    checkSubtrees(sorted, violations);
    checkChunks(sorted, chunks, violations);
    return violations;
}

QStringList checkTreeInvariants(Runner& runner, const QString& table)
{
    // A failing name comes back as the only violation and is never concatenated into the select
    // below.
    if (!schema::isValidMenuTableName(table))
        return {QStringLiteral("\"%1\" is not a menu table name").arg(table)};
    // Both selects run between one begin and commit, so rows and chunks are read in the same
    // operation.
    runner.begin();
    const fb::ResultTable rowTable = runner.run(
        {QStringLiteral("SELECT TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_PATH FROM ") + table,
         QStringLiteral("ORDER BY TM_X")});
    const fb::ResultTable chunkTable = runner.run(
        {QStringLiteral("SELECT TT_NP, TT_NMAIN, TT_TEXT FROM TABLETEXT"),
         QStringLiteral("WHERE (TT_NAMETABLE = ?)"), QStringLiteral("ORDER BY TT_NP")},
        {table});
    runner.commit();

    QVector<TreeRow> rows;
    for (const auto& r : rowTable.rows)
        rows.append({toInt(r[0]), toInt(r[1]), toInt(r[2]), r[3].toString(), r[4].toString()});
    QVector<ChunkRow> chunks;
    for (const auto& c : chunkTable.rows)
        chunks.append({toInt(c[0]), toInt(c[1]), c[2].toString()});
    return checkTreeInvariants(rows, chunks);
}

}  // namespace pelmora::menu
