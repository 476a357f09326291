#pragma once
// TForm8: the active menu table as an outline, one node per row of the
// table's view (with its filter), and below it the selected row's content
// on one of four pages: TEXT, IMG, WAP, CINNIK. The outline and the data
// grid keep the same current position. The pop-up menu of the outline goes
// to the row in the grid, moves a line with its block, narrows the view to
// a row's family or subgroup, exports the outline and the table, and
// expands or collapses the outline.
#include "exchange/TreeOutline.h"
#include "menu/RecordEditing.h"

#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelmora {

class ProgramState;

namespace fb {
struct ResultTable;
}

namespace exchange {

class TForm8 : public QWidget, public menu::TreeWindowState {
    Q_OBJECT
public:
    explicit TForm8(ProgramState& state, QWidget* parent = nullptr);
    ~TForm8() override;

    // What the record editor asks.
    bool treeShown() const override { return isVisible(); }
    int selectedNode() const override;

    // A move of the line with TM_X = x and its block among its siblings;
    // returns the TM_X the line has afterwards, or nothing when nothing
    // moved. The move shows the view again with that line current.
    using MoveHook = std::function<std::optional<int>(int x)>;
    void setMoveHooks(MoveHook up, MoveHook down);
    // Called by a move before the view is reopened: a filter of this window
    // that names a row by its position follows the row moved to `movedX`.
    void followMovedRow(int movedX);

    void applyCaptions();

    QTreeWidget* outline() const { return TreeView1; }
    int nodeCount() const { return int(nodes_.size()); }
    const Outline& outlineData() const { return outline_; }
    // The name of the detail page shown ("TEXT", "IMG", "WAP", "CINNIK").
    QString currentPage() const;
    QMenu* popupMenu() const { return PopupMenu1; }

    // The outline rebuilt from the view (nothing when it has no rows).
    void build();
    // Selects the node at a position (0-based) without moving the grid.
    void selectNode(int position);

    // The files the exports write, in the program folder.
    static QString exportPath(const QString& name);

public slots:
    // The main window's N11Click: shows the window, builds the outline,
    // selects the node of the grid's current row and shows that row.
    void open();
    // The main window's DBGrid3DblClick.
    void gridDoubleClicked();

    void TreeView1Click();
    void N1Click();
    void N2Click();
    void N10Click();
    void N6Click();
    void N9Click();
    void N7Click();
    void Exel1Click();
    void html1Click();
    void N8Click();
    void N4Click();

signals:
    // The window was shown or closed.
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeAtRightEdge();
    enum class FilterKind { None, Family, Subgroup };

    void buildWidgets();
    void buildMenu();
    void clearNodes();
    int selectedLineNumber() const;
    void viewOpened();
    void viewScrolled();
    void itemSelected();
    void showCurrentRow(bool onOpen);
    void showRow(const fb::ResultTable& table, int row, bool onOpen);
    void showPicture(const QString& path, bool onOpen);
    void applyFilter(FilterKind kind);
    void reopenView(int recNo);
    void move(const MoveHook& hook);
    void exportOutline(const QString& name);

    ProgramState& state_;
    Outline outline_;
    QVector<QTreeWidgetItem*> nodes_;
    bool syncing_ = false;
    MoveHook moveUp_;
    MoveHook moveDown_;
    FilterKind filterKind_ = FilterKind::None;
    Condition appliedFilter_;
    QPixmap picture_;

    QTreeWidget* TreeView1;
    QStackedWidget* PageControl1;
    QWidget* TEXT;
    QWidget* IMG;
    QWidget* WAP;
    QWidget* CINNIK;
    QPlainTextEdit* Memo1;
    QLabel* Image1;
    QLabel* Label5;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPlainTextEdit* Memo2;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label6;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QMenu* PopupMenu1;
    QAction* N1;
    QMenu* N12;
    QAction* N2;
    QAction* N10;
    QMenu* N5;
    QAction* N6;
    QAction* N9;
    QMenu* N3;
    QAction* N7;
    QAction* Exel1;
    QAction* html1;
    QAction* N8;
    QAction* N4;
};

}  // namespace exchange
}  // namespace pelmora
