// Kernel glue: element lists, the planar map's operations, the built-ins module, tasks and grid
// outlines (see kglue.h).
#include "geometry/kglue.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <ADT/Exception.h>

#include "ZADaduBase/LWQRaise.h"
#include "bridge/quor2gma.h"
#include "compositing/warppoint.h"
#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/settings.h"
#include "model/cntobj.h"
#include "model/control_quor.h"
#include "reuse/reuse_msg.h"
#include "tools/contour.h"

extern char** environ;

// ---------------------------------------------------------------- element lists

ELIST* EL_new_points() { return ELIST_new(static_cast<int>(sizeof(EL_POINT))); }
ELIST_cell* EL_append(ELIST* list, const void* data) { return ELIST_append(list, data); }
ELIST_cell* EL_prepend(ELIST* list, const void* data) { return ELIST_prepend(list, data); }
ELIST_cell* EL_insert_after(ELIST* list, ELIST_cell* element, const void* data) {
  return ELIST_insert_after(list, element, data);
}
ELIST_cell* EL_insert_before(ELIST* list, ELIST_cell* element, const void* data) {
  return ELIST_insert_before(list, element, data);
}
void EL_remove(ELIST* list, ELIST_cell* element) { ELIST_remove(list, element); }
void EL_remove_range(ELIST* list, ELIST_cell* first, ELIST_cell* last) { ELIST_remove_range(list, first, last); }
int EL_count_range(const ELIST* list, ELIST_cell* first, ELIST_cell* last) {
  return ELIST_count_range(list, first, last);
}
int EL_is_empty(const ELIST* list) { return list == nullptr || (list->first == nullptr && list->last == nullptr); }
void genlist_iter_init(ELIST_iterator* it, ELIST* list) { ELIST_iter_first(it, list); }
void EL_iter_range(ELIST_iterator* it, ELIST* list, ELIST_cell* first, ELIST_cell* last) {
  ELIST_iter_range(it, list, first, last, 1);
}
void EL_iter_range_back(ELIST_iterator* it, ELIST* list, ELIST_cell* first, ELIST_cell* last) {
  // The range first..last walked from its last element back to its first.
  ELIST_iter_range(it, list, last, first, 0);
}
int EL_next(ELIST_iterator* it, void** data) { return ELIST_iter_next(it, data); }
int EL_next_element(ELIST_iterator* it, ELIST_cell** element) { return ELIST_iter_next_cell(it, element); }

LWQ_FBox* EL_points_bbox(LWQ_FBox* box, ELIST* points) {
  *box = LWQ_FBox{};
  if (points == nullptr || ELIST_count(points) < 2) return box;
  ELIST_iterator it;
  ELIST_iter_first(&it, points);
  void* data = nullptr;
  while (ELIST_iter_next(&it, &data)) {
    const EL_POINT* p = static_cast<const EL_POINT*>(data);
    const float x = static_cast<float>(p->x), y = static_cast<float>(p->y);
    if (x < box->xmin) box->xmin = x;
    if (x > box->xmax) box->xmax = x;
    if (y < box->ymin) box->ymin = y;
    if (y > box->ymax) box->ymax = y;
  }
  return box;
}

// ---------------------------------------------------------------- planar-map operations

namespace {

const QUOR2GMA_TOperationTable* (*gTableSource)() = &QUOR2GMA_GetOperations;
const QUOR2GMA_TOperationTable* gTable = nullptr;

const QUOR2GMA_TOperationTable* Table() {
  if (gTable == nullptr) gTable = gTableSource();
  return gTable;
}

constexpr const char* kGlueSource = "kglue";

}  // namespace

void gma_set_table_source(const QUOR2GMA_TOperationTable* (*source)()) {
  gTableSource = source != nullptr ? source : &QUOR2GMA_GetOperations;
  gTable = nullptr;
}

void gma_raise_current(const char* source, int line) {
  try {
    throw;
  } catch (const LWQ_EKernelError&) {
    throw;
  } catch (const LWQ_TSystemException&) {
    throw;
  } catch (const ADT::TMemoryException&) {
    LWQ_Raise(source, line, kLWQ_ErrorAllocation);
  } catch (const std::bad_alloc&) {
    LWQ_Raise(source, line, kLWQ_ErrorAllocation);
  } catch (const ADT::TCancelException&) {
    LWQ_Raise(source, line, kLWQ_ErrorCancelled);
  } catch (...) {
    LWQ_Raise(source, line, kLWQ_ErrorAssertion);
  }
}

namespace {

// One call through the table: null without a table, the planar map's failures as kernel errors.
template <class Call>
OBJ* CallTable(int line, Call call) {
  const QUOR2GMA_TOperationTable* table = Table();
  if (table == nullptr) return nullptr;
  try {
    return call(*table);
  } catch (...) {
    gma_raise_current(kGlueSource, line);
  }
}

}  // namespace

