#pragma once
// TForm4: the personal messages window. The message grid over TABLE_CHAT
// with the whole text of the current message beside it, the five search
// criteria, the message editor, the client check list and the eight
// operations.
#include "accounts/MessageBoard.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

namespace pelmora {

class DropDownBox;
class TDANI;
class ViewGrid;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(TDANI& data, QWidget* parent = nullptr);

    // The window disabled while this one is shown (the main window).
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    accounts::MessageBoard& board() { return board_; }
    // The selection condition of the view, for the spreadsheet export.
    const Condition& condition() const { return board_.condition(); }
    // Called by "Download to Excel" with the current condition.
    std::function<void(const Condition&)> exportSelection;

public slots:
    void DBGrid1DblClick();
    void SpeedButton1Click();  // spreadsheet export
    void SpeedButton2Click();  // search
    void SpeedButton3Click();  // clear the editor
    void SpeedButton4Click();  // tick every client
    void SpeedButton5Click();  // untick every client
    void SpeedButton6Click();  // the chosen operation
    void SpeedButton7Click();  // total list
    void RadioGroup1Click();
    void CheckListBox1Click(QListWidgetItem* item);
    void Edit1Exit();
    void Edit2Exit();
    void ComboBox1KeyPress();  // Enter
    void ComboBox2KeyPress();
    void ComboBox3KeyPress();
    void ComboBox1DropDown();
    void ComboBox2DropDown();
    void ComboBox3DropDown();
    void DateTimePicker1Change();
    void CheckBox6Click();
    // CHAT changed: while the window is shown its list is reread.
    void messagesChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormClose();
    void buildControls();
    void setCaptions();
    void showCurrentText();
    accounts::MessageSearch searchFromControls() const;
    void runSearch();
    void quickSearch(QCheckBox* criterion);
    void fillDropDown(DropDownBox* box, int number);
    void setAllClients(bool ticked);
    QStringList tickedClients() const;

    accounts::MessageBoard board_;
    QPointer<QWidget> mainWindow_;
    QSize preferredSize_;  // the size the dialog takes where the screen allows

    QTabWidget* PageControl1 = nullptr;
    ViewGrid* DBGrid1 = nullptr;
    QPlainTextEdit* DBMemo1 = nullptr;
    QLabel* Image1 = nullptr;  // the picture of a picture message
    QLabel* Label2 = nullptr;
    QGroupBox* searchBox_ = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    DropDownBox* ComboBox1 = nullptr;
    DropDownBox* ComboBox2 = nullptr;
    DropDownBox* ComboBox3 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;
    QLabel* Label5 = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // the client list's frame
    QListWidget* CheckListBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* operations_ = nullptr;
};

}  // namespace pelmora
