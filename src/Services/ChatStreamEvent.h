#pragma once

#include <QString>

#include <string_view>

// What one line of the chat function's event stream means. Only lines beginning with
// "data: " count; each is a whole event judged by its JSON member "type".
struct ChatStreamEvent
{
    enum class Kind {
        Ignored, // not a data line, not a JSON object, or a type without meaning here
        Delta,   // `text` is the next piece of the answer (possibly empty)
        Done,    // "[DONE]": the answer is complete
        Error,   // `text` is the error's type, "unknown" when the event names none
    };

    Kind kind = Kind::Ignored;
    QString text;

    static ChatStreamEvent fromLine(std::string_view line);
    // Whether `line` (or the start of it) begins with "data: ".
    static bool isDataLine(std::string_view line);
};