OBJ* gma_merge_contours(OBJ* object, void* /*passed*/) {
  return CallTable(__LINE__, [&](const QUOR2GMA_TOperationTable& t) { return t.mergeToObjects(object); });
}
OBJ* gma_normalize(OBJ* object) {
  return CallTable(__LINE__, [&](const QUOR2GMA_TOperationTable& t) { return t.normalize(object); });
}
OBJ* gma_union(OBJ* a, OBJ* b) {
  return CallTable(__LINE__, [&](const QUOR2GMA_TOperationTable& t) { return t.unite(a, b); });
}
OBJ* gma_unite_members(SGL* list) {
  return CallTable(__LINE__, [&](const QUOR2GMA_TOperationTable& t) { return t.uniteMembers(list); });
}
OBJ* gma_intersection(OBJ* a, OBJ* b) {
  return CallTable(__LINE__, [&](const QUOR2GMA_TOperationTable& t) { return t.intersection(a, b); });
}
OBJ* gma_difference(OBJ* a, OBJ* b) {
  return CallTable(__LINE__, [&](const QUOR2GMA_TOperationTable& t) { return t.difference(a, b); });
}

// ---------------------------------------------------------------- the built-ins module

namespace {

std::string gBltinsFolder;  // empty: the kernel code's own folder
void* gBltinsModule = nullptr;
const BLTINS_SUITE* gBltins = nullptr;

const BLTINS_SUITE* Bltins() {
  if (gBltins != nullptr) return gBltins;
  const char* folder = gBltinsFolder.empty() ? KRN_own_folder() : gBltinsFolder.c_str();
  if (folder == nullptr || folder[0] == '\0') return nullptr;
  const std::string path = std::string(folder) + "/" + kBLTINS_ModuleFile;
  void* module = KRN_open_module_in_folder(path.c_str(), folder);
  if (module == nullptr) return nullptr;
  auto entry = reinterpret_cast<const BLTINS_SUITE* (*)()>(dlsym(module, "AcquireSuite"));
  const BLTINS_SUITE* suite = entry != nullptr ? entry() : nullptr;
  if (suite == nullptr) {
    dlclose(module);
    return nullptr;
  }
  gBltinsModule = module;
  gBltins = suite;
  return gBltins;
}

}  // namespace

void BLTINS_set_module_folder(const char* folder) {
  gBltinsFolder = folder != nullptr ? folder : "";
  gBltins = nullptr;
  if (gBltinsModule != nullptr) dlclose(gBltinsModule);
  gBltinsModule = nullptr;
}

void* BLTINS_new_context() {
  const BLTINS_SUITE* s = Bltins();
  return s != nullptr && s->new_context != nullptr ? s->new_context() : nullptr;
}
void BLTINS_release_context(void** context) {
  const BLTINS_SUITE* s = Bltins();
  if (s != nullptr && s->release_context != nullptr) s->release_context(context);
}
int BLTINS_add_object(void* context, OBJ* object) {
  const BLTINS_SUITE* s = Bltins();
  return s != nullptr && s->add_object != nullptr ? s->add_object(context, object) : 1;
}
int BLTINS_process(void* context) {
  const BLTINS_SUITE* s = Bltins();
  return s != nullptr && s->process != nullptr ? s->process(context) : 1;
}
int BLTINS_next(void* context) {
  const BLTINS_SUITE* s = Bltins();
  return s != nullptr && s->next != nullptr ? s->next(context) : 1;
}
int BLTINS_set_option(void* context, const char* name, int type, const void* value) {
  const BLTINS_SUITE* s = Bltins();
  return s != nullptr && s->set_option != nullptr ? s->set_option(context, name, type, value) : 1;
}
OBJ* BLTINS_resolve_object(void* context, OBJ* object) {
  const BLTINS_SUITE* s = Bltins();
  return s != nullptr && s->resolve_object != nullptr ? s->resolve_object(context, object) : nullptr;
}

// ---------------------------------------------------------------- tasks

