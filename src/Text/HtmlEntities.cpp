/*
 * Looks up an HTML entity name by binary search in a constant table included at compile time, and
 * builds the one or two code points it names.
 */
#include "HtmlEntities.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

struct Entity
{
    std::string_view name;
    char32_t first;
    char32_t second; // 0 for the names that stand for one code point
};

constexpr Entity entities[] = {
#include "HtmlEntities.inc"
};

static_assert(std::size(entities) == 2125);
// Checked at compile time because the lower_bound in decode relies on this order.
static_assert(std::is_sorted(std::begin(entities), std::end(entities),
                             [](const Entity &a, const Entity &b) { return a.name < b.name; }));

} // namespace

namespace HtmlEntities {

QString decode(QStringView name)
{
    const QByteArray key = name.toLatin1();
    const std::string_view wanted(key.constData(), size_t(key.size()));
    const auto found = std::lower_bound(std::begin(entities), std::end(entities), wanted,
                                        [](const Entity &entity, std::string_view n) { return entity.name < n; });
    if (found == std::end(entities) || found->name != wanted)
        return {};
    const char32_t codePoints[] = {found->first, found->second};
    // A second value of 0 marks a single code point, so the length is 1 or 2.
    return QString::fromUcs4(codePoints, found->second ? 2 : 1);
}

} // namespace HtmlEntities
