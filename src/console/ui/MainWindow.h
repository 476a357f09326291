#pragma once
// TForm1: the operator's console. A scrolling column of folding panels
// ("About", "Preferences", and the active table area holding the clients,
// data and active connections panels) over a five-panel status bar.
#include "console/PanelLayout.h"

#include <QMainWindow>
#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace pelmora {

class FoldingGroupBox;
class ProgramState;
class SettingsPanel;
class TForm2;
class TForm9;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Runs the creation steps: settings (when the database exists), status
    // bar, captions; starts Timer1.
    explicit TForm1(ProgramState& state);
    ~TForm1() override;

    // The window's least size.
    static constexpr QSize kLeastSize{800, 600};

    // The creation window shown when there is no database, and the report
    // window. Both are owned elsewhere.
    void setSecondaryWindows(TForm2* creation, TForm9* report);

    ProgramState& state() { return state_; }
    SettingsPanel* settingsPanel() const { return settingsPanel_; }
    QTimer* timer() const { return Timer1; }

    // Hosts for the panels other parts of the console fill.
    QWidget* clientsHost() const;      // in GroupBox5
    QWidget* dataHost() const;         // in GroupBox6
    QWidget* connectionsHost() const;  // in GroupBox7, above SpeedButton1

    // Status bar StatusBar1, panels 0 to 4.
    static constexpr int kStatusPanels = 5;
    void setPanelText(int index, const QString& text);
    QString panelText(int index) const;

    // The "Preferences" panel can be changed exactly while the server is
    // stopped; while it runs the panel stays, read-only, and says why.
    void setPreferencesAvailable(bool available);

    // The five folding panels, top to bottom.
    enum class Panel { About, Preferences, Clients, Data, Connections };
    FoldingGroupBox* panel(Panel which) const;
    // Opens a panel as a click on its title would (an open one stays
    // open), scrolls it into view and gives the keyboard to its first
    // control.
    void openPanel(Panel which);

    // A check run before the window closes; false keeps it open (the check
    // shows its own message).
    void addCloseGuard(std::function<bool()> mayClose);

    // Sets every caption of the window in the chosen language.
    void applyCaptions();

    // Heights of the folding panels, and the height of the scrolling area
    // inside the active table area.
    panels::UpperHeights upperHeights() const;
    panels::LowerHeights lowerHeights() const;
    int activeAreaInnerHeight() const;
    // The least height of the active table area: what its open lower panel
    // needs to show its content (0 when all three are folded).
    int leastActiveAreaHeight() const;

    // True when there is a database to open: DEMO.GDB in the program folder,
    // or a Firebird connection string in SET.INI.
    static bool databasePresent();
    // The maker's web page and the mail link of the support address.
    static QString makerWebPage();
    static QString supportAddress();
    static QString supportMailTarget();

public slots:
    void FormShow();
    void FormResize();
    void GroupBox2DblClick();
    void GroupBox3DblClick();
    void GroupBox5DblClick();
    void GroupBox6DblClick();
    void GroupBox7DblClick();
    void Label4Click();
    void Label5Click();
    void SpeedButton12Click();
    void SpeedButton1Click();
    void Timer1Timer();

signals:
    // Every 5 seconds from creation until the timer is stopped.
    void supervisionTick();
    // The database and its views are open.
    void databaseOpened();
    // The window is closing (the close guards agreed); every other window
    // closes with it.
    void closing();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildColumn();
    void buildAboutPanel();
    void buildActiveArea();
    void buildStatusBar();
    void openDatabase();
    void placeAboutBlock();
    void setUpperHeights(const panels::UpperHeights& heights);
    void setLowerHeights(const panels::LowerHeights& heights);
    void selectLowerPanel(panels::Lower which);
    void updateActiveTableTitle();

    ProgramState& state_;
    TForm2* creation_ = nullptr;
    TForm9* report_ = nullptr;
    std::vector<std::function<bool()>> closeGuards_;
    bool shownOnce_ = false;
    bool layingOut_ = false;

    QScrollArea* ScrollBox1;  // the column
    QScrollArea* ScrollBox2;  // the area inside GroupBox4
    FoldingGroupBox* GroupBox2;
    FoldingGroupBox* GroupBox3;
    QGroupBox* GroupBox4;
    FoldingGroupBox* GroupBox5;
    FoldingGroupBox* GroupBox6;
    FoldingGroupBox* GroupBox7;
    QWidget* aboutBlock_;
    QWidget* ConnectionsHost;
    QPushButton* SpeedButton1;
    QPushButton* SpeedButton12;
    SettingsPanel* settingsPanel_;
    QLabel* statusPanels_[kStatusPanels];
    QTimer* Timer1;
};

}  // namespace pelmora
