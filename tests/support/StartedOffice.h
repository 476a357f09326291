#pragma once
// A private LibreOffice for the tests that drive a real office (the test
// programs named *office*, which link its backend).
#include "platform/uno/LibreOffice.h"

#include <QString>
#include <memory>

namespace pelmora::test {

// A running office, or nothing and the office's reason in *error.
inline std::unique_ptr<LibreOffice> startedOffice(QString* error)
{
    auto office = std::make_unique<LibreOffice>();
    try {
        office->start();
    } catch (const SpreadsheetError& e) {
        *error = e.text();
        return nullptr;
    }
    return office;
}

}  // namespace pelmora::test
