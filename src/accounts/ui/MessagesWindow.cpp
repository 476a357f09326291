/*
 * Builds and runs the personal messages dialog: a grid over the chat view and a preview of the
 * current message and its picture. It also holds search criteria, an editor, a tickable list of
 * clients and a choice of operation carried out by one button. Controls only gather values and
 * pass them to the board_ member; fb::Error is caught and its text shown. Showing the dialog
 * disables the main window, fits and centres the dialog, opens the board and refills the client
 * list; hiding it re-enables the window and closes the board. The view's open, scroll and close
 * signals all redraw the preview.
 */
#include "accounts/ui/MessagesWindow.h"

#include "accounts/Selection.h"
#include "accounts/ui/ShownTexts.h"
#include "accounts/ui/ViewGrid.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "platform/Tags.h"
#include "platform/ui/Widgets.h"
#include "store/DataModule.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QImageReader>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora {

using accounts::MessageOperation;

namespace {

// Every failing database call here reports through this helper instead of letting the error leave
// a slot.
void tell(const QString& text) { Dialogs::instance().message(text); }

}  // namespace

TForm4::TForm4(TDANI& data, QWidget* parent) : QDialog(parent), board_(data)
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildControls();
    setCaptions();
    // The wanted size is kept because FormShow fits it to the screen each time the dialog opens;
    // until then the dialog is fixed at that size.
    preferredSize_ = sizeHint().expandedTo(QSize(1000, 640));
    setFixedSize(preferredSize_);
}

