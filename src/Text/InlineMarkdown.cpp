#include "InlineMarkdown.h"

#include "Text/HtmlEntities.h"

#include <QRegularExpression>

#include <deque>
#include <list>
#include <map>
#include <tuple>
#include <vector>

namespace {

// --- Character classes -------------------------------------------------------------

bool isAsciiPunctuation(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Unicode white space as the flanking rules see it; the text's ends count as white space.
bool isWhitespace(char32_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || QChar::category(c) == QChar::Separator_Space;
}

bool isPunctuation(char32_t c)
{
    if (isAsciiPunctuation(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

bool hasUnpairedSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

char32_t codePointBefore(const QString &s, qsizetype i)
{
    if (i <= 0)
        return u'\n';
    if (i >= 2 && s.at(i - 1).isLowSurrogate() && s.at(i - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(s.at(i - 2), s.at(i - 1));
    return s.at(i - 1).unicode();
}

char32_t codePointAt(const QString &s, qsizetype i)
{
    if (i >= s.size())
        return u'\n';
    if (s.at(i).isHighSurrogate() && i + 1 < s.size())
        return QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
    return s.at(i).unicode();
}

bool isLineEnding(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// --- Pattern matching at one position -------------------------------------------------

// Matches `pattern` at the start of `candidate`. The caller bounds the candidate to
// what a match could span: given the rest of the text, the matcher would check all of
// it at every call, which makes a text full of "&" or "<" quadratic.
QRegularExpressionMatch matchAtStart(const QRegularExpression &pattern, QStringView candidate)
{
    return pattern.match(candidate, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
}

// At most `length` units from `at`, never ending inside a surrogate pair.
QStringView boundedView(const QString &s, qsizetype at, qsizetype length)
{
    QStringView view = QStringView(s).mid(at, length);
    if (!view.isEmpty() && view.back().isHighSurrogate())
        view.chop(1);
    return view;
}

// --- Character references and escapes ----------------------------------------------

// "&" with "#x" and 6 digits, "#" and 7 digits or a name of up to 32 letters, then ";".
constexpr qsizetype longestReference = 34;

// The character that a reference like "&amp;" or "&#x41;" at `at` stands for, and how
// many UTF-16 units it spans; none when there is no valid reference there.
std::optional<std::pair<QString, qsizetype>> characterReference(const QString &s, qsizetype at)
{
    static const QRegularExpression reference(
        QStringLiteral("&(?:#[xX]([0-9a-fA-F]{1,6})|#([0-9]{1,7})|([A-Za-z][A-Za-z0-9]{1,31}));"));
    const QRegularExpressionMatch match = matchAtStart(reference, boundedView(s, at, longestReference));
    if (!match.hasMatch())
        return std::nullopt;
    if (match.hasCaptured(3)) {
        const QString decoded = HtmlEntities::decode(match.capturedView(3));
        if (decoded.isEmpty())
            return std::nullopt;
        return std::make_pair(decoded, match.capturedLength());
    }
    const bool hex = match.hasCaptured(1);
    const uint value = match.captured(hex ? 1 : 2).toUInt(nullptr, hex ? 16 : 10);
    const bool valid = value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    const char32_t codePoint = valid ? char32_t(value) : char32_t(0xFFFD);
    return std::make_pair(QString::fromUcs4(&codePoint, 1), match.capturedLength());
}

// Resolves backslash escapes and character references (link destinations and titles).
QString unescaped(const QString &s)
{
    QString result;
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s.at(i);
        if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s.at(i + 1).unicode())) {
            result += s.at(i + 1);
            i += 2;
        } else if (c == u'&') {
            if (const auto ref = characterReference(s, i)) {
                result += ref->first;
                i += ref->second;
            } else {
                result += c;
                ++i;
            }
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

// --- Inline links: "(destination "title")" after the closing bracket -------------------

struct LinkTail
{
    QString destination;
    qsizetype end = 0; // just after the closing parenthesis
};

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Spaces and tabs with at most one line ending among them.
qsizetype skipLinkSpace(const QString &s, qsizetype i)
{
    bool sawLineEnding = false;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (isSpaceOrTab(c)) {
            ++i;
        } else if (c == u'\n' && !sawLineEnding) {
            sawLineEnding = true;
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// "<...>": no line ending and no unescaped "<" inside.
std::optional<qsizetype> scanPointyDestination(const QString &s, qsizetype i)
{
    for (++i; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s.at(i + 1).unicode()))
            ++i;
        else if (c == u'>')
            return i + 1;
        else if (c == u'<' || c == u'\n')
            return std::nullopt;
    }
    return std::nullopt;
}

// Deeper nesting ends the destination, so that a text full of "(" after "](" is not
// scanned to its end at every bracket.
constexpr int deepestParentheses = 32;

// A run without spaces or control characters whose parentheses balance.
std::optional<qsizetype> scanBareDestination(const QString &s, qsizetype i)
{
    const qsizetype start = i;
    int depth = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s.at(i + 1).unicode())) {
            ++i;
        } else if (c == u'(') {
            if (++depth > deepestParentheses)
                return std::nullopt;
        } else if (c == u')') {
            if (depth == 0)
                break;
            --depth;
        } else if (c.unicode() <= 0x20 || c.unicode() == 0x7F) {
            break;
        }
    }
    if (depth != 0 || i == start)
        return std::nullopt;
    return i;
}

// A title in double quotes, single quotes or parentheses; no blank line inside.
std::optional<qsizetype> scanTitle(const QString &s, qsizetype i)
{
    const QChar open = s.at(i);
    const QChar close = open == u'(' ? QChar(u')') : open;
    for (++i; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\\' && i + 1 < s.size() && isAsciiPunctuation(s.at(i + 1).unicode())) {
            ++i;
        } else if (c == close) {
            return i + 1;
        } else if (open == u'(' && c == u'(') {
            return std::nullopt;
        } else if (c == u'\n') {
            qsizetype next = i + 1;
            while (next < s.size() && isSpaceOrTab(s.at(next)))
                ++next;
            if (next < s.size() && s.at(next) == u'\n')
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<LinkTail> scanLinkTail(const QString &s, qsizetype i)
{
    if (i >= s.size() || s.at(i) != u'(')
        return std::nullopt;
    i = skipLinkSpace(s, i + 1);
    LinkTail tail;
    if (i < s.size() && s.at(i) != u')') {
        const bool pointy = s.at(i) == u'<';
        const auto end = pointy ? scanPointyDestination(s, i) : scanBareDestination(s, i);
        if (!end)
            return std::nullopt;
        tail.destination = pointy ? unescaped(s.mid(i + 1, *end - i - 2)) : unescaped(s.mid(i, *end - i));
        const qsizetype afterSpace = skipLinkSpace(s, *end);
        i = afterSpace;
        if (afterSpace > *end && i < s.size() && (s.at(i) == u'"' || s.at(i) == u'\'' || s.at(i) == u'(')) {
            const auto titleEnd = scanTitle(s, i);
            if (!titleEnd)
                return std::nullopt;
            i = skipLinkSpace(s, *titleEnd);
        }
    }
    if (i >= s.size() || s.at(i) != u')')
        return std::nullopt;
    tail.end = i + 1;
    return tail;
}

// --- Autolinks: "<scheme:...>" and "<user@host>" ------------------------------------

struct Autolink
{
    QString text;
    QString destination;
    qsizetype end = 0;
};

// The part of the text from `at` that an autolink could span: up to its first ">",
// short of any "<", space or control character. Each "<" ends the previous candidate,
// so the candidates of a whole text add up to its length.
QStringView autolinkCandidate(const QString &s, qsizetype at)
{
    qsizetype end = at + 1;
    while (end < s.size()) {
        const char16_t c = s.at(end).unicode();
        if (c == u'>')
            return QStringView(s).mid(at, end + 1 - at);
        if (c == u'<' || c <= 0x20)
            break;
        ++end;
    }
    return QStringView(s).mid(at, end - at);
}

std::optional<Autolink> scanAutolink(const QString &s, qsizetype at)
{
    static const QRegularExpression uri(QStringLiteral("<([A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\x00-\\x20<>]*)>"));
    static const QRegularExpression email(
        QStringLiteral("<([a-zA-Z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[a-zA-Z0-9](?:[a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])?"
                       "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])?)*)>"));
    const QStringView candidate = autolinkCandidate(s, at);
    for (const QRegularExpression *pattern : {&uri, &email}) {
        const QRegularExpressionMatch match = matchAtStart(*pattern, candidate);
        if (match.hasMatch()) {
            const QString text = match.captured(1);
            const QString destination = pattern == &email ? QStringLiteral("mailto:") + text : text;
            return Autolink{text, destination, at + match.capturedEnd()};
        }
    }
    return std::nullopt;
}

// --- The parser ----------------------------------------------------------------------

// The text is read once into a list of tokens: literal text, code spans and markers
// that open or close a style. Delimiter runs and brackets start as text tokens of
// their own; matching them later shortens them and inserts markers around the text
// between them, so the list always reads in output order.
class Parser
{
public:
    explicit Parser(const QString &source)
        : m_s(source)
    {
    }

    StyledText run()
    {
        scan();
        processEmphasis(-1);
        return flatten();
    }

private:
    enum class Kind { Text, Code, Open, Close };

    struct Token
    {
        Kind kind = Kind::Text;
        QString text;
        int style = StyledText::Plain;
        QString link;
        // Delimiter runs and brackets stay separate tokens: matching changes them.
        bool standalone = false;
    };
    using Tokens = std::list<Token>;

    static Token textToken(const QString &text, bool standalone)
    {
        return Token{Kind::Text, text, StyledText::Plain, {}, standalone};
    }
    static Token marker(Kind kind, int style, const QString &link = {}) { return Token{kind, {}, style, link, false}; }
    using TokenIt = Tokens::iterator;

    struct Delimiter
    {
        TokenIt token;
        QChar character;
        int count = 0;
        int originalCount = 0;
        bool canOpen = false;
        bool canClose = false;
        int sequence = 0;
    };
    using Delimiters = std::list<Delimiter>;
    using DelimiterIt = Delimiters::iterator;

    struct Bracket
    {
        TokenIt token;
        bool image = false;
        // Delimiters pushed after this bracket have a higher sequence number.
        int delimiterSequence = 0;
    };

    void scan()
    {
        qsizetype i = 0;
        while (i < m_s.size()) {
            switch (m_s.at(i).unicode()) {
            case u'\\':
                i = scanBackslash(i);
                break;
            case u'`':
                i = scanCodeSpan(i);
                break;
            case u'*':
            case u'_':
            case u'~':
                i = scanDelimiterRun(i);
                break;
            case u'[':
                i = pushBracket(i, false);
                break;
            case u'!':
                i = i + 1 < m_s.size() && m_s.at(i + 1) == u'[' ? pushBracket(i, true) : appendText(i, 1);
                break;
            case u']':
                i = closeBracket(i);
                break;
            case u'&':
                i = scanReference(i);
                break;
            case u'<':
                i = scanAngle(i);
                break;
            default:
                i = appendText(i, 1);
            }
        }
    }

    void addText(const QString &piece)
    {
        if (!m_tokens.empty() && m_tokens.back().kind == Kind::Text && !m_tokens.back().standalone)
            m_tokens.back().text += piece;
        else
            m_tokens.push_back(textToken(piece, false));
    }

    qsizetype appendText(qsizetype at, qsizetype length)
    {
        addText(m_s.mid(at, length));
        return at + length;
    }

    TokenIt addStandalone(const QString &piece)
    {
        m_tokens.push_back(textToken(piece, true));
        return std::prev(m_tokens.end());
    }

    qsizetype scanBackslash(qsizetype i)
    {
        if (i + 1 < m_s.size()) {
            const QChar next = m_s.at(i + 1);
            if (isAsciiPunctuation(next.unicode())) {
                addText(next);
                return i + 2;
            }
            // A hard line break: the line ending (LF, CR or CR LF) stays, the backslash goes.
            if (isLineEnding(next))
                return i + 1;
        }
        return appendText(i, 1);
    }

    qsizetype runLength(qsizetype i, QChar c) const
    {
        qsizetype end = i;
        while (end < m_s.size() && m_s.at(end) == c)
            ++end;
        return end - i;
    }

    // Three or more backticks that begin a line (after at most three spaces) fence a
    // code block unless a backtick follows on that line, which no info string may hold.
    // Block syntax stays literal.
    bool isFenceMarker(qsizetype i, qsizetype length) const
    {
        if (length < 3)
            return false;
        qsizetype lineStart = i;
        while (lineStart > 0 && i - lineStart <= 3 && m_s.at(lineStart - 1) == u' ')
            --lineStart;
        if (i - lineStart > 3 || (lineStart > 0 && !isLineEnding(m_s.at(lineStart - 1))))
            return false;
        for (qsizetype j = i + length; j < m_s.size() && !isLineEnding(m_s.at(j)); ++j) {
            if (m_s.at(j) == u'`')
                return false;
        }
        return true;
    }

    // A run of n backticks opens a code span closed by the next run of exactly n.
    qsizetype scanCodeSpan(qsizetype i)
    {
        const qsizetype n = runLength(i, u'`');
        const auto closer = isFenceMarker(i, n) ? std::nullopt : closerAfter(i + n, n);
        if (!closer)
            return appendText(i, n);
        const QString content = codeSpanContent(m_s.mid(i + n, *closer - i - n));
        m_tokens.push_back(Token{Kind::Code, content, StyledText::Plain, {}, false});
        return *closer + n;
    }

    // The first run of exactly `length` backticks at or after `from` that is no fence.
    // Spans are found left to right, so runs before `from` are never needed again.
    std::optional<qsizetype> closerAfter(qsizetype from, qsizetype length)
    {
        if (!m_closersIndexed)
            indexClosers();
        const auto found = m_closers.find(length);
        if (found == m_closers.end())
            return std::nullopt;
        std::deque<qsizetype> &positions = found->second;
        while (!positions.empty() && positions.front() < from)
            positions.pop_front();
        if (positions.empty())
            return std::nullopt;
        return positions.front();
    }

    // One pass over the text instead of a scan to its end for every unmatched opener,
    // which a text of runs of ever longer lengths would make quadratic.
    void indexClosers()
    {
        for (qsizetype i = m_s.indexOf(u'`'); i >= 0;) {
            const qsizetype n = runLength(i, u'`');
            if (!isFenceMarker(i, n))
                m_closers[n].push_back(i);
            i = m_s.indexOf(u'`', i + n);
        }
        m_closersIndexed = true;
    }

    // Line endings become spaces; then one space goes from each end when both ends
    // have one, unless the code is nothing but spaces.
    static QString codeSpanContent(QString raw)
    {
        raw.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        raw.replace(u'\r', u' ');
        raw.replace(u'\n', u' ');
        const bool padded = raw.size() >= 2 && raw.startsWith(u' ') && raw.endsWith(u' ');
        if (padded && raw.count(u' ') != raw.size())
            return raw.mid(1, raw.size() - 2);
        return raw;
    }

    qsizetype scanDelimiterRun(qsizetype i)
    {
        const QChar c = m_s.at(i);
        const qsizetype n = runLength(i, c);
        if (c == u'~' && n > 2)
            return appendText(i, n);

        const char32_t before = codePointBefore(m_s, i);
        const char32_t after = codePointAt(m_s, i + n);
        const bool leftFlanking =
            !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
        const bool rightFlanking =
            !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        if (c == u'_') {
            canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }

        const TokenIt token = addStandalone(m_s.mid(i, n));
        if (canOpen || canClose)
            m_delimiters.push_back(Delimiter{token, c, int(n), int(n), canOpen, canClose, ++m_sequence});
        return i + n;
    }

    qsizetype pushBracket(qsizetype i, bool image)
    {
        const qsizetype length = image ? 2 : 1;
        m_brackets.push_back(Bracket{addStandalone(m_s.mid(i, length)), image, m_sequence});
        return i + length;
    }

    qsizetype closeBracket(qsizetype i)
    {
        if (m_brackets.empty())
            return appendText(i, 1);
        const Bracket opener = m_brackets.back();
        m_brackets.pop_back();
        const bool active = opener.image || m_brackets.size() >= m_linkOpenersInactiveBelow;
        m_linkOpenersInactiveBelow = std::min(m_linkOpenersInactiveBelow, m_brackets.size());
        if (!active)
            return appendText(i, 1);
        const auto tail = scanLinkTail(m_s, i + 1);
        if (!tail)
            return appendText(i, 1);

        processEmphasis(opener.delimiterSequence);
        *opener.token = marker(Kind::Open, StyledText::Link, tail->destination);
        m_tokens.push_back(marker(Kind::Close, StyledText::Link));
        // No link inside a link: every link opener still open can no longer match.
        if (!opener.image)
            m_linkOpenersInactiveBelow = m_brackets.size();
        return tail->end;
    }

    qsizetype scanReference(qsizetype i)
    {
        const auto reference = characterReference(m_s, i);
        if (!reference)
            return appendText(i, 1);
        addText(reference->first);
        return i + reference->second;
    }

    qsizetype scanAngle(qsizetype i)
    {
        const auto autolink = scanAutolink(m_s, i);
        if (!autolink)
            return appendText(i, 1);
        m_tokens.push_back(marker(Kind::Open, StyledText::Link, autolink->destination));
        m_tokens.push_back(textToken(autolink->text, true));
        m_tokens.push_back(marker(Kind::Close, StyledText::Link));
        return autolink->end;
    }

    // CommonMark's "process emphasis" over the delimiters above `bottomSequence`.
    void processEmphasis(int bottomSequence)
    {
        // The lowest opener worth trying again, per kind of closer.
        std::map<std::tuple<char16_t, int, bool>, int> openersBottom;
        DelimiterIt current = firstAbove(bottomSequence);
        while (current != m_delimiters.end()) {
            if (!current->canClose) {
                ++current;
                continue;
            }
            const auto key =
                std::make_tuple(current->character.unicode(), current->originalCount % 3, current->canOpen);
            const auto bottom = openersBottom.find(key);
            const int floor = std::max(bottomSequence, bottom == openersBottom.end() ? bottomSequence : bottom->second);
            const DelimiterIt opener = findOpener(current, floor);
            if (opener != m_delimiters.end()) {
                current = match(opener, current);
                continue;
            }
            openersBottom[key] = current == m_delimiters.begin() ? bottomSequence : std::prev(current)->sequence;
            current = current->canOpen ? std::next(current) : m_delimiters.erase(current);
        }
        m_delimiters.erase(firstAbove(bottomSequence), m_delimiters.end());
    }

    // Those above a link's opening bracket sit at the end: search from there.
    DelimiterIt firstAbove(int sequence)
    {
        auto it = m_delimiters.end();
        while (it != m_delimiters.begin() && std::prev(it)->sequence > sequence)
            --it;
        return it;
    }

    DelimiterIt findOpener(DelimiterIt closer, int floor)
    {
        for (auto it = closer; it != m_delimiters.begin();) {
            --it;
            if (it->sequence <= floor)
                break;
            if (!it->canOpen || it->character != closer->character)
                continue;
            if (closer->character == u'~') {
                if (it->originalCount == closer->originalCount)
                    return it;
                continue;
            }
            // The rule of 3.
            const bool eitherBoth = closer->canOpen || it->canClose;
            const bool sumOfThree = (it->originalCount + closer->originalCount) % 3 == 0;
            const bool bothOfThree = it->originalCount % 3 == 0 && closer->originalCount % 3 == 0;
            if (eitherBoth && sumOfThree && !bothOfThree)
                continue;
            return it;
        }
        return m_delimiters.end();
    }

    // Pairs the two runs' innermost characters; returns where to go on from.
    DelimiterIt match(DelimiterIt opener, DelimiterIt closer)
    {
        int used = 0;
        int style = StyledText::Plain;
        if (closer->character == u'~') {
            used = closer->count;
            style = StyledText::Strikethrough;
        } else {
            used = closer->count >= 2 && opener->count >= 2 ? 2 : 1;
            style = used == 2 ? StyledText::Strong : StyledText::Emphasis;
        }
        opener->count -= used;
        opener->token->text.chop(used);
        closer->count -= used;
        closer->token->text.remove(0, used);
        m_tokens.insert(std::next(opener->token), marker(Kind::Open, style));
        m_tokens.insert(closer->token, marker(Kind::Close, style));

        m_delimiters.erase(std::next(opener), closer);
        if (opener->count == 0)
            m_delimiters.erase(opener);
        if (closer->count == 0)
            return m_delimiters.erase(closer);
        return closer;
    }

    StyledText flatten() const
    {
        StyledText result;
        std::map<int, int> depth;
        std::vector<QString> links;
        auto stylesNow = [&] {
            int styles = StyledText::Plain;
            for (const auto &[style, count] : depth) {
                if (count > 0)
                    styles |= style;
            }
            return styles;
        };
        // Only images nest in links (and links in images): the outer one is the
        // destination, as an image inside a link is part of the link's text.
        auto linkNow = [&] { return links.empty() ? QString() : links.front(); };
        for (const Token &token : m_tokens) {
            switch (token.kind) {
            case Kind::Text:
                result.append(token.text, stylesNow(), linkNow());
                break;
            case Kind::Code:
                result.append(token.text, stylesNow() | StyledText::Code, linkNow());
                break;
            case Kind::Open:
                ++depth[token.style];
                if (token.style == StyledText::Link)
                    links.push_back(token.link);
                break;
            case Kind::Close:
                --depth[token.style];
                if (token.style == StyledText::Link)
                    links.pop_back();
                break;
            }
        }
        return result;
    }

    const QString &m_s;
    Tokens m_tokens;
    Delimiters m_delimiters;
    std::vector<Bracket> m_brackets;
    // Link openers below this depth of `m_brackets` are inactive; image openers never
    // are. One mark instead of a flag on each opener keeps a link after many open
    // brackets from walking them all.
    size_t m_linkOpenersInactiveBelow = 0;
    int m_sequence = 0;
    // Backtick runs that may close a code span, by length, in text order.
    std::map<qsizetype, std::deque<qsizetype>> m_closers;
    bool m_closersIndexed = false;
};

} // namespace

namespace InlineMarkdown {

std::optional<StyledText> parse(const QString &source)
{
    if (hasUnpairedSurrogate(source))
        return std::nullopt;
    return Parser(source).run();
}

} // namespace InlineMarkdown
