#pragma once
// What the whole program shares for one run: the live settings, the data
// module, the work report and the state of the active menu table. The
// console's main window and the headless server each own one.
#include "store/Condition.h"
#include "store/Settings.h"
#include "store/WorkReport.h"

#include <QObject>
#include <QString>

namespace pelmora {

class TDANI;

class ProgramState : public QObject {
    Q_OBJECT
public:
    explicit ProgramState(TDANI& data, QObject* parent = nullptr)
        : QObject(parent), data(data) {}

    TDANI& data;
    Settings settings;
    WorkReport report;

    QString activeTable = QStringLiteral("TABLEMAIN");
    Condition searchFilter;   // the condition on the active table's view
    bool databaseOpen = false;

signals:
    // The active table changed (the console retitles its panels).
    void activeTableChanged(const QString& name);
};

}  // namespace pelmora
