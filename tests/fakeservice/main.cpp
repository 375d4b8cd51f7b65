#include "fakeservice/FakeAuthRoutes.h"
#include "fakeservice/FakeDemoOffice.h"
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
    parser.process(app);

    FakeService service;
    FakeAuthRoutes auth(service);
    seedDemoOffice(service, auth);
    if (!service.start(parser.value(portOption).toUShort())) {
        std::fprintf(stderr, "fake service: cannot listen on port %s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    std::printf("fake service listening on %s\n", qPrintable(service.baseURL().toString()));
    std::printf("sign in as demo@plendix.test with the password \"demo\"\n");
    std::fflush(stdout);
    return app.exec();
}
