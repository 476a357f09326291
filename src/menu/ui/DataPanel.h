#pragma once
// The data panel of the main window (inside GroupBox6): the active table's
// group (GroupBox10: selector, create, delete, clear) and the group of its
// rows (GroupBox9: the grid DBGrid3 over TABLE_MAIN and the tool panel
// Panel34 with the tabs of PageControl1).
#include <QComboBox>
#include <QWidget>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolButton;

namespace pelmora {

class ProgramState;
class ViewModel;

namespace menu {

class BatchPanel;
class MenuTables;
class RecordEditor;
class SearchPanel;
class TreeWindowState;

// ComboBox2: a drop-down list of its own entries that reports opening its
// list and losing the focus (not to its own list).
class TableSelector : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void dropDown();
    void exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

class DataPanel : public QWidget {
    Q_OBJECT
public:
    explicit DataPanel(ProgramState& state, QWidget* parent = nullptr);
    ~DataPanel() override;

    MenuTables& tables() { return *tables_; }

    // The places later panels fill: the tabs under the grid and the active
    // table's group.
    QTabWidget* pageControl() const { return PageControl1; }
    QGroupBox* activeTableGroup() const { return GroupBox10; }
    QTableView* grid() const { return DBGrid3; }
    // The record editor on the second tab.
    RecordEditor* recordEditor() const { return recordEditor_; }
    // The search on the first tab, the batch on the third.
    SearchPanel* searchPanel() const { return searchPanel_; }
    BatchPanel* batchPanel() const { return batchPanel_; }
    // The grid's pop-up menu PopupMenu3 (N10 "General table" first); later
    // items are added by the windows they open.
    QMenu* gridMenu() const { return PopupMenu3; }
    // Where the tree window reports its selection (not owned): the record
    // editor and the batch check their row against it.
    void setTreeWindow(const TreeWindowState* tree);

    // The panel under the grid: its height when shown and when hidden.
    static constexpr int kToolPanelShown = 338;
    static constexpr int kToolPanelHidden = 22;

    // The grid's nine column captions in the chosen language.
    static QStringList gridCaptions();

    // Makes a table the active one, chosen in the selector (a table just
    // created or made from an example).
    void chooseTable(const QString& name);

public slots:
    void ComboBox2DropDown();
    void ComboBox2Change();
    void ComboBox2Exit();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void SpeedButton14Click();
    void SpeedButton15Click();
    void SpeedButton23Click();
    void SpeedButton30Click();

private:
    void buildActiveTableGroup();
    void buildRowsGroup();
    void resetSelector();
    void showActiveTable();
    void uppercaseEdit9(const QString& text);
    void followViewCursor();
    void showFilterNotice();

    ProgramState& state_;
    MenuTables* tables_;
    ViewModel* model_;

    QGroupBox* GroupBox10;
    QLabel* Label18;
    TableSelector* ComboBox2;
    QToolButton* SpeedButton10;
    QLabel* Label19;
    QLineEdit* Edit9;
    QToolButton* SpeedButton11;
    QGroupBox* GroupBox11;
    QToolButton* SpeedButton30;
    QToolButton* SpeedButton15;

    QGroupBox* GroupBox9;
    QToolButton* SpeedButton14;
    QTableView* DBGrid3;
    QMenu* PopupMenu3;
    QFrame* Panel34;
    QToolButton* SpeedButton23;
    QTabWidget* PageControl1;
    RecordEditor* recordEditor_;
    SearchPanel* searchPanel_;
    BatchPanel* batchPanel_;
    QGroupBox* LegendBox;
    QPlainTextEdit* LegendText;
    QSplitter* GridSplitter;
    QLabel* FilterNotice;
};

}  // namespace menu
}  // namespace pelmora
