// How the plug-in object reaches its panel: the panel lives in the Qt part of the module
// (UI/), which the plug-in's core does not link. A module built with the panel defines
// ZR_GetInkPanelOps; without it (no Qt in the build, the core's own tests) there is no panel.
#pragma once

#include "ZRInkSuite.h"

class ZRW_NonModalDialog;

struct ZR_InkPanelOps {
  void* (*create)(const ZR_InkSuite* suite);  // makes and completes the panel
  void (*show)(void* panel, bool show);
  bool (*shown)(void* panel);
  void (*willUpdate)(void* panel);  // "QD Inks Will Update"
  void (*updated)(void* panel);     // "QD Inks Updated"
  void (*counter)(void* panel);     // the used-ink counter
  void (*destroy)(void* panel);
  void (*message)(const char* title, const char* text);  // a message box with one button "OK"
  void (*enableUpdate)(void* panel, bool on);            // the refresh button and "Update Color List"
  void (*status)(void* panel, const char* text);         // the status text ("" shows the images note)
  // The panel as one of the framework's non-modal dialogs, which closes and deletes it at
  // shut-down.
  ZRW_NonModalDialog* (*nonModal)(void* panel);
  // Hands the host plug-in reference to the dialog kit, which passes it to its host calls and
  // from then on parents alerts to its active modal dialog.
  void (*initDialogKit)(SPPluginRef plugin);
  // Whether the panel has its ink list, and rebuilding the list's rows from the document ink
  // list (a selection remembered before an update is selected again).
  bool (*hasList)(void* panel);
  void (*refreshList)(void* panel);
};

// Null when the module has no panel.
const ZR_InkPanelOps* ZR_GetInkPanelOps();
