/*
 * Builds the record editor's controls and keeps them in step with the view TABLE_MAIN. After open
 * and after scroll it shows the row's X and name, and outside Create mode it reloads the row into
 * the fields; after close it resets both displays and clears the fields. The three exclusive mode
 * buttons decide what the action button does: hand fields() to editing_.create or editing_.edit,
 * or call editing_.remove. The text field ComboBox4 holds the text split into lines and takes no
 * typing; the text window form7_ edits the text, and its approved signal writes the lines back
 * through setTextLines. An event filter routes the keys of the text field and of the two numeric
 * fields.
 */
#include "menu/ui/RecordEditor.h"
#include "platform/ui/Widgets.h"

#include "store/ProgramState.h"
#include "menu/MenuModel.h"
#include "menu/ui/TextWindow.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/ui/NumericFieldGuard.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora::menu {

namespace {

using ui::named;

// Checkable, so that the exclusive button group keeps exactly one mode button down.
QToolButton* modeButton(const char* name, QWidget* parent)
{
    auto* button = named(new QToolButton(parent), name);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// Sets both roles so that the colour shows on a label as well as on a button; here it turns the
// three required-field stars red.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A mode button's caption: black on the usual face when it is down, yellow
// on a dark face when it is not, so that both read well.
void setModeColors(QToolButton* button, bool pressed)
{
    // Each call starts again from the parent's palette, so a button going from up to down loses
    // the dark face it was given and gets the usual face back.
    QPalette palette = button->parentWidget() ? button->parentWidget()->palette() : QPalette();
    const QColor text = pressed ? QColor(Qt::black) : QColor(Qt::yellow);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::WindowText, text);
    if (!pressed)
        palette.setColor(QPalette::Button, QColor(0x3b, 0x46, 0x52));
    button->setPalette(palette);
}

// Lines of up to 100,000 characters must not size the boxes.
void keepNarrow(QComboBox* box)
{
    // The size hint comes from 30 characters rather than from the longest item.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(30);
}

// Shown as the main line's name while no table is open.
QString notSpecifiedText()
{
    return tr2(QStringLiteral("not specified"), QStringLiteral("не задано"));
}

}  // namespace

void DropDownComboBox::showPopup()
{
    // Emitted before the list opens, so a connected slot can refill the items that are about to
    // show.
    emit dropDown();
    QComboBox::showPopup();
}

RecordEditor::RecordEditor(ProgramState& state, QWidget* parent)
    : QWidget(parent), state_(state), editing_(state), form7_(std::make_unique<TForm7>())
{
    setObjectName(QStringLiteral("RecordEditor"));
    buildControls();
    setCaptions();
    // Starts in Create mode: the status box is enabled and the action button reads "Action
    // <Create>".
    SpeedButton17Click();
    // Starts with the closed-view displays: X shows "0", the name shows "not specified", and every
    // field is empty.
    TABLE_MAINAfterClose();

    const View& view = state_.data.TABLE_MAIN;
    connect(&view, &View::afterOpen, this, &RecordEditor::TABLE_MAINAfterOpen);
    connect(&view, &View::afterScroll, this, &RecordEditor::TABLE_MAINAfterScroll);
    connect(&view, &View::afterClose, this, &RecordEditor::TABLE_MAINAfterClose);
    connect(form7_.get(), &TForm7::approved, this, &RecordEditor::setTextLines);
    // If the view is already open, its afterOpen signal will not come again, so the row is shown
    // here.
    if (view.isOpen())
        TABLE_MAINAfterOpen();
}

RecordEditor::~RecordEditor() = default;

