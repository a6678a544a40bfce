#pragma once

// Makes the text that the popup paints itself (wrapping labels, assistant answers)
// readable by assistive technology: each such widget shows on the accessibility bus
// as a label whose name and text are what it shows.
namespace TextAccessibility {

// Registers the accessible interfaces once; later calls do nothing.
void install();

} // namespace TextAccessibility
