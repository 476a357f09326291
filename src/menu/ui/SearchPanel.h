#pragma once
// The search tab beside the data grid ("  Search the table ...  "): seven
// tick boxes with their value controls, "Search ...", "Substitute the data
// from a string" and "General table". Enter in a value control searches by
// that criterion; the number fields keep only what a number may hold.
#include "menu/TableSearch.h"

#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QToolButton;

namespace pelmora {

class ProgramState;

namespace menu {

class DropDownComboBox;
class MenuTables;

class SearchPanel : public QWidget {
    Q_OBJECT
public:
    SearchPanel(ProgramState& state, MenuTables& tables, QWidget* parent = nullptr);

    TableSearch& search() { return search_; }
    // What the controls hold now.
    SearchCriteria criteria() const;

public slots:
    void SpeedButton24Click();  // search
    void SpeedButton25Click();  // substitute the current row's values
    void SpeedButton26Click();  // the general table (also the grid's N10)
    void ComboBox8DropDown();
    void ComboBox9DropDown();
    void ComboBox10DropDown();
    void ComboBox11DropDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void setCaptions();
    void fillList(DropDownComboBox* box, ValueList list);
    // Enter in the value control of `criterion`: tick, search, untick.
    void enterShortcut(Criterion criterion);
    bool numberKeyPress(QLineEdit* field, QKeyEvent* event);
    QCheckBox* box(Criterion c) const { return boxes_[static_cast<int>(c)]; }

    ProgramState& state_;
    TableSearch search_;

    std::array<QCheckBox*, kCriteria> boxes_{};
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox12 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    DropDownComboBox* ComboBox8 = nullptr;
    DropDownComboBox* ComboBox9 = nullptr;
    DropDownComboBox* ComboBox10 = nullptr;
    DropDownComboBox* ComboBox11 = nullptr;
    QLineEdit* Edit20 = nullptr;
    QLineEdit* Edit21 = nullptr;
    QLineEdit* Edit22 = nullptr;
    QLineEdit* Edit23 = nullptr;
    QLineEdit* Edit24 = nullptr;
    QLineEdit* Edit25 = nullptr;
    QToolButton* SpeedButton24 = nullptr;
    QToolButton* SpeedButton25 = nullptr;
    QToolButton* SpeedButton26 = nullptr;
};

}  // namespace menu
}  // namespace pelmora
