#pragma once
// TForm3: the comment journal window. The journal grid over TABLE_ZHURNAL,
// the four sort orders, the four search criteria, the place and comment
// panes, the deletes, and the way to the personal messages window.
#include "accounts/CommentJournal.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <functional>

class QAction;
class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QMenu;
class QPlainTextEdit;
class QToolButton;

namespace pelmora {

class DropDownBox;
class TDANI;
class TForm4;
class ViewGrid;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(TDANI& data, QWidget* parent = nullptr);

    // The window disabled while this one is shown (the main window).
    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    // The window that "Table of personal messages" opens.
    void setMessagesWindow(TForm4* window) { messagesWindow_ = window; }

    accounts::CommentJournal& journal() { return journal_; }
    // The selection condition of the view, for the spreadsheet export.
    const Condition& condition() const { return journal_.condition(); }
    // Called by "Excel file" with the current condition.
    std::function<void(const Condition&)> exportSelection;
    QMenu* popupMenu() const { return PopupMenu1; }

    // The last step of opening the database: the first sort order is
    // chosen, which opens the view.
    void openJournalView();
    // The main window's "Message history ...": the whole journal.
    void openWholeJournal();

public slots:
    void SpeedButton1Click();  // search
    void SpeedButton2Click();  // destroy the sample
    void SpeedButton3Click();  // total list
    void SpeedButton4Click();  // destroy the selected record
    void RadioGroup1Click();
    void ComboBox1KeyPress();  // Enter
    void ComboBox2KeyPress();
    void ComboBox3KeyPress();
    void ComboBox1DropDown();
    void ComboBox2DropDown();
    void ComboBox3DropDown();
    void DateTimePicker1Change();
    void N4Click();
    void Excel1Click();
    void TABLE_ZHURNALAfterOpen();
    void TABLE_ZHURNALAfterScroll();
    void TABLE_ZHURNALAfterClose();
    // ZHURNAL changed: while the window is shown its list is reread.
    void journalChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormClose();
    void buildControls();
    void setCaptions();
    void fillPanes();
    // The names of the menu items the entries are about, read again each
    // time the view opens.
    void loadItemNames();
    accounts::JournalSearch searchFromControls() const;
    void runSearch();
    void quickSearch(QCheckBox* criterion);
    void fillDropDown(DropDownBox* box, int number);

    accounts::CommentJournal journal_;
    TDANI& data_;
    QHash<QString, QString> itemNames_;  // "TABLE/X": TM_NAME
    QPointer<QWidget> mainWindow_;
    QPointer<TForm4> messagesWindow_;

    ViewGrid* DBGrid1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // "Editing ..."
    QGroupBox* GroupBox2 = nullptr;  // the place pane's frame
    QGroupBox* GroupBox3 = nullptr;  // the comment pane's frame
    QPlainTextEdit* Memo1 = nullptr;  // place
    QPlainTextEdit* Memo2 = nullptr;  // comment
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    DropDownBox* ComboBox1 = nullptr;
    DropDownBox* ComboBox2 = nullptr;
    DropDownBox* ComboBox3 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* sorts_ = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N4 = nullptr;
    QMenu* N2 = nullptr;
    QAction* Excel1 = nullptr;
};

// The main window's entries of the clients grid's pop-up menu: N9 opens
// the personal messages window, N4 the whole comment journal.
void addMessageEntries(QMenu& menu, TForm4& messages, TForm3& journal);

}  // namespace pelmora
