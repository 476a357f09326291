/*
 * Converts between QVariants and Firebird message buffers. buildInput declares a message from the
 * values themselves: integers as BIGINT, floating values as DOUBLE PRECISION, everything else as
 * VARCHAR with character set NONE. It leaves converting to each parameter's real type to the
 * engine. describeOutput turns a statement's output metadata into OutputColumn records and fills
 * ResultTable's names and scales. readValue then decodes one column from a fetched row buffer laid
 * out by that same metadata. Texts cross in Windows-1251 both ways, and a blob is read whole
 * through the row's attachment and transaction.
 */
#include "store/FirebirdValues.h"

#include "platform/Cp1251.h"

#include <ibase.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelmora::fb::detail {

// ---------------------------------------------------------------- input

namespace {

enum class InputKind { Null, Text, Integer, Double };

// Bool counts as an integer, so true binds as 1; any type not listed, such as QString or QDate,
// binds as text through QVariant::toString.
InputKind inputKind(const QVariant& value)
{
    // An invalid QVariant and a null one both bind as NULL.
    if (!value.isValid() || value.isNull())
        return InputKind::Null;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return InputKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return InputKind::Double;
    default:
        return InputKind::Text;
    }
}

QByteArray inputText(const QVariant& value)
{
    // Byte arrays pass unchanged; everything else is encoded to Windows-1251.
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return cp1251::encode(value.toString());
}

}  // namespace

// Builds our own message from the values; the engine converts each to the
// type of its parameter.
void buildInput(FB::IStatement* statement, const QVariantList& params, InputMessage& message)
{
    Status status;
    guarded([&] {
        Ref<FB::IMessageMetadata> expected(statement->getInputMetadata(&status));
        const unsigned count = expected->getCount(&status);
        // Values must match the statement's '?' markers one for one; a mismatch throws before
        // anything is bound.
        if (count != static_cast<unsigned>(params.size()))
            throw Error(QStringLiteral("The statement has %1 parameters but %2 values were given")
                            .arg(count)
                            .arg(params.size()));
        // With no parameters the message stays empty, and execute passes null metadata and a null
        // buffer.
        if (count == 0)
            return;
        Ref<FB::IMetadataBuilder> builder(master()->getMetadataBuilder(&status, count));
        std::vector<QByteArray> texts(count);
        for (unsigned i = 0; i < count; ++i) {
            const QVariant& value = params[static_cast<int>(i)];
            switch (inputKind(value)) {
            case InputKind::Integer:
                // The +1 marks the parameter nullable, which gives it a null flag in the message.
                builder->setType(&status, i, SQL_INT64 + 1);
                builder->setLength(&status, i, sizeof(ISC_INT64));
                builder->setScale(&status, i, 0);
                break;
            case InputKind::Double:
                builder->setType(&status, i, SQL_DOUBLE + 1);
                builder->setLength(&status, i, sizeof(double));
                break;
            case InputKind::Null:
            case InputKind::Text:
                // NULL values are declared as text too; only their null flag matters.
                texts[i] = inputKind(value) == InputKind::Null ? QByteArray() : inputText(value);
                // Longer texts are refused with Error before the builder sees them.
                if (texts[i].size() > 32765)
                    throw Error(QStringLiteral("A text value is longer than 32765 bytes"));
                builder->setType(&status, i, SQL_VARYING + 1);
                // The declared length is at least one byte: "" and NULL are declared with length
                // 1, and an empty text is stored with length 0.
                builder->setLength(&status, i, static_cast<unsigned>(std::max<qsizetype>(texts[i].size(), 1)));
                // Character set 0 (NONE) passes the Windows-1251 bytes through unchanged.
                builder->setCharSet(&status, i, 0);
                break;
            }
        }
        // Offsets and the message length exist only once the builder has produced the metadata, so
        // values are copied in a second pass.
        message.metadata.reset(builder->getMetadata(&status));
        FB::IMessageMetadata* meta = message.metadata.get();
        // Zero-filled, so a NULL's field holds zeros.
        message.buffer.assign(meta->getMessageLength(&status), 0);
        unsigned char* base = message.buffer.data();
        for (unsigned i = 0; i < count; ++i) {
            const QVariant& value = params[static_cast<int>(i)];
            unsigned char* field = base + meta->getOffset(&status, i);
            ISC_SHORT* nullFlag = reinterpret_cast<ISC_SHORT*>(base + meta->getNullOffset(&status, i));
            const InputKind kind = inputKind(value);
            *nullFlag = kind == InputKind::Null ? -1 : 0;
            if (kind == InputKind::Integer) {
                const ISC_INT64 number = value.typeId() == QMetaType::ULongLong
                                             ? static_cast<ISC_INT64>(value.toULongLong())
                                             : value.toLongLong();
                std::memcpy(field, &number, sizeof number);
            } else if (kind == InputKind::Double) {
                const double number = value.toDouble();
                std::memcpy(field, &number, sizeof number);
            } else if (kind == InputKind::Text) {
                const ISC_USHORT length = static_cast<ISC_USHORT>(texts[i].size());
                // A VARYING field is a two-byte length followed by the bytes: "abc" becomes length
                // 3, then a, b, c.
                std::memcpy(field, &length, sizeof length);
                std::memcpy(field + sizeof length, texts[i].constData(), length);
            }
        }
    });
}

// ---------------------------------------------------------------- output

