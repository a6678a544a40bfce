#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The version manifest served by the maker's web host ("/version.json").
struct VersionInfo
{
    QString version;
    QString downloadURL;
    QString releaseURL;
    std::optional<QString> publishedAt;
    std::optional<QString> notes;
    std::optional<QString> minSupportedVersion;
    std::optional<bool> critical;

    // Strict decoding: the body must be a JSON object whose required keys hold strings
    // and whose optional keys are absent, null or of their type. Other keys are ignored.
    static std::optional<VersionInfo> decode(const QByteArray &json);
};
