#pragma once
// The exchange commands of the data panel: the examples list ComboBox12
// with its description StaticText5 and the button SpeedButton20 in the
// active table's group, and the grid's pop-up items N11 (the tree window)
// and N1 (save the table as an example); the grid's double-click selects
// the current row in the tree window.
#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QLabel;
class QToolButton;

namespace pelmora {

class ProgramState;

namespace menu {
class DataPanel;
class TableSelector;
}  // namespace menu

namespace exchange {

class TForm8;

class ExampleCommands : public QObject {
    Q_OBJECT
public:
    ExampleCommands(ProgramState& state, menu::DataPanel& panel, TForm8& tree);

    // Shows a copy log (the report window TForm9 in the console).
    std::function<void(const QStringList& lines)> showCopyLog;

    void applyCaptions();

public slots:
    void N1Click();
    void N11Click();
    void DBGrid3DblClick();
    void ComboBox12DropDown();
    void ComboBox12Change();
    void SpeedButton20Click();

private:
    ProgramState& state_;
    menu::DataPanel& panel_;
    TForm8& tree_;
    menu::TableSelector* ComboBox12;
    QLabel* StaticText5;
    QToolButton* SpeedButton20;
    QAction* N11;
    QAction* N1;
};

}  // namespace exchange
}  // namespace pelmora
