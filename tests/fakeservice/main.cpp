/*
 * Runs the fake service as a program of its own. Options and environment are read and checked
 * first and written into the workspace state; then the sign-in routes are set up, the demo office
 * and transcripts are seeded, and only then does the service start to listen. Bad settings or a
 * port that cannot be opened end the program with status 1 and a line on stderr. On success the
 * address, the demo sign-in and the busiest room go to stdout before the event loop takes over.
 */
#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeDemoOffice.h"
#include "fakeservice/FakeDemoTranscripts.h"
#include "fakeservice/FakeService.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// The try-out's stand-in service, on a loopback port of its own.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback fake of the Plendix service"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    parser.addOption(portOption);
    // The key and secret come from the environment, where other users of the
    // machine cannot read them as they can a command line.
    const QCommandLineOption mediaOption(
        QStringLiteral("media-url"),
        QStringLiteral("LiveKit media server the grants point at, with its API key and secret in "
                       "PLENDIX_MEDIA_API_KEY and PLENDIX_MEDIA_API_SECRET."),
        QStringLiteral("url"));
    parser.addOption(mediaOption);
    // Clients on one machine all come from loopback, so all share a network
    // group unless placed elsewhere by hand.
    const QCommandLineOption networkGroupOption(
        QStringLiteral("network-group"),
        QStringLiteral("Places a user in a network group of its own choosing, as if its client came from another "
                       "network; may be given more than once."),
        QStringLiteral("user-id=group"));
    parser.addOption(networkGroupOption);
    // Handles --help and unknown options by itself and ends the program there, so the code below
    // sees only options declared above.
    parser.process(app);

    FakeService service;
    // Without this option the two environment variables are not read, and the grants keep pointing
    // at the loopback media room.
    if (parser.isSet(mediaOption)) {
        const QString key = qEnvironmentVariable("PLENDIX_MEDIA_API_KEY");
        const QString secret = qEnvironmentVariable("PLENDIX_MEDIA_API_SECRET");
        // An unset variable reads as empty text, so unset and empty are refused alike.
        if (key.isEmpty() || secret.isEmpty()) {
            std::fprintf(stderr,
                         "fake service: a media server needs PLENDIX_MEDIA_API_KEY and PLENDIX_MEDIA_API_SECRET\n");
            return 1;
        }
        service.workspaceState().setMediaServer(FakeMediaServer {QUrl(parser.value(mediaOption)), key, secret});
    }
    // Placements apply in the order given; a second one for the same user replaces the first.
    for (const QString &placement : parser.values(networkGroupOption)) {
        const qsizetype equals = placement.indexOf(u'=');
        // Refuses a missing sign (-1), an empty user id (0) and an empty group (sign in last
        // place). Only the first sign splits, so u1=office=b places u1 in the group "office=b".
        if (equals <= 0 || equals == placement.size() - 1) {
            std::fprintf(stderr, "fake service: --network-group takes user-id=group, not %s\n", qPrintable(placement));
            return 1;
        }
        service.workspaceState().setNetworkGroup(placement.left(equals), placement.mid(equals + 1));
    }
    // Has to exist before the seeding, which is handed it, and lives until the event loop returns.
    // As the later local it is destroyed before the service it was given.
    FakeAuthRoutes auth(service);
    const DemoOfficeBusiestRoom busiest = seedDemoOffice(service, auth);
    seedDemoTranscripts(service, QDateTime::currentDateTimeUtc());
    // Comes after the seeding, so the first client already finds the demo data.
    if (!service.start(parser.value(portOption).toUShort())) {
        std::fprintf(stderr, "fake service: cannot listen on port %s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    std::printf("fake service listening on %s\n", qPrintable(service.baseURL().toString()));
    std::printf("sign in as demo@plendix.test with the password \"demo\"\n");
    std::printf("busiest room %s seats %s %s\n", qPrintable(busiest.roomId), qPrintable(busiest.occupantIdentity),
                qPrintable(busiest.occupantName));
    // Output to a pipe is held in a buffer, and exec() does not return while the service runs;
    // without the flush a program waiting for these lines might not get them.
    std::fflush(stdout);
    return app.exec();
}
