#pragma once

#include <QString>
#include <QStringView>

// Named character references of HTML5 ("amp" for "&amp;").
namespace HtmlEntities {

// The one or two characters that `name` (without "&" and ";") stands for; empty when
// unknown.
QString decode(QStringView name);

} // namespace HtmlEntities
