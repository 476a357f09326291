/*
 * Loads SET.INI into the Settings fields, writes them back, and turns the text fields into the
 * values the rest of the program uses. load reads every key from one ProfileSnapshot and fills in
 * a default for each key or file that is missing. Numeric keys are read as integers but stored as
 * decimal text, so the settings panel can edit them as typed. save goes through SettingsWriter,
 * which writes each key at once and keeps the first failure, so every later write does nothing.
 * Optional keys are written only when they hold something or the file already has them, so a file
 * that never had them gets none.
 */
#include "store/Settings.h"

#include "platform/ProfileFile.h"
#include "platform/ProgramFolder.h"

#include <algorithm>

#include <QHostAddress>
#include <QSysInfo>

namespace pelmora {

namespace {

// Sections and keys of SET.INI.
const QString kBaseSet = QStringLiteral("BASESET");
const QString kLoginBase = QStringLiteral("loginbase");
const QString kPassBase = QStringLiteral("passbase");
const QString kDatabase = QStringLiteral("database");

const QString kMainSet = QStringLiteral("MAINSET");
const QString kLoginAdmin = QStringLiteral("LOGINADMIN");
const QString kPassAdmin = QStringLiteral("PASSADMIN");
const QString kMaxClient = QStringLiteral("MAXCLIENT");
const QString kPort = QStringLiteral("PORT");
const QString kRisHeight = QStringLiteral("RIS_HEIGHT");
const QString kRisWidth = QStringLiteral("RIS_WIDTH");
const QString kWebPort = QStringLiteral("WEBPORT");
const QString kWebCert = QStringLiteral("WEBCERT");
const QString kWebKey = QStringLiteral("WEBKEY");
const QString kServerName = QStringLiteral("SERVERNAME");
const QString kProxyFrom = QStringLiteral("PROXYFROM");
const QString kMetricsFrom = QStringLiteral("METRICSFROM");
const QString kWebHosts = QStringLiteral("WEBHOSTS");
const QString kListen = QStringLiteral("LISTEN");
const QString kWriteRate = QStringLiteral("WRITERATE");
const QString kWebGuest = QStringLiteral("WEBGUEST");
const QString kWebTitle = QStringLiteral("WEBTITLE");
const QString kWebPicture = QStringLiteral("WEBPICTURE");
const QString kDbWait = QStringLiteral("DBWAIT");

const QString kCurrency = QStringLiteral("CURRENCY");
const QString kNumber = QStringLiteral("NUMBER");

const QString kInet = QStringLiteral("INET");
const QString kAutoOpen = QStringLiteral("AUTOOPEN");
const QString kOpenLoginAndPass = QStringLiteral("OPENLOGINANDPASS");
const QString kLogin = QStringLiteral("LOGIN");
const QString kPass = QStringLiteral("PASS");
const QString kName = QStringLiteral("NAME");

const QString kHelp = QStringLiteral("HELP");
const QString kEmail = QStringLiteral("EMAIL");
const QString kPrivit = QStringLiteral("PRIVIT");
const QString kExcel = QStringLiteral("EXCEL");
const QString kSheetPass = QStringLiteral("SHEETPASS");

// Defaults of a missing file or key.
const QString kDefaultLoginBase = QStringLiteral("SYSDBA");
const QString kDefaultPassBase = QStringLiteral("quillmoss");
const QString kDefaultLoginAdmin = QStringLiteral("admin");
// Also the value that mobileAdministratorEnabled rejects and shippedAdminPassword returns: while
// SET.INI keeps this password, the mobile administrator stays off.
const QString kDefaultPassAdmin = QStringLiteral("ferny");
// Used only when load finds no MAXCLIENT. A Settings object that was never loaded keeps the
// header's default text instead.
constexpr int kDefaultMaxClient = 100;
constexpr int kDefaultPort = 25000;
// RIS_HEIGHT and RIS_WIDTH both fall back to this one side.
constexpr int kDefaultPictureSide = 100;

// A currency count beyond this is not a list anybody keeps; it would only
// make loading allocate without end.
constexpr int kMaxCurrencies = 10000;

// Builds the key of currency entry `index` in the CURRENCY section: index 2 gives NUMBER_2, next
// to the count key NUMBER itself.
QString currencyKey(int index) { return kNumber + QLatin1Char('_') + QString::number(index); }

// Backs the numeric getters: text that parseProfileInteger gives no value for, such as an empty
// field, counts as 0.
int integerOrZero(const QString& text) { return parseProfileInteger(text).value_or(0); }

// Writes keys one at a time, each at once. The first failure stops the
// save: later calls do nothing and error() tells why.
class SettingsWriter {
public:
    explicit SettingsWriter(const QString& path) : file_(path)
    {
        // The file holds passwords: a new one is readable by its owner only.
        file_.setNewFilePermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    const std::optional<QString>& error() const { return error_; }
    // Lets save keep an optional key current once the file has it, even when the field is now
    // empty or back at its default.
    bool hasKey(const QString& section, const QString& key) const
    {
        return file_.hasKey(section, key);
    }

    // Does nothing once an error is set. The first failed write records the path, and every later
    // call becomes a no-op.
    void text(const QString& section, const QString& key, const QString& value)
    {
        if (!error_ && !file_.writeString(section, key, value))
            error_ = QStringLiteral("Unable to write to ") + file_.path();
    }

    // A field's text written as a decimal integer.
    void integer(const QString& section, const QString& key, const QString& fieldText)
    {
        if (error_)
            return;
        // Text that parseProfileInteger rejects stops the whole save here, before this key is
        // written. Accepted text is written as QString::number of its value, not as it was typed.
        const std::optional<int> value = parseProfileInteger(fieldText);
        if (!value) {
            error_ = QStringLiteral("'%1' is not a valid integer value").arg(fieldText);
            return;
        }
        text(section, key, QString::number(*value));
    }

    void boolean(const QString& section, const QString& key, bool value)
    {
        // Booleans go to the file as 1 or 0.
        text(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
    }

private:
    ProfileFile file_;
    std::optional<QString> error_;
};

}  // namespace

int Settings::maxClient() const { return integerOrZero(maxClientText); }
int Settings::port() const { return integerOrZero(portText); }
int Settings::webPort() const { return integerOrZero(webPortText); }
int Settings::webPicture() const { return integerOrZero(webPictureText); }
// A negative DBWAIT is used as 0, so "-5" gives 0.
int Settings::dbWait() const { return std::max(integerOrZero(dbWaitText), 0); }

QStringList Settings::webHosts() const
{
    QStringList names;
    // Empty parts between commas are skipped, and so are parts of spaces only, checked after
    // trimming: "Pos, ,b" gives "pos" and "b".
    for (const QString& part : webHostsText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty())
            names << part.trimmed().toLower();
    }
    return names;
}

QString Settings::serverName() const
{
    // Text longer than kMaxServerName (60) is cut to fit its column. Empty text falls back to the
    // host name and the phone port: host "pos1" with port 25000 gives "pos1:25000", cut to the
    // same length.
    const QString name = serverNameText.trimmed();
    if (!name.isEmpty())
        return name.left(kMaxServerName);
    return (QSysInfo::machineHostName() + QLatin1Char(':') + QString::number(port())).left(kMaxServerName);
}

std::optional<QList<quint32>> Settings::proxyFrom(QString* bad) const
{
    return ipv4Addresses(proxyFromText, bad);
}

std::optional<QList<quint32>> Settings::metricsFrom(QString* bad) const
{
    return ipv4Addresses(metricsFromText, bad);
}

// Stops at the first entry that QHostAddress does not read as IPv4, an IPv6 literal or a host name
// included. It reports that entry through `bad` when one is given and returns none of the entries
// gathered so far. Empty text, or commas only, gives an empty list rather than nullopt.
std::optional<QList<quint32>> Settings::ipv4Addresses(const QString& text, QString* bad)
{
    QList<quint32> addresses;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        const QHostAddress address(entry);
        if (address.protocol() != QAbstractSocket::IPv4Protocol) {
            if (bad)
                *bad = entry;
            return std::nullopt;
        }
        addresses << address.toIPv4Address();
    }
    return addresses;
}

std::optional<QList<QHostAddress>> Settings::listenAddresses(QString* bad) const
{
    QList<QHostAddress> addresses;
    for (const QString& part : listenText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        // A literal only: no name to look up, no scope, no mask.
        const QHostAddress address(entry);
        // IPv6 counts only without a scope id, so "fe80::1%eth0" is rejected, while both plain
        // IPv4 and IPv6 literals pass.
        const bool literal = address.protocol() == QAbstractSocket::IPv4Protocol ||
                             (address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty());
        if (!literal || entry.contains(QLatin1Char('/'))) {
            if (bad)
                *bad = entry;
            return std::nullopt;
        }
        // A repeated address is kept once, in the order first seen.
        if (!addresses.contains(address))
            addresses << address;
    }
    return addresses;
}

// Empty text gives the default 5/30, and exactly "0" gives a zero WriteRate, meaning no limit.
// Anything else must be two positive integers around one slash. " 10 / 50 " gives 10 a second with
// a burst of 50, while "10/0", "10", "1/2/3" and "00" give nullopt.
std::optional<Settings::WriteRate> Settings::writeRate() const
{
    const QString text = writeRateText.trimmed();
    if (text.isEmpty())
        return kDefaultWriteRate;
    if (text == QLatin1String("0"))
        return WriteRate{};
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool rateOk = false;
    bool burstOk = false;
    const int perSecond = parts[0].trimmed().toInt(&rateOk);
    const int burst = parts[1].trimmed().toInt(&burstOk);
    if (!rateOk || !burstOk || perSecond < 1 || burst < 1)
        return std::nullopt;
    return WriteRate{perSecond, burst};
}

bool Settings::mobileAdministratorEnabled() const
{
    // Needs a login and a password, and the password must not be the shipped default.
    return !loginAdmin.isEmpty() && !passAdmin.isEmpty() && passAdmin != kDefaultPassAdmin;
}

const QString& Settings::shippedAdminPassword() { return kDefaultPassAdmin; }
int Settings::risHeight() const { return integerOrZero(risHeightText); }
int Settings::risWidth() const { return integerOrZero(risWidthText); }

void Settings::load(const QString& iniPath)
{
    const ProfileSnapshot ini = ProfileSnapshot::fromFile(iniPath);
    // Each numeric key goes through readInteger with its default and is stored back as decimal
    // text, so a missing PORT gives the text "25000".
    const auto integerText = [&ini](const QString& key, int defaultValue) {
        return QString::number(ini.readInteger(kMainSet, key, defaultValue));
    };

    loginBase = ini.readString(kBaseSet, kLoginBase, kDefaultLoginBase);
    passBase = ini.readString(kBaseSet, kPassBase, kDefaultPassBase);
    // DATABASE has no default: a missing key leaves the field empty, and save then leaves the key
    // out.
    database = ini.readString(kBaseSet, kDatabase);

    loginAdmin = ini.readString(kMainSet, kLoginAdmin, kDefaultLoginAdmin);
    passAdmin = ini.readString(kMainSet, kPassAdmin, kDefaultPassAdmin);
    maxClientText = integerText(kMaxClient, kDefaultMaxClient);
    portText = integerText(kPort, kDefaultPort);
    risHeightText = integerText(kRisHeight, kDefaultPictureSide);
    risWidthText = integerText(kRisWidth, kDefaultPictureSide);
    webPortText = integerText(kWebPort, kDefaultWebPort);
    webCertificate = ini.readString(kMainSet, kWebCert);
    webKey = ini.readString(kMainSet, kWebKey);
    serverNameText = ini.readString(kMainSet, kServerName);
    proxyFromText = ini.readString(kMainSet, kProxyFrom);
    metricsFromText = ini.readString(kMainSet, kMetricsFrom);
    webHostsText = ini.readString(kMainSet, kWebHosts);
    listenText = ini.readString(kMainSet, kListen);
    writeRateText = ini.readString(kMainSet, kWriteRate);
    webGuest = ini.readString(kMainSet, kWebGuest);
    webTitle = ini.readString(kMainSet, kWebTitle);
    webPictureText = integerText(kWebPicture, kDefaultWebPicture);
    dbWaitText = integerText(kDbWait, kDefaultDbWait);

    // Cleared first, so loading a second time replaces the list instead of adding to it.
    currencies.clear();
    // The count is capped at kMaxCurrencies, and a zero or negative NUMBER runs no iterations. One
    // entry is read for each index below the count.
    const int count = std::min(ini.readInteger(kCurrency, kNumber, 0), kMaxCurrencies);
    for (int i = 0; i < count; ++i)
        currencies << ini.readString(kCurrency, currencyKey(i));

    autoOpen = ini.readBool(kInet, kAutoOpen, false);
    openLoginAndPass = ini.readBool(kInet, kOpenLoginAndPass, false);
    inetLogin = ini.readString(kInet, kLogin);
    inetPass = ini.readString(kInet, kPass);
    inetName = ini.readString(kInet, kName);

    email = ini.readString(kHelp, kEmail);
    privit = ini.readString(kHelp, kPrivit);

    // A missing SHEETPASS keeps the built-in default, which save then leaves out of the file.
    sheetPassword = ini.readString(kExcel, kSheetPass, defaultSheetPassword());
}

QString Settings::defaultSheetPassword() { return QStringLiteral("pwqrtzlomvekasnud"); }

std::optional<QString> Settings::save(const QString& iniPath) const
{
    SettingsWriter ini(iniPath);

    ini.text(kBaseSet, kLoginBase, loginBase);
    ini.text(kBaseSet, kPassBase, passBase);
    // One rule covers each optional key: it is written when the field has a value or the file
    // already has the key. Clearing a field whose key is in the file therefore writes it empty
    // instead of leaving the old value there.
    if (!database.isEmpty() || ini.hasKey(kBaseSet, kDatabase))
        ini.text(kBaseSet, kDatabase, database);

    ini.text(kMainSet, kLoginAdmin, loginAdmin);
    ini.text(kMainSet, kPassAdmin, passAdmin);
    ini.integer(kMainSet, kMaxClient, maxClientText);
    ini.integer(kMainSet, kPort, portText);
    ini.integer(kMainSet, kRisHeight, risHeightText);
    ini.integer(kMainSet, kRisWidth, risWidthText);
    // Numeric optional keys compare the field's text with the default's text. "025080" counts as
    // different and is written, as 25080 if parseProfileInteger accepts it.
    if (webPortText != QString::number(kDefaultWebPort) || ini.hasKey(kMainSet, kWebPort))
        ini.integer(kMainSet, kWebPort, webPortText);
    if (!webCertificate.isEmpty() || ini.hasKey(kMainSet, kWebCert))
        ini.text(kMainSet, kWebCert, webCertificate);
    if (!webKey.isEmpty() || ini.hasKey(kMainSet, kWebKey))
        ini.text(kMainSet, kWebKey, webKey);
    if (!serverNameText.isEmpty() || ini.hasKey(kMainSet, kServerName))
        ini.text(kMainSet, kServerName, serverNameText);
    if (!proxyFromText.isEmpty() || ini.hasKey(kMainSet, kProxyFrom))
        ini.text(kMainSet, kProxyFrom, proxyFromText);
    if (!metricsFromText.isEmpty() || ini.hasKey(kMainSet, kMetricsFrom))
        ini.text(kMainSet, kMetricsFrom, metricsFromText);
    if (!webHostsText.isEmpty() || ini.hasKey(kMainSet, kWebHosts))
        ini.text(kMainSet, kWebHosts, webHostsText);
    if (!listenText.isEmpty() || ini.hasKey(kMainSet, kListen))
        ini.text(kMainSet, kListen, listenText);
    if (!writeRateText.isEmpty() || ini.hasKey(kMainSet, kWriteRate))
        ini.text(kMainSet, kWriteRate, writeRateText);
    if (!webGuest.isEmpty() || ini.hasKey(kMainSet, kWebGuest))
        ini.text(kMainSet, kWebGuest, webGuest);
    if (!webTitle.isEmpty() || ini.hasKey(kMainSet, kWebTitle))
        ini.text(kMainSet, kWebTitle, webTitle);
    if (webPictureText != QString::number(kDefaultWebPicture) || ini.hasKey(kMainSet, kWebPicture))
        ini.integer(kMainSet, kWebPicture, webPictureText);
    if (dbWaitText != QString::number(kDefaultDbWait) || ini.hasKey(kMainSet, kDbWait))
        ini.integer(kMainSet, kDbWait, dbWaitText);

    // Keys of entries beyond the new count stay in the file; the count
    // alone decides what is loaded.
    ini.text(kCurrency, kNumber, QString::number(currencies.size()));
    for (int i = 0; i < currencies.size(); ++i)
        ini.text(kCurrency, currencyKey(i), currencies[i]);

    ini.boolean(kInet, kAutoOpen, autoOpen);
    ini.boolean(kInet, kOpenLoginAndPass, openLoginAndPass);
    ini.text(kInet, kLogin, inetLogin);
    ini.text(kInet, kPass, inetPass);
    ini.text(kInet, kName, inetName);

    ini.text(kHelp, kEmail, email);
    ini.text(kHelp, kPrivit, privit);
    // SHEETPASS follows the optional-key rule, with the built-in default as the value left out.
    if (sheetPassword != defaultSheetPassword() || ini.hasKey(kExcel, kSheetPass))
        ini.text(kExcel, kSheetPass, sheetPassword);

    // nullopt when every write succeeded; otherwise the text of the first error.
    return ini.error();
}

QString Settings::iniPath() { return programPath(QStringLiteral("SET.INI")); }

}  // namespace pelmora
