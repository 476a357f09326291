#pragma once
// TForm11: the additional settings of the selected client (which menu
// tables it may browse, its entry and exit messages, three access flags).
#include "accounts/SettingsMarkup.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QToolButton;

namespace pelmora {

class TDANI;

class TForm11 : public QDialog {
    Q_OBJECT
public:
    explicit TForm11(TDANI& data, QWidget* parent = nullptr);

    // The window disabled while this one is shown (the main window).
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    // The settings the controls hold now.
    accounts::ClientSettings settingsFromControls() const;
    // The client the window works on (the list's row when it opened).
    const QString& clientName() const { return clientName_; }

public slots:
    void SpeedButton1Click();  // save and close
    void SpeedButton2Click();  // unmark all tables
    void SpeedButton3Click();  // mark all tables
    void CheckBox6Click();     // entry source: common greys the personal group

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormShow();
    void FormClose();
    void buildControls();
    void setCaptions();
    void loadSelectedClient();
    void showSettings(const accounts::ClientSettings& settings, const QStringList& tables);
    void setAllTables(bool checked);

    TDANI& data_;
    QPointer<QWidget> mainWindow_;
    QString clientName_;

    QTabWidget* tabs_ = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* clientLabel_ = nullptr;
    QLabel* StaticText1 = nullptr;
    QListWidget* CheckListBox1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
};

}  // namespace pelmora
