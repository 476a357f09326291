#pragma once
// The record editor on the data panel's tab "  Edit selected record  ": the
// current row's displays, the row's fields, the three mode buttons and the
// action button. It follows the view TABLE_MAIN: after open and after
// scroll it shows the current row (and loads it into the fields unless it is
// in Create mode); after close it clears. The long text, picture path or WAP
// address is edited in the text window TForm7.
#include "menu/RecordEditing.h"

#include <QComboBox>
#include <QWidget>
#include <memory>

class QButtonGroup;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace pelmora {

class ProgramState;

namespace menu {

class TForm7;

// A combo box that reports opening its list before the list shows.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void dropDown();
};

class RecordEditor : public QWidget {
    Q_OBJECT
public:
    explicit RecordEditor(ProgramState& state, QWidget* parent = nullptr);
    ~RecordEditor() override;

    enum class Mode { Create, Edit, Delete };
    Mode mode() const;

    RecordEditing& editing() { return editing_; }
    TForm7& textWindow() { return *form7_; }
    // Where the tree window reports its selection (not owned).
    void setTreeWindow(const TreeWindowState* tree) { editing_.setTreeWindow(tree); }

    // What the fields hold now; `text` is the editor's text.
    RecordFields fields() const;
    QStringList textLines() const;

public slots:
    void SpeedButton17Click();  // Create mode
    void SpeedButton18Click();  // Edit mode
    void SpeedButton19Click();  // Delete mode
    void SpeedButton21Click();  // the action of the mode that is down
    void SpeedButton31Click();  // the text window
    void ComboBox1Change();     // status chosen
    void ComboBox3DropDown();   // name suggestions
    void ComboBox4Change();     // the text field keeps its first line
    void ComboBox5DropDown();   // currency list

    void TABLE_MAINAfterOpen();
    void TABLE_MAINAfterScroll();
    void TABLE_MAINAfterClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void setCaptions();
    void setMode(QToolButton* pressed);
    void showCurrentRow();
    void clearFields();
    void loadCurrentRow();
    void setMarks(int status);
    void setTextLines(const QStringList& lines);
    bool ComboBox4KeyPress(QKeyEvent* event);
    bool numericFieldKeyPress(QLineEdit* field, QKeyEvent* event);

    ProgramState& state_;
    RecordEditing editing_;
    std::unique_ptr<TForm7> form7_;

    QLabel* Label8 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* Label39 = nullptr;
    QLabel* Label41 = nullptr;
    QButtonGroup* modes_ = nullptr;
    QToolButton* SpeedButton17 = nullptr;
    QToolButton* SpeedButton18 = nullptr;
    QToolButton* SpeedButton19 = nullptr;
    QToolButton* SpeedButton21 = nullptr;
    QLabel* Label22 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label23 = nullptr;
    DropDownComboBox* ComboBox3 = nullptr;
    QLabel* Label24 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QToolButton* SpeedButton31 = nullptr;
    QLabel* Label25 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QLabel* Label45 = nullptr;
    QLabel* Label26 = nullptr;
    QLineEdit* Edit19 = nullptr;
    QLabel* Label46 = nullptr;
    QLabel* Label27 = nullptr;
    DropDownComboBox* ComboBox5 = nullptr;
    QLabel* Label47 = nullptr;
    QLabel* Label48 = nullptr;
    QLabel* Label49 = nullptr;
};

}  // namespace menu
}  // namespace pelmora
