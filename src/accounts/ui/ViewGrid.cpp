#include "accounts/ui/ViewGrid.h"

#include "platform/ui/Widgets.h"
#include "store/DataModule.h"

#include <QHeaderView>
#include <QLineEdit>

#include <algorithm>

namespace pelmora {

ViewGrid::ViewGrid(View& view, QWidget* parent) : QTableView(parent), view_(view), model_(new ViewModel(view, this))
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

void ViewGrid::followView()
{
    if (view_.isEmpty())
        return;
    const int row = view_.recNo() - 1;
    if (currentIndex().row() != row) {
        const int column = std::max(0, currentIndex().column());
        // Moving the grid's cursor takes no keyboard focus.
        setCurrentIndex(model_->index(row, column));
    }
}

void ViewGrid::rowChosen(const QModelIndex& current)
{
    const int row = current.row();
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
    const QString typed = currentText();
    clear();
    addItems(values);
    setEditText(typed);
}

void DropDownBox::showPopup()
{
    emit dropDown();
    QComboBox::showPopup();
}

}  // namespace pelmora
