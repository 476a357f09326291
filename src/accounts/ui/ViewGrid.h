#pragma once
// Pieces the messages and journal windows share: a grid that follows its
// view's cursor both ways, and a combo box that says when its list is
// about to drop down.
#include <QComboBox>
#include <QHash>
#include <QIcon>
#include <QTableView>

#include <functional>

namespace pelmora {

class View;
class ViewModel;

// A read-only, whole-row grid over a view: the grid's current row follows
// the view's cursor, and choosing a row in the grid moves the cursor.
class ViewGrid : public QTableView {
    Q_OBJECT
public:
    ViewGrid(View& view, QWidget* parent = nullptr);
    ViewModel* viewModel() const { return model_; }

    // What a column shows of its stored text (markup as the operator
    // reads it); its picture in front. The stored text stays the cell's
    // edit value.
    using ShownText = std::function<QString(const QString& stored)>;
    using ShownIcon = std::function<QIcon(const QString& stored)>;
    void setShownText(const QString& column, ShownText shown, ShownIcon icon = {});

private:
    void followView();
    void rowChosen(const QModelIndex& current);

    View& view_;
    ViewModel* model_;
};

// An editable combo box whose drop-down list is filled just before it
// opens (the handlers named ...DropDown).
class DropDownBox : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownBox(QWidget* parent = nullptr);
    // Replaces the list and keeps the typed text.
    void setValues(const QStringList& values);
    void showPopup() override;

signals:
    void dropDown();
    // Enter in the box.
    void enterPressed();
};

}  // namespace pelmora
