#include "platform/ui/WidgetDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>

namespace pelmora {

namespace {

// Room a window manager's title bar takes besides the title: an icon and
// three buttons.
constexpr int kTitleBarChrome = 120;

// The window a box or a file dialog belongs to: the active one, else the
// main window, so that it opens on the operator's screen.
QWidget* ownerWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QMainWindow") && window->isVisible())
            return window;
    }
    return nullptr;
}

// Shows a box over the active window, its text as plain text (the texts
// of the program carry markup such as "<ERROR>" that is not HTML).
QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), WidgetDialogs::displayText(text), buttons,
                    ownerWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // Wide enough for its whole title in the window's title bar: the box
    // sizes itself around its text, so the text gets that room.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setMinimumWidth(box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarChrome);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

QString WidgetDialogs::displayText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

void WidgetDialogs::message(const QString& text)
{
    showBox(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool WidgetDialogs::question(const QString& text)
{
    return showBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes)
           == QMessageBox::Yes;
}

QString WidgetDialogs::openFileName(const QString& caption, const QString& folder,
                                    const QString& filter)
{
    return QFileDialog::getOpenFileName(ownerWindow(), caption, folder, filter);
}

QString WidgetDialogs::saveFileName(const QString& caption, const QString& folder,
                                    const QString& filter)
{
    return QFileDialog::getSaveFileName(ownerWindow(), caption, folder, filter);
}

void installWidgetDialogs()
{
    static WidgetDialogs dialogs;
    Dialogs::install(&dialogs);
}

}  // namespace pelmora
