#pragma once

#include <stdexcept>
#include <string>

// A body that should have been JSON was not; carries the parser's description.
class JsonParseError : public std::runtime_error
{
public:
    explicit JsonParseError(const std::string &description)
        : std::runtime_error(description)
    {
    }
};
