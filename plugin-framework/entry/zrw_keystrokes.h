// The key-stroke listener: one plug-in of the process owns it (a host timer named
// "vorn.extensioneventtimer" and a notifier of type "vorn.extensioneventNotify"), the others
// join it through that notification. Cursor, page, backspace and delete keys go to the plug-in
// of the selected tool as "AI Tool" / "Selector VBKeyStroke", Escape as "Selector VBESCKey
// Pressed" on the next timer call, and the modifier state is broadcast to a registered viewer
// as "VB Modifier Key Stroke Notifier".
//
// This platform has no process-wide raw keyboard input for a module inside a host: the key
// source is the widget layer's event filter (the dialog kit's, installed through the plug-in
// base's UI hooks), which hands each key to ZRW_DeliverKeyStroke in the owning plug-in.
// "Installing the raw-input window" installs that source; removing it removes it.
#pragma once

#include "qxhost/ai_types.h"

class ZRW_AIPlugin;

constexpr ASInt32 kZRW_RegisterAppend = 0x41505045;  // 'APPE'
constexpr ASInt32 kZRW_RegisterViewer = 0x52565144;  // 'RVQD'
enum : ASInt32 { kZRW_ModShift = 0x20, kZRW_ModCtrl = 0x40, kZRW_ModAlt = 0x80, kZRW_ModSpace = 0x200 };

// The registration record of "vorn.extensioneventNotify" (72 bytes).
struct ZRW_ListenerRegistration {
  char reserved[56];
  ASInt32 request;
  ASInt32 reserved2;
  SPPluginRef plugin;
};
static_assert(sizeof(ZRW_ListenerRegistration) == 72);

ASErr ZRW_StartKeyStrokeListener(ZRW_AIPlugin* plugin);
ASErr ZRW_RegisterViewerWithListener(ZRW_AIPlugin* plugin);
bool ZRW_RemoveRawInputWindow();
bool ZRW_HasRawInputWindow();
bool ZRW_IsKeyStrokeListenerOwner();
// The key code for a virtual key (Backspace 8, Page Up 6, Page Down 7, Left 28, Up 30, Right 29,
// Down 31, Delete 127), or 0.
ASInt32 ZRW_KeyCodeOf(int virtualKey);
// One key from the widget layer (virtual key codes as above; 27 Escape; 16/17/18 and the left
// and right variants for Shift, Ctrl, Alt; 32 Space). caretShown: a text field has the caret.
// True when a receiver consumed the key.
bool ZRW_DeliverKeyStroke(int virtualKey, bool pressed, bool caretShown);
ASInt32 ZRW_GetModifierState();
