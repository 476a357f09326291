#pragma once
// The record editor's commands on the active menu table: create a row under
// the current menu item (or the first row of an empty table), edit the
// current row, delete the current row with its subtree. Positions, parents
// and overflow chunks are renumbered in the same command, so the tree stays
// sound after every action.
//
// Each action is one unit of work on the general runner: the shift of the
// later rows, the row itself and its chunks (for a delete every statement)
// are committed together, or rolled back together when any statement
// fails. A failed action therefore leaves the table exactly as it was.
// Values are always bound as parameters; only the checked table name is
// written into the statements.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace pelmora {

class ProgramState;
class Runner;
class View;

namespace menu {

// What the tree window tells the editor. The editor's actions must agree
// with the row selected in the tree while the tree is shown.
class TreeWindowState {
public:
    virtual ~TreeWindowState() = default;
    virtual bool treeShown() const { return false; }
    // Index of the selected node in TM_X order (0 for the first row); -1
    // when none is selected.
    virtual int selectedNode() const { return -1; }
};

// True when the tree window is hidden, the view is empty, or the view's
// current record is the tree's selected node; otherwise shows the
// tree-mismatch message and returns false.
bool treeAgreesWithView(const TreeWindowState* tree, const View& view);

// Moves every row of `table` after position `after` by `by` (negative: up),
// with the parent references and the overflow chunks that point at them, in
// the runner's current transaction. Throws fb::Error.
void shiftRows(Runner& runner, const QString& table, int after, int by);

// What the editor's fields hold when the action button is pressed.
struct RecordFields {
    int status = 0;        // position in the status list, 0 ... 12
    QString name;          // ComboBox3
    QString text;          // ComboBox4's lines, each followed by CR LF
    QString quantity = QStringLiteral("0");  // Edit12, as typed
    QString price = QStringLiteral("0");     // Edit19, as typed
    QString currency;      // ComboBox5
};

// The required-field marks of quantity, price and currency for a status.
struct RequiredMarks {
    bool quantity = false;
    bool price = false;
    bool currency = false;
};
RequiredMarks requiredMarks(int status);

// The columns a status writes besides name and text.
bool writesQuantity(int status);
bool writesPriceAndCurrency(int status);

// The message of the first failed field check, or nothing when the fields
// may be written.
std::optional<QString> fieldCheckFailure(const RecordFields& fields);

// The editor's text and its lines: lines are split at CR LF, LF or CR (a
// final line break ends the last line and starts none); the text is every
// line followed by CR LF.
QStringList textLines(const QString& text);
QString editorText(const QStringList& lines);
// The text with every single-quote and double-quote character removed.
QString withoutQuotes(QString text);

// The typed character a quantity or price field keeps: a digit, ".",
// backspace, tab or CR as typed, "," as "."; nothing for any other.
std::optional<QChar> numericFieldChar(QChar typed);

// Maximum length of TM_NAME.
inline constexpr int kNameLength = 300;

class RecordEditing {
public:
    explicit RecordEditing(ProgramState& state);

    // Where the tree window reports its state (not owned); nullptr: no
    // tree window.
    void setTreeWindow(const TreeWindowState* tree) { tree_ = tree; }

    // The three actions. Each returns true when the table was changed.
    // Refusals and failures show their message; the operator is asked
    // before anything is written; once confirmed, the view is refreshed at
    // the same record number whatever the outcome.
    bool create(const RecordFields& fields);
    bool edit(const RecordFields& fields);
    bool remove();

    // The current row of the view as the editor loads it: `text` is the
    // row's full text (read on the general runner), quantity and price are
    // "0" where the row has none, `status` is -1 for a code outside the
    // list. Nothing when the view has no rows.
    std::optional<RecordFields> currentRow();

    // Distinct names of the active table containing `typed`.
    QStringList nameSuggestions(const QString& typed);

    // The texts the editor shows, in the chosen language.
    static QString emptyTableText();
    static QString ungroupText();
    static QString treeMismatchText();
    static QString notMenuParentText();
    static QString firstRowMenuText();
    static QString noNameText();
    static QString noNameOrTextText();
    static QString noNameOrCurrencyText();
    static QString createQuestion();
    static QString firstRowQuestion();
    static QString createErrorText();
    static QString editQuestion();
    static QString editErrorText();
    static QString deleteLeafQuestion();
    static QString deleteSubtreeQuestion();
    static QString deleteErrorText();

private:
    struct CurrentRow {
        int x = 0;
        int y = 0;
        QString status;
    };
    CurrentRow current() const;
    const QString& table() const;
    bool treeAgrees() const;
    void beginAction();
    void finishAction();
    bool runUnit(const std::function<void(Runner&)>& statements, const QString& errorText);

    bool createFirstRow(const RecordFields& fields);
    void insertChild(Runner& runner, const CurrentRow& parent, const RecordFields& fields,
                     bool shift);
    void replaceChunks(Runner& runner, int x, const QStringList& chunks, bool removeOld);
    void updateRow(Runner& runner, const CurrentRow& row, const RecordFields& fields);
    void removeRows(Runner& runner, const CurrentRow& row, bool withChildren);

    ProgramState& state_;
    const TreeWindowState* tree_ = nullptr;
};

}  // namespace menu
}  // namespace pelmora
