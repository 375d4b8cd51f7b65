/*
 * Runs a PulseAudio server in a temporary folder and steers it by running `pactl` against its
 * socket. `start` writes the script that builds the speaker, the air and the microphone, launches
 * the server and polls until it answers. Playing into another room and speaking are modules loaded
 * into the running server, so they need a successful start first. Each command blocks its caller
 * until `pactl` ends or its time limit passes.
 */
#include "support/PrivateSoundServer.h"

#include "support/EndsWithTheTest.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace {

// Bounds each single wait for a child process, so `stop` can take twice this long.
constexpr int kCommandMilliseconds = 10000;
// Carries frequencies up to 24 kHz, which leaves room for tones near 19 kHz.
constexpr int kRate = 48000;

QString program(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

// The ultrasonic identity tones need the full rate on every hop, and any
// resampling one that keeps them: the default one loses most of a tone near
// 19 kHz.
QString script(const QString &socket)
{
    // The order matters: the microphone is remapped from the air's monitor, so that sink must
    // exist first, and the defaults name devices loaded above them. The one rate fills both %1
    // places.
    return QStringLiteral(
               "load-module module-null-sink sink_name=speaker rate=%1 sink_properties=device.description=Speaker\n"
               "load-module module-null-sink sink_name=air rate=%1 sink_properties=device.description=Air\n"
               "load-module module-remap-source source_name=microphone master=air.monitor "
               "source_properties=device.description=Microphone\n"
               "load-module module-native-protocol-unix auth-anonymous=1 socket=%2\n"
               "set-default-sink speaker\n"
               "set-default-source microphone\n")
        .arg(kRate)
        .arg(socket);
}

} // namespace

PrivateSoundServer::PrivateSoundServer() = default;

PrivateSoundServer::~PrivateSoundServer()
{
    stop();
}

// Both programs are needed: `pulseaudio` is the server, and `pactl` carries every command,
// including the check that it is up.
bool PrivateSoundServer::isInstalled()
{
    return !program(QStringLiteral("pulseaudio")).isEmpty() && !program(QStringLiteral("pactl")).isEmpty();
}

QString PrivateSoundServer::address() const
{
    // Must name the same "native" socket that `start` writes into the script.
    return QStringLiteral("unix:") + m_folder.filePath(QStringLiteral("native"));
}

QProcessEnvironment PrivateSoundServer::clientEnvironment(QProcessEnvironment base) const
{
    // Inserting replaces whatever the base environment already says, so a client cannot keep an
    // inherited server address.
    base.insert(QStringLiteral("PULSE_SERVER"), address());
    base.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder.filePath(QStringLiteral("runtime")));
    base.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder.filePath(QStringLiteral("state")));
    return base;
}

