/*
 * Implements the kernel's message controller as a subclass of a VURO control class, and the
 * functions through which the kernel reports, counts and silences messages. Reports sent to the
 * controller arrive in Report, which lets the current handler table change the level, updates the
 * counters and kept texts, and then passes the message to the QX output and the base class. The
 * counters, handler tables and texts are file-level state shared by these functions. Pushes and
 * pops of counters and of handler tables must be paired. The progress operations translate the
 * controller's progress values into work-time steps.
 */
#include "model/control_quor.h"

#include <reuse/pfs.h>
#include <reuse/qx_messages.h>
#include <reuse/reuse_hooks.h>
#include <reuse/reuse_msg.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"

namespace {

// Set by KRN_ControlClass before a controller exists; ControlOp reaches the inherited operations
// through it.
VURO_Class* gBase = nullptr;
VURO_Class* gClass = nullptr;
VURO_Object* gController = nullptr;

uint32_t gCounters[5] = {};
// Pops of the counters raise it too, so a caller holding an older count can tell that the
// difference to the present one means nothing.
int gCounterEpoch = 0;  // grows whenever the counters are set back
char gLastText[1024] = {};
// The text of the first error (levels 3 to 5) since the last clear, kept apart from the repeat
// filter above: the first is the cause, later ones mostly its consequences.
char gFirstErrorText[1024] = {};
// The finished texts of the reports that a font was drawn with another font than the one asked
// for (FONTREPL, and BADFONTREPL2: a substitute short of characters still serves), in the order
// they came, each once, at most kSubstitutionsKept; cleared only by their own clear, so that the
// counter resets within an import keep them.
constexpr size_t kSubstitutionsKept = 64;
std::vector<std::string> gSubstitutions;
uint32_t gCounterStack[kKRN_StackSize][5];
// What each push left counting from: 0 after a reset, else the saved counts (so that a merging
// pop adds what was gathered since the push, not the saved counts a second time).
uint32_t gCounterBase[kKRN_StackSize][5];
int gCounterDepth = 0;
int gCounterOverflow = 0;

// Recognised by its address in Report, not by its content: another table holding just the end
// entry would let messages through unchanged.
const KRN_ErrorHandler kSilentTable[] = {{nullptr, nullptr}};
const KRN_ErrorHandler* gTable = nullptr;
const KRN_ErrorHandler* gHandlerStack[kKRN_StackSize];
int gHandlerDepth = 0;
int gHandlerOverflow = 0;
const KRN_ErrorHandler* gBeforeOverflow = nullptr;

bool gProgressRunning = false;
// The last value reported, needed because progress arrives as a running total while WT_add takes
// steps.
double gProgressLast = 0;

const VURO_Option kOptions[] = {
    {"DEB*UG", kVURO_Integer, 0, static_cast<uint16_t>(offsetof(KRN_Control, debug)), 4, 0, 0, 256},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};

template <typename F>
F ControlOp(int slot) {
  return reinterpret_cast<F>(gBase->ops[slot]);
}

void ResetMessages() {
  std::memset(gCounters, 0, sizeof(gCounters));
  ++gCounterEpoch;
  // Clearing the last text lets the next message through even when it repeats the one before the
  // reset.
  gLastText[0] = '\0';
}

int32_t Report(VURO_Object* self, const char* module, const char* file, int32_t line, int32_t level, const char* code,
               const char* format, va_list args) {
  // Silenced messages leave before anything is counted or remembered.
  if (gTable == kSilentTable) return 0;
  if (gTable && code) {
    for (const KRN_ErrorHandler* e = gTable; e->code; ++e) {
      if (std::strcmp(e->code, code) == 0) {
        va_list copy;
        // Formatting uses up a va_list, so each consumer in this function works on its own copy
        // and args stays usable for the next.
        va_copy(copy, args);
        // The handler's answer replaces the level for everything below; 0, or an entry without a
        // handler, drops the message.
        level = e->handler ? e->handler(code, format, copy) : 0;
        va_end(copy);
        break;
      }
    }
  }
  if (level == 0) return 0;
  // Counting comes before the repeat filter, so a message that is shown once but reported five
  // times counts five times.
  if (level >= 1 && level <= 5) gCounters[level - 1]++;
  // Also ahead of the repeat filter: after the list was cleared, a report equal to the last text
  // must still be entered.
  if (code && (std::strcmp(code, "FONTREPL") == 0 || std::strcmp(code, "BADFONTREPL2") == 0)) {
    char text[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof(text), format ? format : "", copy);
    va_end(copy);
    if (gSubstitutions.size() < kSubstitutionsKept &&
        std::find(gSubstitutions.begin(), gSubstitutions.end(), text) == gSubstitutions.end())
      gSubstitutions.emplace_back(text);
  }
  // Immediate repeats up to level 3 are swallowed; levels 4 and 5 always go on. A, A, B, A shows
  // A, B, A, because only the last text is compared.
  if (level <= 3) {
    char text[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof(text), format ? format : "", copy);
    va_end(copy);
    if (std::strcmp(text, gLastText) == 0) return 0;
    std::strcpy(gLastText, text);
  }
  if (level >= 3 && !gFirstErrorText[0]) {
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(gFirstErrorText, sizeof(gFirstErrorText), format ? format : "", copy);
    va_end(copy);
  }
  {
    va_list copy;
    va_copy(copy, args);
    switch (level) {
      case 1:
        QX_VMessageInfo(format, copy);
        break;
      case 2:
        QX_VMessageWarning(format, copy);
        break;
      case 3:
      case 4:
        QX_VMessageError(format, copy);
        break;
      case 5:
        QX_VMessageFatal(format, copy);
        break;
      default:
        break;
    }
    va_end(copy);
  }
  va_list copy;
  va_copy(copy, args);
  // Calls the base implementation directly; going through the object's own slot would lead back
  // into Report.
  VURO_ControlvErrorHand(self, module, file, line, level, code, format, copy);
  va_end(copy);
  return 0;
}

const char* NameOp(VURO_Object*) { return "ZADADU Control"; }
const char* VersionOp(VURO_Object*) { return "2.0"; }
int32_t GetCountOp(VURO_Object*, int32_t level) {
  return level >= 1 && level <= 5 ? static_cast<int32_t>(gCounters[level - 1]) : 0;
}

int32_t ProgressInitOp(VURO_Object*, const char*) {
  // Answers 2 when a progress range is already open, so that no second range is mapped which
  // ProgressEndOp would not close.
  if (gProgressRunning) return 2;
  WT_map(1.0, 100.0);
  gProgressLast = 0;
  WT_set_cancel_allowed(0);
  gProgressRunning = true;
  return 1;
}

void ProgressUpdateOp(VURO_Object* self, int32_t level, double value) {
  if (level != 1) return;
  int32_t raised = 0;
  LWQ_PushExceptionMode(0);
  // Both forms of kernel error are caught here, so neither leaves through the library that called
  // this operation, and the exception mode pushed above is popped on every path.
  try {
    WT_set_cancel_allowed(1);
    // Values of 10 and then 25 add steps of 10 and 15.
    WT_add(value - gProgressLast);
    WT_set_cancel_allowed(0);
  } catch (const LWQ_TSystemException& e) {
    raised = e.code;
  } catch (LWQ_EKernelError e) {
    raised = e;
  }
  // The throw skipped the line that forbids cancelling again, so it is made up for here.
  if (raised) WT_set_cancel_allowed(0);
  LWQ_PopExceptionMode();
  // Reported after the mode is restored, at level 4, the number KRN_get_controller sets as
  // STOPLEVEL.
  if (raised == kLWQ_ErrorCancelled) VURO_CtlErrorHand(self, nullptr, nullptr, 0, 4, "ABORT", "Canceled");
  gProgressLast = value;
}

int32_t ProgressEndOp(VURO_Object*, int32_t level) {
  if (level == 1 && gProgressRunning) {
    WT_endmap();
    gProgressRunning = false;
  }
  return level - 1;
}

int32_t OptionOp(VURO_Object* self, const char* name, const void* value, int32_t kind) {
  switch (VURO_SetTypedField(VURO_CtlName(self), kOptions, self, name, value, kind)) {
    case 0:
      return 0;
    // A result of 1 hands the option to the base class, which is how SILENT, STOPLEVEL and
    // QUITLEVEL get past this class's own table.
    case 1:
      return ControlOp<int32_t (*)(VURO_Object*, const char*, const void*, int32_t)>(kVURO_CtlOption)(self, name, value,
                                                                                                      kind);
    case 2:
      msg_printf("Truncation of option value <%s> (type %d) occured.\n", name, kind);
      break;
    case 3:
      msg_printf("Option <%s> (type %d) value out of bounds.\n", name, kind);
      break;
    default:
      msg_printf("Option <%s> (type %d) got a value type mismatch.\n", name, kind);
      break;
  }
  return 0;
}

void FatalReporter(int32_t code) { KRN_assertion_failed(code); }

}  // namespace

