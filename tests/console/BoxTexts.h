/*
 * boxTexts collects the message and question texts by calling the static text functions of the
 * server, exchange, menu, store and accounts code. It adds texts written inline with tr2 and every
 * message operation caption, so all of them come out in the running language. Where a function
 * takes an argument, a long or telling value is passed, so the widest form of the text is what
 * gets shown. dataBoxTexts builds apart the texts that come from the database or the system, each
 * shaped to stretch a box: CR-separated lines, a path with no blank, and a very long list.
 */
#pragma once
// The texts the console shows in its message boxes and asks as questions,
// for the layout test to open each in a real box.
#include "accounts/ClientAccounts.h"
#include "accounts/CommentJournal.h"
#include "accounts/MessageBoard.h"
#include "accounts/Selection.h"
#include "exchange/ExampleFile.h"
#include "exchange/TableRoundTrip.h"
#include "menu/BatchInsertion.h"
#include "menu/LineMoves.h"
#include "menu/MenuTables.h"
#include "menu/RecordEditing.h"
#include "menu/TableSearch.h"
#include "menu/ui/TextWindow.h"
#include "server/ServerControl.h"
#include "console/ui/ConsoleMain.h"
#include "platform/Language.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/ui/CreationWindow.h"

#include <QStringList>

namespace pelmora::test {

// Every text the console shows in a message box or asks as a question,
// in the running language, beside the questions made of button captions.
inline QStringList boxTexts()
{
    using menu::RecordEditing;
    // Questions built from a button caption get " ?" appended, the same form the console uses when
    // it asks them. offerLogQuestion is called with both false and true because each gives its own
    // text. createdMessage is given a null string, and skippedText a four-digit count.
    QStringList texts{
        ServerControl::startCaption() + QStringLiteral(" ?"),
        ServerControl::stopCaption() + QStringLiteral(" ?"),
        ServerControl::reloadAllCaption() + QStringLiteral(" ?"),
        ServerControl::closeSelectedCaption() + QStringLiteral(" ?"),
        ServerControl::portFailureMessage(),
        ServerControl::closeGuardMessage(),
        stopAndQuitQuestion(),
        ServerControl::databaseLostMessage(),
        exchange::exportFailureText(),
        exchange::readFailureText(),
        exchange::openReportQuestion(),
        exchange::unfinishedLoadRemovedText(QStringLiteral("T1_A2_B3_C4_D5_E6_F7_G8_H9_J0")),
        exchange::offerLogQuestion(false),
        exchange::offerLogQuestion(true),
        menu::TForm7::wrongPathText(),
        menu::TForm7::noPathText(),
        menu::LineMoves::topLineText(),
        menu::LineMoves::bottomLineText(),
        menu::LineMoves::parkedRowsText(),
        menu::BatchInsertion::emptyListText(),
        menu::BatchInsertion::noStatusText(),
        menu::BatchInsertion::noCurrencyText(),
        menu::BatchInsertion::errorText(),
        RecordEditing::emptyTableText(),
        RecordEditing::ungroupText(),
        RecordEditing::treeMismatchText(),
        RecordEditing::notMenuParentText(),
        RecordEditing::firstRowMenuText(),
        RecordEditing::noNameText(),
        RecordEditing::noNameOrTextText(),
        RecordEditing::noNameOrCurrencyText(),
        RecordEditing::createQuestion(),
        RecordEditing::firstRowQuestion(),
        RecordEditing::createErrorText(),
        RecordEditing::editQuestion(),
        RecordEditing::editErrorText(),
        RecordEditing::deleteLeafQuestion(),
        RecordEditing::deleteSubtreeQuestion(),
        RecordEditing::deleteErrorText(),
        menu::MenuTables::creationErrorText(),
        menu::MenuTables::openErrorText(),
        menu::TableSearch::invalidInputText(),
        TForm2::administratorWarning(),
        TForm2::createdMessage(QString()),
        creationFailureMessage(),
        TDANI::openFailureMessage(),
        accounts::MessageBoard::whenMakingEntryErrorText(),
        accounts::MessageBoard::skippedText(1234),
        accounts::emptyTableText(),
        accounts::invalidInputText(),
        accounts::CommentJournal::deleteSelectedCaption() + QStringLiteral(" ?"),
        accounts::CommentJournal::destroySelectionCaption() + QStringLiteral(" ?"),
        accounts::ClientAccounts::activeClientsText(),
        accounts::ClientAccounts::connectedIdentityText(),
        // Texts written where they are asked, the longest of them.
        tr2(QStringLiteral("Create a data table with the name ["), QStringLiteral("Создать таблицу данных с именем ["))
            + QStringLiteral("T1_A2_B3_C4_D5_E6_F7_G8_H9_J0] ?"),
        tr2(QStringLiteral("Delete the active table and all of its connection ?"),
            QStringLiteral("Удалить активную таблицу и все ее связи ?")),
        tr2(QStringLiteral("It is not possible to create a record: incomplete data, and / or customer names booked - "
                           "ADMIN, and / or the table is empty"),
            QStringLiteral("Нет возможности создать запись : неполные данные, и / или назва клиента забронирована - "
                           "ADMIN, и / или таблица пустая")),
        tr2(QStringLiteral("Change the data settings for the selected client ?"),
            QStringLiteral("Изменить данные настройки выбранного клиента ?")),
        tr2(QStringLiteral("The table is empty, or select a common table"),
            QStringLiteral("Таблица пустая или выберите общую таблицу")),
        tr2(QStringLiteral("Clear message ?"), QStringLiteral("Очистить текст сообщения ?"))};
    // The message operation captions come from a function rather than a fixed list, so they are
    // appended one by one after the list.
    for (const QString& caption : accounts::messageOperationCaptions())
        texts << caption;
    return texts;
}

// Texts of the database and of the system that boxes show as they come:
// several lines, a path without a blank, more lines than a screen holds.
inline QStringList dataBoxTexts(const QString& home)
{
    // The 120 numbered lines are joined with a bare CR, like the lines of the database error
    // below.
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("line %1 of a long copy log").arg(i);
    // The path is built under the given home directory with a run of 160 x characters. With no
    // blank in it, the line cannot wrap.
    return {startupFailureMessage(),  // English in both languages
            QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint \"PK_TABLEMAIN\" on table \"TABLEMAIN\"\r"
                           "Problematic key value is (\"TM_X\" = 1)\rAt trigger 'INSERTCHAT' line: 5, col: 3"),
            home + QStringLiteral("/SIMPLE/") + QString(160, QLatin1Char('x')) + QStringLiteral(".ini: Permission denied"),
            lines.join(QLatin1Char('\r'))};
}

}  // namespace pelmora::test
