#pragma once
// The menu table model: the thirteen status codes, the full text of a row
// with its overflow chunks in TABLETEXT, the clean path, and the tree
// invariants every editing command keeps.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace pelmora {

class Runner;

namespace menu {

// How a status uses a column: left NULL, may be empty, or must be filled.
enum class Use { None, Optional, Required };

struct StatusCode {
    QString code;            // "M+", "W", "KCV-" ...
    QString legendEnglish;   // the selector's line, English
    QString legendRussian;   // the selector's line, Russian
    Use path;                // TM_PATH (full text)
    Use quantity;            // TM_KIL
    Use price;               // TM_CINA
    Use currency;            // TM_VALUTA

    QString legend() const;  // in the chosen language
    bool commentable() const { return code.endsWith(QLatin1Char('+')); }
    bool isMenu() const;     // "M+" or "M-": the only rows with children
};

// The 13 codes in selector order (the position is the selector index).
const QVector<StatusCode>& statusCodes();
// Position of a code in statusCodes(); -1 when it is none of them.
int statusPosition(const QString& code);
bool isMenuStatus(const QString& code);
// The 13 legend lines in the chosen language.
QStringList statusLegend();
// "  acronyms ...  " in the chosen language.
QString legendTitle();
// The code written in a legend line: the text between its first character
// and the first ">".
QString codeOfLegendLine(const QString& line);

// The text with every CR, LF and TAB removed.
QString cleanPath(const QString& text);

// A full text as stored: TM_PATH (its first 1000 characters; NULL when the
// text is empty) and the overflow chunks of up to 1000 characters each.
inline constexpr int kChunkLength = 1000;
struct StoredText {
    QString path;
    QStringList chunks;
    // The value to bind for TM_PATH: NULL for an empty text.
    QVariant pathValue() const { return path.isEmpty() ? QVariant() : QVariant(path); }
};
StoredText splitFullText(const QString& text);

// The overflow chunks of row `x` of `table`, joined in TT_NP order; one
// whole operation on `runner` (commits what is open first, commits at the
// end). `table` is bound as a value.
QString readOverflowText(Runner& runner, const QString& table, int x);
// TM_PATH (`path`, empty for NULL) followed by the row's overflow chunks.
QString readFullText(Runner& runner, const QString& table, int x, const QString& path);
// Adds the chunks of row `x` with the sentinel-guarded insert of TABLETEXT
// (nothing when `chunks` is empty). Throws fb::Error on failure.
void insertOverflowChunks(Runner& runner, const QString& table, int x,
                          const QStringList& chunks);

// What the invariant check needs of a menu row and of a chunk.
struct TreeRow {
    int x = 0;
    int y = 0;
    int xmain = 0;
    QString status;
    QString path;  // TM_PATH, empty for NULL
};
struct ChunkRow {
    int np = 0;
    int nmain = 0;
    QString text;
};

// Every broken tree invariant, one line each; empty when the table is
// sound. `chunks` are the TABLETEXT rows of this table.
QStringList checkTreeInvariants(const QVector<TreeRow>& rows, const QVector<ChunkRow>& chunks = {});
// The same over a table in the database (read in one operation on
// `runner`). The name must pass the menu-table-name check; a name that
// does not is reported as a violation without touching the database.
QStringList checkTreeInvariants(Runner& runner, const QString& table);

}  // namespace menu
}  // namespace pelmora