void RecordEditor::buildControls()
{
    Label8 = named(new QLabel(this), "Label8");
    StaticText2 = named(new QLabel(this), "StaticText2");
    StaticText2->setFrameShape(QFrame::Panel);
    StaticText2->setFrameShadow(QFrame::Sunken);
    StaticText2->setMinimumWidth(60);
    Label39 = named(new QLabel(this), "Label39");
    Label41 = named(new QLabel(this), "Label41");

    // With an exclusive group, checking one mode button unchecks the other two.
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    SpeedButton17 = modeButton("SpeedButton17", this);
    SpeedButton18 = modeButton("SpeedButton18", this);
    SpeedButton19 = modeButton("SpeedButton19", this);
    for (QToolButton* button : {SpeedButton17, SpeedButton18, SpeedButton19})
        modes_->addButton(button);
    SpeedButton21 = named(new QToolButton(this), "SpeedButton21");
    SpeedButton21->setToolButtonStyle(Qt::ToolButtonTextOnly);

    Label22 = named(new QLabel(this), "Label22");
    ComboBox1 = named(new QComboBox(this), "ComboBox1");
    keepNarrow(ComboBox1);
    Label23 = named(new QLabel(this), "Label23");
    ComboBox3 = named(new DropDownComboBox(this), "ComboBox3");
    // Editable with NoInsert: a typed name is not added to the list, whose items come only from
    // ComboBox3DropDown.
    ComboBox3->setEditable(true);
    ComboBox3->setInsertPolicy(QComboBox::NoInsert);
    keepNarrow(ComboBox3);
    Label24 = named(new QLabel(this), "Label24");
    ComboBox4 = named(new QComboBox(this), "ComboBox4");
    keepNarrow(ComboBox4);
    SpeedButton31 = named(new QToolButton(this), "SpeedButton31");
    SpeedButton31->setText(QStringLiteral("..."));

    Label25 = named(new QLabel(this), "Label25");
    Edit12 = named(new QLineEdit(this), "Edit12");
    NumericFieldGuard::keepDigits(Edit12, true);
    Label45 = named(new QLabel(QStringLiteral("*"), this), "Label45");
    Label26 = named(new QLabel(this), "Label26");
    Edit19 = named(new QLineEdit(this), "Edit19");
    NumericFieldGuard::keepDigits(Edit19, true);
    Label46 = named(new QLabel(QStringLiteral("*"), this), "Label46");
    Label27 = named(new QLabel(this), "Label27");
    ComboBox5 = named(new DropDownComboBox(this), "ComboBox5");
    Label47 = named(new QLabel(QStringLiteral("*"), this), "Label47");
    // setMarks later enables only the stars that the chosen status requires.
    for (QLabel* mark : {Label45, Label46, Label47})
        setTextColor(mark, Qt::red);
    Label48 = named(new QLabel(this), "Label48");
    Label49 = named(new QLabel(this), "Label49");
    Label49->setWordWrap(true);

    auto* current = new QHBoxLayout;
    current->addWidget(Label8);
    current->addWidget(StaticText2);
    current->addSpacing(16);
    current->addWidget(Label39);
    current->addWidget(Label41, 1);

    auto* modes = new QHBoxLayout;
    for (QToolButton* button : {SpeedButton17, SpeedButton18, SpeedButton19})
        modes->addWidget(button);
    modes->addStretch(1);
    modes->addWidget(SpeedButton21);

    // Row 3 fills nine columns with the number, price and currency, each with its label and star;
    // the rows above span columns 1 to 8, and the path row leaves column 8 to the "..." button.
    auto* fields = new QGridLayout;
    fields->addWidget(Label22, 0, 0);
    fields->addWidget(ComboBox1, 0, 1, 1, 8);
    fields->addWidget(Label23, 1, 0);
    fields->addWidget(ComboBox3, 1, 1, 1, 8);
    fields->addWidget(Label24, 2, 0);
    fields->addWidget(ComboBox4, 2, 1, 1, 7);
    fields->addWidget(SpeedButton31, 2, 8);
    fields->addWidget(Label25, 3, 0);
    fields->addWidget(Edit12, 3, 1);
    fields->addWidget(Label45, 3, 2);
    fields->addWidget(Label26, 3, 3);
    fields->addWidget(Edit19, 3, 4);
    fields->addWidget(Label46, 3, 5);
    fields->addWidget(Label27, 3, 6);
    fields->addWidget(ComboBox5, 3, 7);
    fields->addWidget(Label47, 3, 8);
    // The currency column takes any spare width.
    fields->setColumnStretch(7, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(current);
    layout->addLayout(modes);
    layout->addLayout(fields);
    layout->addWidget(Label48);
    layout->addWidget(Label49);
    layout->addStretch(1);

    connect(SpeedButton17, &QToolButton::clicked, this, &RecordEditor::SpeedButton17Click);
    connect(SpeedButton18, &QToolButton::clicked, this, &RecordEditor::SpeedButton18Click);
    connect(SpeedButton19, &QToolButton::clicked, this, &RecordEditor::SpeedButton19Click);
    connect(SpeedButton21, &QToolButton::clicked, this, &RecordEditor::SpeedButton21Click);
    connect(SpeedButton31, &QToolButton::clicked, this, &RecordEditor::SpeedButton31Click);
    // activated fires only on a user's choice, not on setCurrentIndex in loadCurrentRow, so
    // loading a row does not clear the fields it has just filled.
    connect(ComboBox1, &QComboBox::activated, this, &RecordEditor::ComboBox1Change);
    connect(ComboBox3, &DropDownComboBox::dropDown, this, &RecordEditor::ComboBox3DropDown);
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, &RecordEditor::ComboBox4Change);
    connect(ComboBox5, &DropDownComboBox::dropDown, this, &RecordEditor::ComboBox5DropDown);
    // Their keys go to eventFilter first, which can swallow them.
    for (QObject* guarded : {static_cast<QObject*>(ComboBox4), static_cast<QObject*>(Edit12),
                             static_cast<QObject*>(Edit19)})
        guarded->installEventFilter(this);
}

