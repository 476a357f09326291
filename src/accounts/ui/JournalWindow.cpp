/*
 * Builds and runs the comment journal dialog: a grid over the journal view, with search criteria,
 * a sort choice, a place pane, a comment pane and a pop-up menu beside it. Buttons, combo boxes
 * and the date picker only gather control values and hand them to the CommentJournal member. Any
 * fb::Error is caught and its text shown in a message box. The view's open, scroll and close
 * signals refill the two panes, and its rowsChanged signal reloads the item-name cache that the
 * grid's place column reads. Showing the dialog disables the main window and opens the journal;
 * hiding it re-enables the window and closes the journal, so every open pairs with a close.
 */
#include "accounts/ui/JournalWindow.h"

#include "accounts/Selection.h"
#include "accounts/ui/MessagesWindow.h"
#include "accounts/ui/ShownTexts.h"
#include "accounts/ui/ViewGrid.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/Language.h"
#include "platform/ui/Widgets.h"
#include "store/DataModule.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// Every failing database call in this window reports through here, so an fb::Error becomes a
// message instead of leaving a slot.
void tell(const QString& text) { Dialogs::instance().message(text); }

}  // namespace

TForm3::TForm3(TDANI& data, QWidget* parent) : QDialog(parent), journal_(data), data_(data)
{
    setObjectName(QStringLiteral("TForm3"));
    // Before the grid's own model hears of new rows.
    connect(&journal_.TABLE_ZHURNAL, &View::rowsChanged, this, &TForm3::loadItemNames);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMaximizeButtonHint);
    // Qt calls the slots of one signal in the order they were connected, so the rowsChanged
    // connection above has to be made before buildControls creates the grid over the same view.
    buildControls();
    setCaptions();
    // At least 1000 by 640, or larger if the layout asks for it; unlike the messages window, this
    // dialog stays resizable.
    resize(sizeHint().expandedTo(QSize(1000, 640)));
}

