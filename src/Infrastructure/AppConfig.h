#pragma once

#include <QString>

// The deployment's values: compiled in, each overridable through the environment
// (VANTEL_BACKEND_URL, VANTEL_ANON_KEY, VANTEL_MAIL_DOMAIN, VANTEL_WEB_HOST,
// VANTEL_SENTRY_DSN, VANTEL_CA_FILE) so a development or test run can point the
// app at a local backend.
namespace AppConfig {

QString backendUrl();
QString anonKey();
QString mailDomain();
QString webHost();
QString sentryDsn();
// Extra CA bundle trusted for HTTPS (a local backend's certificate); empty = system store.
QString caFile();
QString appVersion();

} // namespace AppConfig
