#pragma once
#include <QHostAddress>
#include <QString>
#include <QList>
#include <QStringList>
#include <optional>

namespace pelmora {

// The live settings of SET.INI. The console's settings panel edits these
// fields in place; the other parts read them at the moment they need them.
// The four numeric settings are kept as the text of their field, as typed:
// the value in use is that text as an integer, 0 when it is not one.
struct Settings {
    // [BASESET]: held in memory only, written back as loaded.
    QString loginBase;        // loginbase
    QString passBase;         // passbase
    QString database;         // database: optional Firebird connection string

    // [MAINSET]
    QString loginAdmin;       // LOGINADMIN  (Edit3)
    QString passAdmin;        // PASSADMIN   (Edit4)
    QString maxClientText = QStringLiteral("0");    // MAXCLIENT (Edit5)
    QString portText = QStringLiteral("25000");     // PORT      (Edit10)
    QString risHeightText = QStringLiteral("100");  // RIS_HEIGHT (Edit17)
    QString risWidthText = QStringLiteral("100");   // RIS_WIDTH  (Edit18)
    // The browser app's port (0: off), and the PEM files that make it
    // HTTPS; written only when they differ from the defaults or are in
    // the file.
    QString webPortText = QString::number(kDefaultWebPort);  // WEBPORT
    QString webCertificate;                                  // WEBCERT
    QString webKey;                                          // WEBKEY
    static constexpr int kDefaultWebPort = 25080;
    // Names the web port is also reached by (a proxy's public name, a LAN
    // name), comma-separated, each with a port or without one (any port);
    // a browser's page opened by any other name may not use the port.
    // Written only when set or in the file.
    QString webHostsText;                                    // WEBHOSTS
    // This server's name among the servers sharing one database (empty:
    // the host name and the phone port), and the addresses of the load
    // balancers whose PROXY protocol header gives a phone's own address
    // (comma-separated; empty: none). Written only when set or in the file.
    QString serverNameText;                                  // SERVERNAME
    QString proxyFromText;                                   // PROXYFROM
    // Addresses besides this computer's own and PROXYFROM's that GET
    // /metrics answers (comma-separated IPv4; empty: none). Written only
    // when set or in the file.
    QString metricsFromText;                                 // METRICSFROM
    // The addresses the phone port listens on (comma-separated IPv4 and
    // IPv6 literals; empty: every IPv4 address), and how many messages and
    // comments a session may write: "rate/burst", a rate a second and the
    // most at once (empty: 5/30; 0: no limit). Written only when set or in
    // the file.
    QString listenText;                                      // LISTEN
    QString writeRateText;                                   // WRITERATE
    // The browser app: the client account (its name) that the address of
    // the QR code opens without a password (empty: none), and the
    // business's name in the app (empty: the guest's greeting, else the
    // program's name). Written only when set or in the file.
    QString webGuest;                                        // WEBGUEST
    QString webTitle;                                        // WEBTITLE
    // The longest side of a picture the browser app may ask for: it asks
    // for its screen's width in device pixels, up to this.
    QString webPictureText = QString::number(kDefaultWebPicture);  // WEBPICTURE
    static constexpr int kDefaultWebPicture = 1280;
    // How long (seconds) the database may stay away before a server
    // without windows gives up and ends. Written only when it differs from
    // the default or is in the file.
    QString dbWaitText = QString::number(kDefaultDbWait);    // DBWAIT
    static constexpr int kDefaultDbWait = 300;
    // The longest server name (the column that holds it).
    static constexpr int kMaxServerName = 60;

    // [CURRENCY]: NUMBER and NUMBER_0 ... NUMBER_{n-1}  (ListBox2)
    QStringList currencies;

    // [INET]
    bool autoOpen = false;          // AUTOOPEN          (CheckBox3)
    bool openLoginAndPass = false;  // OPENLOGINANDPASS  (CheckBox6)
    QString inetLogin;              // LOGIN  (Edit15)
    QString inetPass;               // PASS   (Edit14)
    QString inetName;               // NAME   (Edit13)

    // [HELP]
    QString email;   // EMAIL   (Edit1)
    QString privit;  // PRIVIT  (Edit2)

    // [EXCEL]: the password protecting the sheets of the menu table round
    // trip; written only when it differs from the default or is in the file.
    QString sheetPassword = defaultSheetPassword();  // SHEETPASS
    static QString defaultSheetPassword();

    int maxClient() const;
    // False while PASSADMIN is empty or the password every installation
    // ships with: the mobile administrator stays off until it is changed.
    bool mobileAdministratorEnabled() const;
    static const QString& shippedAdminPassword();
    int port() const;
    int webPort() const;
    // WEBHOSTS as a list, trimmed, in lower case.
    QStringList webHosts() const;
    int webPicture() const;
    // DBWAIT as it is used: never below 0.
    int dbWait() const;
    // SERVERNAME as it is used: the text, or "host:port" when it is empty.
    QString serverName() const;
    // PROXYFROM as IPv4 addresses in host order; nullopt with the first
    // entry that is not one in `bad`.
    std::optional<QList<quint32>> proxyFrom(QString* bad = nullptr) const;
    // METRICSFROM as PROXYFROM.
    std::optional<QList<quint32>> metricsFrom(QString* bad = nullptr) const;
    // LISTEN as addresses, empty for every address; nullopt with the
    // first entry that is not an address in `bad`.
    std::optional<QList<QHostAddress>> listenAddresses(QString* bad = nullptr) const;
    // WRITERATE as it is used; nullopt when it is not "rate/burst" or 0.
    struct WriteRate {
        int perSecond = 0;  // 0: no limit
        int burst = 0;
    };
    std::optional<WriteRate> writeRate() const;
    static constexpr WriteRate kDefaultWriteRate{5, 30};
    int risHeight() const;
    int risWidth() const;

    // Reads the whole file; a missing file or key gives the defaults.
    void load(const QString& iniPath);

    // Writes every key in order, each at once. Stops at the first numeric
    // text that is not an integer ("'%s' is not a valid integer value") or
    // at a write failure ("Unable to write to " + path): keys written before
    // stay written. Returns that error text, or nullopt when all was saved.
    // The question before saving belongs to the caller.
    std::optional<QString> save(const QString& iniPath) const;

    // Path of SET.INI in the program folder.
    static QString iniPath();

private:
    // Comma-separated IPv4 addresses in host order; nullopt with the first
    // entry that is not one in `bad`.
    static std::optional<QList<quint32>> ipv4Addresses(const QString& text, QString* bad);
};

}  // namespace pelmora
