/*
 * Implements the batch tab's widget: it builds its controls and captions, then follows the main
 * view's open, scroll and close signals to show the current row's position and name. The operator
 * picks status codes in ComboBox6 and collects them, in order, in ListBox1. The last button hands
 * those codes, the shown code, the default currency and its own caption to the BatchInsertion
 * member, which does the insertion. The currency list is refilled from the program settings each
 * time it drops down.
 */
#include "menu/ui/BatchPanel.h"
#include "platform/ui/Widgets.h"

#include "menu/MenuModel.h"
#include "menu/ui/RecordEditor.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmora::menu {

namespace {

using ui::named;
using ui::speedButton;

}  // namespace

BatchPanel::BatchPanel(ProgramState& state, QWidget* parent)
    : QWidget(parent), state_(state), insertion_(state)
{
    setObjectName(QStringLiteral("BatchPanel"));
    buildControls();
    setCaptions();
    // Puts the labels in the closed-view state ("0" and "not specified") before any view signal
    // can arrive.
    TABLE_MAINAfterClose();

    const View& view = state_.data.TABLE_MAIN;
    connect(&view, &View::afterOpen, this, &BatchPanel::TABLE_MAINAfterOpen);
    connect(&view, &View::afterScroll, this, &BatchPanel::TABLE_MAINAfterScroll);
    connect(&view, &View::afterClose, this, &BatchPanel::TABLE_MAINAfterClose);
    // A view already open when the panel is built sends no afterOpen, so the current row is shown
    // now.
    if (view.isOpen())
        TABLE_MAINAfterOpen();
}

