// The command interpreter fed whole frames, against a real embedded
// database in a temporary program folder built once per process. The first
// byte says who the phone is (not logged in, a client, the administrator);
// the rest is the byte stream of its connection, cut at "@" and decoded as
// the session server does. A command may refuse or fail (the server then
// writes a report line); it may not crash, corrupt memory or hang.
#include "FuzzDatabase.h"
#include "server/PhoneServer.h"
#include "server/Reboot.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace pelmora;

namespace {

class NoReboot : public Reboot {
public:
    bool restartComputer() override { return false; }
};

const QString kPhone = QStringLiteral("10.0.0.7");
// Fixed moments: no run depends on the wall clock.
const QDateTime kNow(QDate(2030, 6, 1), QTime(12, 0, 0));

const QString kClientLogin = QStringLiteral(
    "<LoginCLIENT>al</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>240</EkranW><EkranH>320</EkranH>");
const QString kAdminLogin = QStringLiteral("<LoginADMIN>admin</LoginADMIN><PassADMIN>fuzz-admin</PassADMIN>");

struct World {
    QTemporaryDir dir;
    TDANI data;
    ProgramState state{data};
    NoReboot reboot;
    PhoneServer phone{state, reboot, [] {}};

    World()
    {
        fuzz::openFuzzDatabase(dir, data, state);
        state.settings.passAdmin = QStringLiteral("fuzz-admin");
        state.report.setKeptLines(1000);
        Runner& sql = data.DOD_RIZNE;
        sql.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK) "
                                    "VALUES ('alice', 'al', 'pw', ?)")},
                    {QStringLiteral("<DT>TABLEMAIN</DT>\r\n<StatusPOVvhid>osob</StatusPOVvhid>\r\n"
                                    "<StatusPOVvhidDat>1</StatusPOVvhidDat>\r\n<StatusPOVvhidText>hi</StatusPOVvhidText>\r\n"
                                    "<StatusPOVvihid>1</StatusPOVvihid>\r\n<StatusPOVvihidDat>1</StatusPOVvihidDat>\r\n"
                                    "<StatusPOVvihidText>bye</StatusPOVvihidText>\r\n<DostChitPov>1</DostChitPov>\r\n")});
        const QStringList rows{
            QStringLiteral("(1, 1, 0, 'M+', 'Menu', NULL)"), QStringLiteral("(2, 2, 1, 'T+', 'Text', 'words')"),
            QStringLiteral("(3, 2, 1, 'M+', 'Group', NULL)"), QStringLiteral("(4, 3, 3, 'R-', 'Picture', 'IMG/none.jpg')"),
            QStringLiteral("(5, 2, 1, 'KCV-', 'Price', NULL)")};
        for (const QString& row : rows)
            sql.runOnce({QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) "
                                        "VALUES ") + row});
        phone.server.setClock([] { return kNow; });
        phone.server.rebuildSlots(2, kNow);
    }
    ~World() { data.disconnectDatabase(); }
};

World* theWorld = nullptr;

void runFrame(World& w, const QString& text)
{
    try {
        w.phone.dispatcher.HandleMessage(kPhone, text);
    } catch (const std::exception&) {
        // A refused command: the server reports it and goes on.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static World world;
    theWorld = &world;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& w = *theWorld;
    SessionServer& server = w.phone.server;

    // Guesses of earlier inputs are forgotten: every input may log in.
    w.phone.logins.throttle() = LoginThrottle([] { return kNow.toMSecsSinceEpoch(); });
    // A fresh session at the phone's address, logins open.
    const int old = server.FindSlot(kPhone);
    if (old != SlotTable::kNone)
        server.slotTable()[old].release(kNow);
    server.setAccessOpen(true);
    if (server.AllocateSlot(kPhone) == SlotTable::kNone)
        std::abort();

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int who = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes[0]) % 3;
    if (who == 1)
        runFrame(w, kClientLogin);
    else if (who == 2)
        runFrame(w, kAdminLogin);

    qsizetype pos = bytes.isEmpty() ? 0 : 1;
    for (qsizetype end = bytes.indexOf('@', pos); end >= 0; end = bytes.indexOf('@', pos)) {
        runFrame(w, server.DecodeText(QByteArrayView(bytes).sliced(pos, end - pos)));
        pos = end + 1;
        if (server.FindSlot(kPhone) == SlotTable::kNone)
            break;  // the session was closed
    }
    // Database events queued by the commands are handled now.
    QCoreApplication::processEvents();
    return 0;
}
