/*
 * Runs one blocking libcurl transfer per call, through a private multi handle so the transfer can
 * be polled, timed and interrupted. configure() sets up the request, headers and callbacks.
 * onHeaderLine and onBody fill a Transfer record with the final headers, the status and the time
 * of last activity, and pass data on to the caller's handlers. stream() drives the loop and
 * enforces the idle timeout and the token, and send() wraps it to buffer the whole response.
 */
#include "HttpClient.h"

#include "AppConfig.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void initCurlOnce()
{
    static std::once_flag once;
    // call_once runs the global libcurl setup only once, even when several worker threads start
    // transfers together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer
{
    const HttpClient::HeadersHandler *onHeaders = nullptr;
    const HttpClient::DataHandler *onData = nullptr;
    CURL *easy = nullptr;
    HttpHeaders headers;
    long status = 0;
    bool headersDone = false;
    bool stoppedByHandler = false;
    // The clock starts when the record is built, so connecting and waiting for the first byte
    // count against the idle timeout.
    Clock::time_point lastActivity = Clock::now();
};

size_t onHeaderLine(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t length = size * count;
    t->lastActivity = Clock::now();
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // Each status line starts a new header block, so only the last response's headers are
        // kept.
        t->headers.clear(); // a new response (after 100 Continue, say)
        return length;
    }
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            t->headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        return length;
    }
    // An empty line ends a header block, and only then is the status read.
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
    // A 100 Continue block ends here and reading goes on; a block with status 200 or above sets
    // headersDone and calls the handler.
    if (t->status < 200) // interim response: the final one follows
        return length;
    t->headersDone = true;
    if (t->onHeaders && !(*t->onHeaders)(t->status, t->headers)) {
        t->stoppedByHandler = true;
        // Returning fewer bytes than given makes libcurl abort; the flag tells stream() the stop
        // was asked for and is not a failure.
        return 0;
    }
    return length;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t length = size * count;
    t->lastActivity = Clock::now();
    if (t->onData && !(*t->onData)(data, length)) {
        t->stoppedByHandler = true;
        // Same abort rule as in the header callback.
        return 0;
    }
    return length;
}

struct CurlSlist
{
    curl_slist *list = nullptr;
    // The list is freed only when stream() returns, after the easy handle has been detached.
    ~CurlSlist() { curl_slist_free_all(list); }
};

HttpTransportError::Kind kindOf(CURLcode code)
{
    using Kind = HttpTransportError::Kind;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return Kind::CannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Kind::HostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::TimedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Kind::ConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return Kind::SecureConnectionFailed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Kind::NotHttp;
    // Any code not listed maps to Other.
    default:
        return Kind::Other;
    }
}

HttpTransportError transportError(CURLcode code, const char *detail)
{
    // libcurl's error buffer is more specific when it holds text; otherwise the generic message
    // for the code is used.
    return HttpTransportError(kindOf(code), detail && *detail ? detail : curl_easy_strerror(code));
}

void configure(CURL *easy, const HttpRequest &request, CurlSlist &headerList, Transfer &transfer)
{
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // CUSTOMREQUEST puts the method name on the request line exactly as given.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (request.method == "GET")
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (!request.body.isEmpty() || request.method == "POST") {
        // The size is set before COPYPOSTFIELDS so that exactly that many bytes are copied, zero
        // bytes included; a POST with no body still goes out with length zero.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    }
    // libcurl would add its own Accept and Expect headers; the request sends only its own.
    headerList.list = curl_slist_append(headerList.list, "Accept:");
    headerList.list = curl_slist_append(headerList.list, "Expect:");
    for (const auto &[name, value] : request.headers)
        headerList.list = curl_slist_append(headerList.list, (name + ": " + value).constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.list);
    // Keeps libcurl from using signals, which a multi-threaded program needs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // The value is read for each request, so a change in the environment applies to the next
    // transfer; an empty value leaves libcurl's default trust store.
    const QByteArray caFile = AppConfig::caFile().toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
}

} // namespace

long HttpClient::stream(const HttpRequest &request, const HeadersHandler &onHeaders, const DataHandler &onData,
                        CancellationToken *token)
{
    initCurlOnce();
    // A token that is already cancelled stops the call before any handle is created.
    if (token)
        token->throwIfCancelled();

    Transfer transfer;
    transfer.onHeaders = &onHeaders;
    transfer.onData = &onData;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    transfer.easy = easy.get();
    CurlSlist headerList;
    char errorText[CURL_ERROR_SIZE] = {};
    configure(easy.get(), request, headerList, transfer);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_multi_add_handle(multi.get(), easy.get());

    CURLM *multiHandle = multi.get();
    // The waker lets cancel() break out of curl_multi_poll at once instead of waiting for its
    // timeout.
    if (token)
        token->setWaker([multiHandle] { curl_multi_wakeup(multiHandle); });
    // Declared last, so it runs first on every exit, a throw included: the waker is cleared before
    // the multi handle is freed, and the easy handle is detached before either is cleaned up.
    struct Detach
    {
        CancellationToken *token;
        CURLM *multi;
        CURL *easy;
        ~Detach()
        {
            if (token)
                token->setWaker(nullptr);
            curl_multi_remove_handle(multi, easy);
        }
    } detach{token, multiHandle, easy.get()};

    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        curl_multi_perform(multiHandle, &running);
        int queued = 0;
        bool finished = false;
        while (CURLMsg *message = curl_multi_info_read(multiHandle, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        // The loop ends when libcurl reports completion or nothing is running; result then holds
        // libcurl's verdict, or CURLE_OK when no message came.
        if (finished || running == 0)
            break;
        // The token is checked after perform, so a transfer that has just finished is reported
        // rather than thrown away; Detach cleans up on the throw.
        if (token && token->isCancelled())
            throw CancelledError();
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.lastActivity);
        if (idle >= request.idleTimeout)
            throw HttpTransportError(HttpTransportError::Kind::TimedOut,
                                     "No data for " + std::to_string(idle.count()) + " ms");
        const auto left = request.idleTimeout - idle;
        // The wait is at most the idle time left, capped at one second: with a 15000 ms timeout
        // and 14200 ms idle it waits 800 ms, and if nothing arrives the next pass throws.
        curl_multi_poll(multiHandle, nullptr, 0, int(std::min<long long>(left.count(), 1000)), nullptr);
    }
    if (token)
        token->throwIfCancelled();
    if (transfer.stoppedByHandler)
        return transfer.status;
    if (result != CURLE_OK)
        throw transportError(result, errorText);
    return transfer.status;
}

HttpResponse HttpClient::send(const HttpRequest &request, CancellationToken *token)
{
    HttpResponse response;
    // Both handlers always return true, so the whole body is buffered and the headers are those of
    // the final block.
    response.status = stream(
        request,
        [&response](long, const HttpHeaders &headers) {
            response.headers = headers;
            return true;
        },
        [&response](const char *data, size_t size) {
            response.body.append(data, qsizetype(size));
            return true;
        },
        token);
    return response;
}
