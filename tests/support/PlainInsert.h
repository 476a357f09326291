#pragma once
// An insert numbered with the largest key plus one, written as another
// program might write it: no sentinel row, and after a failure (another
// writer took the number) a rollback and a new try, 100 at most.
#include "store/DataModule.h"
#include "store/Firebird.h"

#include <QStringList>
#include <QThread>
#include <QVariantList>

namespace pelmora::test {

inline void insertPlainly(Runner& runner, const QStringList& insert, const QVariantList& values, int waitMs)
{
    for (int attempt = 1;; ++attempt) {
        try {
            runner.runOnce(insert, values);
            return;
        } catch (const fb::Error&) {
            runner.rollback();
            if (attempt == 100)
                throw;
            QThread::msleep(static_cast<unsigned long>(waitMs));
        }
    }
}

}  // namespace pelmora::test
