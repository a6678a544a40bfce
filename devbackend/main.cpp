// The fake backend as a program: the local development backend of scripts/run.sh and
// the backend of the end-to-end tests. Runs until SIGTERM or SIGINT.
#include "devbackend/FakeBackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>

// Runs the fake backend as a program: it reads the options, starts a FakeBackend on the given port
// or a free one, and applies the optional usage and version overrides. It then writes the bound
// port to the port file, prints the base URL and sleeps until SIGTERM or SIGINT, then stops the
// server. It exits with 2 on bad arguments, 1 when the port file cannot be written or a
// std::exception escapes, and 0 after a signal.
int main(int argc, char *argv[])
{
    // Block the stop signals before any thread starts, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local HTTPS stand-in for the Vantel backend."));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder for cert.pem and key.pem."),
                                       QStringLiteral("dir"));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"), QStringLiteral("File that receives the port."),
                                            QStringLiteral("file"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (default: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption usageOption(
        QStringLiteral("usage-remaining"),
        QStringLiteral("Report this many remaining uses on every answer (default: count down from %1).")
            .arg(FakeBackend::usageAllowance),
        QStringLiteral("count"));
    const QCommandLineOption announceOption(
        QStringLiteral("announce-version"),
        QStringLiteral("Version that /version.json names as the newest (default: 1.0.0, no update)."),
        QStringLiteral("version"));
    parser.addOptions({dirOption, portFileOption, portOption, usageOption, announceOption});
    parser.process(app);
    // Only --dir and --port-file must be given; --port has the default "0", so it always has a
    // value.
    if (!parser.isSet(dirOption) || !parser.isSet(portFileOption)) {
        std::fprintf(stderr,
                     "usage: vantel-fake-backend --dir <dir> --port-file <file> [--port N] [--usage-remaining N]\n"
                     "       [--announce-version V]\n");
        return 2;
    }
    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    // Port 0 passes here and lets FakeBackend pick a free port, which is why the real port is read
    // back from the backend for the port file.
    if (!portOk || port < 0 || port > 65535) {
        std::fprintf(stderr, "invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    bool usageOk = true;
    // usageOk starts true so an unset option passes the check. The 0 is never used, because
    // setUsageRemaining is called only when the option is set; a negative count parses and is
    // passed on.
    const long long usageRemaining = parser.isSet(usageOption) ? parser.value(usageOption).toLongLong(&usageOk) : 0;
    if (!usageOk) {
        std::fprintf(stderr, "invalid usage count: %s\n", qPrintable(parser.value(usageOption)));
        return 2;
    }

    try {
        FakeBackend backend(parser.value(dirOption), port);
        if (parser.isSet(usageOption))
            backend.setUsageRemaining(usageRemaining);
        if (parser.isSet(announceOption)) {
            const std::string base = backend.baseUrl();
            backend.setVersionReply(200,
                                    "{\"version\": \"" + parser.value(announceOption).toStdString()
                                        + "\", \"downloadURL\": \"" + base + "/download/vantel.tar.gz\", "
                                        + "\"releaseURL\": \"" + base + "/releases\"}");
        }
        // Written whole at once: a reader never sees a partial number.
        QSaveFile portFile(parser.value(portFileOption));
        if (!portFile.open(QIODevice::WriteOnly) || portFile.write(QByteArray::number(backend.port()) + '\n') < 0
            || !portFile.commit()) {
            std::fprintf(stderr, "cannot write the port file\n");
            return 1;
        }
        // Printed after the port file is committed and flushed at once, so a reader of a piped
        // stdout sees the line without waiting for exit.
        std::printf("fake backend on %s (CA file %s)\n", backend.baseUrl().c_str(), qPrintable(backend.caFile()));
        std::fflush(stdout);
        int received = 0;
        // Returns once a blocked stop signal is pending; which one arrived is not used.
        sigwait(&stopSignals, &received);
        // Stops serving before the backend is destroyed at the end of the try block.
        backend.stop();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "fake backend: %s\n", error.what());
        return 1;
    }
    return 0;
}
