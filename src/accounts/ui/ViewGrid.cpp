/*
 * Shows a View in a grid and keeps the grid's current row and the view's cursor in step both ways.
 * A change in the view calls followView, which moves the grid to row recNo() - 1. A new current
 * row in the grid calls rowChosen, which moves the view to record row + 1. Each side first checks
 * whether the other is already there, so the two never chase each other. Columns given to
 * setShownText display a function of their stored text. DropDownBox emits dropDown before its list
 * opens, so the list can be refilled.
 */
#include "accounts/ui/ViewGrid.h"

#include "platform/ui/Widgets.h"
#include "store/DataModule.h"

#include <QHeaderView>
#include <QLineEdit>

#include <algorithm>

namespace pelmora {

namespace {

// The view's model with some columns shown through a function.
class ShownModel : public ViewModel {
public:
    using ViewModel::ViewModel;

    struct Shown {
        ViewGrid::ShownText text;
        ViewGrid::ShownIcon icon;
    };
    QHash<QString, Shown> columns;

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only display, decoration and tooltip roles of registered columns are rewritten; other
        // roles and unregistered columns go to ViewModel unchanged.
        if (index.isValid() && (role == Qt::DisplayRole || role == Qt::DecorationRole || role == Qt::ToolTipRole)) {
            const fb::ResultTable& table = const_cast<ShownModel*>(this)->view().table();
            // Registered columns are found by the name the result table gives the cell's column.
            const auto found = columns.constFind(table.columns.value(index.column()));
            if (found != columns.constEnd()) {
                const QString stored = table.displayText(index.row(), index.column());
                // A column registered without an icon function shows no picture.
                if (role == Qt::DecorationRole)
                    return found->icon ? QVariant(found->icon(stored)) : QVariant();
                QString text = found->text(stored);
                // A grid's line is one line.
                if (role == Qt::DisplayRole)
                    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
                return text;
            }
        }
        return ViewModel::data(index, role);
    }
};

}  // namespace

ViewGrid::ViewGrid(View& view, QWidget* parent) : QTableView(parent), view_(view), model_(new ShownModel(view, this))
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    ui::fitColumns(this);
    connect(&view_, &View::rowsChanged, this, &ViewGrid::followView);
    connect(&view_, &View::afterScroll, this, &ViewGrid::followView);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &ViewGrid::rowChosen);
}

void ViewGrid::setShownText(const QString& column, ShownText shown, ShownIcon icon)
{
    static_cast<ShownModel*>(model_)->columns.insert(column, {std::move(shown), std::move(icon)});
    viewport()->update();
}

void ViewGrid::followView()
{
    if (view_.isEmpty())
        return;
    // recNo() counts from 1 and grid rows from 0, so record 3 is grid row 2.
    const int row = view_.recNo() - 1;
    if (currentIndex().row() != row) {
        // Keeps the current column, or column 0 when no index is current and column() gives -1.
        const int column = std::max(0, currentIndex().column());
        // Moving the grid's cursor takes no keyboard focus.
        setCurrentIndex(model_->index(row, column));
    }
}

void ViewGrid::rowChosen(const QModelIndex& current)
{
    const int row = current.row();
    // Skipped when the view already stands on that record, which ends the round trip started by
    // followView.
    if (row >= 0 && !view_.isEmpty() && view_.recNo() != row + 1)
        view_.moveTo(row + 1);
}

DropDownBox::DropDownBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::returnPressed, this, &DropDownBox::enterPressed);
}

void DropDownBox::setValues(const QStringList& values)
{
    // The typed text is saved because clear() empties the edit text too.
    const QString typed = currentText();
    clear();
    addItems(values);
    setEditText(typed);
}

void DropDownBox::showPopup()
{
    // Emitted before the list opens, so a handler connected to dropDown can call setValues and the
    // new list is the one that drops down.
    emit dropDown();
    QComboBox::showPopup();
}

}  // namespace pelmora
