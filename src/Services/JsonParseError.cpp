/*
 * Gives a JSON parse failure the localized bad-response sentence shown to users.
 */
#include "JsonParseError.h"

#include "Infrastructure/StringTables.h"

QString JsonParseError::localizedDescription() const
{
    return StringTables::localized("error.transport.badResponse");
}
