#pragma once
// The table-level commands of the console: choosing the active menu table,
// opening it in the view TABLE_MAIN, creating, deleting and clearing a
// table. Questions and messages go through Dialogs.
#include <QObject>
#include <QString>
#include <QStringList>

namespace pelmora {

class ProgramState;

namespace menu {

// "  ACTIVE TABLE =[" name "]  " in the chosen language.
QString activeTableTitle(const QString& name);

class MenuTables : public QObject {
    Q_OBJECT
public:
    explicit MenuTables(ProgramState& state, QObject* parent = nullptr);

    // The selector's entries: every listed table and TABLEMAIN, in
    // alphabetical order (one operation on the general runner).
    QStringList selectorEntries();

    // Active table := `name`, then openActiveTable().
    void setActiveTable(const QString& name);

    // Empties the search filter and reopens TABLE_MAIN on the active table.
    // A table that cannot be opened is unlisted, its overflow chunks
    // removed, and the view falls back to TABLEMAIN with the open error.
    void openActiveTable();

    // The create command for the name typed in Edit9. True when the table
    // was created and listed.
    bool createTable(const QString& name);

    // The delete command. `selectorText` is what the selector shows. True
    // when the table was removed (the view then shows TABLEMAIN).
    bool deleteActiveTable(const QString& selectorText);

    // The clear command; `buttonCaption` is the caption of its button, the
    // question is that caption followed by " ?". True when cleared.
    bool clearActiveTable(const QString& buttonCaption);

    // The general table: empties the search filter, reopens the view and
    // moves to the record whose number is the TM_X of the row it showed.
    void showGeneralTable();

    static QString creationErrorText();
    static QString openErrorText();

signals:
    // The selector must go back to the single entry TABLEMAIN, chosen.
    void selectorReset();

private:
    bool openView(const QString& table);
    // Takes the name by value: it is usually the active table, which changes.
    void fallBackToMainTable(QString failedTable);
    void activeTableOpened();
    bool registerAndCreate(const QString& name);

    ProgramState& state_;
};

}  // namespace menu
}  // namespace pelmora
