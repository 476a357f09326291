/*
 * Builds the operator's view of the personal messages and runs the messages window's operations on
 * CHAT through RIZNE. The view's statement is rebuilt by setViewSql from the fixed select,
 * condition_ and the number order; search and totalList change condition_ and reopen at the noted
 * row number, while open always starts with no condition. perform asks the operation's caption as
 * a question, then either inserts one operator message per receiver through insertMessages, or
 * runs the edit, mark-read or delete statements in one unit, with replaceTexts rewriting the text
 * element row by row. After a completed operation the view is reread with refresh. The free
 * functions turn the editor's text into the stored form and back and build the search condition.
 */
#include "accounts/MessageBoard.h"

#include "accounts/Selection.h"
#include "platform/DateTimeText.h"
#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "platform/Tags.h"
#include "store/Schema.h"

#include <algorithm>
#include <limits>

namespace pelmora::accounts {

namespace {

// Key of a message: selectedNumber reads it and refresh finds the same message again by it.
const QString kNumber = QStringLiteral("CHAT_NP");
const QString kText = QStringLiteral("CHAT_TEXT");
// Sender name written on every message the operator inserts.
const QString kAdmin = QStringLiteral("ADMIN");
const QString kOpenText = QStringLiteral("<Text>");
const QString kCloseText = QStringLiteral("</Text>");

void tell(const QString& text) { Dialogs::instance().message(text); }

// A number box: digits only. A number past the key column's range is the
// largest the column holds, which selects the same rows.
std::optional<qlonglong> numberValue(const QString& typed)
{
    const QString text = typed.trimmed();
    // Only ASCII digits after trimming count: "", "-5", "12a" or Arabic-Indic digits give nullopt,
    // while " 12 " reads as 12.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    const qulonglong largest = std::numeric_limits<qint32>::max();
    // Example: "99999999999" reads as 2147483647; a text too long even for an unsigned 64-bit
    // number fails to convert and gives 2147483647 as well.
    return static_cast<qlonglong>(ok ? std::min(value, largest) : largest);
}

QString caption(const char* english, const char* russian)
{
    return tr2(QString::fromUtf8(english), QString::fromUtf8(russian));
}

}  // namespace

std::optional<Condition> messageCondition(const MessageSearch& s)
{
    ConditionBuilder builder;
    if (s.byNumber) {
        const auto from = numberValue(s.numberFrom);
        const auto to = numberValue(s.numberTo);
        if (!from || !to)
            return std::nullopt;
        // Both ends are bound values; a "from" larger than "to" selects no rows. The caption
        // reads, for example, "s.n. 5 ... 10".
        builder.add(QStringLiteral("CHAT_NP BETWEEN ? AND ?"), {*from, *to},
                    caption("s.n.", "н/п") + QLatin1Char(' ') + QString::number(*from) + QStringLiteral(" ... ")
                        + QString::number(*to));
    }
    if (s.bySender)
        builder.addContains(QStringLiteral("CHAT_NAMECLIENT"), s.sender, caption("From the client ...", "От клиента ..."));
    if (s.byReceiver)
        builder.addContains(QStringLiteral("CHAT_FORCLIENT"), s.receiver, caption("... to the client", "... к клиенту"));
    if (s.byText)
        builder.addContains(kText, s.text, caption("Message Text", "Текст сообщения"));
    if (s.byReading) {
        if (s.unread) {
            // "Unread" wins over the date: with unread ticked the reading date box is not looked
            // at, not even checked for validity.
            builder.add(QStringLiteral("CHAT_DATACLOSE IS NULL"), {},
                        caption("Date of reading", "Дата прочтения") + QStringLiteral(" null"));
        } else {
            if (!s.readingDate.isValid())
                return std::nullopt;
            // The date is matched as text inside CHAT_DATACLOSE, so every message read on that day
            // matches whatever its time.
            builder.addContains(QStringLiteral("CHAT_DATACLOSE"), datetime::dateText(s.readingDate),
                                caption("Date of reading", "Дата прочтения"));
        }
    }
    return builder.result();
}

QStringList messageOperationCaptions()
{
    // In the order of MessageOperation, so perform can look a caption up by the operation's
    // integer value.
    return {caption("Edit the selected message", "Отредактировать выбранное сообщение"),
            caption("The text of all messages defined as a sample edit",
                    "Текст всех сообщений выборки отредактировать как заданный"),
            caption("Add this message to all distinguished customers",
                    "Добавить данное сообщение всем отмеченным клиентам"),
            caption("Add this message to all clients from the sample table",
                    "Добавить данное сообщение всем клиентам из выборки таблицы"),
            caption("Set the label read message to the selected record",
                    "Установить метку прочитанное сообщение для выбранной записи"),
            caption("Set Label message has been read for the selected sample",
                    "Установить метку прочитанное сообщение для выбранной выборки"),
            caption("Destroy the selected message", "Уничтожить выбранное сообщения"),
            caption("Destroy the selected sample", "Уничтожить выбранную выборку")};
}

QString editorMessageText(const QString& plainText)
{
    QString text = plainText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // U+2029 is the Unicode paragraph separator; it becomes a line break like CR LF and a lone CR.
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    if (text.isEmpty())
        return QString();
    // Example: "a\nb\n" splits into "a", "b" and "", the empty last part is dropped, and the
    // result is "a\r\nb\r\n"; a lone "\n" gives "\r\n".
    QStringList lines = text.split(QLatin1Char('\n'));
    // A break at the very end ends the last line; it starts no new one.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QString result;
    for (const QString& line : lines) {
        result += line + QStringLiteral("\r\n");
        // Lines stop being added once 900 characters are reached, and the cut then falls at
        // exactly 900 characters, wherever that is in the text.
        if (result.size() >= kEditorLimit)
            break;
    }
    return result.left(kEditorLimit);
}

QString editorTextOf(const QString& stored)
{
    QString text = stored;
    // CR LF is turned into LF first, so a CR LF pair gives one break, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString operatorMessageText(const QString& text)
{
    return QStringLiteral("<Msg><Text>") + text + QStringLiteral("</Text></Msg>");
}

std::optional<QString> replaceMessageText(const QString& chatText, const QString& text)
{
    // Example: in "<Msg><Text>hi</Text></Msg>" the element opens at 5, its content starts at 11,
    // "</Text>" is found at 13, and the two characters "hi" are replaced by the new text.
    const int open = chatText.indexOf(kOpenText);
    if (open < 0)
        return std::nullopt;
    const int from = open + kOpenText.size();
    // The closing tag is searched only after the opening one, so a "</Text>" that comes before
    // "<Text>" is ignored; only the first element is ever replaced.
    const int close = chatText.indexOf(kCloseText, from);
    if (close < 0)
        return std::nullopt;
    QString result = chatText;
    result.replace(from, close - from, text);
    return result;
}

// ------------------------------------------------------------ MessageBoard

MessageBoard::MessageBoard(TDANI& data, QObject* parent)
    : QObject(parent), TABLE_CHAT(data.MAINBASE, QStringLiteral("TABLE_CHAT"), this), data_(data)
{
    setViewSql();
}

void MessageBoard::setViewSql()
{
    TABLE_CHAT.setSql({QStringLiteral("SELECT CHAT_NP, CHAT_NAMECLIENT, CHAT_FORCLIENT, CHAT_IP, "
                                      "CHAT_DATACLOSE, CHAT_TEXT FROM CHAT"),
                       condition_.sql, QStringLiteral("ORDER BY CHAT_NP")},
                      condition_.params);
}

void MessageBoard::open()
{
    // Opening the window always drops any earlier search.
    condition_.clear();
    setViewSql();
    TABLE_CHAT.open();
}

void MessageBoard::close() { TABLE_CHAT.close(); }

bool MessageBoard::search(const MessageSearch& search)
{
    const int noted = TABLE_CHAT.recNo();
    if (const std::optional<Condition> condition = messageCondition(search)) {
        condition_ = *condition;
        try {
            // A condition the database refuses throws here or on reopening, and control then falls
            // through to the reset below, which runs outside any try.
            setViewSql();
            reopenAt(TABLE_CHAT, noted);
            return true;
        } catch (const fb::Error&) {
            // Falls through to the whole list.
        }
    }
    condition_.clear();
    setViewSql();
    reopenAt(TABLE_CHAT, noted);
    tell(invalidInputText());
    return false;
}

void MessageBoard::totalList()
{
    const int noted = TABLE_CHAT.recNo();
    condition_.clear();
    setViewSql();
    reopenAt(TABLE_CHAT, noted);
}

void MessageBoard::refresh()
{
    if (TABLE_CHAT.isOpen())
        reopenKeepingRow(TABLE_CHAT, kNumber);
}

QStringList MessageBoard::clientNames()
{
    // Every row of CLIENT is listed, with no filter; the sort is QStringList's default,
    // case-sensitive.
    const fb::ResultTable rows = data_.RIZNE.select({QStringLiteral("SELECT TC_NAMECLIENT FROM CLIENT")});
    QStringList names;
    for (const auto& row : rows.rows)
        names << row.value(0).toString();
    names.sort();
    return names;
}

QStringList MessageBoard::dropDownValues(int comboBox, const QString& typed)
{
    // comboBox is 1-based; out-of-range numbers give an empty list.
    static const QStringList columns{QStringLiteral("CHAT_NAMECLIENT"), QStringLiteral("CHAT_FORCLIENT"), kText};
    if (comboBox < 1 || comboBox > columns.size())
        return {};
    return distinctValues(data_.RIZNE, QStringLiteral("CHAT"), columns[comboBox - 1], typed);
}

QString MessageBoard::whenMakingEntryErrorText()
{
    return caption("When making an entry error. Possibly incorrect data.",
                   "При создание записи произошла ошибка. Возможно неверные данные.");
}

QString MessageBoard::skippedText(int count)
{
    return caption("Messages left unchanged because their text has no <Text> element: ",
                   "Сообщения оставлены без изменений, так как в их тексте нет элемента <Text>: ")
           + QString::number(count);
}

// Only called once the view is known not to be empty.
int MessageBoard::selectedNumber() const { return TABLE_CHAT.value(kNumber).toInt(); }

// Replaces the text element of every row that `where` selects, in the
// current transaction. Returns the rows written; rows without a text
// element are counted in `skipped`.
int MessageBoard::replaceTexts(const QString& where, const QVariantList& params, const QString& text, int& skipped)
{
    Runner& runner = data_.RIZNE;
    // The rows are read first and then updated one at a time by their number; with an empty editor
    // text each element is emptied.
    const fb::ResultTable rows = runner.run(
        {QStringLiteral("SELECT CHAT_NP, CHAT_TEXT FROM CHAT"), where, QStringLiteral("ORDER BY CHAT_NP")}, params);
    int written = 0;
    for (int row = 0; row < rows.size(); ++row) {
        const std::optional<QString> replaced = replaceMessageText(rows.value(row, kText).toString(), text);
        if (!replaced) {
            ++skipped;
            continue;
        }
        runner.run({QStringLiteral("UPDATE CHAT"), QStringLiteral("SET CHAT_TEXT = ?"),
                    QStringLiteral("WHERE (CHAT_NP = ?)")},
                   {*replaced, rows.value(row, kNumber)});
        ++written;
    }
    return written;
}

OperationOutcome MessageBoard::sendToSession(const QString& ip, const QString& receiver,
                                             const QString& editorPlainText)
{
    // Unlike perform, no question is asked and no refresh follows here.
    return insertMessages({receiver}, editorMessageText(editorPlainText), ip);
}

OperationOutcome MessageBoard::insertMessages(const QStringList& receivers, const QString& text,
                                              const QString& address)
{
    OperationOutcome outcome;
    // No receivers: nothing is inserted and nothing is said.
    if (receivers.isEmpty()) {
        outcome.kind = OperationOutcome::Kind::NothingToDo;
        return outcome;
    }
    static const QStringList columns{kNumber, QStringLiteral("CHAT_NAMECLIENT"), QStringLiteral("CHAT_IP"),
                                     QStringLiteral("CHAT_FORCLIENT"), kText};
    QVector<QVariantList> rows;
    for (const QString& receiver : receivers)
        rows << QVariantList{kAdmin, address, receiver, operatorMessageText(text)};
    try {
        // The sentinel steps and every insert commit together.
        schema::sentinelGuardedInsert(data_.RIZNE, schema::SentinelTable::Chat, columns, rows);
    } catch (const std::exception&) {
        // Rollback failures are swallowed so the error message is always shown.
        try {
            data_.RIZNE.rollback();
        } catch (const std::exception&) {
        }
        tell(whenMakingEntryErrorText());
        outcome.kind = OperationOutcome::Kind::Failed;
        return outcome;
    }
    outcome.kind = OperationOutcome::Kind::Done;
    // Counts the receivers, each of which got one row.
    outcome.rows = static_cast<int>(receivers.size());
    return outcome;
}

OperationOutcome MessageBoard::perform(MessageOperation operation, const QString& editorPlainText,
                                       const QStringList& tickedClients)
{
    OperationOutcome outcome;
    const int index = static_cast<int>(operation);
    // A No leaves the outcome Cancelled, and nothing else is done.
    if (!Dialogs::instance().question(messageOperationCaptions().value(index)))
        return outcome;

    const QString text = editorMessageText(editorPlainText);
    // Only adding to the ticked clients works without rows in the view.
    const bool needsRows = operation != MessageOperation::AddToTicked;
    if (needsRows && TABLE_CHAT.isEmpty()) {
        tell(emptyTableText());
        outcome.kind = OperationOutcome::Kind::EmptyView;
        return outcome;
    }

    if (operation == MessageOperation::AddToTicked) {
        // Nothing to send: nothing happens, and nothing is said.
        if (text.isEmpty()) {
            outcome.kind = OperationOutcome::Kind::NothingToDo;
            return outcome;
        }
        outcome = insertMessages(tickedClients, text);
    } else if (operation == MessageOperation::AddToReceivers) {
        QStringList receivers;
        try {
            // GROUP BY gives each receiver of the selected messages once, so a client addressed
            // several times gets one new message.
            const fb::ResultTable rows = data_.RIZNE.select(
                {QStringLiteral("SELECT CHAT_FORCLIENT FROM CHAT"), condition_.sql,
                 QStringLiteral("GROUP BY CHAT_FORCLIENT")},
                condition_.params);
            for (const auto& row : rows.rows) {
                // A row addressed to nobody has no receiver to answer.
                const QString receiver = row.value(0).toString();
                if (!receiver.isEmpty())
                    receivers << receiver;
            }
            outcome = insertMessages(receivers, text);
        } catch (const fb::Error&) {
            tell(whenMakingEntryErrorText());
            outcome.kind = OperationOutcome::Kind::Failed;
        }
    } else {
        const QString now = datetime::nowText();
        // With the condition inside a subquery over CHAT, its WHERE text is used as it stands, and
        // the outer statement can add its own terms after it.
        const QString inSelection = QStringLiteral("WHERE (CHAT_NP IN (SELECT CHAT_NP FROM CHAT  ") + condition_.sql
                                    + QStringLiteral("))");
        const QVariant number = selectedNumber();
        int rows = 0;
        int skipped = 0;
        try {
            runAsUnit(data_.RIZNE, [&] {
                Runner& runner = data_.RIZNE;
                switch (operation) {
                case MessageOperation::EditSelected:
                    rows = replaceTexts(QStringLiteral("WHERE (CHAT_NP = ?)"), {number}, text, skipped);
                    break;
                case MessageOperation::EditSelection:
                    rows = replaceTexts(condition_.sql, condition_.params, text, skipped);
                    break;
                case MessageOperation::MarkSelectedRead:
                    // Only a message not yet read gets the date, so an earlier reading date is
                    // kept.
                    runner.run({QStringLiteral("UPDATE CHAT"), QStringLiteral("SET CHAT_DATACLOSE = ?"),
                                QStringLiteral("WHERE (CHAT_NP = ?)  AND (CHAT_DATACLOSE IS NULL)")},
                               {now, number});
                    break;
                case MessageOperation::MarkSelectionRead:
                    // The current time is bound first and the condition's own values after it, in
                    // the order of the placeholders.
                    runner.run({QStringLiteral("UPDATE CHAT"), QStringLiteral("SET CHAT_DATACLOSE = ?"),
                                inSelection + QStringLiteral(" AND (CHAT_DATACLOSE IS NULL)")},
                               QVariantList{now} + condition_.params);
                    break;
                case MessageOperation::DeleteSelected:
                    runner.run({QStringLiteral("DELETE FROM CHAT"), QStringLiteral("WHERE (CHAT_NP = ?)")}, {number});
                    break;
                case MessageOperation::DeleteSelection:
                    runner.run({QStringLiteral("DELETE FROM CHAT"), inSelection}, condition_.params);
                    break;
                case MessageOperation::AddToTicked:
                case MessageOperation::AddToReceivers:
                    break;
                }
            });
        } catch (const std::exception& e) {
            // A throw inside the unit leaves none of its statements committed; rows and skipped
            // are then not reported.
            tell(QString::fromUtf8(e.what()));
            outcome.kind = OperationOutcome::Kind::Failed;
            return outcome;
        }
        outcome.kind = OperationOutcome::Kind::Done;
        // Stays 0 for the mark and delete operations; only the text operations count their rows.
        outcome.rows = rows;
        outcome.skipped = skipped;
        if (skipped > 0)
            tell(skippedText(skipped));
    }
    // The event push rereads the view as well; reading it here keeps the
    // window right even where no notification comes.
    if (outcome.kind == OperationOutcome::Kind::Done) {
        // Cancelled, empty, nothing-to-do and failed outcomes leave the view as it was.
        try {
            refresh();
        } catch (const fb::Error& e) {
            tell(e.text());
        }
    }
    return outcome;
}

}  // namespace pelmora::accounts
