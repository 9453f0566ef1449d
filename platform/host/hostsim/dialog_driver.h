// The scripted user of hostsim --interact: a list of steps run against the modal dialogs the
// plug-ins open, one step at a time, in the order the dialogs come.
//
// Step lines ("quoted text" is one word; '#' starts a comment line):
//   dialog TEXT         the dialog now open has this window title or object name
//   set WIDGET TEXT     types TEXT into a line edit, search field, spin box or editable combo
//                       box (a combo box that is not editable chooses the item of that text)
//   select WIDGET ROW   selects a row of a list, tree, table or combo box: a number from 0, or
//                       the text of the row
//   press WIDGET        clicks a button
//   resize W H          gives the dialog that size in pixels
//   shows TEXT          the dialog shows TEXT (within a label or a text field)
//   grab FILE           writes a picture of the dialog (PNG)
//   accept | cancel     closes the dialog as OK or Cancel would
// WIDGET is an object name, or the text of a button or of a label (then the label's buddy),
// or a line edit's placeholder text.
//
// A step that does not fit the dialog (no such widget, another dialog) is reported and the
// dialog is cancelled, as is every dialog opened after that or after the last step: a test
// never waits for a dialog nobody closes. Each step is printed as it runs ("dialog: press
// \"Add\"").
#pragma once

#include <string>
#include <vector>

namespace qxhost::dialogs {

// Reads the steps; false with "FILE:LINE: reason".
bool loadSteps(const std::string& path, std::string& error);
// Starts the driver once the plug-ins' Qt application exists (at once when it does). Steps
// run on that application's thread while a dialog's event loop runs.
void arm();
// What went wrong, in order, with the steps that were never run; empty when every step ran.
std::vector<std::string> problems();

// Splits a script line into words; "quoted text" is one word. False when a quote is not closed.
bool splitWords(const std::string& line, std::vector<std::string>& out);

}  // namespace qxhost::dialogs
