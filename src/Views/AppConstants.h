#pragma once

#include <QColor>
#include <QFont>

// Colours and fonts shared by the views. Each is made once, on first use, and kept for
// the life of the process.
namespace AppConstants {

// The interface's accent: sRGB 126/200/227, fully opaque.
const QColor &accentColor();

// The popup is a dark panel whatever the desktop's palette: its text colours.
const QColor &primaryTextColor();
const QColor &secondaryTextColor();
// Thin lines between sections.
const QColor &separatorColor();
// The panel's backdrop.
const QColor &panelColor();

// The application's font at a size in device-independent pixels.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace AppConstants