VURO_Class* KRN_ControlClass() {
  if (gClass) return gClass;
  gBase = VURO_ControlClass();
  if (!gBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gBase, sizeof(KRN_Control), gBase->tableSize);
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_CtlName, NameOp);
  VURO_SetSlot(cls, kVURO_CtlVersion, VersionOp);
  VURO_SetSlot(cls, kVURO_CtlvErrorHand, Report);
  VURO_SetSlot(cls, kVURO_CtlGetCount, GetCountOp);
  VURO_SetSlot(cls, kVURO_CtlProgressInit, ProgressInitOp);
  VURO_SetSlot(cls, kVURO_CtlProgressUpdate, ProgressUpdateOp);
  VURO_SetSlot(cls, kVURO_CtlProgressEnd, ProgressEndOp);
  VURO_SetSlot(cls, kVURO_CtlOption, OptionOp);
  // Stored once the slots are filled, so a failed attempt leaves it null and the next call tries
  // again.
  gClass = cls;
  return gClass;
}

VURO_Object* KRN_get_controller() {
  if (gController) return gController;
  VURO_Class* cls = KRN_ControlClass();
  VURO_Object* c = cls ? VURO_New(cls) : nullptr;
  if (!c) return nullptr;
  const int32_t one = 1, four = 4, five = 5;
  VURO_CtlOption(c, "SILENT", &one, kVURO_Integer);
  VURO_CtlOption(c, "STOPLEVEL", &four, kVURO_Integer);
  VURO_CtlOption(c, "QUITLEVEL", &five, kVURO_Integer);
  // Published after the options are set; a null result is not remembered, and a later call may
  // succeed.
  gController = c;
  return gController;
}

