#pragma once

#include <QColor>

// Colours shared by the popup's views. Each is made once, on first use, and kept for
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

} // namespace AppConstants
