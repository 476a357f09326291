#include "platform/ui/WidgetDialogs.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFileDialog>

namespace pelmora {

namespace {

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
// of the program carry markup such as "<ERROR>" that is not HTML); true
// for Yes or OK.
bool showBox(MessageBox::Kind kind, const QString& text)
{
    MessageBox box(kind, QGuiApplication::applicationDisplayName(), WidgetDialogs::displayText(text), ownerWindow());
    return box.exec() == QDialog::Accepted;
}

}  // namespace

QString WidgetDialogs::displayText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

void WidgetDialogs::message(const QString& text)
{
    showBox(MessageBox::Kind::Message, text);
}

bool WidgetDialogs::question(const QString& text)
{
    return showBox(MessageBox::Kind::Question, text);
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