void TForm3::buildControls()
{
    auto* columns = new QHBoxLayout(this);

    // Left: the buttons, the search, the sort and the two panes.
    auto* left = new QVBoxLayout;
    GroupBox1 = ui::make<QGroupBox>("GroupBox1", this);
    auto* editing = new QGridLayout(GroupBox1);
    SpeedButton1 = ui::speedButton("SpeedButton1", QString(), GroupBox1);
    SpeedButton3 = ui::speedButton("SpeedButton3", QString(), GroupBox1);
    SpeedButton4 = ui::speedButton("SpeedButton4", QString(), GroupBox1);
    SpeedButton2 = ui::speedButton("SpeedButton2", QString(), GroupBox1);
    CheckBox1 = ui::make<QCheckBox>("CheckBox1", GroupBox1);
    CheckBox2 = ui::make<QCheckBox>("CheckBox2", GroupBox1);
    CheckBox3 = ui::make<QCheckBox>("CheckBox3", GroupBox1);
    CheckBox4 = ui::make<QCheckBox>("CheckBox4", GroupBox1);
    DateTimePicker1 = ui::make<QDateEdit>("DateTimePicker1", GroupBox1);
    DateTimePicker1->setDisplayFormat(datetime::shortDateFormat());
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDate(QDate::currentDate());  // the window is made when the program starts
    // These combo boxes are wired below twice: Enter runs a quick search, and opening the list
    // fills it from the journal.
    ComboBox1 = ui::named(new DropDownBox(GroupBox1), "ComboBox1");
    ComboBox2 = ui::named(new DropDownBox(GroupBox1), "ComboBox2");
    ComboBox3 = ui::named(new DropDownBox(GroupBox1), "ComboBox3");
    // Each criterion check box sits left of its value control: row 1 is the date, row 2 the
    // client, row 3 the comment and row 4 the place. searchFromControls reads them in the same
    // pairs.
    editing->addWidget(SpeedButton1, 0, 0);
    editing->addWidget(SpeedButton3, 0, 1);
    editing->addWidget(CheckBox1, 1, 0);
    editing->addWidget(DateTimePicker1, 1, 1);
    editing->addWidget(CheckBox2, 2, 0);
    editing->addWidget(ComboBox1, 2, 1);
    editing->addWidget(CheckBox3, 3, 0);
    editing->addWidget(ComboBox2, 3, 1);
    editing->addWidget(CheckBox4, 4, 0);
    editing->addWidget(ComboBox3, 4, 1);
    editing->addWidget(SpeedButton4, 5, 0);
    editing->addWidget(SpeedButton2, 5, 1);
    left->addWidget(GroupBox1);

    RadioGroup1 = ui::make<QGroupBox>("RadioGroup1", this);
    auto* sortLayout = new QVBoxLayout(RadioGroup1);
    sorts_ = new QButtonGroup(this);
    // The button ids 0 to 3 are the sort orders that RadioGroup1Click passes on, and setCaptions
    // labels them by the same index.
    for (int i = 0; i < 4; ++i) {
        auto* choice = new QRadioButton(RadioGroup1);
        choice->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        sorts_->addButton(choice, i);
        sortLayout->addWidget(choice);
    }
    left->addWidget(RadioGroup1);

    GroupBox2 = ui::make<QGroupBox>("GroupBox2", this);
    auto* placeLayout = new QVBoxLayout(GroupBox2);
    Memo1 = ui::make<QPlainTextEdit>("Memo1", GroupBox2);
    placeLayout->addWidget(Memo1);
    GroupBox3 = ui::make<QGroupBox>("GroupBox3", this);
    auto* commentLayout = new QVBoxLayout(GroupBox3);
    Memo2 = ui::make<QPlainTextEdit>("Memo2", GroupBox3);
    commentLayout->addWidget(Memo2);
    left->addWidget(GroupBox2);
    left->addWidget(GroupBox3, 1);
    // The stretch factors 2 and 5 give the grid five sevenths of any extra width.
    columns->addLayout(left, 2);

    DBGrid1 = ui::named(new ViewGrid(journal_.TABLE_ZHURNAL, this), "DBGrid1");
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The place column names the menu item, not its markup.
    DBGrid1->setShownText(QStringLiteral("TZ_DATABASE_LINK"), [this](const QString& link) {
        // The key is the upper-case table, a slash and the position, the same form loadItemNames
        // stores. For example, a link to table menu_a at position 7 looks up "MENU_A/7"; a key
        // that is not cached gives shownPlace an empty name.
        const accounts::Place place = accounts::placeOf(link);
        return accounts::shownPlace(link, place,
                                    itemNames_.value(place.table.toUpper() + QLatin1Char('/') + place.position));
    });
    // With the filter installed, a Delete key pressed in the grid reaches eventFilter before the
    // grid sees it.
    DBGrid1->installEventFilter(this);
    columns->addWidget(DBGrid1, 5);

    PopupMenu1 = ui::make<QMenu>("PopupMenu1", this);
    N4 = PopupMenu1->addAction(QString());
    N4->setObjectName(QStringLiteral("N4"));
    N2 = PopupMenu1->addMenu(QString());
    N2->setObjectName(QStringLiteral("N2"));
    Excel1 = N2->addAction(QString());
    Excel1->setObjectName(QStringLiteral("Excel1"));

    connect(SpeedButton1, &QToolButton::clicked, this, &TForm3::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm3::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm3::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TForm3::SpeedButton4Click);
    connect(sorts_, &QButtonGroup::idClicked, this, &TForm3::RadioGroup1Click);
    connect(ComboBox1, &DropDownBox::enterPressed, this, &TForm3::ComboBox1KeyPress);
    connect(ComboBox2, &DropDownBox::enterPressed, this, &TForm3::ComboBox2KeyPress);
    connect(ComboBox3, &DropDownBox::enterPressed, this, &TForm3::ComboBox3KeyPress);
    connect(ComboBox1, &DropDownBox::dropDown, this, &TForm3::ComboBox1DropDown);
    connect(ComboBox2, &DropDownBox::dropDown, this, &TForm3::ComboBox2DropDown);
    connect(ComboBox3, &DropDownBox::dropDown, this, &TForm3::ComboBox3DropDown);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, &TForm3::DateTimePicker1Change);
    connect(N4, &QAction::triggered, this, &TForm3::N4Click);
    connect(Excel1, &QAction::triggered, this, &TForm3::Excel1Click);
    // customContextMenuRequested gives viewport coordinates for a scroll area, so the point is
    // mapped from the viewport to place the menu under the cursor.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos)); });

    View& view = journal_.TABLE_ZHURNAL;
    connect(&view, &View::afterOpen, this, &TForm3::TABLE_ZHURNALAfterOpen);
    connect(&view, &View::afterScroll, this, &TForm3::TABLE_ZHURNALAfterScroll);
    connect(&view, &View::afterClose, this, &TForm3::TABLE_ZHURNALAfterClose);
}

