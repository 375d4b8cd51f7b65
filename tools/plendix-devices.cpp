// Prints the microphones, speakers and cameras Qt finds on this computer, as
// the client offers them, so a person can check the real device lists.

#include "platform/devices/SystemDeviceSource.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

void print(QTextStream &out, const QString &heading, const QList<DeviceOption> &devices)
{
    out << heading << ":\n";
    if (devices.isEmpty()) {
        out << "  (none)\n";
    }
    for (const DeviceOption &device : devices) {
        out << "  " << device.name << (device.isSystemDefault ? "  [default]" : "") << "\n    id: " << device.id
            << "\n";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const SystemDeviceSource devices;
    QTextStream out(stdout);
    print(out, QStringLiteral("Microphones"), devices.audioInputs());
    print(out, QStringLiteral("Speakers"), devices.audioOutputs());
    print(out, QStringLiteral("Cameras"), devices.cameras());
    return 0;
}
