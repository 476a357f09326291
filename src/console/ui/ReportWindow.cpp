/*
 * A fixed-size dialog window that stays on top and lists lines of text handed to showLines. From
 * the list's right-click menu, it writes those lines to report.rtf in the current folder and asks
 * Shell to open that file. While it is shown, the main window given to the constructor is
 * disabled. Only closeEvent enables it again, so hiding the window by any other route leaves the
 * main window disabled.
 */
#include "console/ui/ReportWindow.h"

#include "store/WorkReport.h"
#include "platform/Dialogs.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/Language.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

namespace pelmora {

TForm9::TForm9(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("Form9"));
    setFixedSize(858, 392);

    ListBox1 = new QListWidget;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The same caption in both languages.
    N1 = PopupMenu1->addAction(QStringLiteral("Сохранить и открыть в блокноте"));
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, this, &TForm9::N1Click);
    // For a list widget, customContextMenuRequested reports the click in the viewport's
    // coordinates. The point is therefore mapped from the viewport, not from ListBox1, so the menu
    // opens under the cursor.
    connect(ListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListBox1);

    applyCaptions();
}

void TForm9::applyCaptions()
{
    setWindowTitle(tr2(QStringLiteral("R e p o r t  ..."), QStringLiteral("О т ч е т  ...")));
}

QStringList TForm9::lines() const
{
    QStringList result;
    result.reserve(ListBox1->count());
    for (int i = 0; i < ListBox1->count(); ++i)
        result << ListBox1->item(i)->text();
    return result;
}

void TForm9::showLines(const QStringList& lines)
{
    ListBox1->clear();
    ListBox1->addItems(lines);
    show();
    // raise brings an already visible window to the front when showLines is called again.
    raise();
}

QString TForm9::reportFilePath()
{
    return QDir::current().filePath(QStringLiteral("report.rtf"));
}

void TForm9::N1Click()
{
    const QString path = reportFilePath();
    // Saves what the list holds at this moment; if writing fails the operator sees the path and
    // nothing is opened.
    if (!WorkReport::writeLines(path, lines())) {
        Dialogs::instance().message(QStringLiteral("Unable to write to ") + path);
        return;
    }
    Shell::instance().openDocument(path);
}

void TForm9::showEvent(QShowEvent* event)
{
    if (mainWindow_)
        mainWindow_->setEnabled(false);
    centreOnScreen();
    QWidget::showEvent(event);
}

void TForm9::closeEvent(QCloseEvent* event)
{
    if (mainWindow_)
        mainWindow_->setEnabled(true);
    QWidget::closeEvent(event);
}

void TForm9::centreOnScreen()
{
    ui::centreOn(this, mainWindow_);
}

}  // namespace pelmora
