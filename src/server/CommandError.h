#pragma once
// A phone command that cannot go on (a number that does not convert, a
// date that does not read). The read notification that ran it shows the
// text to the operator; the session stays open.
#include <QString>
#include <stdexcept>

namespace pelmora {

class CommandError : public std::runtime_error {
public:
    explicit CommandError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A decimal integer, as a phone sends it; throws CommandError
// ("'x' is not a valid integer value") when the text is not one.
qint32 toInteger(const QString& text);

}  // namespace pelmora