void KRN_install_assertion_handler() {
  QX_SetFatalErrorHook1(FatalReporter);
  QX_SetFatalErrorHook2(FatalReporter);
}

void KRN_assertion_failed(int32_t code) {
  // Looks at the variable instead of calling KRN_get_controller, so that an assertion does not set
  // up a controller. Either way the error is raised after the message.
  if (gController)
    VURO_CtlErrorHand(gController, nullptr, nullptr, 0, 3, "ASSERTION_FAILED", "Assertion Error : %d", code);
  else
    QX_MessageError("Assertion Error : %d", code);
  LWQ_Raise("control_quor", __LINE__, kLWQ_ErrorReport);
}

void KRN_error(const char* format, ...) {
  VURO_Object* c = KRN_get_controller();
  if (!c) return;
  va_list args;
  va_start(args, format);
  // The code lets a handler table pick out these messages and change their level. Without a
  // controller the message is dropped.
  VURO_CtlvErrorHand(c, nullptr, nullptr, 0, 3, "QUORIOERROR", format, args);
  va_end(args);
}

void KRN_warning(const char* format, ...) {
  VURO_Object* c = KRN_get_controller();
  if (!c) return;
  va_list args;
  va_start(args, format);
  VURO_CtlvErrorHand(c, nullptr, nullptr, 0, 2, "QUORIOWARNING", format, args);
  va_end(args);
}

void KRN_stop(VURO_Object* controller) {
  if (controller) VURO_CtlErrorHand(controller, nullptr, nullptr, 0, 4, "STOP", "Stopped");
}

void KRN_reset_messages() { ResetMessages(); }

int KRN_count_messages(int minimumLevel) {
  int sum = 0;
  // Levels below 1 start at 1, and a minimum above 5 gives 0. Counts of 4, 2, 1, 0, 0 with a
  // minimum of 2 add up to 3.
  for (int level = minimumLevel < 1 ? 1 : minimumLevel; level <= 5; ++level)
    sum += static_cast<int>(gCounters[level - 1]);
  return sum;
}

void KRN_push_message_counts(int reset) {
  if (gCounterDepth >= kKRN_StackSize) {
    // Counted, so that the matching pop does not restore the set of an outer push.
    ++gCounterOverflow;
    return;
  }
  std::memcpy(gCounterStack[gCounterDepth], gCounters, sizeof(gCounters));
  if (reset)
    std::memset(gCounterBase[gCounterDepth], 0, sizeof(gCounters));
  else
    std::memcpy(gCounterBase[gCounterDepth], gCounters, sizeof(gCounters));
  ++gCounterDepth;
  // Comes after the save, which would otherwise store zeros.
  if (reset) ResetMessages();
}