void TForm3::setCaptions()
{
    setWindowTitle(tr2(QStringLiteral("Journal of posts and comments"),
                       QStringLiteral("Журнал сообщений и комментариев")));
    const QString client = tr2(QStringLiteral("Name of client"), QStringLiteral("Назва клиента"));
    const QString comment = tr2(QStringLiteral("Comment"), QStringLiteral("Комментарий"));
    const QString place = tr2(QStringLiteral("The database and menu item"), QStringLiteral("База данных и позиция меню"));
    // Six captions, given in the grid's column order: number, date and time, IP, client, place and
    // comment.
    DBGrid1->viewModel()->setCaptions({tr2(QStringLiteral("s.n."), QStringLiteral("н/п")),
                                       tr2(QStringLiteral("Date and Time"), QStringLiteral("Дата и время")),
                                       tr2(QStringLiteral("IP of client"), QStringLiteral("IP клієнта")), client,
                                       place, comment});
    GroupBox1->setTitle(tr2(QStringLiteral("  Editing ...  "), QStringLiteral("  Редактирование ...  ")));
    GroupBox2->setTitle(tr2(QStringLiteral("  The database and menu item ...  "),
                            QStringLiteral("  База данных и позиция меню ...  ")));
    GroupBox3->setTitle(tr2(QStringLiteral("  Comment ...  "), QStringLiteral("  Комментарий ...  ")));
    SpeedButton1->setText(tr2(QStringLiteral("Searching ..."), QStringLiteral("Поиск ...")));
    SpeedButton3->setText(tr2(QStringLiteral("Total list"), QStringLiteral("Общий список")));
    SpeedButton4->setText(accounts::CommentJournal::deleteSelectedCaption());
    SpeedButton2->setText(accounts::CommentJournal::destroySelectionCaption());
    CheckBox1->setText(tr2(QStringLiteral("Date"), QStringLiteral("Дата")));
    CheckBox2->setText(client);
    CheckBox3->setText(comment);
    CheckBox4->setText(place);
    RadioGroup1->setTitle(tr2(QStringLiteral("Sort by ..."), QStringLiteral("Сортировка по ...")));
    const QStringList sorts = accounts::journalSortCaptions();
    // Button i gets caption i, matching the ids set in buildControls.
    for (int i = 0; i < sorts.size(); ++i)
        sorts_->button(i)->setText(sorts[i]);
    N4->setText(tr2(QStringLiteral("Table of personal messages"), QStringLiteral("Таблица личных сообщений")));
    N2->setTitle(tr2(QStringLiteral("Unload the sample in the ..."), QStringLiteral("Вигрузить выборку в ...")));
    Excel1->setText(tr2(QStringLiteral("Excel file"), QStringLiteral("файл  Excel")));
}

// ------------------------------------------------------------ show / close

