/*
 * Creates the program's first database and its SET.INI. createInitialDatabase writes or updates
 * the settings file, chooses between the local DEMO.GDB and a server database, creates the
 * database, then runs the schema's creation statements in logGroups order inside one transaction
 * and the key indexes in a second. Install.log records every statement with a bilingual message
 * after each group. On any failure once the database exists, it rolls back and removes the
 * half-made database: a server one is dropped, a local file deleted. tr2 picks the English or
 * Russian text throughout.
 */
#include "store/Creation.h"

#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "platform/ProfileFile.h"
#include "store/DataModule.h"
#include "store/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pelmora {

namespace {

// Separator line closing major sections of Install.log.
const QString kSep = QStringLiteral("=============================================");
// Blank-padded lines used as spacers in the log and SET.INI.
const QString kBlank16 = QStringLiteral("                ");
const QString kBlank11 = QStringLiteral("           ");

// The log's messages, English and Russian; both begin with the Cyrillic
// letters "ОК".
const QVector<QPair<QString, QString>>& messages()
{
    static const QVector<QPair<QString, QString>> texts = {
        {QStringLiteral("ОК  > DATABASE IS CREATED"),
         QStringLiteral("ОК  > БАЗА ДАННЫХ СОЗДАНА")},
        {QStringLiteral("ОК  > CREATING THE MAIN TABLE [TABLEMAIN]"),
         QStringLiteral("ОК  > СОЗДАНИЕ ГЛАВНОЙ ТАБЛИЦЫ [TABLEMAIN]")},
        {QStringLiteral("ОК  > CREATION INDEX TABLE [TABLEMAIN] FOR FIELD <TM_XMAIN (main page to specify the position)>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ИНДЭКСА ТАБЛИЦЫ [TABLEMAIN] ДЛЯ ПОЛЯ <TM_XMAIN (главная станица для вказаной позыции)>")},
        {QStringLiteral("ОК  > CREATION INDEX TABLE [TABLEMAIN] FOR FIELD <TM_X>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ИНДЭКСА ТАБЛИЦЫ [TABLEMAIN] ДЛЯ ПОЛЯ <TM_X>")},
        {QStringLiteral("ОК  > CREATING TABLES FOR TEXT [TABLETEXT] REFERS TO THE FIELD <TM_NTEXT> THE MAIN TABLE [TABLEMAIN]"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТАБЛИЦЫ ДЛЯ ТЕКСТА [TABLETEXT] ССЫЛАЮЩЕЙ НА ПОЛЕ <TM_X> ГЛАВНОЙ ТАБЛИЦЫ [TABLEMAIN]")},
        {QStringLiteral("ОК  > CREATION INDEX TABLE [TABLETEXT] FOR FIELD <TT_NMAIN (field reference <TM_X> table [TABLEMAIN])>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ИНДЭКСА ТАБЛИЦЫ [TABLETEXT] ДЛЯ ПОЛЯ <TT_NMAIN (ссылка на поле <TM_X> таблицы [TABLEMAIN])>")},
        {QStringLiteral("ОК  > CREATION INDEX TABLE [TABLETEXT] FOR FIELD <TT_NAMETABLE (reference on main name table)>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ИНДЭКСА ТАБЛИЦЫ [TABLETEXT] ДЛЯ ПОЛЯ <TT_NAMETABLE (ссылка на назву главных таблиц)>")},
        {QStringLiteral("ОК  > CREATING TABLES CUSTOMERS [CLIENT]"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТАБЛИЦЫ КЛИЕНТОВ [CLIENT]")},
        {QStringLiteral("ОК  > CREATING A TABLE OF ACTIVE COMPOUNDS [ACTIVCONNECT]"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТАБЛИЦЫ АКТИВНЫХ СОЕДИНЕНИЙ [ACTIVCONNECT]")},
        {QStringLiteral("ОК  > CREATION INDEX TABLE [ACTIVCONNECT] FOR FIELD <AC_NAMECLIENT (field reference <TC_NAMECLIENT> table [CLIENT])>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ИНДЭКСА ТАБЛИЦЫ [ACTIVCONNECT] ДЛЯ ПОЛЯ <AC_NAMECLIENT (ссылка на поле <TC_NAMECLIENT> таблицы [CLIENT])>")},
        {QStringLiteral("ОК  > CREATION TRIGGER  [INSERT]+[UPDATE]+[DELETE] FOR TABLE <ACTIVCONNECT>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТРИГЕРРА (сообщения)  [INSERT]+[UPDATE]+[DELETE] ДЛЯ ТАБЛИЦЫ <ACTIVCONNECT>")},
        {QStringLiteral("ОК  > CREATING A LOG TABLE COMMENT [ZHURNAL]"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТАБЛИЦЫ ЖУРНАЛА КОМЕНТАРИЕВ [ZHURNAL]")},
        {QStringLiteral("ОК  > CREATION INDEX TABLE [ZHURNAL] FOR FIELD <TZ_NAMECLIENT (field reference <TC_NAMECLIENT> table [CLIENT])>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ИНДЭКСА ТАБЛИЦЫ [ZHURNAL] ДЛЯ ПОЛЯ <TZ_NAMECLIENT (ссылка на поле <TC_NAMECLIENT> таблицы [CLIENT])>")},
        {QStringLiteral("ОК  > CREATION TRIGGER  [INSERT]+[UPDATE]+[DELETE] FOR TABLE <ZHURNAL>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТРИГЕРРА (сообщения)  [INSERT]+[UPDATE]+[DELETE] ДЛЯ ТАБЛИЦЫ <ZHURNAL>")},
        {QStringLiteral("ОК  > CREATING TABLES LIST OF TABLES MAIN [LIST_MAINTABLE]"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТАБЛИЦЫ СПИСКА ГЛАВНЫХ ТАБЛИЦ [LIST_MAINTABLE]")},
        {QStringLiteral("ОК  > CREATING A TABLE OF PERSONAL MESSAGES [CHAT]"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТАБЛИЦЫ ЛИЧНЫХ СООБЩЕНИЙ [CHAT]")},
        {QStringLiteral("ОК  > CREATION TRIGGER  [UPDATE]+[INSERT]+[DELETE] FOR TABLE <CHAT>"),
         QStringLiteral("ОК  > СОЗДАНИЕ ТРИГЕРРА (сообщения)  [UPDATE]+[INSERT]+[DELETE] ДЛЯ ТАБЛИЦЫ <CHAT>")},
    };
    return texts;
}

QString message(int number)
{
    // number is 1-based: message(1) is the first pair.
    const auto& [english, russianText] = messages().at(number - 1);
    return tr2(english, russianText);
}

// One part of Install.log: statements first..last (1-based), a blank line,
// the message, then the closing lines.
struct LogGroup {
    // First and last statement numbers, both inclusive and 1-based, into
    // schema::creationStatements.
    int first;
    int last;
    // 1-based number passed to message.
    int message;
    // Lines appended after the message, a spacer or a separator.
    QStringList closing;
};

const QVector<LogGroup>& logGroups()
{
    // The groups cover statements 1 to 22 in order with no gaps, using messages 2 to 17; message 1
    // is written before them. For example, {10, 12, 11, {kSep}} runs statements 10, 11 and 12,
    // then a spacer, message 11 and a separator.
    static const QVector<LogGroup> groups = {
        {1, 1, 2, {kBlank16}},          {2, 2, 3, {kBlank16}},          {3, 3, 4, {kBlank16, kSep}},
        {4, 4, 5, {kBlank16}},          {5, 5, 6, {kBlank16}},          {6, 6, 7, {kSep}},
        {7, 7, 8, {kSep}},              {8, 8, 9, {kBlank16}},          {9, 9, 10, {kBlank16}},
        {10, 12, 11, {kSep}},           {13, 13, 12, {kBlank16}},       {14, 14, 13, {kBlank16}},
        {15, 17, 14, {kSep}},           {18, 18, 15, {kSep}},           {19, 19, 16, {kBlank16}},
        {20, 22, 17, {kSep}},
    };
    return groups;
}

QString folderPath(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Writes single-byte lines ended by CR LF, replacing the file as a whole.
bool writeLines(const QString& path, const QStringList& lines, bool ownerOnly)
{
    // Each line is encoded to CP1251 and ended with CR LF.
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += cp1251::encode(line) + "\r\n";
    // QSaveFile writes to a temporary file and only commit replaces the target, so an early return
    // leaves any old file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Permissions are set before any data is written, so the passwords are never readable by
    // others.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QString unableToWrite(const QString& path) { return QStringLiteral("Unable to write to ") + path; }

// The first SET.INI, or in a file that exists already only the keys the
// creation sets, each in place: its currencies, greeting, support address,
// limits, picture sizes and internet settings stay as they are.
bool writeSettingsFile(const QString& path, const CreationFields& fields)
{
    // A new file gets the full first text and owner-only permissions.
    if (!QFileInfo::exists(path))
        return writeLines(path, firstSetIniLines(fields), true);
    // An existing file is first limited to owner access.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ProfileFile ini(path);
    const QString base = QStringLiteral("BASESET");
    const QString main = QStringLiteral("MAINSET");
    // The writes stop at the first failure; earlier keys stay written.
    return ini.writeString(base, QStringLiteral("loginbase"), fields.loginBase) &&
           ini.writeString(base, QStringLiteral("passbase"), fields.passBase) &&
           ini.writeString(main, QStringLiteral("LOGINADMIN"), fields.loginAdmin) &&
           ini.writeString(main, QStringLiteral("PASSADMIN"), fields.passAdmin) &&
           ini.writeString(main, QStringLiteral("PORT"), fields.port);
}

}  // namespace

QStringList firstSetIniLines(const CreationFields& fields)
{
    return {
        QStringLiteral("********************************* [BASESET] **********************************"),
        QStringLiteral("[BASESET]"),
        QStringLiteral("loginbase=") + fields.loginBase,
        QStringLiteral("passbase=") + fields.passBase,
        kBlank11,
        tr2(QStringLiteral("correct if you want to login server FireBird"),
            QStringLiteral("исправте если нужно логин и пароль сервера FireBird")),
        kBlank11,
        QStringLiteral("********************************* [MAINSET] **********************************"),
        QStringLiteral("[MAINSET]"),
        QStringLiteral("LOGINADMIN=") + fields.loginAdmin,
        QStringLiteral("PASSADMIN=") + fields.passAdmin,
        QStringLiteral("PORT=") + fields.port,
        kBlank11,
        tr2(QStringLiteral("Be sure to change the login and password to access the phone with the ADMIN,"),
            QStringLiteral("Обязательно измените логин и пароль для входа с телефона с ADMIN,")),
        tr2(QStringLiteral("as anyone knew the login and password can use these functions:"),
            QStringLiteral("так как любой человек зная логин и пароль может воспользоваться такими функциями:")),
        tr2(QStringLiteral("  + Reset connections."), QStringLiteral("  + перезагрузки соединений.")),
        tr2(QStringLiteral("  + Close the selected client or client group."),
            QStringLiteral("  + закрытие выбранного клиента или группы клиентов.")),
        tr2(QStringLiteral("  + Close port connections."), QStringLiteral("  + закрытия портов соединений.")),
        tr2(QStringLiteral("  + Close program"), QStringLiteral("  + закрытие программы")),
        tr2(QStringLiteral("  + Shutdown"), QStringLiteral("  + выключение компьютера")),
        QStringLiteral("*********************************************************************************"),
        tr2(QStringLiteral("CONCLUSION: DO NOT USE YOUR PERSONAL ACCESS PUBLIC"),
            QStringLiteral("ЗАКЛЮЧЕНИЕ : НЕ ПОЛЬЗУЙТЕСЬ ОБЩЕДОСТУПНЫМИ ЛОГИНОМ И ПАРОЛЕМ")),
        kBlank11,
    };
}

QString creationFailureMessage()
{
    // Lines are split by CR, which printLine turns into newlines.
    return tr2(QStringLiteral("CAN NOT CREATE DATABASE!\r"
                              "POSSIBLE ERRORS:\r"
                              "1. Invalid username or password server FireBird.\r"
                              "2. Not installed FireBird.\r"
                              "3. FireBird is installed as a client. The client is not possible to create databases."),
               QStringLiteral("НЕВОЗМОЖНО СОЗДАТЬ БАЗУ !\r"
                              "ВОЗМОЖНЫ ОШИБКИ :\r"
                              "1. Неверный логин или пароль сервера FireBird.\r"
                              "2. Не установлен FireBird.\r"
                              "3. FireBird установлен в качестве клиента. У клиента нет возможности создавать базы."));
}

CreationResult createInitialDatabase(TDANI& data, const CreationFields& fields, const QString& folder,
                                     bool writeSetIni, const QString& serverDatabase)
{
    const QString dir = folderPath(folder);
    const QString iniPath = dir + QStringLiteral("SET.INI");
    // SET.INI holds two passwords: it is readable by its owner only.
    if (writeSetIni && !writeSettingsFile(iniPath, fields))
        return {CreationOutcome::Failed, unableToWrite(iniPath), QString()};

    const bool onServer = !serverDatabase.isEmpty();
    const QString database = onServer ? serverDatabase : dir + QStringLiteral("DEMO.GDB");
    // An existing local file is left alone and reported as already there.
    if (!onServer && QFileInfo::exists(database))
        return {CreationOutcome::DatabaseExists, QString(), QString()};
    if (onServer) {
        data.disconnectDatabase();
        try {
            // Attaching with the base login succeeds only if the database is there; any fb::Error
            // falls through to creation.
            data.MAINBASE.attach(database, fields.loginBase, fields.passBase);
            data.disconnectDatabase();
            return {CreationOutcome::DatabaseExists, QString(), QString()};
        } catch (const fb::Error&) {
            // Not there (or not reachable): creating it tells which.
        }
    }

    // The header always names DEMO.GDB, even for a server database.
    QStringList log = {tr2(QStringLiteral("CREATING A DATABASE  [DEMO.GDB]"),
                           QStringLiteral("СОЗДАНИЕ БАЗЫ ДАННЫХ  [DEMO.GDB]")),
                       kSep};
    data.disconnectDatabase();
    bool created = false;
    QString detail;
    try {
        // created is set only after create returns, so the cleanup below never removes a database
        // this call did not make.
        data.MAINBASE.create(database, fields.loginBase, fields.passBase);
        created = true;
        // All creation statements run in one transaction, committed only after every group has
        // run.
        data.RIZNE.begin();
        // The log shows the connection as given, except the password.
        log << QStringLiteral("USER \"") + fields.loginBase + QLatin1Char('"')
            << QStringLiteral("PASSWORD \"********\"") << kBlank16 << message(1) << kSep;

        const QVector<QStringList>& statements = schema::creationStatements();
        for (const LogGroup& group : logGroups()) {
            for (int n = group.first; n <= group.last; ++n) {
                data.RIZNE.run(statements.at(n - 1));
                // Each statement's lines go into the log after it has run, so the log lists only
                // statements that succeeded.
                log << statements.at(n - 1);
            }
            log << kBlank16 << message(group.message) << group.closing;
        }
        data.RIZNE.commit();
        // The descending indexes on the numbered keys (a server's start
        // adds them to databases made before them), once the tables are
        // committed.
        data.RIZNE.begin();
        for (const schema::NumberedKey& key : schema::numberedKeys())
            data.RIZNE.run(schema::keyIndexStatement(key));
        data.RIZNE.commit();

        // The log ends with the current date and time.
        log << datetime::nowText();
        const QString logPath = dir + QStringLiteral("Install.log");
        if (!writeLines(logPath, log, false))
            throw std::runtime_error(unableToWrite(logPath).toStdString());
        return {CreationOutcome::Created, QString(), QString()};
    } catch (const std::exception& e) {
        // The exception text becomes the result's detail, shown below the general failure message.
        detail = QString::fromUtf8(e.what());
    }

    // A half-made database would only make the next start fail: remove it.
    if (created) {
        try {
            // A rollback error is ignored, including when the transaction has already been
            // committed.
            data.RIZNE.rollback();
        } catch (const std::exception&) {
        }
        if (onServer) {
            // Open tables and registered events are closed first, and any error from drop is
            // ignored.
            data.TABLE_MAIN.close();
            data.TABLE_CLIENT.close();
            data.TABLE_ACTIVCONNECT.close();
            data.IBEvents1.unregisterEvents();
            try {
                data.MAINBASE.drop();
            } catch (const std::exception&) {
            }
        }
        data.disconnectDatabase();
        // The local file is deleted only after disconnecting.
        if (!onServer)
            QFile::remove(database);
    }
    // Returned for any exception after the settings step, whether or not the database was created.
    return {CreationOutcome::Failed, creationFailureMessage(), detail};
}

}  // namespace pelmora
