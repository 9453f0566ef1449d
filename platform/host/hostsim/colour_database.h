// The colour database of the command-line host's commands: where it is, what keeps one from
// being used, and the making of one from the source tree's colour data. Every command finds it
// by the same rule, which its --help prints (HelpLines):
//
//   <common documents>/VelmoraLIVE/qx_data_cms_tarvel_v010, the common-documents folder being
//   $QX_COMMON_DOCUMENTS, else $XDG_DATA_HOME/quor, else ~/.local/share/quor
//
// "hostsim preview" and "hostsim cloud-sync" make one where it is missing (as scripts/demo
// does); "hostsim run" uses the one there is. A database that is there but cannot be used stops
// each command before any plug-in loads, with a message naming the folder and what is wrong.
#pragma once

#include <string>

namespace qxhost {
namespace colourdb {

// The common-documents folder by the rule above.
std::string CommonDocuments();
// The colour database below a common-documents folder.
std::string Folder(const std::string& common);

enum class State { kUsable, kMissing, kBroken };

struct Inspection {
  State state = State::kUsable;
  // What is wrong, naming the folder ("" when usable): "there is no folder ...", "... has no
  // subfolder w ...", "... is on a read-only file system" (the system's words).
  std::string problem;
  // What the user can do about it, one sentence ("" when usable).
  std::string remedy;
};

// Looks at the database below common without opening it: the folder, its trees r and w, its
// process list (cmn/qxcms_proc.res), and with forWriting whether its writable tree w takes files.
Inspection Inspect(const std::string& common, bool forWriting);

// A database for a command that works in it: made from the source tree's colour data when
// missing (said on standard error as "hostsim COMMAND: a new colour database in ROOT"); false
// with the message in err when one is there but cannot be used, or cannot be made.
bool Prepare(const std::string& common, const std::string& command, bool forWriting, std::string& err);

// Lines for a command's --help: the rule, and the folder it gives now. Each line begins with
// indent.
std::string HelpLines(const std::string& indent, bool makesOne);

}  // namespace colourdb
}  // namespace qxhost
