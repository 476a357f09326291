/*
 * Parses the arguments after the program name, prints usage on error or on request, and otherwise
 * returns the exit code of run().
 */
#include "PhoneCli.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    using namespace pelmora::phone::cli;
    QCoreApplication app(argc, argv);
    QString error;
    const auto options = parseArguments(app.arguments().mid(1), &error);
    if (!options) {
        QTextStream(stderr) << "pelmora-phone: " << error << "\n\n" << usage();
        return UsageError;
    }
    if (options->help) {
        QTextStream(stdout) << usage();
        return Ok;
    }
    return run(*options);
}