bool PrivateSoundServer::start(std::chrono::milliseconds timeout, Transfer transfer)
{
    if (!m_folder.isValid() || !isInstalled()) {
        return false;
    }
    QFile file(m_folder.filePath(QStringLiteral("computer.pa")));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(script(m_folder.filePath(QStringLiteral("native"))).toUtf8()) < 0) {
        return false;
    }
    // Closing flushes the script to disk before the server reads it.
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited values could point the server at the user's own sound or desktop session.
    for (const char *name : {"PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    const QString folder = m_folder.path();
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), folder + QStringLiteral("/state"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(folder);
    endWithTheTest(m_process);
    // The server logs to standard error; merging puts those messages into what `readAll` collects
    // for `log`.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { m_log += m_process.readAll(); });
    // With "-n" the default script is skipped, so only the devices of computer.pa exist. An idle
    // time of -1 keeps the server up while no client is connected.
    m_process.start(program(QStringLiteral("pulseaudio")),
                    {QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"), QStringLiteral("-n"),
                     QStringLiteral("--file=") + file.fileName(), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--use-pid-file=no"),
                     QStringLiteral("--disable-shm=%1").arg(transfer == Transfer::socket ? u"yes" : u"no"),
                     QStringLiteral("--resample-method=soxr-vhq"), QStringLiteral("--log-target=stderr")});
    if (!m_process.waitForStarted(kCommandMilliseconds)) {
        return false;
    }
    const QDeadlineTimer deadline(timeout);
    // A started process does not answer at once, so `pactl info` is retried every 50 ms. The check
    // inside the loop gives up early when the server has exited.
    while (!command({QStringLiteral("info")})) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void PrivateSoundServer::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Asks the server to end first and kills it only when it does not within the limit.
    m_process.terminate();
    if (!m_process.waitForFinished(kCommandMilliseconds)) {
        m_process.kill();
        m_process.waitForFinished(kCommandMilliseconds);
    }
}

// The loopback keeps its rate as it is: adapting it to the latency
// resamples, and the tones do not survive that.
bool PrivateSoundServer::playInto(const PrivateSoundServer &other)
{
    // Named after the other server's folder, so tunnels to different rooms do not clash: a folder
    // "test-AbC123" gives "into_testAbC123".
    const QString tunnel = QStringLiteral("into_") + QFileInfo(other.m_folder.path()).fileName().remove(u'-');
    // Both modules load into this server, and the other must already be running. The tunnel ends
    // in the other's air; the loopback then feeds it from this speaker's monitor, and names the
    // tunnel, so it comes second.
    return command({QStringLiteral("load-module"), QStringLiteral("module-tunnel-sink"),
                    QStringLiteral("server=") + other.address(), QStringLiteral("sink=air"),
                    QStringLiteral("sink_name=") + tunnel, QStringLiteral("rate=%1").arg(kRate)})
        && command({QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                    QStringLiteral("source=speaker.monitor"), QStringLiteral("sink=") + tunnel,
                    QStringLiteral("latency_msec=20"), QStringLiteral("adjust_time=0")});
}

bool PrivateSoundServer::startSpeaking(int hertz)
{
    // Someone already speaking keeps their pitch: 440 followed by a call with 600 stays at 440
    // until `fallSilent`.
    if (m_voice) {
        return true;
    }
    const std::optional<QByteArray> module
        = answer({QStringLiteral("load-module"), QStringLiteral("module-sine"), QStringLiteral("sink=air"),
                  QStringLiteral("frequency=%1").arg(hertz)});
    if (module) {
        // `pactl` prints the index of the module it loaded, say "23" and a newline; trimmed, it is
        // what `fallSilent` unloads.
        m_voice = QString::fromLatin1(module->trimmed());
    }
    return module.has_value();
}

bool PrivateSoundServer::fallSilent()
{
    // Silence that already holds counts as success. The exchange also clears the voice, so the
    // next `startSpeaking` loads a new module.
    return !m_voice || command({QStringLiteral("unload-module"), *std::exchange(m_voice, std::nullopt)});
}

bool PrivateSoundServer::command(const QStringList &arguments) const
{
    return answer(arguments).has_value();
}

std::optional<QByteArray> PrivateSoundServer::answer(const QStringList &arguments) const
{
    QProcess pactl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PULSE_SERVER"));
    pactl.setProcessEnvironment(environment);
    // Keeps error text out of the returned output, which `startSpeaking` takes as a module index.
    pactl.setProcessChannelMode(QProcess::SeparateChannels);
    pactl.start(program(QStringLiteral("pactl")), QStringList {QStringLiteral("--server"), address()} + arguments);
    // A `pactl` that never started, ran out of time, crashed or returned a non-zero code gives no
    // answer; success without output gives an empty array, which still counts as an answer.
    if (!pactl.waitForFinished(kCommandMilliseconds) || pactl.exitStatus() != QProcess::NormalExit
        || pactl.exitCode() != 0) {
        return std::nullopt;
    }
    return pactl.readAllStandardOutput();
}
