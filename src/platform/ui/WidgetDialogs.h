#pragma once
#include "platform/Dialogs.h"

namespace pelmora {

// The Dialogs service of the console: message boxes and file dialogs over
// the active window.
class WidgetDialogs : public Dialogs {
public:
    void message(const QString& text) override;
    bool question(const QString& text) override;
    QString openFileName(const QString& caption, const QString& folder,
                         const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder,
                         const QString& filter) override;

    // Texts of the program separate lines with CR (or CR LF); a box shows
    // them as line breaks.
    static QString displayText(QString text);
};

// Installs one WidgetDialogs for the rest of the run (the console calls it
// at start).
void installWidgetDialogs();

}  // namespace pelmora
