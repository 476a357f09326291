/*
 * Builds the search tab: seven tick boxes, one per criterion, each beside an editable value list
 * or a from–to pair of number fields. The search button hands criteria() to search_. The
 * substitute button copies the current row's values into the fields, and the third button shows
 * the general table. Each value list is refilled from search_.valueList just before it opens.
 * Enter in a criterion's field runs a search with that criterion ticked for the moment, and the
 * number fields filter their keys.
 */
#include "menu/ui/SearchPanel.h"
#include "platform/ui/Widgets.h"

#include "menu/RecordEditing.h"
#include "menu/ui/RecordEditor.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/ProgramState.h"
#include "store/ui/NumericFieldGuard.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora::menu {

namespace {

using ui::named;
using ui::speedButton;

DropDownComboBox* valueBox(const char* name, QWidget* parent)
{
    // Editable with NoInsert: typed values are not added to the list; fillList alone sets its
    // items.
    auto* box = named(new DropDownComboBox(parent), name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Values of up to 1000 characters must not size the tab.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(20);
    return box;
}

QLineEdit* numberField(const char* name, QWidget* parent)
{
    auto* field = named(new QLineEdit(parent), name);
    // At most 90 pixels wide, so that a from–to pair fits on one grid row.
    field->setMaximumWidth(90);
    return field;
}

bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

SearchPanel::SearchPanel(ProgramState& state, MenuTables& tables, QWidget* parent)
    : QWidget(parent), state_(state), search_(state, tables)
{
    setObjectName(QStringLiteral("SearchPanel"));
    buildControls();
    setCaptions();
}

void SearchPanel::buildControls()
{
    CheckBox5 = named(new QCheckBox(this), "CheckBox5");
    CheckBox9 = named(new QCheckBox(this), "CheckBox9");
    CheckBox8 = named(new QCheckBox(this), "CheckBox8");
    CheckBox7 = named(new QCheckBox(this), "CheckBox7");
    CheckBox12 = named(new QCheckBox(this), "CheckBox12");
    CheckBox11 = named(new QCheckBox(this), "CheckBox11");
    CheckBox2 = named(new QCheckBox(this), "CheckBox2");
    // The order must follow Criterion's values: setCaptions and criteria() index boxes_ by c.
    // Status, Name, PathOrDescription, Number, Price, Currency and LineNumber match the grid rows
    // and the mapping in eventFilter.
    boxes_ = {CheckBox5, CheckBox9, CheckBox8, CheckBox7, CheckBox12, CheckBox11, CheckBox2};
    ComboBox8 = valueBox("ComboBox8", this);
    ComboBox9 = valueBox("ComboBox9", this);
    ComboBox10 = valueBox("ComboBox10", this);
    ComboBox11 = valueBox("ComboBox11", this);
    Edit20 = numberField("Edit20", this);
    Edit21 = numberField("Edit21", this);
    Edit22 = numberField("Edit22", this);
    Edit23 = numberField("Edit23", this);
    Edit24 = numberField("Edit24", this);
    Edit25 = numberField("Edit25", this);
    SpeedButton24 = speedButton("SpeedButton24", QString(), this);
    SpeedButton25 = speedButton("SpeedButton25", QString(), this);
    SpeedButton26 = speedButton("SpeedButton26", QString(), this);

    auto* grid = new QGridLayout;
    // Builds one "from ... to" row, with the stretch keeping both fields at the left.
    const auto range = [this](QLineEdit* from, QLineEdit* to) {
        auto* row = new QHBoxLayout;
        row->addWidget(from);
        row->addWidget(new QLabel(QStringLiteral("..."), this));
        row->addWidget(to);
        row->addStretch(1);
        return row;
    };
    grid->addWidget(CheckBox5, 0, 0);
    grid->addWidget(ComboBox8, 0, 1);
    grid->addWidget(CheckBox9, 1, 0);
    grid->addWidget(ComboBox9, 1, 1);
    grid->addWidget(CheckBox8, 2, 0);
    grid->addWidget(ComboBox10, 2, 1);
    grid->addWidget(CheckBox7, 3, 0);
    grid->addLayout(range(Edit20, Edit21), 3, 1);
    grid->addWidget(CheckBox12, 4, 0);
    grid->addLayout(range(Edit22, Edit23), 4, 1);
    grid->addWidget(CheckBox11, 5, 0);
    grid->addWidget(ComboBox11, 5, 1);
    grid->addWidget(CheckBox2, 6, 0);
    grid->addLayout(range(Edit24, Edit25), 6, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SpeedButton24);
    buttons->addWidget(SpeedButton25);
    buttons->addWidget(SpeedButton26);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(SpeedButton24, &QToolButton::clicked, this, &SearchPanel::SpeedButton24Click);
    connect(SpeedButton25, &QToolButton::clicked, this, &SearchPanel::SpeedButton25Click);
    connect(SpeedButton26, &QToolButton::clicked, this, &SearchPanel::SpeedButton26Click);
    connect(ComboBox8, &DropDownComboBox::dropDown, this, &SearchPanel::ComboBox8DropDown);
    connect(ComboBox9, &DropDownComboBox::dropDown, this, &SearchPanel::ComboBox9DropDown);
    connect(ComboBox10, &DropDownComboBox::dropDown, this, &SearchPanel::ComboBox10DropDown);
    connect(ComboBox11, &DropDownComboBox::dropDown, this, &SearchPanel::ComboBox11DropDown);
    // Keys reach an editable box's line edit first.
    for (QComboBox* box : {ComboBox8, ComboBox9, ComboBox10, ComboBox11}) {
        // The box is watched as well as its line edit, so keys reach eventFilter whichever one has
        // them.
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }
    for (QLineEdit* field : {Edit20, Edit21, Edit22, Edit23, Edit24, Edit25}) {
        field->installEventFilter(this);
        // The two line-number fields get false where the other four get true; eventFilter also
        // treats their keys differently.
        NumericFieldGuard::keepDigits(field, field != Edit24 && field != Edit25);
    }
}

void SearchPanel::setCaptions()
{
    for (int c = 0; c < kCriteria; ++c)
        boxes_[c]->setText(criterionCaption(Criterion(c)));
    SpeedButton24->setText(tr2(QStringLiteral("Search ..."), QStringLiteral("Поиск ...")));
    SpeedButton25->setText(tr2(QStringLiteral("Substitute the data from a string"),
                               QStringLiteral("Подставить данные из строки")));
    SpeedButton26->setText(tr2(QStringLiteral("General table"), QStringLiteral("Общая таблица")));
}

SearchCriteria SearchPanel::criteria() const
{
    // Every value is read, ticked or not; the ticked flags travel with them.
    SearchCriteria criteria;
    for (int c = 0; c < kCriteria; ++c)
        criteria.ticked[c] = boxes_[c]->isChecked();
    criteria.status = ComboBox8->currentText();
    criteria.name = ComboBox9->currentText();
    criteria.path = ComboBox10->currentText();
    criteria.numberFrom = NumericFieldGuard::value(Edit20);
    criteria.numberTo = NumericFieldGuard::value(Edit21);
    criteria.priceFrom = NumericFieldGuard::value(Edit22);
    criteria.priceTo = NumericFieldGuard::value(Edit23);
    criteria.currency = ComboBox11->currentText();
    criteria.lineFrom = NumericFieldGuard::value(Edit24);
    criteria.lineTo = NumericFieldGuard::value(Edit25);
    return criteria;
}

void SearchPanel::SpeedButton24Click()
{
    search_.search(criteria());
}

void SearchPanel::SpeedButton25Click()
{
    const std::optional<SearchCriteria> values = search_.currentRowValues();
    // With no current row there is nothing to copy, so only the empty-table message is shown.
    if (!values) {
        Dialogs::instance().message(RecordEditing::emptyTableText());
        return;
    }
    ComboBox8->setEditText(values->status);
    ComboBox9->setEditText(values->name);
    ComboBox10->setEditText(values->path);
    Edit20->setText(values->numberFrom);
    Edit21->setText(values->numberTo);
    Edit22->setText(values->priceFrom);
    Edit23->setText(values->priceTo);
    ComboBox11->setEditText(values->currency);
    Edit24->setText(values->lineFrom);
    Edit25->setText(values->lineTo);
}

void SearchPanel::SpeedButton26Click()
{
    search_.showGeneralTable();
}

void SearchPanel::fillList(DropDownComboBox* box, ValueList list)
{
    // The typed text is kept across clear(). On any std::exception the message is shown and the
    // list ends up empty.
    const QString typed = box->currentText();
    QStringList values;
    try {
        values = search_.valueList(list, typed);
    } catch (const std::exception& error) {
        Dialogs::instance().message(QString::fromUtf8(error.what()));
    }
    box->clear();
    box->addItems(values);
    box->setEditText(typed);
}

void SearchPanel::ComboBox8DropDown()
{
    fillList(ComboBox8, ValueList::Status);
}

void SearchPanel::ComboBox9DropDown()
{
    fillList(ComboBox9, ValueList::Name);
}

void SearchPanel::ComboBox10DropDown()
{
    fillList(ComboBox10, ValueList::Path);
}

void SearchPanel::ComboBox11DropDown()
{
    fillList(ComboBox11, ValueList::Currency);
}

void SearchPanel::enterShortcut(Criterion criterion)
{
    // Ticks this criterion's box for one search, alongside any others already ticked. A box that
    // was ticked before the key press ends unticked afterwards.
    QCheckBox* ticked = box(criterion);
    ticked->setChecked(true);
    SpeedButton24Click();
    ticked->setChecked(false);
}

bool SearchPanel::numberKeyPress(QLineEdit* field, QKeyEvent* event)
{
    // The same filter as the record editor's numeric fields: accepted keys pass; a single
    // character passes unchanged, is inserted in its mapped form, or is swallowed.
    if (NumericFieldGuard::keyAccepted(*event))
        return false;
    const QString typed = event->text();
    const std::optional<QChar> kept = typed.size() == 1 ? numericFieldChar(typed.at(0)) : std::nullopt;
    if (kept && *kept == typed.at(0))
        return false;
    if (kept)
        field->insert(QString(*kept));  // "," becomes "."
    return true;
}

bool SearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A value list counts both as itself and as its line edit.
    const auto criterionOf = [&](QObject* object) -> std::optional<Criterion> {
        const auto is = [object](QComboBox* box) { return object == box || object == box->lineEdit(); };
        if (is(ComboBox8))
            return Criterion::Status;
        if (is(ComboBox9))
            return Criterion::Name;
        if (is(ComboBox10))
            return Criterion::PathOrDescription;
        if (is(ComboBox11))
            return Criterion::Currency;
        if (object == Edit20 || object == Edit21)
            return Criterion::Number;
        if (object == Edit22 || object == Edit23)
            return Criterion::Price;
        if (object == Edit24 || object == Edit25)
            return Criterion::LineNumber;
        return std::nullopt;
    };
    const std::optional<Criterion> criterion = criterionOf(watched);
    if (!criterion)
        return QWidget::eventFilter(watched, event);
    auto* field = qobject_cast<QLineEdit*>(watched);
    // A value list's line edit is a QLineEdit too, but its parent is the combo box, so only Edit20
    // to Edit25 count as number fields.
    const bool numberField = field && !qobject_cast<QComboBox*>(field->parentWidget());

    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter is consumed in every criterion field, value lists included.
        if (isEnter(key)) {
            enterShortcut(*criterion);
            return true;
        }
        // Other keys in a value list go through unfiltered.
        if (!numberField)
            return false;
        // The line-number fields take only the keys the guard accepts; no character is converted
        // for them.
        if (*criterion == Criterion::LineNumber)
            return !NumericFieldGuard::keyAccepted(*key);
        // The number and price fields also take converted characters, so a "," comes in as ".".
        return numberKeyPress(field, key);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelmora::menu
