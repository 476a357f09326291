/*
 * Matches a decoded phone message against a fixed table of tag tests, checks the sender's rights
 * and runs the handler registered for each matching command. handleFrom walks kTests in order;
 * each match goes through permitted, then its handler, and is counted in the metrics under its tag
 * without brackets. The table's order must follow PhoneCommand's numbering, because rightOf reads
 * kTests by command number minus one while handlers_ is indexed by the number itself. When a
 * command leaves database work pending, the walk stops and resumes at the next test once
 * SessionServer reports that work done.
 */
#include "server/Dispatcher.h"

#include "platform/Metrics.h"
#include "server/SessionServer.h"

#include <QLatin1String>

namespace pelmora {

namespace {

// How a test's two tags combine: One reads only the first tag, Both needs both present, Either
// needs at least one.
enum class Match { One, Both, Either };

struct TagTest {
    PhoneCommand command;
    QLatin1String tag;
    QLatin1String other;  // the second tag of Both / Either
    Match match;
    CommandRight right;
};

using R = CommandRight;
using C = PhoneCommand;
// Filler for the second tag of One tests; matches never reads it for them.
constexpr QLatin1String none;

// The tests, in the order they run.
constexpr TagTest kTests[kPhoneCommandCount] = {
    {C::LoginAdmin, QLatin1String("<LoginADMIN>"), QLatin1String("<PassADMIN>"), Match::Both, R::Anyone},
    {C::ReportAdmin, QLatin1String("<ReportADMIN>"), none, Match::One, R::Administrator},
    {C::ShutDownCompAdmin, QLatin1String("<ShutDownCompADMIN>"), none, Match::One, R::Administrator},
    {C::CloseProgramAdmin, QLatin1String("<CloseProgramADMIN>"), none, Match::One, R::Administrator},
    {C::ClosePortAdmin, QLatin1String("<ClosePortADMIN>"), none, Match::One, R::Administrator},
    {C::OverloadConnectAdmin, QLatin1String("<OverloadConnectADMIN>"), none, Match::One, R::Administrator},
    {C::StatusAccessAdmin, QLatin1String("<StatusAccessADMIN>"), QLatin1String("<ChangeStatusAccessADMIN>"),
     Match::Either, R::Administrator},
    {C::ListClientAdmin, QLatin1String("<ListClientADMIN>"), none, Match::One, R::Administrator},
    {C::CloseIPClientAdmin, QLatin1String("<CloseIPClientADMIN>"), QLatin1String("</CloseIPClientADMIN>"),
     Match::Both, R::Administrator},
    {C::ListClientGroupAdmin, QLatin1String("<ListClientGroupADMIN>"), none, Match::One, R::Administrator},
    {C::CloseIPGroupClientAdmin, QLatin1String("<CloseIPGroupClientADMIN>"),
     QLatin1String("</CloseIPGroupClientADMIN>"), Match::Both, R::Administrator},
    {C::LoginClient, QLatin1String("<LoginCLIENT>"), QLatin1String("<PassCLIENT>"), Match::Both, R::Anyone},
    {C::CreateMsgForAdmin, QLatin1String("<CreateMsgForADMIN>"), none, Match::One, R::LoggedIn},
    {C::CreateMsgForClient, QLatin1String("<CreateMsgForCLIENT>"), none, Match::One, R::LoggedIn},
    {C::GetListPersonalMsg, QLatin1String("<GetListPersonalMSG>"), none, Match::One, R::LoggedIn},
    {C::GetDataMsg, QLatin1String("<GetDataMSG>"), none, Match::One, R::LoggedIn},
    {C::GetListGrupaMsg, QLatin1String("<GetListGrupaMSG>"), none, Match::One, R::LoggedIn},
    {C::CloseDataMsg, QLatin1String("<CloseDataMSG>"), none, Match::One, R::LoggedIn},
    {C::CloseDataGroupMsg, QLatin1String("<CloseDataGroupMSG>"), none, Match::One, R::LoggedIn},
    {C::ReadListDostupTable, QLatin1String("<ReadListDostupTable>"), none, Match::One, R::LoggedIn},
    {C::OpenTableClient, QLatin1String("</OpenTableClient>"), none, Match::One, R::LoggedIn},
    {C::ReadMenu, QLatin1String("<ReadMenu>"), none, Match::One, R::Browsing},
    {C::ReadMenuBack, QLatin1String("<ReadMenu_Back>"), none, Match::One, R::Browsing},
    {C::ReadMenuNext, QLatin1String("</ReadMenu_Next>"), none, Match::One, R::Browsing},
    {C::ReadMenuDetail, QLatin1String("</ReadMenu_Detail>"), none, Match::One, R::Browsing},
    {C::CreateCommentMenu, QLatin1String("<CreateCommentMenu>"), none, Match::One, R::LoggedIn},
    {C::CreateCommentMsg, QLatin1String("<CreateCommentMsg>"), none, Match::One, R::LoggedIn},
};

// Tags are found anywhere in the text by a case-sensitive substring search, so one message can
// match several tests, for example a client login followed by <ReadMenu>.
bool matches(const TagTest& test, const QString& text)
{
    switch (test.match) {
    case Match::One:
        return text.contains(test.tag);
    case Match::Both:
        return text.contains(test.tag) && text.contains(test.other);
    case Match::Either:
        return text.contains(test.tag) || text.contains(test.other);
    }
    // Reached only for a Match value outside the three cases.
    return false;
}

// A command's name in the metrics: its tag without the brackets.
QString commandName(QLatin1String tag)
{
    // For example "</ReadMenu_Next>" becomes "ReadMenu_Next"; every '/' is removed, not only a
    // leading one.
    QString name = tag;
    name.remove(QLatin1Char('<')).remove(QLatin1Char('>')).remove(QLatin1Char('/'));
    return name;
}

// The enum starts at 1, so this is the command's number; handlers_ has one more entry than there
// are commands and leaves index 0 unused.
int indexOf(PhoneCommand command)
{
    return static_cast<int>(command);
}

}  // namespace

Dispatcher::Dispatcher(SessionServer& server) : server_(server) {}

void Dispatcher::setHandler(PhoneCommand command, CommandHandler handler)
{
    handlers_[indexOf(command)] = std::move(handler);
}

bool Dispatcher::hasHandler(PhoneCommand command) const
{
    return static_cast<bool>(handlers_[indexOf(command)]);
}

CommandRight Dispatcher::rightOf(PhoneCommand command)
{
    // kTests is 0-based while commands start at 1: LoginAdmin (1) reads kTests[0].
    return kTests[indexOf(command) - 1].right;
}

bool Dispatcher::permitted(PhoneCommand command, const QString& ip, const TClientPelmora& session)
{
    switch (rightOf(command)) {
    case CommandRight::Anyone:
        return true;
    case CommandRight::Administrator:
        if (session.isAdmin())
            return true;
        // An administrator command from anyone else is answered and the session kept, so
        // handleFrom goes on to the later tests.
        server_.SendReply(ip, QStringLiteral("<ERROR>"));
        return false;
    case CommandRight::LoggedIn:
        if (session.loggedIn())
            return true;
        break;
    case CommandRight::Browsing:
        // Browsing also needs a chosen table name and a menu position other than 0.
        if (session.loggedIn() && !session.NameTable.isEmpty() && session.PozMenu != 0)
            return true;
        break;
    }
    // Failed LoggedIn and Browsing checks fall through to here and close the session instead of
    // answering it.
    server_.CloseSession(ip, CloseReason::Refused);
    return false;
}

void Dispatcher::HandleMessage(const QString& ip, const QString& text)
{
    handleFrom(ip, text, 0);
}

void Dispatcher::handleFrom(const QString& ip, const QString& text, int first)
{
    const int slot = server_.FindSlot(ip);
    // A sender without a slot, including one whose session closed before a resumed walk, gets
    // nothing run.
    if (slot == SlotTable::kNone)
        return;
    TClientPelmora& session = server_.slotTable()[slot];
    for (int i = first; i < kPhoneCommandCount; ++i) {
        const TagTest& test = kTests[i];
        if (!matches(test, text))
            continue;
        // The address and database checks below run even when the command was refused.
        if (permitted(test.command, ip, session)) {
            if (const CommandHandler& handler = handlers_[indexOf(test.command)]) {
                PhoneRequest request{ip, text, session};
                Metrics::process().countCommand(commandName(test.tag));
                // A handler that throws leaves this loop, so the remaining tests of the message
                // are skipped.
                handler(request);
            }
        }
        // A command may have closed the sender's own session.
        if (session.IP != ip)
            return;
        // The rest of the message runs once the command's database work
        // is done, as it would after a command that ran here at once.
        if (server_.databaseBusy(ip)) {
            // The walk stops either way while work is pending; for example <GetDataMSG> at i = 15
            // resumes at i = 16, and after the last test there is nothing to resume.
            if (i + 1 < kPhoneCommandCount)
                server_.whenDatabaseDone(ip, [this, ip, text, i] { handleFrom(ip, text, i + 1); });
            return;
        }
    }
}

}  // namespace pelmora
