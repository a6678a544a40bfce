#pragma once

#include <QString>

// Named character references ("amp" for "&amp;").
namespace HtmlEntities {

// The character that `name` (without "&" and ";") stands for; empty when unknown.
QString decode(const QString &name);

} // namespace HtmlEntities
