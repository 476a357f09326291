#pragma once
// The active connections panel of the main window (inside GroupBox7): the
// grid DBGrid1 over TABLE_ACTIVCONNECT and the server's buttons: start/stop
// (SpeedButton13), "Reload all distribution" (SpeedButton8) and "Close the
// selected IP" (SpeedButton9).
#include <QStringList>
#include <QWidget>

class QTableView;
class QToolButton;

namespace pelmora {

class PhoneServer;
class ProgramState;
class ViewModel;

class ConnectionsPanel : public QWidget {
    Q_OBJECT
public:
    ConnectionsPanel(PhoneServer& phone, ProgramState& state, QWidget* parent = nullptr);

    QTableView* grid() const { return DBGrid1; }
    // The grid's six column captions in the chosen language.
    static QStringList gridCaptions();

public slots:
    void SpeedButton13Click();
    void SpeedButton8Click();
    void SpeedButton9Click();

private:
    void showServerState(bool started);
    void followViewCursor();

    PhoneServer& phone_;
    ProgramState& state_;
    ViewModel* model_;
    QTableView* DBGrid1;
    QToolButton* SpeedButton13;
    QToolButton* SpeedButton8;
    QToolButton* SpeedButton9;
};

}  // namespace pelmora
