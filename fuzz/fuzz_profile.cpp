// The profile-file reader: the input is a SET.INI (or an example file) as
// it lies on disk; the settings are loaded from it as the program loads
// them, and every section and key is read back.
#include "platform/ProfileFile.h"
#include "store/Settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SET.INI"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    pelmora::Settings settings;
    settings.load(path);
    (void)settings.maxClient();
    (void)settings.port();

    const pelmora::ProfileFile ini(path);
    const pelmora::ProfileSnapshot snapshot = ini.snapshot();
    for (const QString& section : ini.sections()) {
        for (const QString& key : ini.keys(section)) {
            const QString value = ini.readString(section, key);
            if (value.size() > pelmora::ProfileFile::kMaxValue)
                std::abort();
            if (snapshot.readString(section, key) != value)
                std::abort();
            (void)ini.readInteger(section, key, 0);
            (void)ini.readBool(section, key, false);
        }
    }
    return 0;
}
