#pragma once
// The batch tab ("  Editing Group Records  "): the group "  Batch creation
// of submenus (with subsequent editing) ...  " with the current row's
// position and name, the code selector, the list of codes to create, the
// default currency and the four buttons. It follows the view TABLE_MAIN as
// the record editor does.
#include "menu/BatchInsertion.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QToolButton;

namespace pelmora {

class ProgramState;

namespace menu {

class DropDownComboBox;

class BatchPanel : public QWidget {
    Q_OBJECT
public:
    explicit BatchPanel(ProgramState& state, QWidget* parent = nullptr);

    BatchInsertion& insertion() { return insertion_; }
    // Where the tree window reports its state (not owned).
    void setTreeWindow(const TreeWindowState* tree) { insertion_.setTreeWindow(tree); }
    // The codes of the list, in order.
    QStringList codes() const;

public slots:
    void SpeedButton16Click();  // add the shown code to the list
    void SpeedButton32Click();  // delete the selected entry
    void SpeedButton29Click();  // clear the list
    void SpeedButton33Click();  // the batch insertion
    void ComboBox7DropDown();   // the currency list

    void TABLE_MAINAfterOpen();
    void TABLE_MAINAfterScroll();
    void TABLE_MAINAfterClose();

private:
    void buildControls();
    void setCaptions();
    void showCurrentRow();

    ProgramState& state_;
    BatchInsertion insertion_;

    QGroupBox* GroupBox12 = nullptr;
    QLabel* StaticText3Label = nullptr;
    QLabel* StaticText3 = nullptr;
    QLabel* Label40Label = nullptr;
    QLabel* Label40 = nullptr;
    QComboBox* ComboBox6 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QLabel* ComboBox7Label = nullptr;
    DropDownComboBox* ComboBox7 = nullptr;
    QToolButton* SpeedButton16 = nullptr;
    QToolButton* SpeedButton32 = nullptr;
    QToolButton* SpeedButton29 = nullptr;
    QToolButton* SpeedButton33 = nullptr;
};

}  // namespace menu
}  // namespace pelmora
