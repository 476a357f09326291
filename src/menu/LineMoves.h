#pragma once
// Moving a row of the active menu table up or down among its siblings. The
// row moves with its whole subtree (its block); the neighbouring sibling's
// block takes its place. Positions stay 1 ... N, every parent reference and
// every overflow chunk follows its row.
//
// The tree window calls these from its items "RAISE UP SELECT THE LINE"
// (N2) and "PLACE THE SELECTED LINE DOWN" (N10):
//
//     menu::LineMoves moves(state);
//     const menu::MoveResult result = moves.moveUp(selectedTmX);
//     // result.x is the row's TM_X now: its new position when
//     // result.moved(), else the position it was given.
//
// The row is named by its TM_X, not by its place in a tree (a filtered tree
// does not list every row). Each call
//  - does nothing (Outcome::NoRow, no message) when the table has no row at
//    that position (an empty tree);
//  - refuses when the table holds rows or chunks at negative positions, left
//    there by a failure outside this program's moves (Outcome::ParkedRows):
//    such rows are real data and are never deleted by a move;
//  - refuses the first sibling going up and the last sibling going down with
//    the top-line / bottom-line message (Outcome::TopLine / BottomLine);
//  - otherwise swaps the two blocks in one transaction on the general
//    runner: it commits whole, or is rolled back whole and the server's
//    error text is shown (Outcome::Failed) - the table is then exactly as
//    before;
//  - after a move reopens the view TABLE_MAIN (same table and search
//    filter, after `beforeReopen` had its say) on the moved row when the
//    view shows it, so the view's hooks rebuild the tree and select it.
// A search filter does not stop a move: the move works on the whole table,
// whatever the view shows of it. The tree window's filters N6 (a row's main
// line and its group) and N9 (a row's subgroup) name rows that a move among
// siblings never shifts (the main line stays where it is), once N6 follows
// the moved row (see TForm8::followMovedRow).
// Messages go through Dialogs in the chosen language; nothing is asked.
#include <QString>

#include <functional>

namespace pelmora {

class ProgramState;
class Runner;

namespace menu {

struct MoveResult {
    enum class Outcome { Moved, NoRow, ParkedRows, TopLine, BottomLine, Failed };
    Outcome outcome = Outcome::NoRow;
    int x = 0;  // the row's TM_X after the call
    bool moved() const { return outcome == Outcome::Moved; }
};

class LineMoves {
public:
    explicit LineMoves(ProgramState& state);

    // Swaps the block of row `x` with the block of its previous sibling.
    MoveResult moveUp(int x);
    // Swaps the block of row `x` with the block of its next sibling.
    MoveResult moveDown(int x);

    // Called after a move, before the view is reopened, with the row's new
    // TM_X: a filter that names the row by its position follows it here.
    std::function<void(int movedX)> beforeReopen;

    static QString topLineText();
    static QString bottomLineText();
    static QString parkedRowsText();

private:
    MoveResult move(int x, bool up);
    ProgramState& state_;
};

// The block swap inside the caller's transaction on `runner`: [a, b) is
// block A, [b, e) block B, A directly before B, their heads siblings.
// Afterwards B occupies [a, a + e - b) and A [a + e - b, e); parent
// references inside both blocks and the chunks of `table` follow. Rows are
// parked at negative positions only between its statements. `table` must
// pass the menu-table-name check. Throws fb::Error.
void swapBlocks(Runner& runner, const QString& table, int a, int b, int e);

}  // namespace menu
}  // namespace pelmora
