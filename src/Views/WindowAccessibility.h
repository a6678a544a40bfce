#pragma once

// What a screen reader announces for our own windows and pickers, where Qt's defaults
// say too little: a top-level window of a plain widget class shows as a dialog named
// by its title (Qt gives it the role "filler"), and a combo box is named by what it
// sets, its accessible name (on Linux Qt names it by its current value).
namespace WindowAccessibility {

// Registers the accessible interfaces once; later calls do nothing.
void install();

} // namespace WindowAccessibility
