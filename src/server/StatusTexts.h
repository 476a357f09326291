#pragma once
// Texts of the main window's status bar panels, in the chosen language.
#include <QString>

namespace pelmora::status {

// Panel 1: "Number of clients [n]".
QString clients(int count);
// Panel 2: "Traffic [IN=in][OUT=out]".
QString traffic(qint64 in, qint64 out);
// Panel 3: "Number of scans [n]", the connection attempts since start.
QString scans(qint64 count);
// Panel 4 while the server is stopped.
QString stopped();
// Panel 4 while the server listens: " launch = [" start time "]".
QString launched(const QString& startTime);

}  // namespace pelmora::status
