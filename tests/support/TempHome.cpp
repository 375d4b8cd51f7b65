/*
 * Saves the variables, points them into the temporary folder and puts the old values back at the
 * end. The environment belongs to the whole process, so objects that overlap must end in reverse
 * order.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

namespace {
// A variable the constructor sets must be listed here, or its new value outlives the object.
const char *const kVariables[]
    = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

TempHome::TempHome()
{
    for (const char *name : kVariables) {
        m_saved.append({name, qgetenv(name)});
    }
    const QByteArray root = m_dir.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_STATE_HOME", root + "/.local/state");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
    // The runtime folder holds the single-instance socket: a program a test
    // starts must not find the user's running client, or another test's.
    const QString runtime = QDir(m_dir.path()).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : m_saved) {
        // Null means the variable was not set; one set to an empty text is restored as empty.
        if (value.isNull()) {
            qunsetenv(name.constData());
        } else {
            qputenv(name.constData(), value);
        }
    }
}
