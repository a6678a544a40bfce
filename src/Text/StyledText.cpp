/*
 * Builds styled text piece by piece, extending the last span or opening one at the text's end.
 */
#include "StyledText.h"

StyledText StyledText::plain(const QString &text)
{
    StyledText result;
    result.append(text, Plain);
    return result;
}

void StyledText::append(const QString &piece, int styles, const QString &link)
{
    // Skipping empty pieces keeps zero-length spans out.
    if (piece.isEmpty())
        return;
    if (!spans.isEmpty() && spans.last().styles == styles && spans.last().link == link)
        spans.last().length += piece.size();
    else
        spans.append(Span{text.size(), piece.size(), styles, link});
    text += piece;
}
