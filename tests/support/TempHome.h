#pragma once
// A temporary program folder for one test: created empty, set as the
// program folder, removed afterwards.
#include <QString>
#include <QTemporaryDir>

namespace pelmora::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    bool isValid() const { return dir_.isValid(); }
    // Absolute path ending with '/'.
    QString path() const;
    QString file(const QString& name) const { return path() + name; }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace pelmora::test
