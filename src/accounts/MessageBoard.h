#pragma once
// The operator's side of the personal messages (table CHAT): the message
// view TABLE_CHAT with its selection condition, the search, the drop-down
// lists and the eight operations of the messages window. Each operation is
// one unit: its statements commit together or not at all. Messages and
// questions go through the Dialogs service.
#include "store/Condition.h"
#include "store/DataModule.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora::accounts {

// What the search boxes hold; a criterion counts only when ticked.
struct MessageSearch {
    bool byNumber = false;
    QString numberFrom, numberTo;  // the texts of the two number boxes
    bool bySender = false;
    QString sender;
    bool byReceiver = false;
    QString receiver;
    bool byText = false;
    QString text;
    bool byReading = false;
    bool unread = false;  // "null" ticked: the unread messages
    QDate readingDate;
};

// The condition of the ticked criteria over CHAT's own columns, every
// value bound. nullopt when a value cannot be read: a number box that
// holds no number, or a date that is not one. A number past the column's
// range reads as the largest the column holds.
std::optional<Condition> messageCondition(const MessageSearch& search);

// The operations of RadioGroup1, in its order.
enum class MessageOperation {
    EditSelected,       // 0
    EditSelection,      // 1
    AddToTicked,        // 2
    AddToReceivers,     // 3
    MarkSelectedRead,   // 4
    MarkSelectionRead,  // 5
    DeleteSelected,     // 6
    DeleteSelection,    // 7
};
inline constexpr int kMessageOperations = 8;
// Their captions in the chosen language; each is also its own question.
QStringList messageOperationCaptions();

// The editor's text as the operations write it: each of its lines followed
// by CR LF, cut to the first 900 characters. An empty editor gives "".
QString editorMessageText(const QString& plainText);
inline constexpr int kEditorLimit = 900;
// A stored message text for the editor: its line breaks as the editor
// keeps them.
QString editorTextOf(const QString& stored);
// "<Msg><Text>" text "</Text></Msg>".
QString operatorMessageText(const QString& text);
// The message text with the content of its first <Text> element replaced
// by `text`; nullopt when it has no <Text> followed by </Text> (such a row
// is left as it is).
std::optional<QString> replaceMessageText(const QString& chatText, const QString& text);

// What an operation did.
struct OperationOutcome {
    enum class Kind { Cancelled, EmptyView, NothingToDo, Done, Failed };
    Kind kind = Kind::Cancelled;
    int rows = 0;     // messages written by the text and insert operations
    int skipped = 0;  // rows left unchanged for want of a <Text> element
};

class MessageBoard : public QObject {
    Q_OBJECT
public:
    explicit MessageBoard(TDANI& data, QObject* parent = nullptr);

    // TABLE_CHAT: "SELECT ... FROM CHAT", the condition, "ORDER BY CHAT_NP".
    View TABLE_CHAT;

    // The selection condition, shared with the spreadsheet export.
    const Condition& condition() const { return condition_; }

    // The window opens: the condition is emptied and the view opened.
    void open();
    void close();
    // Builds the condition and reopens the view at the same row number. A
    // value that cannot be read, or a condition the database refuses,
    // empties the condition, reopens the view without it and says
    // "INVALID INPUT"; then false.
    bool search(const MessageSearch& search);
    // Empties the condition, reopens the view at the same row number.
    void totalList();
    // The table changed: reopened with the current condition, on the same
    // message when it is still there (else the same row number). Nothing
    // when the view is not open.
    void refresh();

    // Every client name of CLIENT, sorted.
    QStringList clientNames();
    // The drop-down lists: column 1 sender, 2 receiver, 3 text.
    QStringList dropDownValues(int comboBox, const QString& typed);

    // Asks the operation's caption as a question; on Yes runs it with the
    // editor's plain text and the ticked client names (in list order).
    OperationOutcome perform(MessageOperation operation, const QString& editorPlainText,
                             const QStringList& tickedClients);

    // One message from the operator to the session at `ip`, logged in as
    // `receiver`: the console's new message, addressed to that phone only
    // instead of every session of the client. No question is asked.
    OperationOutcome sendToSession(const QString& ip, const QString& receiver, const QString& editorPlainText);

    static QString whenMakingEntryErrorText();
    static QString skippedText(int count);

private:
    void setViewSql();
    int selectedNumber() const;
    int replaceTexts(const QString& where, const QVariantList& params, const QString& text, int& skipped);
    OperationOutcome insertMessages(const QStringList& receivers, const QString& text,
                                    const QString& address = QStringLiteral("ALL"));

    TDANI& data_;
    Condition condition_;
};

}  // namespace pelmora::accounts
