#pragma once
// TForm2: the initial creation window, shown when the program finds no
// database. It writes the first SET.INI, creates the database with its
// schema and Install.log in the program folder, opens SET.INI for the
// operator to read and ends the program by closing the main window.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pelmora {

class TDANI;
struct CreationFields;
struct Settings;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` is disabled while this window is shown.
    TForm2(TDANI& data, Settings& settings, QWidget* mainWindow);

    CreationFields fields() const;
    void applyCaptions();

    static QString administratorWarning();
    // Said before the program ends after it made the database in `folder`.
    static QString createdMessage(const QString& folder);

public slots:
    void SpeedButton1Click();  // "Create a database ..."
    void SpeedButton2Click();  // "Exit"
    void BitBtn1Click();       // the administrator warning

signals:
    // SET.INI was just written and loaded into the live settings.
    void settingsLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* addField(const QString& name, const QString& text);
    void centreOnScreen();

    TDANI& data_;
    Settings& settings_;
    QWidget* mainWindow_;

    QLabel* Label1;
    QLabel* Label10;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit10;
    QLineEdit* Edit2;
    QLineEdit* Edit5;
    QPushButton* BitBtn1;
    QPushButton* SpeedButton1;
    QPushButton* SpeedButton2;
};

}  // namespace pelmora