void KRN_pop_message_counts(int merge) {
  if (gCounterOverflow > 0) {
    --gCounterOverflow;
    return;
  }
  if (gCounterDepth == 0) return;
  const uint32_t* saved = gCounterStack[--gCounterDepth];
  const uint32_t* base = gCounterBase[gCounterDepth];
  // A reset since the push counts everything after it as gathered.
  for (int i = 0; i < 5; ++i) {
    const uint32_t gathered = gCounters[i] >= base[i] ? gCounters[i] - base[i] : gCounters[i];
    // With 3 saved and 2 more since the push, a merging pop gives 5 whether or not the push reset
    // the counter; without merging it goes back to 3.
    gCounters[i] = saved[i] + (merge ? gathered : 0);
  }
  ++gCounterEpoch;
}

int KRN_message_count_epoch() { return gCounterEpoch; }

void KRN_push_error_handlers(const KRN_ErrorHandler* table) {
  if (gHandlerDepth < kKRN_StackSize) {
    gHandlerStack[gHandlerDepth++] = gTable;
  } else if (gHandlerOverflow++ == 0) {
    // The table current before the first push beyond the stack, which its pop restores.
    gBeforeOverflow = gTable;
  }
  // The new table replaces the old one rather than adding to it; codes it does not list keep their
  // level. Null means no handling at all.
  gTable = table;
}

void KRN_pop_error_handlers() {
  if (gHandlerOverflow > 0) {
    // While several pushes beyond the stack are open, the table changes back at the last of their
    // pops.
    if (--gHandlerOverflow == 0) gTable = gBeforeOverflow;
    return;
  }
  if (gHandlerDepth == 0) return;
  gTable = gHandlerStack[--gHandlerDepth];
}

const KRN_ErrorHandler* KRN_silent_error_handlers() { return kSilentTable; }

void KRN_info_writing_file(const char* path) {
  char name[1024] = {};
  // The call is given no buffer size, so a path that might not fit is skipped and the message
  // carries an empty name.
  if (path && std::strlen(path) < sizeof(name)) FileNameGetNameType(path, name);
  QX_MessageInfo("INFO-WRITING FILE %s", name);
}

const char* KRN_first_error_text() { return gFirstErrorText; }
void KRN_clear_first_error_text() { gFirstErrorText[0] = '\0'; }

int KRN_font_substitution_count() { return static_cast<int>(gSubstitutions.size()); }
const char* KRN_font_substitution(int index) {
  // The pointer belongs to the list: use or copy the text before another substitution is reported
  // or the list is cleared.
  return index >= 0 && index < KRN_font_substitution_count() ? gSubstitutions[static_cast<size_t>(index)].c_str()
                                                             : nullptr;
}
void KRN_clear_font_substitutions() { gSubstitutions.clear(); }

// Includes the pushes that found the stack full, so comparing the depth before and after a piece
// of work shows whether its pushes and pops balance.
int KRN_message_count_depth() { return gCounterDepth + gCounterOverflow; }
int KRN_error_handler_depth() { return gHandlerDepth + gHandlerOverflow; }

void report_invalid_file_format(const char* file) { KRN_error("ERROR-FILE %s INVALID FORMAT", file ? file : ""); }

void report_file_io_error(const char* file, int error) {
  KRN_error("ERROR-FILE IO ERROR [%d] %s %s", error, file ? file : "", std::strerror(error));
}

namespace {
KRN_FileErrorReporter gFileErrorReporter = nullptr;
}  // namespace

KRN_FileErrorReporter KRN_set_file_error_reporter(KRN_FileErrorReporter reporter) {
  // The previous reporter is returned so that a caller can put it back afterwards.
  const KRN_FileErrorReporter previous = gFileErrorReporter;
  gFileErrorReporter = reporter;
  return previous;
}
KRN_FileErrorReporter KRN_get_file_error_reporter() { return gFileErrorReporter; }

int32_t report_formatted_message(const char* format, ...) {
  char text[120];
  va_list a;
  va_start(a, format);
  // Cuts the text to 119 characters before the percent signs are doubled, so a doubled pair is
  // never split; the key can reach 238 characters. "50% done" becomes "50%% done".
  std::vsnprintf(text, sizeof text, format ? format : "", a);
  va_end(a);
  // The text is the key and, untranslated, the format of the message: a '%' in it stands for
  // itself.
  std::string key;
  for (const char* c = text; *c; ++c) key += *c == '%' ? "%%" : std::string(1, *c);
  return QX_Message(key.c_str());
}