void TForm4::buildControls()
{
    auto* top = new QVBoxLayout(this);
    // A single page; SpeedButton6Click returns to index 0 after an operation.
    PageControl1 = ui::make<QTabWidget>("PageControl1", this);
    top->addWidget(PageControl1);
    auto* page = new QWidget(PageControl1);
    PageControl1->addTab(page, QString());
    auto* columns = new QHBoxLayout(page);

    // Left: the grid, its hint and the whole text of the current message.
    auto* left = new QVBoxLayout;
    DBGrid1 = ui::named(new ViewGrid(board_.TABLE_CHAT, page), "DBGrid1");
    Label2 = ui::make<QLabel>("Label2", page);
    Label2->setWordWrap(true);
    DBMemo1 = ui::make<QPlainTextEdit>("DBMemo1", page);
    DBMemo1->setReadOnly(true);
    // The memo's 110-pixel height matches the 110 by 110 picture box next to it.
    DBMemo1->setMaximumHeight(110);
    Image1 = ui::make<QLabel>("Image1", page);
    Image1->setFixedSize(110, 110);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFrameStyle(QFrame::StyledPanel);
    // The picture box stays hidden until showCurrentText finds a picture path in the current
    // message.
    Image1->hide();
    // Messages show by their words; a picture message with a picture.
    const QIcon pictureIcon = QIcon::fromTheme(QStringLiteral("image-x-generic"),
                                               style()->standardIcon(QStyle::SP_FileIcon));
    // The column shows shownMessageText of the stored value, with the picture icon only on rows
    // where messagePicturePath finds a path.
    DBGrid1->setShownText(QStringLiteral("CHAT_TEXT"), &accounts::shownMessageText, [pictureIcon](const QString& stored) {
        return accounts::messagePicturePath(stored).isEmpty() ? QIcon() : pictureIcon;
    });
    left->addWidget(DBGrid1, 1);
    left->addWidget(Label2);
    auto* current = new QHBoxLayout;
    current->addWidget(DBMemo1, 1);
    current->addWidget(Image1);
    left->addLayout(current);

    // Search criteria.
    searchBox_ = new QGroupBox(page);
    auto* search = new QGridLayout(searchBox_);
    CheckBox1 = ui::make<QCheckBox>("CheckBox1", searchBox_);
    Edit1 = ui::make<QLineEdit>("Edit1", searchBox_);
    Edit2 = ui::make<QLineEdit>("Edit2", searchBox_);
    CheckBox2 = ui::make<QCheckBox>("CheckBox2", searchBox_);
    ComboBox1 = ui::named(new DropDownBox(searchBox_), "ComboBox1");
    CheckBox3 = ui::make<QCheckBox>("CheckBox3", searchBox_);
    ComboBox2 = ui::named(new DropDownBox(searchBox_), "ComboBox2");
    CheckBox4 = ui::make<QCheckBox>("CheckBox4", searchBox_);
    ComboBox3 = ui::named(new DropDownBox(searchBox_), "ComboBox3");
    CheckBox5 = ui::make<QCheckBox>("CheckBox5", searchBox_);
    DateTimePicker1 = ui::make<QDateEdit>("DateTimePicker1", searchBox_);
    DateTimePicker1->setDisplayFormat(datetime::shortDateFormat());
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDate(QDate::currentDate());
    CheckBox6 = ui::make<QCheckBox>("CheckBox6", searchBox_);
    SpeedButton2 = ui::speedButton("SpeedButton2", QString(), searchBox_);
    SpeedButton7 = ui::speedButton("SpeedButton7", QString(), searchBox_);
    SpeedButton1 = ui::speedButton("SpeedButton1", QString(), searchBox_);
    // Both number boxes start at "0" and accept only digits. The event filter also screens keys
    // and restores "0" when a box loses focus empty.
    for (QLineEdit* box : {Edit1, Edit2}) {
        box->setText(QStringLiteral("0"));
        // The pattern also accepts an empty string, which is why Edit1Exit and Edit2Exit put "0"
        // back.
        box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
        box->installEventFilter(this);
    }
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(Edit1);
    numbers->addWidget(Edit2);
    auto* reading = new QHBoxLayout;
    reading->addWidget(DateTimePicker1, 1);
    reading->addWidget(CheckBox6);
    search->addWidget(CheckBox1, 0, 0);
    search->addLayout(numbers, 0, 1);
    search->addWidget(CheckBox2, 1, 0);
    search->addWidget(ComboBox1, 1, 1);
    search->addWidget(CheckBox3, 2, 0);
    search->addWidget(ComboBox2, 2, 1);
    search->addWidget(CheckBox4, 3, 0);
    search->addWidget(ComboBox3, 3, 1);
    search->addWidget(CheckBox5, 4, 0);
    search->addLayout(reading, 4, 1);
    auto* searchButtons = new QHBoxLayout;
    searchButtons->addWidget(SpeedButton2);
    searchButtons->addWidget(SpeedButton7);
    searchButtons->addStretch(1);
    searchButtons->addWidget(SpeedButton1);
    // The button row spans both columns of the search grid.
    search->addLayout(searchButtons, 5, 0, 1, 2);
    left->addWidget(searchBox_);
    columns->addLayout(left, 3);

    // Right: the editor, the clients and the operations.
    auto* right = new QVBoxLayout;
    RichEdit1 = ui::make<QPlainTextEdit>("RichEdit1", page);
    Label5 = ui::make<QLabel>("Label5", page);
    SpeedButton3 = ui::speedButton("SpeedButton3", QString(), page);
    auto* editorRow = new QHBoxLayout;
    editorRow->addWidget(Label5, 1);
    editorRow->addWidget(SpeedButton3);
    right->addWidget(RichEdit1, 2);
    right->addLayout(editorRow);

    GroupBox1 = ui::make<QGroupBox>("GroupBox1", page);
    auto* clients = new QVBoxLayout(GroupBox1);
    CheckListBox1 = ui::make<QListWidget>("CheckListBox1", GroupBox1);
    Label1 = ui::make<QLabel>("Label1", GroupBox1);
    SpeedButton4 = ui::speedButton("SpeedButton4", QString(), GroupBox1);
    SpeedButton5 = ui::speedButton("SpeedButton5", QString(), GroupBox1);
    clients->addWidget(Label1);
    clients->addWidget(CheckListBox1, 1);
    clients->addWidget(SpeedButton4);
    clients->addWidget(SpeedButton5);
    right->addWidget(GroupBox1, 2);

    RadioGroup1 = ui::make<QGroupBox>("RadioGroup1", page);
    auto* choices = new QVBoxLayout(RadioGroup1);
    operations_ = new QButtonGroup(this);
    // Ids 0 to kMessageOperations - 1 are cast straight to MessageOperation in SpeedButton6Click,
    // so the button order follows that enum.
    for (int i = 0; i < accounts::kMessageOperations; ++i) {
        auto* choice = new QRadioButton(RadioGroup1);
        choice->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        operations_->addButton(choice, i);
        choices->addWidget(choice);
    }
    // With the first operation checked, checkedId has a value from the start and RadioGroup1Click
    // can caption SpeedButton6.
    operations_->button(0)->setChecked(true);
    SpeedButton6 = ui::speedButton("SpeedButton6", QString(), page);
    right->addWidget(RadioGroup1);
    right->addWidget(SpeedButton6);
    columns->addLayout(right, 2);

    connect(DBGrid1, &QTableView::doubleClicked, this, &TForm4::DBGrid1DblClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm4::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm4::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm4::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TForm4::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TForm4::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TForm4::SpeedButton6Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &TForm4::SpeedButton7Click);
    connect(operations_, &QButtonGroup::idClicked, this, &TForm4::RadioGroup1Click);
    connect(CheckListBox1, &QListWidget::itemClicked, this, &TForm4::CheckListBox1Click);
    // Enter in either number box searches by the number range.
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { quickSearch(CheckBox1); });
    connect(Edit2, &QLineEdit::returnPressed, this, [this] { quickSearch(CheckBox1); });
    connect(ComboBox1, &DropDownBox::enterPressed, this, &TForm4::ComboBox1KeyPress);
    connect(ComboBox2, &DropDownBox::enterPressed, this, &TForm4::ComboBox2KeyPress);
    connect(ComboBox3, &DropDownBox::enterPressed, this, &TForm4::ComboBox3KeyPress);
    connect(ComboBox1, &DropDownBox::dropDown, this, &TForm4::ComboBox1DropDown);
    connect(ComboBox2, &DropDownBox::dropDown, this, &TForm4::ComboBox2DropDown);
    connect(ComboBox3, &DropDownBox::dropDown, this, &TForm4::ComboBox3DropDown);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, &TForm4::DateTimePicker1Change);
    // clicked fires only on user clicks, not on setChecked from code.
    connect(CheckBox6, &QCheckBox::clicked, this, &TForm4::CheckBox6Click);

    View& view = board_.TABLE_CHAT;
    // A close leaves the view empty, so the same slot also clears the preview.
    connect(&view, &View::afterOpen, this, &TForm4::showCurrentText);
    connect(&view, &View::afterScroll, this, &TForm4::showCurrentText);
    connect(&view, &View::afterClose, this, &TForm4::showCurrentText);
}