void RecordEditor::setCaptions()
{
    Label8->setText(tr2(QStringLiteral("X main line"), QStringLiteral("X главная строка")));
    Label39->setText(tr2(QStringLiteral("Name the main line"), QStringLiteral("Название главной строки")));
    Label22->setText(tr2(QStringLiteral("Status"), QStringLiteral("Статус")));
    Label23->setText(tr2(QStringLiteral("Name"), QStringLiteral("Назва")));
    Label24->setText(tr2(QStringLiteral("Path or description"), QStringLiteral("Путь / описание")));
    Label25->setText(tr2(QStringLiteral("Number"), QStringLiteral("количество")));
    Label26->setText(tr2(QStringLiteral("Price"), QStringLiteral("Цена")));
    Label27->setText(tr2(QStringLiteral("Currency"), QStringLiteral("Валюта")));
    SpeedButton17->setText(tr2(QStringLiteral("Create"), QStringLiteral("Создать")));
    SpeedButton18->setText(tr2(QStringLiteral("Edit"), QStringLiteral("Редактировать")));
    SpeedButton19->setText(tr2(QStringLiteral("Delete"), QStringLiteral("Удалить")));
    Label48->setText(tr2(QStringLiteral("* Required"), QStringLiteral("* Обязательный параметр")));
    Label49->setText(tr2(QStringLiteral("For menu and price tag \"Path, or the description\" can be left blank"),
                         QStringLiteral("Для меню и ценника \"Путь или описание\" можна оставлять пустым")));
    SpeedButton31->setToolTip(tr2(QStringLiteral("Form of editing text or reference path"),
                                  QStringLiteral("Форма редактирования текста или указание пути")));
    ComboBox4->setToolTip(tr2(QStringLiteral("The text is edited in its window: press Enter or start typing"),
                              QStringLiteral("Текст изменяется в своем окне: нажмите Enter или начните ввод")));
    // The item index is the status number that setMarks and fields() use; setMarks(0) matches the
    // first item chosen here.
    ComboBox1->addItems(statusLegend());
    ComboBox1->setCurrentIndex(0);
    setMarks(0);
}

// Create is also the answer when no mode button is down.
RecordEditor::Mode RecordEditor::mode() const
{
    if (SpeedButton18->isChecked())
        return Mode::Edit;
    if (SpeedButton19->isChecked())
        return Mode::Delete;
    return Mode::Create;
}

