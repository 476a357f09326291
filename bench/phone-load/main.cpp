// phone-load: many phones against the Pelmora server, and the same load
// against a loopback echo server for the limit of the machine.
#include "EchoServer.h"
#include "LoadRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <sys/resource.h>

using namespace pelmora::bench;

namespace {

// Returned from main; UsageError means bad options.
enum ExitCode { Ok = 0, RunFailure = 1, UsageError = 2 };

// Upper bound for --phones, since each phone takes its own loopback address and descriptor.
constexpr int kMaxPhones = 10000;

QTextStream& out()
{
    // Shared by all printing, so the output keeps its order.
    static QTextStream stream(stdout);
    return stream;
}

// Each phone and each echo connection holds a descriptor.
void raiseDescriptorLimit()
{
    rlimit limit{};
    // Raises the soft limit to the hard limit. If a call fails, the limit stays as it was and the
    // run goes on.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void printPass(const QString& title, const LoadSettings& s, const PassResult& r)
{
    out() << title << ": " << s.phones << " phones from " << s.firstAddress.toString() << " up, " << s.seconds
          << " s of " << s.command << '\n';
    out() << QStringLiteral("  connect   %1/%2 got the login request in %3 s: %4 connects/s\n")
                 .arg(r.connected)
                 .arg(r.phones)
                 .arg(r.connectSeconds, 0, 'f', 3)
                 .arg(r.connectsPerSecond(), 0, 'f', 0);
    // Logins are shown against the connected phones, not all phones, because only connected phones
    // were sent the login.
    out() << QStringLiteral("  login     %1/%2 logged in in %3 s: %4 logins/s\n")
                 .arg(r.loggedIn)
                 .arg(r.connected)
                 .arg(r.loginSeconds, 0, 'f', 3)
                 .arg(r.loginsPerSecond(), 0, 'f', 0);
    out() << QStringLiteral("  requests  %1 round trips in %2 s: %3 round trips/s, latency p50 %4 ms, p99 %5 ms\n")
                 .arg(r.roundTrips)
                 .arg(r.requestSeconds, 0, 'f', 3)
                 .arg(r.roundTripsPerSecond(), 0, 'f', 0)
                 .arg(r.latencyMs(0.50), 0, 'f', 3)
                 .arg(r.latencyMs(0.99), 0, 'f', 3);
    out() << QStringLiteral("  trouble   %1 connects failed, %2 logins refused, %3 closed by the server, "
                            "%4 <ERROR> answers, %5 pushed messages\n")
                 .arg(r.connectFailures)
                 .arg(r.loginsRefused)
                 .arg(r.closedByServer)
                 .arg(r.errorAnswers)
                 .arg(r.pushed);
    out().flush();
}

double ratio(double a, double b)
{
    // Gives zero when the echo figure is zero, so an empty echo pass prints 0 instead of dividing
    // by zero.
    return b > 0 ? a / b : 0;
}

void printComparison(const PassResult& server, const PassResult& echo)
{
    // Each figure is the server value divided by the echo value. Rates below 1 and latency factors
    // above 1 show how far the server falls short of the loopback limit.
    out() << QStringLiteral("server / loopback echo: connects/s %1, logins/s %2, round trips/s %3, "
                            "p50 latency x%4, p99 latency x%5\n")
                 .arg(ratio(server.connectsPerSecond(), echo.connectsPerSecond()), 0, 'f', 2)
                 .arg(ratio(server.loginsPerSecond(), echo.loginsPerSecond()), 0, 'f', 2)
                 .arg(ratio(server.roundTripsPerSecond(), echo.roundTripsPerSecond()), 0, 'f', 2)
                 .arg(ratio(server.latencyMs(0.50), echo.latencyMs(0.50)), 0, 'f', 1)
                 .arg(ratio(server.latencyMs(0.99), echo.latencyMs(0.99)), 0, 'f', 1);
    out().flush();
}

// Settings are taken by value, so the host and port swapped in here do not reach the caller;
// phones, addresses, seconds and command stay the same.
std::optional<PassResult> echoPass(LoadSettings settings)
{
    EchoServer echo;
    settings.host = QStringLiteral("127.0.0.1");
    // A port of 0 means the echo server could not listen, so the pass is skipped.
    settings.port = echo.start();
    if (settings.port == 0)
        return std::nullopt;
    // echo is stopped by its destructor when this function returns, after the pass.
    const PassResult result = runPass(settings);
    printPass(QStringLiteral("loopback echo 127.0.0.1:%1").arg(settings.port), settings, result);
    return result;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Phone load for the Pelmora server: N phones on one event loop, each from its own\n"
        "loopback address (127.0.0.2 and up), connect, wait for the login request, log in,\n"
        "send the command in a loop for S seconds and disconnect; prints connects/s,\n"
        "logins/s, round trips/s and p50/p99 latency. --echo runs the same load against a\n"
        "built-in loopback echo server instead; --compare runs the echo pass after the\n"
        "server pass and prints the ratios."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Server address."), QStringLiteral("H"),
                                  QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Server port."), QStringLiteral("P"),
                                  QStringLiteral("25000"));
    const QCommandLineOption phones(QStringLiteral("phones"), QStringLiteral("Number of phones."), QStringLiteral("N"),
                                    QStringLiteral("10"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of the request loop."),
                                     QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption login(QStringLiteral("login"), QStringLiteral("Client login."), QStringLiteral("L"));
    const QCommandLineOption pass(QStringLiteral("pass"), QStringLiteral("Client password."), QStringLiteral("P"));
    const QCommandLineOption command(QStringLiteral("command"), QStringLiteral("Command sent in the loop."),
                                     QStringLiteral("MARKUP"), QStringLiteral("<ReadListDostupTable>"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Address of the first phone."),
                                  QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption echo(QStringLiteral("echo"), QStringLiteral("Only the loopback echo pass."));
    const QCommandLineOption compare(QStringLiteral("compare"),
                                     QStringLiteral("After the server pass, the echo pass and the ratios."));
    parser.addOptions({host, port, phones, seconds, login, pass, command, from, echo, compare});
    parser.process(app);

    auto usageError = [&](const QString& message) {
        QTextStream(stderr) << "phone-load: " << message << '\n';
        return UsageError;
    };
    LoadSettings settings;
    bool ok = false;
    settings.host = parser.value(host);
    settings.port = static_cast<quint16>(parser.value(port).toUInt(&ok));
    // Port 0 is rejected, since the load needs a real server port.
    if (!ok || settings.port == 0)
        return usageError(QStringLiteral("not a port: ") + parser.value(port));
    settings.phones = parser.value(phones).toInt(&ok);
    // The number of phones must lie between 1 and kMaxPhones.
    if (!ok || settings.phones < 1 || settings.phones > kMaxPhones)
        return usageError(QStringLiteral("--phones must be 1 to %1").arg(kMaxPhones));
    settings.seconds = parser.value(seconds).toDouble(&ok);
    // Fractions of a second are allowed; zero and negative values are not.
    if (!ok || settings.seconds <= 0)
        return usageError(QStringLiteral("not a number of seconds: ") + parser.value(seconds));
    settings.login = parser.value(login);
    settings.password = parser.value(pass);
    settings.command = parser.value(command);
    settings.firstAddress = QHostAddress(parser.value(from));
    // nthAddress works only on IPv4 numbers, so other address families are refused.
    if (settings.firstAddress.protocol() != QAbstractSocket::IPv4Protocol)
        return usageError(QStringLiteral("not an IPv4 address: ") + parser.value(from));
    const bool echoOnly = parser.isSet(echo);
    // The echo-only pass needs no credentials; the server pass needs both.
    if (!echoOnly && (!parser.isSet(login) || !parser.isSet(pass)))
        return usageError(QStringLiteral("--login and --pass are needed against the server"));

    // Raised before any socket is opened.
    raiseDescriptorLimit();
    if (echoOnly)
        return echoPass(settings) ? Ok : RunFailure;

    const PassResult server = runPass(settings);
    printPass(QStringLiteral("server %1:%2").arg(settings.host).arg(settings.port), settings, server);
    if (parser.isSet(compare)) {
        // The comparison reuses the same settings, so both passes load the same number of phones
        // from the same addresses for the same time.
        const auto limit = echoPass(settings);
        if (!limit)
            return RunFailure;
        printComparison(server, *limit);
    }
    // Success needs at least one phone to have reached the login request. In a --compare run, a
    // failed echo listen has already returned RunFailure.
    return server.connected > 0 ? Ok : RunFailure;
}
