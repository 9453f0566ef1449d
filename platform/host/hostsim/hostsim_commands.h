// Sub-commands that libraries above the host stand-in add to hostsim. A library's folder adds a
// source to the hostsim target that registers its command at start-up:
//
//   static const bool registered = qxhost::RegisterHostsimCommand("cloud-sync", &CloudSync, "what it does");
//
// The function gets the arguments after the command's name and returns hostsim's exit code
// (0 done, 1 an error named on stderr, 2 wrong usage).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qxhost {

using HostsimCommand = std::function<int(const std::vector<std::string>&)>;

// Adds a command; false when the name is taken (the first registration stays). summary is the
// command's line in "hostsim --help" (a few words of what it does).
bool RegisterHostsimCommand(const std::string& name, HostsimCommand command, const std::string& summary = "");

// A step of the host's own start-up that a library above the stand-in adds (the Qt widget
// manager is handed its host services so): run in registration order before any command runs,
// so before any plug-in loads.
//
//   static const bool added = qxhost::RegisterHostsimStartup(&InstallServices);
bool RegisterHostsimStartup(std::function<void()> step);

}  // namespace qxhost
