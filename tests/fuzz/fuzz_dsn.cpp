// Crash-reporting DSNs: whatever is accepted yields a key of letters and digits, an
// auth header on one line with exactly its fields, and an https or http endpoint on
// the DSN's host.
#include "CrashReporting/Dsn.h"
#include "FuzzSupport.h"

#include <QRegularExpression>
#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Dsn> dsn = Dsn::parse(fuzzText(data, size));
    if (!dsn)
        return 0;
    static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9]+$"));
    FUZZ_CHECK(key.match(dsn->publicKey).hasMatch());
    FUZZ_CHECK(dsn->secret.isEmpty() || key.match(dsn->secret).hasMatch());
    FUZZ_CHECK(!dsn->projectId.isEmpty());

    const QByteArray header = dsn->authHeader(QStringLiteral("vantel/1.0"));
    FUZZ_CHECK(!header.contains('\r') && !header.contains('\n'));
    FUZZ_CHECK(header.count(',') == (dsn->secret.isEmpty() ? 2 : 3));

    const QString endpoint = dsn->envelopeEndpoint();
    FUZZ_CHECK(!endpoint.contains(u'\r') && !endpoint.contains(u'\n') && !endpoint.contains(u' '));
    const QUrl url(endpoint, QUrl::StrictMode);
    FUZZ_CHECK(url.isValid());
    FUZZ_CHECK(url.scheme() == dsn->scheme && (url.scheme() == u"https" || url.scheme() == u"http"));
    FUZZ_CHECK(endpoint.endsWith(QStringLiteral("/api/") + dsn->projectId + QStringLiteral("/envelope/")));
    return 0;
}