char** StartTask_split_command_line(const char* commandLine) {
  std::vector<std::string> args;
  const char* p = commandLine != nullptr ? commandLine : "";
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (blank(*p)) ++p;
  // The program name: up to the first blank, or quoted up to the next quote, without escapes.
  if (*p != '\0') {
    std::string name;
    if (*p == '"') {
      ++p;
      while (*p != '\0' && *p != '"') name += *p++;
      if (*p == '"') ++p;
    } else {
      while (*p != '\0' && !blank(*p)) name += *p++;
    }
    args.push_back(name);
  }
  for (;;) {
    while (blank(*p)) ++p;
    if (*p == '\0') break;
    std::string arg;
    bool quoted = false;
    while (*p != '\0' && (quoted || !blank(*p))) {
      if (*p == '\\') {
        std::size_t n = 0;
        while (*p == '\\') {
          ++n;
          ++p;
        }
        if (*p == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++p;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {  // a doubled quote inside quotes is one quote
          arg += '"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        arg += *p++;
      }
    }
    args.push_back(arg);
  }
  char** argv = static_cast<char**>(std::calloc(args.size() + 1, sizeof(char*)));
  if (argv == nullptr) LWQ_Raise(kGlueSource, __LINE__, kLWQ_ErrorAllocation);
  for (std::size_t i = 0; i < args.size(); ++i) {
    argv[i] = strdup(args[i].c_str());
    if (argv[i] == nullptr) {
      StartTask_free_args(argv);
      LWQ_Raise(kGlueSource, __LINE__, kLWQ_ErrorAllocation);
    }
  }
  return argv;
}

void StartTask_free_args(char** argv) {
  if (argv == nullptr) return;
  for (char** a = argv; *a != nullptr; ++a) std::free(*a);
  std::free(argv);
}

namespace {

// A redirection file, created anew and readable only by its owner.
int OpenRedirection(const char* name, int access) {
  return open(name, access | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

// With the kernel's trace on, the start of a task: its command line and redirection files.
void TraceStart(const char* commandLine, const char* stdoutFile, const char* stderrFile, int wait) {
  if (!IO_image_trace()) return;
  msg_print(wait ? "StartTaskWait : %s 1> %s 2> %s\n" : "StartTask : %s 1> %s 2> %s\n",
            commandLine != nullptr ? commandLine : "", stdoutFile != nullptr ? stdoutFile : "NULL",
            stderrFile != nullptr ? stderrFile : "NULL");
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int StartTaskArgs(const char* const* argv, const char* stdoutFile, const char* stderrFile, int wait, pid_t* process) {
  if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return -1;
  int outFd = -1, errFd = -1;
  if (stdoutFile != nullptr) {
    outFd = OpenRedirection(stdoutFile, O_WRONLY);
    if (outFd < 0) return errno;
  }
  if (stderrFile != nullptr) {
    errFd = OpenRedirection(stderrFile, O_RDWR);
    if (errFd < 0) {
      const int error = errno;
      if (outFd >= 0) close(outFd);
      return error;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0 || errFd >= 0) {
    // The child's standard output and error are the files (or ours), and its standard input is
    // its standard error handle.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd >= 0 ? errFd : STDERR_FILENO, STDIN_FILENO);
  }
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  if (spawned != 0) {
    errno = spawned;
    return -1;
  }
  if (wait) return WaitFor(pid);
  if (process != nullptr) *process = pid;
  return 0;
}

int StartTask(const char* commandLine, const char* stdoutFile, const char* stderrFile, int wait, pid_t* process) {
  TraceStart(commandLine, stdoutFile, stderrFile, wait);
  char** argv = StartTask_split_command_line(commandLine);
  const int result = StartTaskArgs(argv, stdoutFile, stderrFile, wait, process);
  const int error = errno;
  StartTask_free_args(argv);
  errno = error;
  return result;
}

int RunProgram(const char* program, const char* const* arguments) {
  if (program == nullptr) return 0;
  std::vector<const char*> argv{program};
  if (arguments != nullptr && arguments[0] != nullptr) {
    for (const char* const* a = arguments + 1; *a != nullptr; ++a) argv.push_back(*a);
  }
  argv.push_back(nullptr);
  // The trace shows the program with its arguments as one line; the program gets them apart.
  std::string shown;
  for (std::size_t i = 0; i + 1 < argv.size(); ++i) (shown += argv[i]) += ' ';
  TraceStart(shown.c_str(), nullptr, nullptr, 1);
  errno = 0;
  const int code = StartTaskArgs(argv.data(), nullptr, nullptr, 1, nullptr);
  if (code == -1) {
    const int error = errno;
    KRN_warning("ERROR-CANNOT EXECUTE PROGRAM %s %d %s", program, error, error != 0 ? std::strerror(error) : "");
    return 0;
  }
  return code == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- grid outlines

OBJ* GRID_outline(const GRID_POINTS* grid) {
  OBJ* object = CNTOBJ_new();
  if (grid == nullptr || grid->points == nullptr || grid->rows < 2 || grid->columns < 2 || grid->stride < grid->columns)
    return object;
  const int rows = grid->rows, cols = grid->columns;
  auto at = [&](int r, int c) { return grid->points[static_cast<std::size_t>(r) * grid->stride + c]; };
  OBJ* contour = CNT_new_curve();
  CNT_moveto(contour, at(0, 0));
  for (int r = 1; r < rows; ++r) CNT_lineto(contour, at(r, 0));
  for (int c = 1; c < cols; ++c) CNT_lineto(contour, at(rows - 1, c));
  for (int r = rows - 2; r >= 0; --r) CNT_lineto(contour, at(r, cols - 1));
  for (int c = cols - 2; c >= 1; --c) CNT_lineto(contour, at(0, c));
  CNT_close(contour);
  CNT_make_vector_if_lines(contour);
  CNTOBJ_append_contour(object, contour);
  return object;
}

OBJ* GRID_outline(const VGRID* grid) {
  if (grid == nullptr) return GRID_outline(static_cast<const GRID_POINTS*>(nullptr));
  const GRID_POINTS points{grid->source_rows, grid->source_columns, grid->source_columns, grid->source};
  return GRID_outline(&points);
}
