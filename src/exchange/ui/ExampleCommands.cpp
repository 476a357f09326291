/*
 * Adds the example controls to the data panel's active-table group and two items to the grid's
 * pop-up menu, then connects their signals to the slots below. Dropping the selector down refills
 * it from the examples folder, and choosing an entry copies its text into the description label.
 * The button asks first, then creates a table from the chosen entry, makes it the active table and
 * offers the copy log through showCopyLog. N1 saves the active table as an example file, N11 opens
 * the tree window, and a grid double-click is passed on to that window. All of them read and write
 * through the shared ProgramState.
 */
#include "exchange/ui/ExampleCommands.h"

#include "exchange/ui/ReadableLogs.h"

#include "exchange/ExampleFile.h"
#include "exchange/ui/TreeWindow.h"
#include "menu/ui/DataPanel.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/ui/Widgets.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QAction>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora::exchange {

using ui::named;

// The object is parented to the panel, so Qt deletes it with the panel; state_ and tree_ are held
// as references and must outlive it.
ExampleCommands::ExampleCommands(ProgramState& state, menu::DataPanel& panel, TForm8& tree)
    : QObject(&panel), state_(state), panel_(panel), tree_(tree)
{
    setObjectName(QStringLiteral("ExampleCommands"));
    QGroupBox* group = panel.activeTableGroup();
    auto* box = named(new QWidget(group), "ExamplesBox");
    ComboBox12 = named(new menu::TableSelector(box), "ComboBox12");
    ComboBox12->setEditable(false);
    StaticText5 = named(new QLabel(box), "StaticText5");
    StaticText5->setWordWrap(true);
    StaticText5->setFrameShape(QFrame::StyledPanel);
    StaticText5->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SpeedButton20 = ui::speedButton("SpeedButton20", QString(), box);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(ComboBox12);
    boxLayout->addWidget(StaticText5);
    boxLayout->addWidget(SpeedButton20, 0, Qt::AlignLeft);
    // In a grid layout the box takes a new row spanning three columns; in any other layout it is
    // appended; with no layout it stays a child of the group without a layout slot.
    if (auto* grid = qobject_cast<QGridLayout*>(group->layout()))
        grid->addWidget(box, grid->rowCount(), 0, 1, 3);
    else if (group->layout())
        group->layout()->addWidget(box);

    QMenu* menu = panel.gridMenu();
    N11 = menu->addAction(QString());
    N11->setObjectName(QStringLiteral("N11"));
    N1 = menu->addAction(QString());
    N1->setObjectName(QStringLiteral("N1"));
    // Every widget and action touched by applyCaptions must exist before this call; it also
    // empties the selector and the description.
    applyCaptions();

    connect(ComboBox12, &menu::TableSelector::dropDown, this, &ExampleCommands::ComboBox12DropDown);
    connect(ComboBox12, &QComboBox::activated, this, &ExampleCommands::ComboBox12Change);
    connect(SpeedButton20, &QToolButton::clicked, this, &ExampleCommands::SpeedButton20Click);
    connect(N11, &QAction::triggered, this, &ExampleCommands::N11Click);
    connect(N1, &QAction::triggered, this, &ExampleCommands::N1Click);
    connect(panel.grid(), &QTableView::doubleClicked, this, &ExampleCommands::DBGrid3DblClick);
}

void ExampleCommands::applyCaptions()
{
    SpeedButton20->setText(tr2(QStringLiteral("Create a table from the example"), QStringLiteral("Создать таблицу из примера")));
    N11->setText(tr2(QStringLiteral("Open the form view data tree"), QStringLiteral("Открыть форму просмотра дерева данных")));
    N1->setText(tr2(QStringLiteral("Save the table as an example ..."), QStringLiteral("Сохранить таблицу как пример ...")));
    // After a language change the list stays empty until ComboBox12DropDown refills it.
    ComboBox12->clear();
    StaticText5->clear();
}

void ExampleCommands::N11Click()
{
    tree_.open();
}

void ExampleCommands::DBGrid3DblClick()
{
    tree_.gridDoubleClicked();
}

void ExampleCommands::N1Click()
{
    const View& view = state_.data.TABLE_MAIN;
    // A set search filter, a closed view or an empty view each refuse the save with the same
    // message; the save itself reads RIZNE and activeTable, not the view.
    if (!state_.searchFilter.isEmpty() || !view.isOpen() || view.isEmpty()) {
        Dialogs::instance().message(tr2(QStringLiteral("The table is empty, or select a common table"),
                                        QStringLiteral("Таблица пустая или выберите общую таблицу")));
        return;
    }
    const QString folder = examplesFolder();
    // The folder and any missing parents are made so the dialog can open inside it; the result of
    // mkpath is not checked.
    QDir().mkpath(folder);
    const QString chosen = Dialogs::instance().saveFileName(QStringLiteral("Save the table as an example Pelmora"), folder,
                                                            QStringLiteral("Examples of programs Pelmora (*.simple)"));
    // An empty name means the operator cancelled the dialog.
    if (chosen.isEmpty())
        return;
    // The path that is written, and named in any error message, comes from exampleFileName, not
    // straight from the dialog.
    const QString path = exampleFileName(chosen);
    // There are two ways to fail, an error text returned by saveExample or an fb::Error thrown by
    // the database; each ends in one message.
    try {
        if (const auto error = saveExample(state_.data.RIZNE, state_.activeTable, path))
            Dialogs::instance().message(path + QStringLiteral(": ") + *error);
    } catch (const fb::Error& error) {
        Dialogs::instance().message(error.text());
    }
}

void ExampleCommands::ComboBox12DropDown()
{
    StaticText5->clear();
    ComboBox12->clear();
    // The "empty" message depends on the flag exampleEntries sets, not on the number of entries it
    // returns.
    bool anyFile = false;
    ComboBox12->addItems(exampleEntries(examplesFolder(), &anyFile));
    // With index -1 no entry is chosen, so SpeedButton20Click does nothing until the operator
    // picks one.
    ComboBox12->setCurrentIndex(-1);
    if (!anyFile)
        Dialogs::instance().message(tr2(QStringLiteral("The list of examples is empty"), QStringLiteral("Список примеров пуст")));
}

void ExampleCommands::ComboBox12Change()
{
    // The label shows the entry's whole text, wrapped.
    StaticText5->setText(ComboBox12->currentText());
}

void ExampleCommands::SpeedButton20Click()
{
    // No chosen entry, no action and no questions.
    if (ComboBox12->currentIndex() < 0)
        return;
    // If the operator declines, made stays empty and the log question below is still asked;
    // readableExampleLog then sums up a run that made no table.
    CopyLog log;
    QString made;
    if (Dialogs::instance().question(
            tr2(QStringLiteral("Create a table from the example"), QStringLiteral("Создать таблицу из примера")))) {
        // The new table becomes the active one.
        made = createFromExample(state_.data, exampleEntryPath(ComboBox12->currentText()), log);
        // An empty name means no table was left, so the panel switches tables only when one was
        // made.
        if (!made.isEmpty())
            panel_.chooseTable(made);
    }
    // When showCopyLog is unset the question is still asked, but the answer has no effect.
    if (Dialogs::instance().question(offerLogQuestion(log.error())) && showCopyLog)
        showCopyLog(readableExampleLog(log.lines(), made, log.error()));
}

}  // namespace pelmora::exchange
