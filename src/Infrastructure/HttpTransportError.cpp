/*
 * Turns a transport error's kind into two texts: a localized message from the string tables, and a
 * fixed English name for the kind.
 */
#include "HttpTransportError.h"

#include "StringTables.h"

QString HttpTransportError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::CannotConnect:
        return StringTables::localized("error.transport.cannotConnect");
    case Kind::HostNotFound:
        return StringTables::localized("error.transport.hostNotFound");
    case Kind::TimedOut:
        return StringTables::localized("error.transport.timedOut");
    case Kind::ConnectionLost:
        return StringTables::localized("error.transport.connectionLost");
    case Kind::SecureConnectionFailed:
        return StringTables::localized("error.transport.secureConnectionFailed");
    case Kind::NotHttp:
        // NotHttp shares the bad-response message.
        return StringTables::localized("error.transport.badResponse");
    case Kind::Other:
        break;
    }
    // Other ends up here, and so would any value outside the enumerators.
    return StringTables::localized("error.transport.other");
}

const char *HttpTransportError::kindName() const
{
    switch (m_kind) {
    case Kind::CannotConnect:
        return "cannot connect";
    case Kind::HostNotFound:
        return "host not found";
    case Kind::TimedOut:
        return "timed out";
    case Kind::ConnectionLost:
        return "connection lost";
    case Kind::SecureConnectionFailed:
        return "secure connection failed";
    case Kind::NotHttp:
        return "not HTTP";
    case Kind::Other:
        break;
    }
    // Other, or any value outside the enumerators, gives "other".
    return "other";
}