namespace {

QString trimTrailingBlanks(QByteArray bytes)
{
    qsizetype end = bytes.size();
    // CHAR values come padded with blanks: "AB  " gives "AB".
    while (end > 0 && bytes.at(end - 1) == ' ')
        --end;
    bytes.truncate(end);
    return cp1251::decode(bytes);
}

QVariant scaled(qlonglong value, int scale)
{
    // Scale as Firebird reports it: -2 turns 1250 into 12.5 (a double), 0 keeps the integer, and 2
    // turns 3 into 300.
    if (scale >= 0)
        return scale == 0 ? QVariant(value) : QVariant(value * static_cast<qlonglong>(std::pow(10, scale)));
    return QVariant(static_cast<double>(value) / std::pow(10.0, -scale));
}

QDate decodeDate(ISC_DATE date)
{
    unsigned year = 0, month = 0, day = 0;
    util()->decodeDate(date, &year, &month, &day);
    return QDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

QTime decodeTime(ISC_TIME time)
{
    unsigned hours = 0, minutes = 0, seconds = 0, fractions = 0;
    util()->decodeTime(time, &hours, &minutes, &seconds, &fractions);
    // Firebird time fractions are ten-thousandths of a second; dividing by 10 gives milliseconds.
    return QTime(static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds),
                 static_cast<int>(fractions / 10));
}

QByteArray readBlob(FB::IAttachment* attachment, FB::ITransaction* transaction, ISC_QUAD id)
{
    Status status;
    // Failures throw FbException through ThrowStatusWrapper; inside Transaction::execute the
    // surrounding guarded turns them into Error.
    Ref<FB::IBlob> blob(attachment->openBlob(&status, transaction, &id, 0, nullptr));
    QByteArray bytes;
    char chunk[16384];
    for (;;) {
        unsigned got = 0;
        const int result = blob->getSegment(&status, sizeof chunk, chunk, &got);
        // RESULT_SEGMENT means the segment was longer than the chunk and more of it follows; any
        // other result, no more data among them, ends the loop.
        if (result != FB::IStatus::RESULT_OK && result != FB::IStatus::RESULT_SEGMENT)
            break;
        bytes.append(chunk, got);
    }
    blob->close(&status);
    // close releases the blob on success, so take() prevents a second release.
    blob.take();
    return bytes;
}

}  // namespace

QVariant readValue(const OutputColumn& column, const unsigned char* row, FB::IAttachment* attachment,
                   FB::ITransaction* transaction)
{
    // A nonzero null flag means NULL whatever the field holds.
    if (*reinterpret_cast<const ISC_SHORT*>(row + column.nullOffset))
        return QVariant();
    const unsigned char* field = row + column.offset;
    // memcpy reads each field without assuming its address is aligned for the type.
    auto read = [field](auto sample) {
        decltype(sample) value;
        std::memcpy(&value, field, sizeof value);
        return value;
    };
    switch (column.type) {
    case SQL_TEXT:
        return trimTrailingBlanks(QByteArray(reinterpret_cast<const char*>(field), column.length));
    case SQL_VARYING: {
        const ISC_USHORT length = read(ISC_USHORT());
        return cp1251::decode(QByteArray(reinterpret_cast<const char*>(field + sizeof length), length));
    }
    case SQL_SHORT:
        return scaled(read(ISC_SHORT()), column.scale);
    case SQL_LONG:
        return scaled(read(ISC_LONG()), column.scale);
    case SQL_INT64:
        return scaled(read(ISC_INT64()), column.scale);
    case SQL_FLOAT:
        return static_cast<double>(read(float()));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return read(double());
    case SQL_BOOLEAN:
        return read(FB_BOOLEAN()) != 0;
    case SQL_TYPE_DATE:
        return decodeDate(read(ISC_DATE()));
    case SQL_TYPE_TIME:
        return decodeTime(read(ISC_TIME()));
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP stamp = read(ISC_TIMESTAMP());
        return QDateTime(decodeDate(stamp.timestamp_date), decodeTime(stamp.timestamp_time));
    }
    case SQL_BLOB: {
        const QByteArray bytes = readBlob(attachment, transaction, read(ISC_QUAD()));
        // Text blobs become QString from Windows-1251; other blobs stay raw bytes.
        return column.subType == isc_blob_text ? QVariant(cp1251::decode(bytes)) : QVariant(bytes);
    }
    default:
        // Any other type ends the whole fetch with an Error naming the type number.
        throw Error(QStringLiteral("Unsupported column type %1").arg(column.type));
    }
}

std::vector<OutputColumn> describeOutput(FB::IMessageMetadata* meta, QStringList& names, QVector<int>& scales)
{
    Status status;
    return guarded([&] {
        const unsigned count = meta->getCount(&status);
        std::vector<OutputColumn> columns;
        columns.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            OutputColumn c;
            // Clearing the lowest bit drops the nullable flag, so SQL_TEXT+1 compares as SQL_TEXT.
            c.type = meta->getType(&status, i) & ~1u;
            c.subType = meta->getSubType(&status, i);
            c.scale = meta->getScale(&status, i);
            c.length = meta->getLength(&status, i);
            c.offset = meta->getOffset(&status, i);
            c.nullOffset = meta->getNullOffset(&status, i);
            columns.push_back(c);
            // Upper-cased so ResultTable::columns holds upper-case aliases.
            names << QString::fromUtf8(meta->getAlias(&status, i)).toUpper();
            const bool exact = c.type == SQL_SHORT || c.type == SQL_LONG || c.type == SQL_INT64;
            // Only exact integer types carry decimals: NUMERIC(9,2) arrives as SQL_LONG with scale
            // -2 and records 2; every other column records 0.
            scales << (exact && c.scale < 0 ? -c.scale : 0);
        }
        return columns;
    });
}

}  // namespace pelmora::fb::detail