void BatchPanel::buildControls()
{
    GroupBox12 = named(new QGroupBox(this), "GroupBox12");
    StaticText3Label = named(new QLabel(GroupBox12), "StaticText3_Label");
    StaticText3 = named(new QLabel(GroupBox12), "StaticText3");
    StaticText3->setFrameShape(QFrame::Panel);
    StaticText3->setFrameShadow(QFrame::Sunken);
    StaticText3->setMinimumWidth(60);
    Label40Label = named(new QLabel(GroupBox12), "Label40_Label");
    Label40 = named(new QLabel(GroupBox12), "Label40");

    ComboBox6 = named(new QComboBox(GroupBox12), "ComboBox6");
    // One entry per status code, showing its code text; the first entry starts chosen.
    for (const StatusCode& status : statusCodes())
        ComboBox6->addItem(status.code);
    ComboBox6->setCurrentIndex(0);
    ListBox1 = named(new QListWidget(GroupBox12), "ListBox1");
    ComboBox7Label = named(new QLabel(GroupBox12), "ComboBox7_Label");
    ComboBox7 = named(new DropDownComboBox(GroupBox12), "ComboBox7");
    ComboBox7->setMinimumContentsLength(12);
    SpeedButton16 = speedButton("SpeedButton16", QString(), GroupBox12);
    SpeedButton32 = speedButton("SpeedButton32", QString(), GroupBox12);
    SpeedButton29 = speedButton("SpeedButton29", QString(), GroupBox12);
    SpeedButton33 = speedButton("SpeedButton33", QString(), GroupBox12);

    auto* current = new QHBoxLayout;
    current->addWidget(StaticText3Label);
    current->addWidget(StaticText3);
    current->addSpacing(16);
    current->addWidget(Label40Label);
    current->addWidget(Label40, 1);

    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(ComboBox6);
    listButtons->addWidget(SpeedButton16);
    listButtons->addWidget(SpeedButton32);
    listButtons->addWidget(SpeedButton29);
    listButtons->addSpacing(12);
    listButtons->addWidget(ComboBox7Label);
    listButtons->addWidget(ComboBox7);
    listButtons->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addLayout(listButtons);
    body->addWidget(ListBox1, 1);

    auto* group = new QVBoxLayout(GroupBox12);
    group->addLayout(current);
    group->addLayout(body, 1);
    group->addWidget(SpeedButton33, 0, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(GroupBox12);

    connect(SpeedButton16, &QToolButton::clicked, this, &BatchPanel::SpeedButton16Click);
    connect(SpeedButton32, &QToolButton::clicked, this, &BatchPanel::SpeedButton32Click);
    connect(SpeedButton29, &QToolButton::clicked, this, &BatchPanel::SpeedButton29Click);
    connect(SpeedButton33, &QToolButton::clicked, this, &BatchPanel::SpeedButton33Click);
    connect(ComboBox7, &DropDownComboBox::dropDown, this, &BatchPanel::ComboBox7DropDown);
}

void BatchPanel::setCaptions()
{
    GroupBox12->setTitle(tr2(QStringLiteral("  Batch creation of submenus (with subsequent editing) ...  "),
                             QStringLiteral("  Групповое создание подменю (с последующим редактированием) ...  ")));
    // The same captions as the record editor's main-line labels.
    StaticText3Label->setText(tr2(QStringLiteral("X main line"), QStringLiteral("X главная строка")));
    Label40Label->setText(tr2(QStringLiteral("Name the main line"), QStringLiteral("Название главной строки")));
    ComboBox7Label->setText(tr2(QStringLiteral("default currency"), QStringLiteral("валюта по умолчанию")));
    SpeedButton16->setText(tr2(QStringLiteral("Add to the list"), QStringLiteral("Добавить в список")));
    SpeedButton32->setText(tr2(QStringLiteral("Delete record"), QStringLiteral("Удалить запись")));
    SpeedButton29->setText(tr2(QStringLiteral("Clear List"), QStringLiteral("Очистить список")));
    SpeedButton33->setText(tr2(QStringLiteral("Add as a subgroup of the selected entries"),
                               QStringLiteral("Добавить как подгруппу к выбранной записи")));
}

QStringList BatchPanel::codes() const
{
    QStringList list;
    for (int i = 0; i < ListBox1->count(); ++i)
        list << ListBox1->item(i)->text();
    return list;
}

void BatchPanel::SpeedButton16Click()
{
    // Refuses when nothing is chosen or the chosen text is empty; the message text comes from
    // BatchInsertion.
    if (ComboBox6->currentIndex() < 0 || ComboBox6->currentText().isEmpty()) {
        Dialogs::instance().message(BatchInsertion::noStatusText());
        return;
    }
    // Repeats are not checked, so the same code can be listed more than once.
    ListBox1->addItem(ComboBox6->currentText());
}

void BatchPanel::SpeedButton32Click()
{
    // Asks with the button's caption plus " ?"; a no leaves the list unchanged.
    if (!Dialogs::instance().question(SpeedButton32->text() + QStringLiteral(" ?")))
        return;
    // With no selection currentRow is -1 and nothing is removed even after a yes; takeItem hands
    // the item over, so it is deleted here.
    if (ListBox1->currentRow() >= 0)
        delete ListBox1->takeItem(ListBox1->currentRow());
}

void BatchPanel::SpeedButton29Click()
{
    // clear removes every entry, only after a yes.
    if (Dialogs::instance().question(SpeedButton29->text() + QStringLiteral(" ?")))
        ListBox1->clear();
}

void BatchPanel::SpeedButton33Click()
{
    // An empty string when no code is chosen.
    const QString shown = ComboBox6->currentIndex() < 0 ? QString() : ComboBox6->currentText();
    insertion_.insert(codes(), shown, ComboBox7->currentText(), SpeedButton33->text());
}

void BatchPanel::ComboBox7DropDown()
{
    // The chosen currency is noted before the list is cleared and looked up again afterwards; if
    // it is no longer among the settings' currencies, findText gives -1 and the box shows no
    // choice.
    const QString chosen = ComboBox7->currentText();
    ComboBox7->clear();
    ComboBox7->addItems(state_.settings.currencies);
    ComboBox7->setCurrentIndex(ComboBox7->findText(chosen));
}

void BatchPanel::showCurrentRow()
{
    const View& view = state_.data.TABLE_MAIN;
    // With no rows the labels keep whatever they showed last.
    if (!view.isOpen() || view.isEmpty())
        return;
    StaticText3->setText(view.text(QStringLiteral("TM_X")));
    Label40->setText(view.text(QStringLiteral("TM_NAME")));
}

void BatchPanel::TABLE_MAINAfterOpen()
{
    showCurrentRow();
}

void BatchPanel::TABLE_MAINAfterScroll()
{
    showCurrentRow();
}

void BatchPanel::TABLE_MAINAfterClose()
{
    // The same texts the constructor starts with.
    StaticText3->setText(QStringLiteral("0"));
    Label40->setText(tr2(QStringLiteral("not specified"), QStringLiteral("не задано")));
}

}  // namespace pelmora::menu
