#pragma once
// The settings panel of the main window ("Preferences"): every setting of
// SET.INI but the database login and password, and the internet controls.
// The controls are the live settings: each change goes into the Settings
// object at once; the file changes only when the operator saves.
#include <QString>
#include <QWidget>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pelmora {

struct Settings;

class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanel(Settings& settings, QWidget* parent = nullptr);

    // Shows the live settings in the controls (after a load).
    void reload();
    void applyCaptions();

    // While the server runs its settings cannot change: the fields are
    // read-only and the panel says why.
    void setLocked(bool locked);
    bool isLocked() const { return locked_; }
    // The text that says why.
    static QString lockedText();

public slots:
    void SpeedButton3Click();   // "Save Settings"
    void SpeedButton35Click();  // "Destroy the selected record"
    void SpeedButton36Click();  // "Clear the list of currencies"
    void SpeedButton37Click();  // "Add new record"

private:
    struct TextBinding {
        QLineEdit* field;
        QString Settings::*value;
    };

    QLineEdit* addField(const QString& name, QString Settings::*value);
    QLabel* addLabel(const QString& name);
    QPushButton* addButton(const QString& name);
    QCheckBox* addCheckBox(const QString& name, bool Settings::*value);
    void buildLayout();
    void storeCurrencies();
    void showCertificate();
    void chooseFile(QLineEdit* field, const QString& caption);

    Settings& settings_;
    std::vector<TextBinding> texts_;
    std::vector<std::pair<QCheckBox*, bool Settings::*>> checks_;

    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit10;
    QLineEdit* Edit17;
    QLineEdit* Edit18;
    QLineEdit* Edit11;
    QLineEdit* Edit13;
    QLineEdit* Edit14;
    QLineEdit* Edit15;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* EditWebPort;
    QLineEdit* EditWebCert;
    QLineEdit* EditWebKey;
    QLineEdit* EditDbWait;
    QLabel* WebCertState;
    QLabel* LockedLabel;
    bool locked_ = false;
    QListWidget* ListBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox6;
    QPushButton* SpeedButton3;
    QPushButton* SpeedButton35;
    QPushButton* SpeedButton36;
    QPushButton* SpeedButton37;
};

}  // namespace pelmora