void TForm4::setCaptions()
{
    setWindowTitle(tr2(QStringLiteral("Private Messages"), QStringLiteral("Личные сообщения")));
    PageControl1->setTabText(0, tr2(QStringLiteral("  Table messages  "), QStringLiteral("  Таблица сообщений  ")));
    GroupBox1->setTitle(tr2(QStringLiteral("  Table customers ...  "), QStringLiteral("  Таблица клиентов ...  ")));
    const QString number = tr2(QStringLiteral("s.n."), QStringLiteral("н/п"));
    const QString from = tr2(QStringLiteral("From the client ..."), QStringLiteral("От клиента ..."));
    const QString to = tr2(QStringLiteral("... to the client"), QStringLiteral("... к клиенту"));
    const QString reading = tr2(QStringLiteral("Date of reading"), QStringLiteral("Дата прочтения"));
    const QString text = tr2(QStringLiteral("Message Text"), QStringLiteral("Текст сообщения"));
    // Six captions in the grid's column order; the receiver's IP caption is used only here.
    DBGrid1->viewModel()->setCaptions(
        {number, from, to, tr2(QStringLiteral("... to IP client"), QStringLiteral("... к IP клиента")), reading, text});
    Label2->setText(tr2(QStringLiteral("To select a text message in the edit form by double-clicking the mouse"),
                        QStringLiteral("Для выбора текста сообщения у форму редактирования щелкните два раза мышью")));
    CheckBox1->setText(number);
    CheckBox2->setText(from);
    CheckBox3->setText(to);
    CheckBox4->setText(text);
    CheckBox5->setText(reading);
    // The caption stays the same in every language.
    CheckBox6->setText(QStringLiteral("null"));
    SpeedButton7->setText(tr2(QStringLiteral("Total list"), QStringLiteral("Общий список")));
    SpeedButton2->setText(tr2(QStringLiteral("SEARCH ..."), QStringLiteral("ПОИСК ...")));
    SpeedButton3->setText(tr2(QStringLiteral("Clear ..."), QStringLiteral("Очистить ...")));
    SpeedButton4->setText(
        tr2(QStringLiteral("--- noting all the clients ---"), QStringLiteral("--- отметить всех клиентов ---")));
    SpeedButton5->setText(tr2(QStringLiteral("--- remove all tags ---"), QStringLiteral("--- снять все метки ---")));
    SpeedButton1->setText(tr2(QStringLiteral("Download to Excel"), QStringLiteral("Загрузить в Excel")));
    Label5->setText(tr2(QStringLiteral("no more than 900 characters"), QStringLiteral("не более 900 символов")));
    Label1->setText(tr2(QStringLiteral("NOT STATED"), QStringLiteral("НЕ ЗАДАНО")));
    const QStringList captions = accounts::messageOperationCaptions();
    for (int i = 0; i < captions.size(); ++i)
        operations_->button(i)->setText(captions[i]);
    // Called after the buttons have text, so SpeedButton6 copies the checked operation's caption;
    // the buttons have no text before this.
    RadioGroup1Click();
}

