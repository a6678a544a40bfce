#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// A body that should have been JSON was not. what() carries the parser's description,
// for the log; the user is shown localizedDescription().
class JsonParseError : public std::runtime_error
{
public:
    explicit JsonParseError(const std::string &description)
        : std::runtime_error(description)
    {
    }

    // A short sentence from the string table in effect when it is read.
    QString localizedDescription() const;
};
