#pragma once
// The client accounts panel of the main window (inside GroupBox5): the
// accounts grid, the value boxes, the three mode buttons and the action
// button. Owns the additional settings window TForm11.
#include "accounts/ClientAccounts.h"

#include <QDate>
#include <QIdentityProxyModel>
#include <QWidget>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QAction;
class QMenu;
class QTableView;
class QToolButton;

namespace pelmora {

class TDANI;
class TForm11;
class View;
class ViewModel;

// Shows one column of a grid (a password) as dots until it is shown.
class PasswordMask : public QIdentityProxyModel {
    Q_OBJECT
public:
    PasswordMask(const QString& column, const View& view, QObject* parent = nullptr);
    void setShown(bool shown);
    bool isShown() const { return shown_; }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QString column_;
    const View& view_;
    bool shown_ = false;
};

class ClientsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ClientsPanel(TDANI& data, QWidget* parent = nullptr);
    ~ClientsPanel() override;

    TForm11& settingsWindow() { return *form11_; }
    // The grid's pop-up menu; shown only when it holds items.
    QMenu* popupMenu() const { return PopupMenu2; }

public slots:
    void SpeedButton4Click();  // create mode
    void SpeedButton5Click();  // edit mode
    void SpeedButton6Click();  // delete mode
    void SpeedButton7Click();  // the action of the mode that is down
    void CheckBox1Click();     // "no date is selected"
    void DBGrid2DblClick();    // additional settings of the selected client
    void Exel2Click();         // the accounts into a new spreadsheet workbook

    void TABLE_CLIENTAfterOpen();
    void TABLE_CLIENTAfterScroll();
    void TABLE_CLIENTAfterClose();

private:
    void buildControls();
    void setCaptions();
    void setActionCaption(const QToolButton* mode);
    bool editingMode() const;
    void loadSelectedClient();
    void followView();
    void gridRowChanged(int row);
    void showPopupMenu(const QPoint& pos);
    void openSettingsWindow();
    accounts::AccountInput input() const;

    TDANI& data_;
    accounts::ClientAccounts accounts_;
    std::unique_ptr<TForm11> form11_;
    ViewModel* model_ = nullptr;
    PasswordMask* shown_ = nullptr;  // the grid's model over model_

    // A loaded ban date that the short date format cannot read: the picker
    // shows today, and an edit that leaves the picker there keeps the text.
    std::optional<QString> unreadBanDate_;
    QDate pickerDateAtLoad_;

    QTableView* DBGrid2 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Exel2 = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* phoneLabel_ = nullptr;
    QLabel* loginLabel_ = nullptr;
    QLabel* passLabel_ = nullptr;
    QLabel* banLabel_ = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit16 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QButtonGroup* modes_ = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
};

}  // namespace pelmora