// The status can be chosen only in Create mode; in Edit and Delete it comes from the loaded row.
// In English the action caption reads, for example, "Action <Edit>".
void RecordEditor::setMode(QToolButton* pressed)
{
    pressed->setChecked(true);
    for (QToolButton* button : {SpeedButton17, SpeedButton18, SpeedButton19})
        setModeColors(button, button == pressed);
    SpeedButton21->setText(tr2(QStringLiteral("Action <"), QStringLiteral("Действие <")) + pressed->text()
                           + QLatin1Char('>'));
    ComboBox1->setEnabled(pressed == SpeedButton17);
}

void RecordEditor::SpeedButton17Click()
{
    setMode(SpeedButton17);
}

void RecordEditor::SpeedButton18Click()
{
    // The fields are cleared before loading, so they stay empty when the row cannot be read.
    setMode(SpeedButton18);
    clearFields();
    loadCurrentRow();
}

void RecordEditor::SpeedButton19Click()
{
    setMode(SpeedButton19);
    clearFields();
    loadCurrentRow();
}

void RecordEditor::SpeedButton21Click()
{
    // Only the button that is down decides the action; Delete uses none of the fields.
    switch (mode()) {
    case Mode::Create:
        editing_.create(fields());
        break;
    case Mode::Edit:
        editing_.edit(fields());
        break;
    case Mode::Delete:
        editing_.remove();
        break;
    }
}

void RecordEditor::SpeedButton31Click()
{
    // The window gets the chosen status and the text joined back from its lines; an approved edit
    // comes back through setTextLines.
    form7_->open(ComboBox1->currentIndex(), editorText(textLines()), window(), this);
}

// Collects every item, not only the one shown: the items together are the text.
QStringList RecordEditor::textLines() const
{
    QStringList lines;
    for (int i = 0; i < ComboBox4->count(); ++i)
        lines << ComboBox4->itemText(i);
    return lines;
}

RecordFields RecordEditor::fields() const
{
    // In RecordFields order: status index, name, joined text, number, price, currency.
    return {ComboBox1->currentIndex(), ComboBox3->currentText(), editorText(textLines()),
            NumericFieldGuard::value(Edit12), NumericFieldGuard::value(Edit19), ComboBox5->currentText()};
}

void RecordEditor::ComboBox1Change()
{
    // A new status empties the other fields and updates which stars are enabled.
    clearFields();
    setMarks(ComboBox1->currentIndex());
}

void RecordEditor::ComboBox3DropDown()
{
    // Suggestions depend on the name typed so far. If fetching them throws, the message is shown
    // and the list ends up empty. clear() also wipes the edit text, so the index is set to -1 and
    // the typed text is put back.
    const QString typed = ComboBox3->currentText();
    QStringList names;
    try {
        names = editing_.nameSuggestions(typed);
    } catch (const fb::Error& error) {
        Dialogs::instance().message(error.text());
    }
    ComboBox3->clear();
    ComboBox3->addItems(names);
    ComboBox3->setCurrentIndex(-1);
    ComboBox3->setEditText(typed);
}

void RecordEditor::ComboBox4Change()
{
    // Keeps the first line on show whatever item is picked; this does nothing while the box is
    // empty.
    if (ComboBox4->count() > 0 && ComboBox4->currentIndex() != 0)
        ComboBox4->setCurrentIndex(0);
}

void RecordEditor::ComboBox5DropDown()
{
    // The list is rebuilt from the settings' currencies each time it opens. If the previous choice
    // is no longer among them, findText gives -1 and the box shows nothing.
    const QString chosen = ComboBox5->currentText();
    ComboBox5->clear();
    ComboBox5->addItems(state_.settings.currencies);
    ComboBox5->setCurrentIndex(ComboBox5->findText(chosen));
}

void RecordEditor::setMarks(int status)
{
    // Which of number, price and currency the status requires.
    const RequiredMarks marks = requiredMarks(status);
    Label45->setEnabled(marks.quantity);
    Label46->setEnabled(marks.price);
    Label47->setEnabled(marks.currency);
}