void TForm3::openJournalView()
{
    // Checking a button from code does not emit idClicked, so RadioGroup1Click does not run here
    // and the order is set directly. Unlike the slots, this call does not catch fb::Error, so the
    // error reaches the caller.
    sorts_->button(accounts::kSortByDate)->setChecked(true);
    journal_.setSortOrder(accounts::kSortByDate);
}

void TForm3::openWholeJournal()
{
    // The condition is cleared before show(), so the open that showEvent triggers lists every
    // entry.
    journal_.clearCondition();
    show();
    raise();
    activateWindow();
}

void TForm3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is restored, so
    // the journal is opened and closed only on the program's own show and hide.
    if (!event->spontaneous())
        FormShow();
}

void TForm3::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormClose();
}

void TForm3::FormShow()
{
    // mainWindow_ is a QPointer: it is null if never set or if that window is gone.
    if (mainWindow_)
        mainWindow_->setEnabled(false);
    ui::centreOn(this, mainWindow_);
    try {
        journal_.open();
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm3::FormClose()
{
    if (mainWindow_)
        mainWindow_->setEnabled(true);
    journal_.close();
}

void TForm3::journalChanged()
{
    // While hidden the journal is closed and is opened again on the next show, so there is nothing
    // to reread.
    if (!isVisible())
        return;
    try {
        journal_.refresh();
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

// ------------------------------------------------------------------ panes

void TForm3::fillPanes()
{
    const View& view = journal_.TABLE_ZHURNAL;
    // An empty view clears the panes along the same path as a close.
    if (view.isEmpty()) {
        TABLE_ZHURNALAfterClose();
        return;
    }
    Memo1->setPlainText(accounts::placePaneLines(view.text(QStringLiteral("TZ_DATABASE_LINK"))).join(QLatin1Char('\n')));
    QString comment = view.text(QStringLiteral("TZ_KOMENT"));
    // CR LF is replaced first, so "a\r\nb" becomes one line break rather than two; any lone CR
    // left after that becomes a line break too.
    comment.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    comment.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Memo2->setPlainText(comment);
}

void TForm3::loadItemNames()
{
    // The cache is cleared first, so names from the previous contents never outlive a failed
    // query.
    itemNames_.clear();
    const fb::ResultTable& rows = journal_.TABLE_ZHURNAL.table();
    const int column = rows.column(QStringLiteral("TZ_DATABASE_LINK"));
    // Without the link column the cache stays empty and every place shows without a name.
    if (column < 0)
        return;
    QSet<QString> tables;
    for (int row = 0; row < rows.size(); ++row) {
        const accounts::Place place = accounts::placeOf(rows.displayText(row, column));
        // Only menu-row links whose table passes plainTableName are queried. Upper-casing them in
        // a set means "menu_a" and "MENU_A" are read once.
        if (place.kind == accounts::Place::Kind::MenuRow && accounts::plainTableName(place.table))
            tables.insert(place.table.toUpper());
    }
    for (const QString& table : std::as_const(tables)) {
        try {
            // The table name is joined into the SQL text; only names that passed plainTableName
            // above reach this line.
            const fb::ResultTable names = data_.RIZNE.select({QStringLiteral("SELECT TM_X, TM_NAME FROM ") + table});
            for (int row = 0; row < names.size(); ++row)
                itemNames_.insert(table + QLatin1Char('/') + names.displayText(row, 0), names.displayText(row, 1));
        } catch (const std::exception&) {
            // A table that is gone: its entries show the table and the number.
        }
    }
}

// Both opening and moving to another row refill the panes from the current row.
void TForm3::TABLE_ZHURNALAfterOpen() { fillPanes(); }
void TForm3::TABLE_ZHURNALAfterScroll() { fillPanes(); }

void TForm3::TABLE_ZHURNALAfterClose()
{
    Memo1->clear();
    Memo2->clear();
}

// ----------------------------------------------------------------- search

accounts::JournalSearch TForm3::searchFromControls() const
{
    // Every value is read even when its box is unticked; the by-flags decide which ones the search
    // uses.
    accounts::JournalSearch s;
    s.byDate = CheckBox1->isChecked();
    s.date = DateTimePicker1->date();
    s.byClient = CheckBox2->isChecked();
    s.client = ComboBox1->currentText();
    s.byComment = CheckBox3->isChecked();
    s.comment = ComboBox2->currentText();
    s.byPlace = CheckBox4->isChecked();
    s.place = ComboBox3->currentText();
    return s;
}

void TForm3::runSearch()
{
    try {
        journal_.search(searchFromControls());
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm3::quickSearch(QCheckBox* criterion)
{
    // Ticks the criterion, searches, then unticks it. The box always ends unticked, even if it was
    // ticked before.
    criterion->setChecked(true);
    runSearch();
    criterion->setChecked(false);
}

void TForm3::SpeedButton1Click() { runSearch(); }

void TForm3::SpeedButton3Click()
{
    try {
        journal_.totalList();
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm3::RadioGroup1Click()
{
    try {
        journal_.setSortOrder(sorts_->checkedId());
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm3::ComboBox1KeyPress() { quickSearch(CheckBox2); }
void TForm3::ComboBox2KeyPress() { quickSearch(CheckBox3); }
void TForm3::ComboBox3KeyPress() { quickSearch(CheckBox4); }

void TForm3::fillDropDown(DropDownBox* box, int number)
{
    try {
        // The number (1 to 3) tells the journal which criterion's values to list, and the text
        // already typed is passed along with it.
        box->setValues(journal_.dropDownValues(number, box->currentText()));
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm3::ComboBox1DropDown() { fillDropDown(ComboBox1, 1); }
void TForm3::ComboBox2DropDown() { fillDropDown(ComboBox2, 2); }
void TForm3::ComboBox3DropDown() { fillDropDown(ComboBox3, 3); }

// Any date change, including one made with the picker's arrows, runs a search by that date.
void TForm3::DateTimePicker1Change() { quickSearch(CheckBox1); }

// ---------------------------------------------------------------- deletes

void TForm3::SpeedButton4Click() { journal_.deleteSelected(); }
// Unlike the Delete key, which calls SpeedButton4Click, this button calls destroySelection.
void TForm3::SpeedButton2Click() { journal_.destroySelection(); }

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    // Delete in the grid acts like the delete-selected button. Returning true stops the grid from
    // handling the key as well.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        SpeedButton4Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------- pop-up menu

void TForm3::N4Click()
{
    // close() hides this window, and its hideEvent re-enables the main window; the messages
    // window's own show then disables it again.
    close();
    if (messagesWindow_) {
        messagesWindow_->show();
        messagesWindow_->raise();
        messagesWindow_->activateWindow();
    }
}

void TForm3::Excel1Click()
{
    // Nothing happens until the owner assigns exportSelection; when it has, it receives the
    // journal's current condition.
    if (exportSelection)
        exportSelection(journal_.condition());
}

// ------------------------------------------------------- main window entries

void addMessageEntries(QMenu& menu, TForm4& messages, TForm3& journal)
{
    QAction* n9 = menu.addAction(tr2(QStringLiteral("Table of personal messages"),
                                     QStringLiteral("Таблица личных сообщений")));
    n9->setObjectName(QStringLiteral("N9"));
    // Using the messages window as the context object ends the connection if that window is
    // destroyed.
    QObject::connect(n9, &QAction::triggered, &messages, [&messages] {
        messages.show();
        messages.raise();
        messages.activateWindow();
    });
    QAction* n4 = menu.addAction(tr2(QStringLiteral("Message history ..."), QStringLiteral("Журнал сообщений ...")));
    n4->setObjectName(QStringLiteral("N4"));
    // openWholeJournal clears the condition before showing, so this entry always lists the whole
    // journal.
    QObject::connect(n4, &QAction::triggered, &journal, &TForm3::openWholeJournal);
}

}  // namespace pelmora
