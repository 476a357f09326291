#include "exchange/ExampleFile.h"

#include "exchange/TreeOutline.h"
#include "menu/MenuModel.h"
#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramFolder.h"
#include "platform/Tags.h"
#include "store/DataModule.h"
#include "store/Firebird.h"
#include "store/Schema.h"
#include "store/WriteUnit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <cmath>

namespace pelmora::exchange {

namespace {

const QString kMainSet = QStringLiteral("MainSet");
const QString kSuffix = QStringLiteral(".simple");
const QString kCrMark = QStringLiteral("</r/r>");
const QString kLfMark = QStringLiteral("</w/w>");
// The longest index name the server takes; the longest derived one is
// "IND_TM_XMAIN_" + the table name.
constexpr int kMaxIdentifier = 31;
const QString kLongestIndexPrefix = QStringLiteral("IND_TM_XMAIN_");

QString text(const fb::ResultTable& table, int row, const char* column)
{
    const QVariant value = table.value(row, QLatin1String(column));
    return value.isNull() ? QString() : value.toString();
}

QString twelve(const QString& text)
{
    return QStringLiteral("            ") + text;
}

}  // namespace

QString examplesFolder()
{
    return programPath(QStringLiteral("SIMPLE/"));
}

QString exampleFileName(const QString& chosen)
{
    return chosen.endsWith(kSuffix, Qt::CaseInsensitive) ? chosen : chosen + kSuffix;
}

std::optional<QByteArray> exampleFileBytes(Runner& runner, const QString& table)
{
    if (!schema::isValidMenuTableName(table))
        throw std::invalid_argument("not a valid menu table name: " + table.toStdString());
    const fb::ResultTable rows =
        runner.select({QStringLiteral("SELECT * FROM ") + table, QStringLiteral("ORDER BY TM_X")});
    if (rows.isEmpty())
        return std::nullopt;
    const fb::ResultTable chunks = runner.select(
        {QStringLiteral("SELECT TT_NMAIN, TT_TEXT FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)"),
         QStringLiteral("ORDER BY TT_NMAIN, TT_NP")},
        {table});
    QHash<int, QString> overflow;
    for (const auto& chunk : chunks.rows)
        overflow[chunk.at(0).toInt()] += chunk.at(1).toString();

    const QString blankLine = QStringLiteral("  ");
    QStringList lines{QStringLiteral("[MainSet]"), QStringLiteral("NameTable=") + table,
                      QStringLiteral("TableDescription=") + text(rows, 0, "TM_NAME"),
                      QStringLiteral("NumberPosition=") + QString::number(rows.size()), blankLine};
    for (int row = 0; row < rows.size(); ++row) {
        const int x = rows.value(row, QStringLiteral("TM_X")).toInt();
        QString full = text(rows, row, "TM_PATH") + overflow.value(x);
        full.replace(QChar(13), kCrMark);
        full.replace(QChar(10), kLfMark);
        lines << QStringLiteral("[Number%1]").arg(row + 1) << QStringLiteral("X=") + text(rows, row, "TM_X")
              << QStringLiteral("Y=") + text(rows, row, "TM_Y")
              << QStringLiteral("Xmain=") + text(rows, row, "TM_XMAIN")
              << QStringLiteral("Status=") + text(rows, row, "TM_STATUS")
              << QStringLiteral("Name=") + text(rows, row, "TM_NAME") << QStringLiteral("PathOrDescription=") + full
              << QStringLiteral("Number=") + text(rows, row, "TM_KIL")
              << QStringLiteral("Price=") + decimalText(rows.value(row, QStringLiteral("TM_CINA")))
              << QStringLiteral("Currency=") + text(rows, row, "TM_VALUTA") << blankLine;
    }
    QString content;
    for (const QString& line : lines)
        content += line + QStringLiteral("\r\n");
    return cp1251::encode(content);
}

std::optional<QString> saveExample(Runner& runner, const QString& table, const QString& path)
{
    const std::optional<QByteArray> bytes = exampleFileBytes(runner, table);
    if (!bytes)
        return tr2(QStringLiteral("The table is empty, or select a common table"),
                   QStringLiteral("Таблица пустая или выберите общую таблицу"));
    return writeBytes(path, *bytes);
}

QStringList exampleEntries(const QString& folder, bool* anyFile)
{
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.simple")}, QDir::Files | QDir::Readable, QDir::Name);
    if (anyFile)
        *anyFile = !files.isEmpty();
    QStringList entries;
    for (const QFileInfo& file : files) {
        const ProfileSnapshot example = ProfileSnapshot::fromFile(file.absoluteFilePath());
        const QString name = example.readString(kMainSet, QStringLiteral("NameTable"));
        if (name.isEmpty())
            continue;
        entries << QLatin1Char('[') + name + QStringLiteral("] ")
                       + example.readString(kMainSet, QStringLiteral("TableDescription")) + QStringLiteral(" <~")
                       + file.absoluteFilePath() + QStringLiteral("~>");
    }
    return entries;
}

QString exampleEntryPath(const QString& entry)
{
    return ExtractTag(entry, u"<~", u"~>");
}

void CopyLog::stamped(const QString& text)
{
    plain(datetime::nowText() + text);
}

void CopyLog::plain(const QString& text)
{
    lines_ << text;
    if (onLine)
        onLine(text);
}

void CopyLog::separator()
{
    plain(QString(61, QLatin1Char('*')));
}

QString offerLogQuestion(bool error)
{
    const QString view = tr2(QStringLiteral("View the report to copy data from an example ?"),
                             QStringLiteral("Открыть отчет копирования данных из примера ?"));
    if (!error)
        return view;
    return tr2(QStringLiteral("An error occurred copying data."), QStringLiteral("Произошла ошибка копирования данных."))
        + QChar(13) + view;
}

namespace {

// One row of an example as it goes into the table.
struct ExampleRow {
    int x = 0;
    int y = 0;
    int xmain = 0;
    QString status;
    QString name;
    QString text;       // the full text, "null" when there is none
    QVariant path;      // TM_PATH, NULL for "null"
    QStringList chunks;
    QVariant number;
    QVariant price;
    QVariant currency;
};

// Reads the values of section "Number" i; a Number or Price that is no
// number gives the error text.
std::optional<QString> readRow(const ProfileSnapshot& file, const QString& section, ExampleRow& row)
{
    row.name = file.readWholeString(section, QStringLiteral("Name"));
    if (row.name.isEmpty())
        row.name = QStringLiteral("none");
    QString full = file.readWholeString(section, QStringLiteral("PathOrDescription"), QStringLiteral("null"));
    full.replace(kCrMark, QString(QChar(13)));
    full.replace(kLfMark, QString(QChar(10)));
    full.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    if (full.isEmpty())
        full = QStringLiteral("null");
    row.text = full;
    const menu::StoredText stored = menu::splitFullText(full);
    row.path = stored.path == QLatin1String("null") ? QVariant() : stored.pathValue();
    row.chunks = stored.chunks;

    const QString number = file.readWholeString(section, QStringLiteral("Number"));
    if (!number.isEmpty()) {
        bool ok = false;
        const int value = number.toInt(&ok);
        if (!ok)
            return QStringLiteral("Number=") + number;
        row.number = value;
    }
    QString price = file.readWholeString(section, QStringLiteral("Price"));
    if (!price.isEmpty()) {
        price.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double value = QLocale::c().toDouble(price, &ok);
        if (!ok || !std::isfinite(value))
            return QStringLiteral("Price=") + price;
        row.price = value;
    }
    const QString currency = file.readWholeString(section, QStringLiteral("Currency"));
    if (!currency.isEmpty() && currency != QLatin1String("null"))
        row.currency = currency;
    return std::nullopt;
}

QString literal(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("null");
    return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString number(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("null") : decimalText(value).replace(QLatin1Char(','), QLatin1Char('.'));
}

// The insert as the log shows it, the values written in.
QString insertText(const QString& table, const ExampleRow& row)
{
    return QStringList{QStringLiteral("INSERT INTO ") + table,
                       QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)"),
                       QStringLiteral("VALUES (%1,").arg(row.x),
                       QStringLiteral("      %1, ").arg(row.y),
                       QStringLiteral("      %1, ").arg(row.xmain),
                       QStringLiteral("      ") + literal(row.status) + QStringLiteral(", "),
                       QStringLiteral("      ") + literal(row.name) + QStringLiteral(", "),
                       QStringLiteral("      ") + literal(row.path) + QStringLiteral(", "),
                       QStringLiteral("      ") + number(row.number) + QStringLiteral(", "),
                       QStringLiteral("      ") + number(row.price) + QStringLiteral(", "),
                       QStringLiteral("      ") + literal(row.currency) + QStringLiteral(")")}
        .join(QStringLiteral("\r\n"));
}

// The row's chunks and the row itself, in the open transaction of `runner`.
void insertRow(Runner& runner, const QString& table, const ExampleRow& row)
{
    using schema::SentinelTable;
    if (!row.chunks.isEmpty()) {
        runner.run(schema::sentinelRemoval(SentinelTable::TableText));
        runner.run(schema::sentinelInsert(SentinelTable::TableText));
        const QStringList insert = schema::realRowInsert(
            SentinelTable::TableText,
            {QStringLiteral("TT_NP"), QStringLiteral("TT_NMAIN"), QStringLiteral("TT_NAMETABLE"), QStringLiteral("TT_TEXT")});
        for (const QString& chunk : row.chunks)
            runner.run(insert, {row.x, table, chunk});
        runner.run(schema::sentinelRemoval(SentinelTable::TableText));
    }
    runner.run({QStringLiteral("INSERT INTO ") + table,
                QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)"),
                QStringLiteral("VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")},
               {row.x, row.y, row.xmain, row.status, row.name, row.path, row.number, row.price, row.currency});
}

bool tableTaken(Runner& runner, const QString& name)
{
    if (name == schema::kMainTable)
        return true;
    const fb::ResultTable listed = runner.select(
        {QStringLiteral("SELECT LM_NAMETABLE FROM LIST_MAINTABLE"), QStringLiteral("WHERE (LM_NAMETABLE = ?)")}, {name});
    const fb::ResultTable relation = runner.select(
        {QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"), QStringLiteral("WHERE (RDB$RELATION_NAME = ?)")},
        {name});
    return !listed.isEmpty() || !relation.isEmpty();
}

bool usableName(const QString& name)
{
    return schema::isValidMenuTableName(name) && name != schema::kMainTable
        && (kLongestIndexPrefix + name).size() <= kMaxIdentifier;
}

// Removes the list entry, the chunks and the table of a creation that
// failed, each on its own so that what exists goes.
void removeTable(Runner& runner, const QString& name, CopyLog& log)
{
    for (const schema::Statement& statement : schema::dropMenuTableStatements(name)) {
        try {
            runner.runOnce(statement.lines, statement.params);
        } catch (const fb::Error&) {
            runner.rollback();
        }
    }
    log.stamped(tr2(QStringLiteral(" Deletion of data about the table ["), QStringLiteral(" Удаления данных про таблицу ["))
                + name + QLatin1Char(']'));
    log.stamped(tr2(QStringLiteral(" Deletion table ["), QStringLiteral(" Удаления таблицы [")) + name + QLatin1Char(']'));
}

}  // namespace

QString createFromExample(TDANI& data, const QString& path, CopyLog& log)
{
    Runner& runner = data.RIZNE;
    log.separator();
    log.stamped(tr2(QStringLiteral(" Trying to connect to the file ["), QStringLiteral(" Попытка подключения к файлу ["))
                + path + QLatin1Char(']'));
    const ProfileSnapshot file = ProfileSnapshot::fromFile(path);
    QString name = file.readWholeString(kMainSet, QStringLiteral("NameTable"));
    if (name.isEmpty()) {
        log.stamped(tr2(QStringLiteral(" Trying to connect to the file failed. Maybe the file is invalid data format"),
                        QStringLiteral(" Попытка подключения к файлу не удачная. Возможно у файла неверен формат данных")));
        log.separator();
        log.markError();
        return QString();
    }
    log.stamped(tr2(QStringLiteral(" Trying to connect to file a successful"),
                    QStringLiteral(" Попытка подключения к файлу удачное")));
    log.separator();

    const auto tableFailed = [&log](const QString& reason) {
        log.markError();
        log.stamped(tr2(QStringLiteral(" Error in creating a table from the sample."),
                        QStringLiteral(" Ошибка в создание таблицы из примера."))
                    + (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason));
    };

    name = name.toUpper();
    try {
        if (schema::isValidMenuTableName(name) && tableTaken(runner, name))
            name += QLatin1Char('_') + QString::number((QDateTime::currentMSecsSinceEpoch() + 500) / 1000);
    } catch (const fb::Error& error) {
        tableFailed(error.text());
        log.separator();
        return QString();
    }
    if (!usableName(name)) {
        log.markError();
        log.stamped(tr2(QStringLiteral(" The name of the table [%1] cannot be used: a letter first, then letters, "
                                       "digits and \"_\", at most %2 characters, not TABLEMAIN"),
                        QStringLiteral(" Имя таблицы [%1] нельзя использовать: сначала буква, затем буквы, "
                                       "цифры и \"_\", не больше %2 символов, не TABLEMAIN"))
                        .arg(name)
                        .arg(kMaxIdentifier - kLongestIndexPrefix.size()));
        log.separator();
        return QString();
    }

    // The list entry and the table (with its change trigger) are made
    // together: a failure leaves neither. Chunks left behind under this name
    // by an earlier table go.
    try {
        runWriteUnit(runner, [&] {
            runner.run({QStringLiteral("DELETE FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)")}, {name});
            schema::listMenuTable(runner, name);
            schema::createMenuTable(runner, name);
        });
    } catch (const fb::Error& error) {
        tableFailed(error.text());
        log.separator();
        return QString();
    }
    log.stamped(tr2(QStringLiteral(" Creating an entry in the table table list <LIST_MAINTABLE> about creating the table again ["),
                    QStringLiteral(" Создание записи в таблице списка таблиц <LIST_MAINTABLE> про вновь создану таблицу ["))
                + name + QLatin1Char(']'));
    log.stamped(tr2(QStringLiteral(" Creating a table ["), QStringLiteral(" Создание таблицы [")) + name + QLatin1Char(']'));
    log.separator();

    const int count = file.readInteger(kMainSet, QStringLiteral("NumberPosition"), 0);
    if (count == 0)
        log.markError();
    log.stamped(tr2(QStringLiteral(" reconciliation with the file number of the rows NumberPosition ="),
                    QStringLiteral(" сверка с файлом количества нужных строк NumberPosition ="))
                + QString::number(count));

    try {
        for (int i = 1; i <= count; ++i) {
            const QString section = QStringLiteral("Number%1").arg(i);
            ExampleRow row;
            row.x = file.readInteger(section, QStringLiteral("X"), 0);
            row.y = file.readInteger(section, QStringLiteral("Y"), 0);
            row.xmain = file.readInteger(section, QStringLiteral("Xmain"), 0);
            row.status = file.readWholeString(section, QStringLiteral("Status"));
            log.stamped(tr2(QStringLiteral(" Initial data for copying the <%1> line :"),
                            QStringLiteral(" Начальные данные для копирования <%1> строки :"))
                            .arg(i));
            log.plain(twelve(QStringLiteral("X =")) + QString::number(row.x));
            log.plain(twelve(QStringLiteral("Y =")) + QString::number(row.y));
            log.plain(twelve(QStringLiteral("Xmain =")) + QString::number(row.xmain));
            log.plain(twelve(QStringLiteral("Status =")) + row.status);
            log.plain(twelve(tr2(QStringLiteral("Verification of conformity of data ..."),
                                 QStringLiteral("Проверка соответствия данных ..."))));
            QString failed;
            if (row.x == 0)
                failed = tr2(QStringLiteral(" X does not match the right data"), QStringLiteral(" X не соответствует нужным данным"));
            else if (row.y == 0)
                failed = tr2(QStringLiteral(" Y does not match the right data"), QStringLiteral(" Y не соответствует нужным данным"));
            else if (row.status.isEmpty())
                failed = tr2(QStringLiteral(" Status does not match the right data"),
                             QStringLiteral(" Status не соответствует нужным данным"));
            if (!failed.isEmpty()) {
                log.stamped(failed);
                break;
            }
            log.plain(twelve(tr2(QStringLiteral("... verification of conformity of data was successful"),
                                 QStringLiteral("... проверка соответствия данных прошла успешно"))));
            log.separator();

            const std::optional<QString> unreadable = readRow(file, section, row);
            if (!row.chunks.isEmpty())
                log.plain(twelve(tr2(QStringLiteral("Way or the description of more than 1000 characters (Length = %1) -  "
                                                    "is divided into rows and appends to the table [TABLETEXT]"),
                                     QStringLiteral("Путь или описание больше 1000 символов (Length = %1) - "
                                                    "разбиваю на строки и дописываю до таблицы [TABLETEXT]"))
                                     .arg(row.text.size())));
            QString error;
            if (unreadable) {
                error = tr2(QStringLiteral("not a number: "), QStringLiteral("не число: ")) + *unreadable;
            } else {
                try {
                    runWriteUnit(runner, [&] { insertRow(runner, name, row); });
                } catch (const fb::Error& e) {
                    error = e.text();
                }
            }
            if (!error.isEmpty()) {
                log.markError();
                log.stamped(tr2(QStringLiteral(" Error in creating <%1> line."), QStringLiteral(" Ошибка в создание <%1> строки."))
                                .arg(i)
                            + QLatin1Char(' ') + error);
                if (!row.chunks.isEmpty() && !unreadable)
                    log.stamped(tr2(QStringLiteral(" Delete data previously created the broken lines"),
                                    QStringLiteral(" Удаления данных предварительно созданных разбитых строк")));
                log.stamped(tr2(QStringLiteral(" Output from the process of creating data tables from the example."),
                                QStringLiteral(" Выход из процесса создания данных таблицы из примера.")));
                log.separator();
                break;
            }
            log.stamped(tr2(QStringLiteral(" Creation <%1> line was successful. Creation data :"),
                            QStringLiteral(" Создание <%1> строки прошло успешно. Данные для создания :"))
                            .arg(i));
            log.plain(QStringLiteral("  "));
            log.plain(insertText(name, row));
            log.plain(QStringLiteral("  "));
            log.separator();
        }
    } catch (const std::exception& e) {
        // Anything outside a row's own handling: the table goes whole.
        runner.rollback();
        tableFailed(QString::fromUtf8(e.what()));
        removeTable(runner, name, log);
        log.separator();
        return QString();
    }

    // The rows as written must form a sound tree.
    QStringList violations;
    try {
        violations = menu::checkTreeInvariants(runner, name);
    } catch (const fb::Error& error) {
        runner.rollback();
        violations << error.text();
    }
    for (const QString& violation : violations) {
        log.markError();
        log.stamped(tr2(QStringLiteral(" The tree of the table is broken: "), QStringLiteral(" Нарушено дерево таблицы: "))
                    + violation);
    }
    if (!violations.isEmpty())
        log.separator();
    return name;
}

}  // namespace pelmora::exchange