void RecordEditor::setTextLines(const QStringList& lines)
{
    // Blocked so that ComboBox4Change does not run while the items are replaced; an empty list
    // leaves index -1.
    const QSignalBlocker blocker(ComboBox4);
    ComboBox4->clear();
    ComboBox4->addItems(lines);
    ComboBox4->setCurrentIndex(lines.isEmpty() ? -1 : 0);
}

void RecordEditor::clearFields()
{
    // The status box is left as it is; only the fields that follow it are emptied.
    ComboBox3->clear();
    ComboBox3->setEditText(QString());
    setTextLines({});
    ComboBox5->clear();
    // Empty, "0" greyed: the first digit typed is the number.
    Edit12->clear();
    Edit19->clear();
}

void RecordEditor::loadCurrentRow()
{
    // On a read error the message is shown. With no row the fields stay as they are.
    std::optional<RecordFields> row;
    try {
        row = editing_.currentRow();
    } catch (const fb::Error& error) {
        Dialogs::instance().message(error.text());
    }
    if (!row)
        return;
    clearFields();
    // A negative status leaves the chosen status as it is.
    if (row->status >= 0)
        ComboBox1->setCurrentIndex(row->status);
    setMarks(ComboBox1->currentIndex());
    ComboBox3->setEditText(row->name);
    setTextLines(menu::textLines(row->text));
    Edit12->setText(row->quantity);
    Edit19->setText(row->price);
    // The row's currency becomes the list's single item until the list is opened.
    ComboBox5->addItem(row->currency);
    ComboBox5->setCurrentIndex(0);
}

void RecordEditor::showCurrentRow()
{
    // A closed or empty view leaves the displays and the fields untouched.
    const View& view = state_.data.TABLE_MAIN;
    if (!view.isOpen() || view.isEmpty())
        return;
    StaticText2->setText(view.text(QStringLiteral("TM_X")));
    Label41->setText(view.text(QStringLiteral("TM_NAME")));
    // In Create mode the fields keep what the user has entered.
    if (mode() != Mode::Create)
        loadCurrentRow();
}

void RecordEditor::TABLE_MAINAfterOpen()
{
    showCurrentRow();
}

void RecordEditor::TABLE_MAINAfterScroll()
{
    showCurrentRow();
}

void RecordEditor::TABLE_MAINAfterClose()
{
    StaticText2->setText(QStringLiteral("0"));
    Label41->setText(notSpecifiedText());
    clearFields();
}

bool RecordEditor::ComboBox4KeyPress(QKeyEvent* event)
{
    // Tab still moves the focus on. The text is edited in the text window:
    // Enter, Space, F2 or a typed character opens it; every other key is
    // swallowed.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return false;
    const QString typed = event->text();
    // Control and Meta combinations are not typing, so they do not open the window.
    const bool opens = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                       || event->key() == Qt::Key_Space || event->key() == Qt::Key_F2
                       || (!typed.isEmpty() && typed.at(0).isPrint()
                           && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)));
    // The window opens only while the "..." button is enabled; either way the key is swallowed and
    // the first line is shown again.
    if (opens && SpeedButton31->isEnabled())
        SpeedButton31Click();
    ComboBox4Change();
    return true;
}

bool RecordEditor::numericFieldKeyPress(QLineEdit* field, QKeyEvent* event)
{
    // Keys that the guard accepts, such as editing keys, pass through. A single typed character is
    // mapped by numericFieldChar: it passes if it is unchanged, is inserted in its mapped form if
    // it maps to another character, and is swallowed otherwise.
    if (NumericFieldGuard::keyAccepted(*event))
        return false;
    const QString typed = event->text();
    const std::optional<QChar> kept = typed.size() == 1 ? numericFieldChar(typed.at(0)) : std::nullopt;
    if (kept && *kept == typed.at(0))
        return false;
    if (kept)
        field->insert(QString(*kept));
    return true;
}

bool RecordEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Other objects and other events go to the base class.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == ComboBox4)
            return ComboBox4KeyPress(key);
        if (watched == Edit12 || watched == Edit19)
            return numericFieldKeyPress(static_cast<QLineEdit*>(watched), key);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelmora::menu
