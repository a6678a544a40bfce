#pragma once

#include "CancellationToken.h"
#include "HttpTransportError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <map>

struct HttpRequest
{
    QByteArray method = "GET";
    QString url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Longest silence allowed between received bytes; not a limit on the whole exchange.
    std::chrono::milliseconds idleTimeout{60000};
};

// Header names are lower-cased.
using HttpHeaders = std::map<QByteArray, QByteArray>;

struct HttpResponse
{
    long status = 0;
    HttpHeaders headers;
    QByteArray body;
};

// Blocking HTTP(S) over libcurl, for worker threads. Cancellation through the token
// interrupts the transfer at once (it wakes the poll) and throws CancelledError.
class HttpClient
{
public:
    // Called once when the final status line and headers are in; return false to stop
    // without reading the body.
    using HeadersHandler = std::function<bool(long status, const HttpHeaders &headers)>;
    // Called with each piece of the body as it arrives; return false to stop reading.
    using DataHandler = std::function<bool(const char *data, size_t size)>;

    static HttpResponse send(const HttpRequest &request, CancellationToken *token = nullptr);
    // Returns the status (0 when the headers never completed).
    static long stream(const HttpRequest &request, const HeadersHandler &onHeaders, const DataHandler &onData,
                       CancellationToken *token = nullptr);
};
