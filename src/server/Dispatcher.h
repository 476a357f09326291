#pragma once
// The command interpreter of the phone server: 27 tag tests in a fixed
// order, each running its command when its tag occurs in the message. The
// rights of the sender are checked here; the commands themselves are
// handlers that each command family registers.
#include <QString>
#include <array>
#include <functional>

namespace pelmora {

class SessionServer;
struct TClientPelmora;

// The phone commands, numbered in the order their tests run.
enum class PhoneCommand {
    LoginAdmin = 1,        // <LoginADMIN> and <PassADMIN>
    ReportAdmin,           // <ReportADMIN>
    ShutDownCompAdmin,     // <ShutDownCompADMIN>
    CloseProgramAdmin,     // <CloseProgramADMIN>
    ClosePortAdmin,        // <ClosePortADMIN>
    OverloadConnectAdmin,  // <OverloadConnectADMIN>
    StatusAccessAdmin,     // <StatusAccessADMIN> or <ChangeStatusAccessADMIN>
    ListClientAdmin,       // <ListClientADMIN>
    CloseIPClientAdmin,    // <CloseIPClientADMIN> and </CloseIPClientADMIN>
    ListClientGroupAdmin,  // <ListClientGroupADMIN>
    CloseIPGroupClientAdmin,  // <CloseIPGroupClientADMIN> and </CloseIPGroupClientADMIN>
    LoginClient,           // <LoginCLIENT> and <PassCLIENT>
    CreateMsgForAdmin,     // <CreateMsgForADMIN>
    CreateMsgForClient,    // <CreateMsgForCLIENT>
    GetListPersonalMsg,    // <GetListPersonalMSG>
    GetDataMsg,            // <GetDataMSG>
    GetListGrupaMsg,       // <GetListGrupaMSG>
    CloseDataMsg,          // <CloseDataMSG>
    CloseDataGroupMsg,     // <CloseDataGroupMSG>
    ReadListDostupTable,   // <ReadListDostupTable>
    OpenTableClient,       // </OpenTableClient>
    ReadMenu,              // <ReadMenu>
    ReadMenuBack,          // <ReadMenu_Back>
    ReadMenuNext,          // </ReadMenu_Next>
    ReadMenuDetail,        // </ReadMenu_Detail>
    CreateCommentMenu,     // <CreateCommentMenu>
    CreateCommentMsg,      // <CreateCommentMsg>
};
inline constexpr int kPhoneCommandCount = 27;

// Who may run a command.
enum class CommandRight {
    Anyone,
    Administrator,  // others are answered "<ERROR>"
    LoggedIn,       // a session that has not logged in is closed
    Browsing,       // logged in with a table and a menu group, else closed
};

// One command to run: the sender's address, the whole decoded message and
// the sender's session slot.
struct PhoneRequest {
    const QString& ip;
    const QString& text;
    TClientPelmora& session;
};
using CommandHandler = std::function<void(PhoneRequest& request)>;

class Dispatcher {
public:
    explicit Dispatcher(SessionServer& server);

    // The handler of one command; its rights are checked before it runs. A
    // command without a handler does nothing once its rights are checked.
    void setHandler(PhoneCommand command, CommandHandler handler);
    bool hasHandler(PhoneCommand command) const;
    static CommandRight rightOf(PhoneCommand command);

    // Runs every test whose tag occurs in the message, in order. A failing
    // command throws; the remaining tests of the message are then skipped.
    // After a command whose database part went to a database worker, the
    // remaining tests run once it is done.
    void HandleMessage(const QString& ip, const QString& text);

private:
    // Runs the tests from the 0-based `first` on.
    void handleFrom(const QString& ip, const QString& text, int first);
    // False when the session may not run the command (it was answered or
    // closed).
    bool permitted(PhoneCommand command, const QString& ip, const TClientPelmora& session);

    SessionServer& server_;
    std::array<CommandHandler, kPhoneCommandCount + 1> handlers_;
};

}  // namespace pelmora
