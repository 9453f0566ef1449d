// Message records the host passes to a plug-in's entry, and the callers and selectors it sends.
#pragma once

#include "qxhost/ai_types.h"

struct SPBasicSuite;

constexpr ASInt32 kSPValidSPMessageData = QXFourCC("SPCk");

// The record every message begins with (32 bytes on a 64-bit platform).
struct SPMessageData {
  ASInt32 SPCheck;      // kSPValidSPMessageData
  SPPluginRef self;     // the plug-in the message goes to
  void* globals;        // the plug-in's globals, kept by the host between messages
  SPBasicSuite* basic;  // the host's basic suite
};
static_assert(sizeof(SPMessageData) == 32);

struct AINotifierMessage {
  SPMessageData d;
  AINotifierHandle notifier;  // bytes 32-39
  const char* type;
  void* notifyData;
};
struct AITimerMessage {
  SPMessageData d;
  AITimerHandle timer;
};
struct AIMenuMessage {
  SPMessageData d;
  AIMenuItemHandle menuItem;
};
struct AIToolMessage {
  SPMessageData d;
  AIToolHandle tool;
  AIRealPoint cursor;
  AIReal pressure;
  ASInt32 event;
};
struct AIAnnotatorMessage {
  SPMessageData d;
  AIAnnotatorHandle annotator;
  AIAnnotatorDrawer* drawer;
};
struct AIFileFormatMessage {
  SPMessageData d;
  AIFileFormatHandle fileFormat;
};
struct AIFilterMessage {
  SPMessageData d;
  AIFilterHandle filter;
};
struct AIPluginGroupMessage {
  SPMessageData d;
  AIPluginGroupHandle entry;
  AIArtHandle art;
};

// The key-stroke record the key listener sends through "SP Interface Suite"; 80 bytes for
// the Escape variant, which ends before the key code.
struct AIKeyStrokeMessage {
  SPMessageData d;
  AIToolHandle tool;  // 32-39
  char reserved[40];  // 40-79
  ASInt32 handled;    // 80-83
  ASInt32 keyCode;    // 84-87
};
static_assert(offsetof(AINotifierMessage, notifier) == 32);
static_assert(offsetof(AITimerMessage, timer) == 32);
static_assert(offsetof(AIMenuMessage, menuItem) == 32);
static_assert(offsetof(AIToolMessage, tool) == 32);
static_assert(offsetof(AIKeyStrokeMessage, handled) == 80);
static_assert(offsetof(AIKeyStrokeMessage, keyCode) == 84);
static_assert(sizeof(AIKeyStrokeMessage) == 88);

// Callers and selectors.
#define kSPInterfaceCaller "SP Interface"
#define kSPInterfaceStartupSelector "Startup"
#define kSPInterfaceShutdownSelector "Shutdown"
#define kCallerAINotifier "AI Notifier"
#define kSelectorAINotify "AI Notify"
#define kCallerAITimer "AI Timer"
#define kSelectorAIGoTimer "AI Go"
#define kCallerAIMenu "AI Menu"
#define kSelectorAIGoMenuItem "AI Go"
#define kSelectorAIUpdateMenuItem "AI Update"
#define kCallerAITool "AI Tool"
#define kCallerAIToolbox "AI Toolbox"
#define kCallerAIAnnotation "AI Annotation"
#define kCallerAIFileFormat "AI File Format"
#define kCallerAIFilter "AI Filter"
#define kCallerAIPluginGroup "AI Plugin Group"

// Notifier types the host fires.
#define kAIApplicationStartedNotifier "AI Application Started Notifier"
#define kAIApplicationShutdownNotifier "AI Application Shutdown Notifier"
#define kAIDocumentOpenedNotifier "AI Document Opened Notifier"
#define kAIDocumentChangedNotifier "AI Document Changed Notifier"
#define kAIDocumentClosedNotifier "AI Document Closed Notifier"
#define kAIDocumentAboutToCloseNotifier "AI Document About To Close Notifier"
#define kAIArtSelectionChangedNotifier "AI Art Selection Changed Notifier"
#define kAIArtPropertiesChangedNotifier "AI Art Properties Changed Notifier"
#define kAILayerOptionsNotifier "AI Layer Options Notifier"
#define kAISwatchListChangedNotifier "AI Swatch List Changed Notifier"
#define kAIArtCustomColorChangedNotifier "AI Art Custom Color Changed Notifier"
#define kAIDocumentViewChangedNotifier "AI Document View Changed Notifier"
#define kAIUIBrightnessChangedNotifier "AI UI Brightness Changed Notifier"

// The entry every plug-in module exports.
extern "C" typedef SPErr (*SPPluginMainProc)(const char* caller, const char* selector, void* message);
