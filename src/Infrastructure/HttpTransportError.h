#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// An exchange failed below HTTP. what() carries the network library's technical
// detail, for the log; the user is shown localizedDescription().
class HttpTransportError : public std::runtime_error
{
public:
    enum class Kind {
        CannotConnect,          // nothing accepted the connection
        HostNotFound,           // the name did not resolve
        TimedOut,               // silent for longer than the idle time-out
        ConnectionLost,         // closed or reset before the answer was complete
        SecureConnectionFailed, // TLS handshake or certificate refused
        NotHttp,                // an answer came, but not an HTTP one
        Other,
    };

    HttpTransportError(Kind kind, const std::string &detail)
        : std::runtime_error(detail)
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    // A short sentence from the string table in effect when it is read.
    QString localizedDescription() const;
    // A stable name of the kind, for the log.
    const char *kindName() const;

private:
    Kind m_kind;
};
