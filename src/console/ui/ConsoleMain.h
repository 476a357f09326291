#pragma once
// The operator console: the data module, the program state and the windows
// of one run, and the program entry that starts them.
#include <QStringList>
#include <functional>
#include <memory>

namespace pelmora {

class InternetKeeper;
class InternetLink;
class LogindReboot;
class PhoneServer;
class ProgramState;
class TDANI;
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm9;
namespace exchange {
class TForm8;
}
namespace menu {
class DataPanel;
}

// Everything one console run owns, created in the order of the program
// entry: the main window (its creation loads the settings and sets the
// captions), then the creation and report windows, then the phone server.
class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    TDANI& data() { return *data_; }
    ProgramState& state() { return *state_; }
    TForm1& mainWindow() { return *form1_; }
    TForm2& creationWindow() { return *form2_; }
    TForm9& reportWindow() { return *form9_; }
    TForm3& journalWindow() { return *form3_; }
    TForm4& messagesWindow() { return *form4_; }
    PhoneServer& phoneServer() { return *phone_; }
    InternetKeeper& internetKeeper() { return *keeper_; }
    exchange::TForm8& treeWindow() { return *form8_; }

    // SIGINT or SIGTERM: the operator's stop of the phone server without
    // the question, then the close of the main window, which writes the
    // dated report and closes the database; the program then ends.
    void stopAndClose();

    // A second start asked for the console: its main window comes to the
    // front (restored when minimised), with any window open over it.
    void bringToFront();

private:
    void connectTreeWindow(menu::DataPanel& dataPanel);
    void rememberActiveTable(menu::DataPanel& dataPanel);

    std::unique_ptr<TDANI> data_;
    std::unique_ptr<ProgramState> state_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm9> form9_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<LogindReboot> reboot_;
    std::unique_ptr<PhoneServer> phone_;
    std::unique_ptr<InternetLink> link_;
    std::unique_ptr<InternetKeeper> keeper_;
    std::unique_ptr<exchange::TForm8> form8_;
};

// The question when the main window closes while the server listens: the
// refusal of old and the offer to stop the server and close.
QString stopAndQuitQuestion();

// The start-up message, shown when anything fails while the program starts.
QString startupFailureMessage();
// Runs the start of the program (the data module, the windows, the message
// loop). Any failure in it prints its reason on stderr, shows the start-up
// message and gives exit code 1.
int guardedStart(const std::function<int()>& start);

// The one line printed when the console has no display to open.
QString noDisplayMessage();

// pelmora [--home DIR]: runs the console until its main window closes or
// SIGINT or SIGTERM comes. Returns the process exit code; 1 with one line
// on stderr when there is no display.
int runConsole(int& argc, char** argv, const QStringList& args);

}  // namespace pelmora