// ------------------------------------------------------------ show / close

void TForm4::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, so only the program's own show and hide open
    // and close the board.
    if (!event->spontaneous())
        FormShow();
}

void TForm4::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormClose();
}

void TForm4::FormShow()
{
    if (mainWindow_)
        mainWindow_->setEnabled(false);
    // A fixed-size dialog, as large as the operator's screen allows.
    ui::fitFixedSize(this, preferredSize_, mainWindow_);
    ui::centreOn(this, mainWindow_);
    // The label naming the last clicked client is reset on every show.
    Label1->setText(tr2(QStringLiteral("NOT STATED"), QStringLiteral("НЕ ЗАДАНО")));
    // Cleared before the open, so if the open fails the list is empty rather than holding names
    // from before.
    CheckListBox1->clear();
    try {
        board_.open();
        for (const QString& name : board_.clientNames()) {
            auto* item = new QListWidgetItem(name, CheckListBox1);
            // Every client starts unticked; tickedClients later reads these check states.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm4::FormClose()
{
    if (mainWindow_)
        mainWindow_->setEnabled(true);
    board_.close();
}

void TForm4::messagesChanged()
{
    // While hidden the board is closed and is opened again on the next show.
    if (!isVisible())
        return;
    try {
        board_.refresh();
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

// ------------------------------------------------------------------ grid

void TForm4::showCurrentText()
{
    const View& view = board_.TABLE_CHAT;
    // An empty view gives empty text, which clears the memo and, with no path, hides the picture
    // box.
    const QString stored = view.isEmpty() ? QString() : view.text(QStringLiteral("CHAT_TEXT"));
    DBMemo1->setPlainText(accounts::shownMessageText(stored));
    // The picture a picture message sends, as far as its file can be read.
    QString path = accounts::messagePicturePath(stored);
    // A relative path is resolved against the program folder.
    if (!path.isEmpty() && QDir::isRelativePath(path))
        path = programPath(path);
    // The previous picture and "?" are cleared first, so a message without a picture shows none.
    Image1->setPixmap(QPixmap());
    Image1->setText(QString());
    Image1->setToolTip(QDir::toNativeSeparators(path));
    if (!path.isEmpty()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // The size is invalid when the file is missing or is not a readable image format.
        const QSize full = reader.size();
        if (full.isValid()) {
            // The image is decoded already scaled to the box while keeping its proportions; for
            // example, an 800 by 400 image into a 100 by 100 area becomes 100 by 50.
            reader.setScaledSize(full.scaled(Image1->contentsRect().size(), Qt::KeepAspectRatio));
            Image1->setPixmap(QPixmap::fromImage(reader.read()));
        } else {
            // The file is gone or is no picture.
            Image1->setText(QStringLiteral("?"));
        }
    }
    // The box shows whenever there is a path, even if the file could not be read, so the "?" and
    // the path in the tooltip stay visible.
    Image1->setVisible(!path.isEmpty());
}

void TForm4::DBGrid1DblClick()
{
    const View& view = board_.TABLE_CHAT;
    if (view.isEmpty()) {
        tell(accounts::emptyTableText());
        return;
    }
    // Only the text between <Text> and </Text> goes into the editor, after editorTextOf has
    // converted it.
    RichEdit1->setPlainText(
        accounts::editorTextOf(ExtractTag(view.text(QStringLiteral("CHAT_TEXT")), u"<Text>", u"</Text>")));
}

// ---------------------------------------------------------------- search

accounts::MessageSearch TForm4::searchFromControls() const
{
    // Every value is read even when its box is unticked; the by-flags decide which ones the search
    // uses.
    accounts::MessageSearch s;
    s.byNumber = CheckBox1->isChecked();
    s.numberFrom = Edit1->text();
    s.numberTo = Edit2->text();
    s.bySender = CheckBox2->isChecked();
    s.sender = ComboBox1->currentText();
    s.byReceiver = CheckBox3->isChecked();
    s.receiver = ComboBox2->currentText();
    s.byText = CheckBox4->isChecked();
    s.text = ComboBox3->currentText();
    s.byReading = CheckBox5->isChecked();
    // Both the unread flag and the date are passed; which one applies is left to the board.
    s.unread = CheckBox6->isChecked();
    s.readingDate = DateTimePicker1->date();
    return s;
}

void TForm4::runSearch()
{
    try {
        board_.search(searchFromControls());
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm4::quickSearch(QCheckBox* criterion)
{
    // Ticks the criterion, searches, then unticks it, so the box always ends unticked.
    criterion->setChecked(true);
    runSearch();
    criterion->setChecked(false);
}

void TForm4::SpeedButton2Click() { runSearch(); }

void TForm4::SpeedButton7Click()
{
    try {
        board_.totalList();
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm4::Edit1Exit()
{
    // An emptied box goes back to "0", so a number search always gets a number.
    if (Edit1->text().isEmpty())
        Edit1->setText(QStringLiteral("0"));
}

void TForm4::Edit2Exit()
{
    if (Edit2->text().isEmpty())
        Edit2->setText(QStringLiteral("0"));
}

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 || watched == Edit2) {
        if (event->type() == QEvent::KeyPress) {
            // Digits, backspace, tab and Enter; keys that type nothing
            // (arrows, Home, Delete) move and edit as usual.
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString typed = key->text();
            // For example, "5" passes; "a" is swallowed; an Arabic-Indic digit counts as a digit
            // but is not below 128, so it is swallowed too; arrow keys have empty text and pass.
            const bool allowed = typed.isEmpty() || (typed.size() == 1 && typed[0].isDigit() && typed[0].unicode() < 128)
                                 || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab
                                 || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Returning true swallows the key before the line edit sees it.
            if (!allowed)
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            // The focus-out is still passed on below, so the box loses focus as usual after "0" is
            // restored.
            if (watched == Edit1)
                Edit1Exit();
            else
                Edit2Exit();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm4::ComboBox1KeyPress() { quickSearch(CheckBox2); }
void TForm4::ComboBox2KeyPress() { quickSearch(CheckBox3); }
void TForm4::ComboBox3KeyPress() { quickSearch(CheckBox4); }

void TForm4::fillDropDown(DropDownBox* box, int number)
{
    try {
        box->setValues(board_.dropDownValues(number, box->currentText()));
    } catch (const fb::Error& e) {
        tell(e.text());
    }
}

void TForm4::ComboBox1DropDown() { fillDropDown(ComboBox1, 1); }
void TForm4::ComboBox2DropDown() { fillDropDown(ComboBox2, 2); }
void TForm4::ComboBox3DropDown() { fillDropDown(ComboBox3, 3); }

// A change of the reading date searches by reading date.
void TForm4::DateTimePicker1Change() { quickSearch(CheckBox5); }

void TForm4::CheckBox6Click()
{
    // Ticking "null" disables the date and at once searches by reading with the unread flag set.
    // Unticking only re-enables the picker and runs no search.
    if (CheckBox6->isChecked()) {
        DateTimePicker1->setEnabled(false);
        quickSearch(CheckBox5);
    } else {
        DateTimePicker1->setEnabled(true);
    }
}

// ------------------------------------------------------- editor, clients

void TForm4::SpeedButton3Click()
{
    // The editor is cleared only when the question returns true.
    if (Dialogs::instance().question(tr2(QStringLiteral("Clear message ?"), QStringLiteral("Очистить текст сообщения ?"))))
        RichEdit1->clear();
}

void TForm4::setAllClients(bool ticked)
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void TForm4::SpeedButton4Click() { setAllClients(true); }
void TForm4::SpeedButton5Click() { setAllClients(false); }

// The label shows the last clicked client, whatever the item's tick state.
void TForm4::CheckListBox1Click(QListWidgetItem* item)
{
    if (item)
        Label1->setText(item->text());
}

// Names come back in list order, as they were read when the window was shown.
QStringList TForm4::tickedClients() const
{
    QStringList names;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            names << CheckListBox1->item(i)->text();
    }
    return names;
}

// ------------------------------------------------------------ operations

void TForm4::RadioGroup1Click()
{
    // max with 0 treats "none checked" (id -1) as the first operation.
    const int chosen = std::max(0, operations_->checkedId());
    SpeedButton6->setText(operations_->button(chosen)->text());
}

void TForm4::SpeedButton6Click()
{
    // The same fallback as RadioGroup1Click, so the operation performed always matches the
    // button's caption.
    const auto operation = static_cast<MessageOperation>(std::max(0, operations_->checkedId()));
    const accounts::OperationOutcome outcome = board_.perform(operation, RichEdit1->toPlainText(), tickedClients());
    // Any outcome except Cancelled selects the message table tab.
    if (outcome.kind != accounts::OperationOutcome::Kind::Cancelled)
        PageControl1->setCurrentIndex(0);
}

void TForm4::SpeedButton1Click()
{
    // Nothing happens until the owner assigns exportSelection; when it has, it receives the
    // board's current condition.
    if (exportSelection)
        exportSelection(board_.condition());
}

}  // namespace pelmora
