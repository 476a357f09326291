#pragma once
// The batch of submenus: a list of status codes becomes that many new
// children of the current menu row, in list order, before its existing
// children, named "Name_1", "Name_2", ... for the operator to edit later.
//
// The shift of the later rows (with their parents and chunks) and the k
// inserts are one unit on the second runner: they commit together, or are
// rolled back together when any statement fails, so a failed batch leaves
// the table exactly as it was. Values are bound; only the checked table
// name is written into the statements.
#include <QString>
#include <QStringList>

namespace pelmora {

class ProgramState;

namespace menu {

class TreeWindowState;

// The columns a new batch row gets besides its position, depth, parent,
// code and name: TM_PATH the text "null" for texts, pictures and links (so
// they hold their required text), TM_KIL 0 for quantity tags, TM_CINA 0 and
// TM_VALUTA the default currency for price tags; NULL otherwise.
bool batchRowHasText(const QString& code);
bool batchRowHasQuantity(const QString& code);
bool batchRowHasPrice(const QString& code);

class BatchInsertion {
public:
    explicit BatchInsertion(ProgramState& state);

    // Where the tree window reports its state (not owned); nullptr: none.
    void setTreeWindow(const TreeWindowState* tree) { tree_ = tree; }

    // The batch command. `codes` are the list's entries, `shownCode` what
    // the code selector shows, `currency` the default currency chosen (may
    // be empty), `buttonCaption` the caption of the command's button (the
    // question is that caption followed by " ?"). The checks run in order,
    // each stopping with its message; once confirmed, the search filter is
    // emptied and the view refreshed at the same record number whatever the
    // outcome. True when the rows were inserted.
    bool insert(const QStringList& codes, const QString& shownCode, const QString& currency,
                const QString& buttonCaption);

    static QString emptyListText();
    static QString noStatusText();
    static QString noCurrencyText();
    static QString errorText();

private:
    ProgramState& state_;
    const TreeWindowState* tree_ = nullptr;
};

}  // namespace menu
}  // namespace pelmora
