#pragma once
// The operator console: the data module, the program state and the windows
// of one run, and the program entry that starts them.
#include <QStringList>
#include <memory>

namespace pelmora {

class LogindReboot;
class PhoneServer;
class ProgramState;
class TDANI;
class TForm1;
class TForm2;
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
    PhoneServer& phoneServer() { return *phone_; }
    exchange::TForm8& treeWindow() { return *form8_; }

    // SIGINT or SIGTERM: the operator's stop of the phone server without
    // the question, then the close of the main window, which writes the
    // dated report and closes the database; the program then ends.
    void stopAndClose();

private:
    void connectTreeWindow(menu::DataPanel& dataPanel);

    std::unique_ptr<TDANI> data_;
    std::unique_ptr<ProgramState> state_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm9> form9_;
    std::unique_ptr<LogindReboot> reboot_;
    std::unique_ptr<PhoneServer> phone_;
    std::unique_ptr<exchange::TForm8> form8_;
};

// The start-up message when the database client cannot be used.
QString startupFailureMessage();

// pelmora [--home DIR]: runs the console until its main window closes or
// SIGINT or SIGTERM comes. Returns the process exit code.
int runConsole(int& argc, char** argv, const QStringList& args);

}  // namespace pelmora
