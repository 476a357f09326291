#pragma once
// TForm9: the work report window. It shows a copy of the lines it is given
// (the work report, or the copy log of an exchange operation) taken when it
// opens, and saves them to report.rtf on request.
#include <QStringList>
#include <QWidget>

class QAction;
class QListWidget;
class QMenu;

namespace pelmora {

class TForm9 : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` is disabled while this window is shown.
    explicit TForm9(QWidget* mainWindow);

    void applyCaptions();
    QStringList lines() const;

    // Empties the list, copies the given lines into it and shows the window.
    void showLines(const QStringList& lines);
    // The entry point of the exchange operations for their copy logs.
    void showCopyLog(const QStringList& lines) { showLines(lines); }

    // "report.rtf" in the current folder.
    static QString reportFilePath();

public slots:
    void N1Click();  // save and open in the text editor

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void centreOnScreen();

    QWidget* mainWindow_;
    QListWidget* ListBox1;
    QMenu* PopupMenu1;
    QAction* N1;
};

}  // namespace pelmora
